#pragma once

#include "features/notes/domain/rich_text_delta.h"

#include <QFont>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QStringList>
#include <QTextObjectInterface>

#include <optional>

class QNetworkAccessManager;
class QTextEdit;

namespace vantory {

// What one embed of the note shows.
struct EmbedView {
    enum class Kind { image, video, attachment, empty, unknown };
    Kind kind = Kind::unknown;
    QString source;                  // image: the path or address as stored
    QString resolvedPath;            // video and attachment cards, images on disk
    QString title;                   // attachment card; unknown: the embed's type
    QString subtitle;                // attachment card
    bool audio = false;              // attachment card: an audio file
    std::optional<double> width;     // image: the stored width
    std::optional<QString> embedId;  // image
};

// A path as stored in an embed, resolved against the folder of the note: absolute paths (POSIX
// ones included) and file URLs stand as they are, web addresses are kept, anything else lies
// below the note's folder.
QString resolveEmbedPath(const QString& path, const QString& noteDirectory);
bool isWebAddress(const QString& source);
// A card's subtitle (a path, mostly) on at most maxLines lines of the width: broken between
// characters, the last line cut in its middle with an ellipsis when the rest does not fit.
QStringList cardSubtitleLines(const QString& text, const QFont& font, double width, int maxLines);

// The payload of a custom embed's data text: the payload object itself (it has "path", "kind",
// "name" or "width") or a one-member wrapper holding the payload's JSON text.
std::optional<Json> customEmbedPayloadFromData(const QString& data);

EmbedView describeEmbed(const Json& insert, const Json& attributes, const QString& noteDirectory);

// The text the system clipboard receives for a copied embed: an image's or video's path, a
// custom embed's payload path, else its name, else its data; else the insert map's JSON text.
QString clipboardSignatureForEmbed(const Json& insert);

// The shown width of an image: the live width, the stored one, the "width" attribute, the width
// in the "style" attribute, else min(320, available); then kept within 120 … max(120, available).
double shownImageWidth(std::optional<double> liveWidth, std::optional<double> storedWidth, const Json& attributes,
                       double available);
// The width a resize starts from: live, stored, "width", "style", else 320.
double resizeStartWidth(std::optional<double> liveWidth, std::optional<double> storedWidth, const Json& attributes);
// The first "width:<whole number>px" in a style text, any case; none when there is none.
std::optional<double> widthFromStyle(const QString& style);

// Draws the embeds of one editor's document. Images are read lazily and kept per path; web
// images are fetched once (10 s, 20 MB at most) and the document is laid out again when they
// arrive.
class NoteEmbedRenderer : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    explicit NoteEmbedRenderer(QTextEdit* editor);

    void setNoteDirectory(const QString& directory) { m_noteDirectory = directory; }
    const QString& noteDirectory() const { return m_noteDirectory; }
    // The image shown selected (with a border and resize handles): its document position.
    void setSelectedPosition(int position) { m_selectedPosition = position; }
    int selectedPosition() const { return m_selectedPosition; }
    // The image being dragged away, drawn faint where it still is; -1 for none.
    void setDraggedPosition(int position) { m_draggedPosition = position; }
    int draggedPosition() const { return m_draggedPosition; }
    // The width shown for the image at the position while a resize runs; no undoable edit.
    void setLiveWidth(int position, std::optional<double> width) {
        m_livePosition = position;
        m_liveWidth = width;
    }
    // The embed's view and shown size, as drawn.
    EmbedView viewOf(const QTextCharFormat& format) const;
    double shownWidthOf(int position, const QTextCharFormat& format);

signals:
    // A fetched image arrived: the range must be laid out again (not an edit).
    void relayoutNeeded(int position, int length);

public:

    QSizeF intrinsicSize(QTextDocument* document, int positionInDocument, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int positionInDocument,
                    const QTextFormat& format) override;

    // The width that images may take: the document's text width less its margins.
    double availableWidth() const;
    // The image's natural size; an empty size while it is unknown or cannot be read.
    QSize imageSize(const QString& source);
    // The picture already read or fetched for the path or address; null otherwise.
    QImage knownImage(const QString& source) const { return m_images.value(source); }

private:
    QImage loadImage(const QString& source);
    void fetch(const QString& url);

    QTextEdit* m_editor;
    QString m_noteDirectory;
    int m_selectedPosition = -1;
    int m_draggedPosition = -1;
    int m_livePosition = -1;
    std::optional<double> m_liveWidth;
    QHash<QString, QImage> m_images;     // by resolved path or address; null: unreadable
    QHash<QString, QSize> m_sizes;
    QNetworkAccessManager* m_network = nullptr;
};

}  // namespace vantory
