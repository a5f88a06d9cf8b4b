#pragma once

#include <optional>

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

// Where the local application picker starts for the address `text`: an existing folder itself,
// an existing file's folder, else the folder of an absolute path; none for blank or relative text.
std::optional<QString> initialDirectoryForLocalAppPicker(const QString& text);

// What a link's address opens, as text: URIs (anything starting "<scheme>:", so "localhost:3000"
// too), paths and existing files stay as written; other host-like text ("example.com/x",
// "localhost", "10.0.0.1:80") gains "https://". Relative text is looked up from the process's
// current directory.
QString navigatorOpenTarget(const QString& address);
// The same as a URL to hand to the desktop: a path becomes a file URL (relative ones from the
// current directory), so no address can be read as a command-line option. Invalid for a blank
// address.
QUrl navigatorOpenUrl(const QString& address);

}  // namespace vantory
