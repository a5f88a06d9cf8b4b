#pragma once

#include "features/notes/domain/rich_text_delta.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

class QObject;

// The note editor's clipboard: what a copy remembers, the conversion of clipboard HTML to plain
// text and the images that clipboard HTML points to.
namespace vantory {

// The last range copied or cut in any note editor of this process.
struct CopiedSelection {
    QString plainText;  // embeds as U+FFFC
    RichTextDelta delta;
    qsizetype length = 0;
    QString sourceDirectory;  // the folder of the note it came from: relative paths resolve there
};
// The last single embed copied or cut.
struct CopiedEmbed {
    Json insert;
    QString signature;  // the text the system clipboard received
    QString sourceDirectory;
};
std::optional<CopiedSelection>& lastCopiedSelection();
std::optional<CopiedEmbed>& lastCopiedEmbed();

// The part between the StartFragment/EndFragment marks, else the body's content, else all.
QString htmlClipboardFragment(const QString& html);
// Paragraphs, breaks, list items and table cells become lines, "- " items and tabs; other tags
// go; entities are decoded once; lines are trimmed and runs of empty lines shortened.
QString plainTextFromHtml(const QString& html);
// Named (a fixed set of 17) and numeric entities. A character that could not be saved in a note
// (NUL, other C0 controls but tab and line feed, a surrogate, beyond U+10FFFF) becomes U+FFFD.
QString decodeHtmlEntities(const QString& text);
// The src of the first img tag, trimmed; none when absent or blank.
std::optional<QString> firstHtmlImageSource(const QString& html);

// The bytes of a data:image/ address, a file:// address, an absolute path or an http(s)
// address, handed to `done` (on the UI thread) only when they decode as an image: a local file
// must be a regular file, a download is capped in time and size. Nothing runs once `context`
// is gone.
void resolveImageSource(const QString& source, QObject* context, std::function<void(const std::optional<QByteArray>&)> done);

// Image bytes as PNG: PNG bytes stay as they are, other images are converted; none when the
// bytes are not an image.
std::optional<QByteArray> imageBytesAsPng(const QByteArray& bytes);

}  // namespace vantory
