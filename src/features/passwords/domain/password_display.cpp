/*
 * Prepares password entries for showing and for acting on: a filtered and sorted copy of one
 * vault's entries, short display texts, and a web address checked before it is opened. The
 * functions do not call one another and share no state, so they can be used in any order. Queries,
 * websites and passwords are trimmed before they are judged, so a text of blanks counts as empty.
 */
#include "features/passwords/domain/password_display.h"

#include <QRegularExpression>

#include <algorithm>

namespace vantory::password_display {

QList<PasswordEntry> entriesForVault(const QList<PasswordEntry>& entries, const QString& vaultId,
                                     const QString& query) {
    const QString needle = query.trimmed().toLower();
    QList<PasswordEntry> out;
    for (const PasswordEntry& entry : entries) {
        if (entry.vaultId != vaultId) {
            continue;
        }
        if (!needle.isEmpty()) {
            // Joining the fields lets a query run across a border: "mail bob" finds title "Mail"
            // with account "Bob".
            QStringList parts{entry.title, entry.account, entry.website, entry.notes};
            parts.append(entry.tags);
            if (!parts.join(QLatin1Char(' ')).toLower().contains(needle)) {
                continue;
            }
        }
        out.append(entry);
    }
    // Titles that differ only in case compare equal, and the stable sort keeps those entries in
    // their incoming order.
    std::stable_sort(out.begin(), out.end(), [](const PasswordEntry& a, const PasswordEntry& b) {
        if (a.favorite != b.favorite) {
            return a.favorite;
        }
        return a.title.toLower() < b.title.toLower();
    });
    return out;
}

QString hostnameLabel(const QString& website) {
    const QString trimmed = website.trimmed();
    const QUrl url(trimmed, QUrl::StrictMode);
    // Without a scheme, "example.com/login" parses as a path with no host, so the trimmed text is
    // shown instead.
    if (url.isValid() && !url.host().trimmed().isEmpty()) {
        return url.host().trimmed();
    }
    return trimmed.isEmpty() ? QStringLiteral("未填写网址") : trimmed;
}

QString maskPassword(const QString& password) {
    return password.trimmed().isEmpty() ? QStringLiteral("未设置密码") : QString(12, QChar(0x2022));
}

QString deleteVaultConfirmation(const QString& vaultName, int entryCount, bool unlocked) {
    if (!unlocked) {
        return QStringLiteral("“%1”的条目要解锁后才能查看。删除后会一起移除密码库文件中的全部条目，且不会自动迁移到其他密码库。")
            .arg(vaultName);
    }
    // Both values go into one arg call, so a vault name containing "%2" is not itself replaced by
    // the count.
    return QStringLiteral("“%1”下当前有 %2 个条目。删除后会一起移除这些条目，且不会自动迁移到其他密码库。")
        .arg(vaultName, QString::number(entryCount));
}

std::optional<QUrl> websiteToOpen(const QString& website) {
    const QString text = website.trimmed();
    if (text.isEmpty() || text.contains(QRegularExpression(QStringLiteral("\\s")))) {
        return std::nullopt;
    }
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    QString candidate = text;
    if (!scheme.match(text).hasMatch()) {
        // A bare host; anything that reads as a path or an option is not one.
        if (text.startsWith(QLatin1Char('/')) || text.startsWith(QLatin1Char('.')) ||
            text.startsWith(QLatin1Char('~')) || text.startsWith(QLatin1Char('-')) || text.contains(QLatin1Char('\\'))) {
            return std::nullopt;
        }
        candidate = QStringLiteral("https://") + text;
    }
    const QUrl url(candidate, QUrl::StrictMode);
    const QString kind = url.scheme().toLower();
    if (!url.isValid() || (kind != u"http" && kind != u"https") || url.host().isEmpty()) {
        return std::nullopt;
    }
    return url;
}

}  // namespace vantory::password_display
