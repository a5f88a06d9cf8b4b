#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace vantory {

// One link to create, as the link import reads it from a line.
struct NavItemDraft {
    QString title;
    QString url;
    QStringList tags;

    friend bool operator==(const NavItemDraft&, const NavItemDraft&) = default;
};

// Tags typed as one text: split at ",", trimmed, blanks and repeats dropped.
QStringList navigatorTagsFromText(const QString& text);

// One draft per non-blank line: "title | address" (split at the last "|"), "title address" for
// an http(s) address at the end, or the whole line as the address. A missing title is the
// address's host without "www.", else the address. Every draft gets the same tags, cleaned like
// navigatorTagsFromText.
QList<NavItemDraft> parseNavImportDrafts(const QString& text, const QStringList& tags);

// The title a picked local path suggests: its last segment without the extension
// (".../Calculator.app" gives "Calculator", ".profile" stays).
QString navigatorTitleFromLocalPath(const QString& path);

// What a link's address opens, as text: host-like addresses ("example.com/x", "localhost:8080",
// "10.0.0.1:80") gain "https://"; URIs, paths and anything else stay as written. Relative paths
// are looked up under dataRoot, never under the process's working directory.
QString navigatorOpenTarget(const QString& address, const QString& dataRoot);
// The same as a URL to hand to the desktop: a path becomes a file URL (relative ones under
// dataRoot), so no address can be read as a command-line option. Invalid for a blank address.
QUrl navigatorOpenUrl(const QString& address, const QString& dataRoot);

}  // namespace vantory
