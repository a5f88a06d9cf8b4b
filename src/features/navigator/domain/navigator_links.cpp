#include "features/navigator/domain/navigator_links.h"

#include "core/storage/path_utils.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace vantory {

namespace {

// Keeps the first of equal tags in typed order; case counts, so "a" and "A" are two tags.
QStringList cleanTags(const QStringList& tags) {
    QStringList out;
    for (const QString& tag : tags) {
        const QString trimmed = tag.trimmed();
        if (!trimmed.isEmpty() && !out.contains(trimmed)) out.append(trimmed);
    }
    return out;
}

bool isRelativeMarker(const QString& text) {
    for (const char* prefix : {"./", ".\\", "../", "..\\"}) {
        if (text.startsWith(QLatin1String(prefix))) return true;
    }
    return false;
}

// A drive path such as "C:\x" fits this pattern as well, so both callers test
// PathUtils::isAbsolute first.
bool hasScheme(const QString& text) {
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]*:"));
    return scheme.match(text).hasMatch();
}

bool isHostLike(const QString& text) {
    static const QRegularExpression host(
        QStringLiteral("^(localhost|\\d{1,3}(?:\\.\\d{1,3}){3}|(?:[A-Za-z0-9-]+\\.)+[A-Za-z]{2,})(?::\\d+)?(?:[/?#].*)?$"),
        QRegularExpression::CaseInsensitiveOption);
    return host.match(text).hasMatch();
}

// Relative text is looked up from the process's current directory, as a command typed there would.
bool existsFromHere(const QString& path) {
    const QFileInfo info(path);
    return info.exists();
}

}  // namespace

QStringList navigatorTagsFromText(const QString& text) { return cleanTags(text.split(QLatin1Char(','))); }

QList<NavItemDraft> parseNavImportDrafts(const QString& text, const QStringList& tags) {
    static const QRegularExpression lineBreak(QStringLiteral("\\r?\\n"));
    static const QRegularExpression titled(QStringLiteral("^(.*?)\\s+(https?://\\S+)$"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression www(QStringLiteral("^www\\."));
    const QStringList shared = cleanTags(tags);
    QList<NavItemDraft> drafts;
    for (const QString& raw : text.split(lineBreak)) {
        const QString line = raw.trimmed();
        if (line.isEmpty()) continue;
        QString title;
        QString url;
        const qsizetype bar = line.lastIndexOf(QLatin1Char('|'));
        if (bar > 0 && bar < line.size() - 1) {
            title = line.left(bar).trimmed();
            url = line.mid(bar + 1);
        } else if (const QRegularExpressionMatch match = titled.match(line); match.hasMatch()) {
            title = match.captured(1).trimmed();
            url = match.captured(2);
        } else {
            url = line;
        }
        url = url.trimmed();
        if (url.isEmpty()) continue;
        if (title.isEmpty()) {
            const QUrl parsed(url, QUrl::TolerantMode);
            title = parsed.isValid() ? parsed.host().remove(www) : QString();
            if (title.isEmpty()) title = url;
        }
        drafts.append({title, url, shared});
    }
    return drafts;
}

QString navigatorTitleFromLocalPath(const QString& path) {
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty()) return {};
    QString slashed = trimmed;
    slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString last = slashed.mid(slashed.lastIndexOf(QLatin1Char('/')) + 1).trimmed();
    // A path ending in a separator, such as "/opt/tools/", has no last segment and is returned
    // whole.
    if (last.isEmpty()) return trimmed;
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    // Only the last extension goes: "a.tar.gz" gives "a.tar". A dot at index 0 is part of the
    // name.
    return dot > 0 ? last.left(dot) : last;
}

std::optional<QString> initialDirectoryForLocalAppPicker(const QString& text) {
    const QString path = text.trimmed();
    if (path.isEmpty()) return std::nullopt;
    const QFileInfo info(path);
    if (info.isDir()) return path;
    // A missing absolute path goes on to the next line, which cuts the text without checking that
    // the folder exists.
    if (!info.exists() && !PathUtils::isAbsolute(path)) return std::nullopt;
    return info.path();
}

QString navigatorOpenTarget(const QString& address) {
    const QString text = address.trimmed();
    if (text.isEmpty() || PathUtils::isAbsolute(text) || isRelativeMarker(text) || hasScheme(text)) return text;
    if (existsFromHere(text)) return text;
    if (isHostLike(text)) return QStringLiteral("https://") + text;
    return text;
}

QUrl navigatorOpenUrl(const QString& address) {
    const QString target = navigatorOpenTarget(address);
    if (target.isEmpty()) return {};
    // Paths from the root are cleaned, so "/a/../b" becomes "/b"; other absolute forms are passed
    // on as they are in the next step.
    if (target.startsWith(QLatin1Char('/'))) return QUrl::fromLocalFile(QDir::cleanPath(target));
    if (PathUtils::isAbsolute(target)) return QUrl::fromLocalFile(target);
    if (!isRelativeMarker(target) && hasScheme(target)) return QUrl(target, QUrl::TolerantMode);
    // Anything else is a path from the current directory; as a file URL it can never be taken
    // for a command-line option.
    return QUrl::fromLocalFile(QDir::cleanPath(QDir::current().absoluteFilePath(target)));
}

}  // namespace vantory
