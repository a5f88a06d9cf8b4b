/*
 * Generates random passwords from chosen character sets, formats them for display, and reads
 * numbers typed into stepper fields. generatePasswords builds one pool per chosen set, checks the
 * options, then draws, fills up and shuffles each password. All randomness, the shuffle included,
 * goes through SecureRandom::uniform. Its result can go to formatPasswords, while passwordDetail
 * describes the same options without containing a password.
 */
#include "features/ittools/domain/it_tool_password.h"

#include "core/crypto/secure_random.h"
#include "features/ittools/domain/it_tool_codecs.h"

#include <algorithm>

namespace vantory {

using namespace Qt::StringLiterals;

namespace {

const QString kLower = u"abcdefghijklmnopqrstuvwxyz"_s;
const QString kUpper = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ"_s;
const QString kDigits = u"0123456789"_s;
const QString kSymbols = u"!@#$%^&*()-_=+[]{};:,.?/"_s;
// The "|" is in none of the four sets, so it removes nothing at present; lower and upper case
// shrink to 24 characters and digits to 8.
const QString kAmbiguous = u"0O1lI|o"_s;

QString pool(const QString& base, bool excludeAmbiguous) {
    if (!excludeAmbiguous) return base;
    QString out;
    for (const QChar c : base) {
        if (!kAmbiguous.contains(c)) out += c;
    }
    return out;
}

// Needs a non-empty string, as there is no valid index otherwise. The pools stay non-empty even
// after the ambiguous characters are removed.
QChar draw(const QString& from) { return from.at(qsizetype(SecureRandom::uniform(quint32(from.size())))); }

}  // namespace

QStringList generatePasswords(const PasswordOptions& o) {
    QStringList pools;
    if (o.lower) pools << pool(kLower, o.excludeAmbiguous);
    if (o.upper) pools << pool(kUpper, o.excludeAmbiguous);
    if (o.digits) pools << pool(kDigits, o.excludeAmbiguous);
    if (o.symbols) pools << pool(kSymbols, o.excludeAmbiguous);
    if (pools.isEmpty()) {
        throw ToolError(u"至少需要选择一种字符类别。"_s.toStdString());
    }
    // Without this check the one-per-pool draws would already exceed the length: four pools and a
    // length of 3 would give 4 characters.
    if (o.eachCategory && o.length < pools.size()) {
        throw ToolError(u"长度至少需要为 %1，才能保证每类至少一个。"_s.arg(pools.size()).toStdString());
    }
    // Filling draws from the joined pools, so a larger set turns up more often: with the full
    // sets, a digit has 10 chances in 86.
    const QString all = pools.join(QString());
    QStringList out;
    for (int n = 0; n < o.count; ++n) {
        QString password;
        if (o.eachCategory) {
            for (const QString& p : pools) password += draw(p);
        }
        while (password.size() < o.length) password += draw(all);
        // A Fisher-Yates shuffle. Without it the guaranteed characters would stand at the front in
        // pool order, lower case first. The bound i + 1 lets a character stay where it is, which
        // an even shuffle needs.
        for (qsizetype i = password.size() - 1; i > 0; --i) {
            std::swap(password[i], password[qsizetype(SecureRandom::uniform(quint32(i + 1)))]);
        }
        out << password;
    }
    return out;
}

QString formatPasswords(const QStringList& passwords) {
    if (passwords.size() == 1) return passwords.first();
    QStringList entries;
    for (qsizetype i = 0; i < passwords.size(); ++i) entries << u"%1. %2"_s.arg(i + 1).arg(passwords.at(i));
    return entries.join(u"\n\n"_s);
}

QString passwordDetail(const PasswordOptions& o) {
    QStringList parts = {u"len=%1"_s.arg(o.length), u"count=%1"_s.arg(o.count)};
    if (o.lower) parts << u"lower"_s;
    if (o.upper) parts << u"upper"_s;
    if (o.digits) parts << u"digit"_s;
    if (o.symbols) parts << u"symbol"_s;
    if (o.eachCategory) parts << u"each>=1"_s;
    if (o.excludeAmbiguous) parts << u"no-ambiguous"_s;
    return parts.join(u" / "_s);
}

// The sign is taken off before the base is chosen, so "-0x10" reads as -16. With a range of 1 to
// 64, "99" gives "64".
QString clampStepperText(const QString& text, int min, int max, int fallback) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return QString();
    bool ok = false;
    qlonglong value = 0;
    QString body = t;
    bool negative = false;
    if (body.startsWith(u'+') || body.startsWith(u'-')) {
        negative = body.startsWith(u'-');
        body = body.mid(1);
    }
    if (body.startsWith(u"0x", Qt::CaseInsensitive)) {
        value = body.mid(2).toLongLong(&ok, 16);
    } else if (!body.isEmpty() && std::all_of(body.begin(), body.end(), [](QChar c) { return c.isDigit() && c.unicode() < 128; })) {
        value = body.toLongLong(&ok, 10);
    }
    // Also reached by "1.5", "--5", a bare "0x" and numbers too large for 64 bits, which therefore
    // give the fallback and not the maximum. The fallback itself is not clamped.
    if (!ok) return QString::number(fallback);
    if (negative) value = -value;
    return QString::number(std::clamp<qlonglong>(value, min, max));
}

}  // namespace vantory
