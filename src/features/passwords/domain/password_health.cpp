/*
 * Rates stored entries and freshly typed passwords, and generates new ones. For entries, the ids
 * sharing a password are first gathered over the whole list, and that set is then handed to the
 * assessment of each entry, so it has to be rebuilt when a password changes. The editor's strength
 * score is a separate scale with its own label and tone thresholds. The current time is passed in,
 * and nothing is remembered between calls.
 */
#include "features/passwords/domain/password_health.h"

#include "core/crypto/secure_random.h"
#include "core/support/clock.h"

#include <QHash>

#include <algorithm>
#include <utility>

namespace vantory::password_health {

namespace {

constexpr std::int64_t kMicrosPerDay = 86'400'000'000LL;
constexpr std::int64_t kStaleDays = 180;

// Only ASCII letters and digits have their own classes; an accented letter, a blank or a symbol
// counts as "other". Empty text gives 0.
int classCount(const QString& text) {
    bool lower = false, upper = false, digit = false, other = false;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= u'a' && u <= u'z') lower = true;
        else if (u >= u'A' && u <= u'Z') upper = true;
        else if (u >= u'0' && u <= u'9') digit = true;
        else other = true;
    }
    return int(lower) + int(upper) + int(digit) + int(other);
}

}  // namespace

bool isWeakPassword(const QString& password) {
    return password.trimmed().size() < 10 || classCount(password) < 3;
}

QSet<QString> reusedPasswordEntryIds(const QList<PasswordEntry>& entries) {
    QHash<QString, QStringList> byPassword;
    for (const PasswordEntry& entry : entries) {
        // Grouping by the trimmed text makes "abc " and "abc" the same password, and skipping
        // blanks keeps entries without a password from counting as reused.
        const QString key = entry.password.trimmed();
        if (!key.isEmpty()) {
            byPassword[key].append(entry.id);
        }
    }
    QSet<QString> out;
    for (const QStringList& ids : std::as_const(byPassword)) {
        if (ids.size() >= 2) {
            for (const QString& id : ids) {
                out.insert(id);
            }
        }
    }
    return out;
}

bool isStalePassword(const QString& updatedAt, std::int64_t nowMicros) {
    const QString text = updatedAt.trimmed();
    if (text.isEmpty()) {
        return false;
    }
    const std::optional<IsoDateTime> parsed = parseIso8601(text);
    if (!parsed || parsed->epochMicros > nowMicros) {
        return false;
    }
    // The division drops part days: 179 days and 23 hours gives 179, which is not yet stale.
    return (nowMicros - parsed->epochMicros) / kMicrosPerDay >= kStaleDays;
}

Assessment assess(const PasswordEntry& entry, const QSet<QString>& reusedIds, std::int64_t nowMicros) {
    Assessment a;
    a.weak = isWeakPassword(entry.password);
    a.reused = reusedIds.contains(entry.id);
    a.stale = isStalePassword(entry.updatedAt, nowMicros);
    // Deductions add up: a weak, reused and stale password without a website scores 65 - 25 - 15 -
    // 5 = 20. An empty password is set to 0 whatever else applies.
    int score = a.weak ? 65 : 100;
    if (a.reused) score -= 25;
    if (a.stale) score -= 15;
    if (entry.password.trimmed().isEmpty()) {
        score = 0;
    } else if (entry.website.trimmed().isEmpty()) {
        score -= 5;
    }
    a.score = std::clamp(score, 0, 100);
    // Only the first matching state is shown, in the order weak, reused, stale; the separate flags
    // still tell of the others.
    a.health = a.weak ? Health::weak : a.reused ? Health::reused : a.stale ? Health::stale : Health::good;
    return a;
}

QString label(Health health) {
    switch (health) {
    case Health::weak: return QStringLiteral("弱密码");
    case Health::reused: return QStringLiteral("重复使用");
    case Health::stale: return QStringLiteral("久未更新");
    case Health::good: break;
    }
    return QStringLiteral("状态良好");
}

Tone tone(Health health) {
    switch (health) {
    case Health::weak: return Tone::danger;
    case Health::reused: return Tone::caution;
    case Health::stale: return Tone::info;
    case Health::good: break;
    }
    return Tone::good;
}

int strengthScore(const QString& password) {
    const QString trimmed = password.trimmed();
    if (trimmed.isEmpty()) {
        return 0;
    }
    const qsizetype length = trimmed.size();
    int score = length >= 12 ? 35 : length >= 10 ? 25 : length >= 8 ? 15 : 5;
    // Counted on the trimmed text, unlike in isWeakPassword, so a surrounding blank earns no
    // points here. "Abcdefgh1234" gets 35 + 3 * 15 = 80.
    const int classes = classCount(trimmed);
    score += 15 * classes;
    if (length >= 16 && classes == 4) {
        score += 5;
    }
    return std::min(score, 100);
}

QString strengthLabel(int score) {
    // These limits are repeated in strengthTone; change both together, or label and colour will
    // disagree.
    if (score >= 80) return QStringLiteral("强");
    if (score >= 55) return QStringLiteral("中");
    if (score >= 1) return QStringLiteral("弱");
    return QStringLiteral("未生成");
}

Tone strengthTone(int score) {
    if (score >= 80) return Tone::good;
    if (score >= 55) return Tone::caution;
    if (score >= 1) return Tone::danger;
    return Tone::neutral;
}

QString generateStrongPassword() {
    static const QString pools[] = {QStringLiteral("abcdefghijkmnopqrstuvwxyz"),
                                    QStringLiteral("ABCDEFGHJKLMNPQRSTUVWXYZ"), QStringLiteral("23456789"),
                                    QStringLiteral("!@#$%^&*()-_=+?")};
    const QString all = pools[0] + pools[1] + pools[2] + pools[3];
    QString out;
    // One character from each pool guarantees all four classes, so with 16 characters the result
    // scores 35 + 60 + 5 = 100 in strengthScore.
    for (const QString& pool : pools) {
        out.append(pool.at(SecureRandom::uniform(std::uint32_t(pool.size()))));
    }
    while (out.size() < 16) {
        out.append(all.at(SecureRandom::uniform(std::uint32_t(all.size()))));
    }
    // Fisher-Yates shuffle: without it the first four characters would always come in pool order.
    // The bound i + 1 lets a character stay in place, which an even shuffle needs.
    for (qsizetype i = out.size() - 1; i > 0; --i) {
        const qsizetype j = SecureRandom::uniform(std::uint32_t(i + 1));
        std::swap(out[i], out[j]);
    }
    return out;
}

}  // namespace vantory::password_health
