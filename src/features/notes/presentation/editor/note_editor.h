#pragma once

#include "features/notes/domain/delta_lines.h"

#include <QPoint>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QTextEdit>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QDeadlineTimer;
class QMenu;
class QPaintDevice;
class QTextDocument;

namespace vantory {
struct NoteEntry;
}

namespace vantory {

class NoteDocumentDisposal;
class NoteEmbedRenderer;
class NoteExportWarmUp;
class NoteSlicedFill;

// The rich-text editor of one note: the note's delta in a QTextDocument (see
// note_delta_document.h), embeds drawn in place, an in-process clipboard that keeps formatting
// and embeds, OS file drops imported into the note's assets folder, and inline images that can
// be selected, resized and dragged to another place.
class NoteEditor : public QTextEdit {
    Q_OBJECT

public:
    // The private MIME types: a delta slice dragged inside an editor, an inline image dragged.
    static constexpr char kDeltaMimeType[] = "application/x-vantory-note-delta";
    static constexpr char kImageMimeType[] = "application/x-vantory-note-image";

    explicit NoteEditor(QWidget* parent = nullptr);
    ~NoteEditor() override;

    // Relative embed paths resolve against the note's folder; imports go to its assets folder.
    void setNoteContext(const QString& dataRoot, const QString& noteId);
    QString noteDirectory() const;

    // Replaces the content (the selection is kept, clamped) and clears undo; emits nothing. A
    // delta the document cannot hold (e.g. with "retain") is shown read-only and given back
    // unchanged by delta().
    void setDelta(const RichTextDelta& delta);
    // The same for a delta normalizeEditorDelta gave already (a note's view holds one): a big
    // note is not normalised a second time on its way in.
    void setNormalDelta(const RichTextDelta& normal);
    // The same for a long note: its first screen now (and as far as the selection kept), the
    // rest added in slices between events. Whatever reads or edits the note in the meantime
    // (an export, a save, any input in the editor) first has the rest filled in. A document
    // filled ahead with this delta (filledDocumentAhead) is shown as it is instead.
    void loadNormalDelta(std::shared_ptr<const RichTextDelta> normal, std::unique_ptr<QTextDocument> filled = nullptr);
    // Locks or unlocks typing as the caller wants; content the document cannot hold stays locked
    // whatever is asked, until other content is loaded. (Hides QTextEdit's: call it on a NoteEditor.)
    void setReadOnly(bool readOnly);
    // Whether the content loaded last is one the document cannot hold (and so stays locked).
    bool isUnloadable() const { return m_unloadable.has_value(); }
    // Whether lines of the last load are still to be filled in.
    bool isFilling() const;
    // setDelta only when the delta differs from the current content, so that an autosave coming
    // back keeps the caret and undo. True when the content was replaced.
    bool syncDelta(const RichTextDelta& delta);
    // The normalised content.
    RichTextDelta delta() const;
    // The same as lines to join (joinDeltaLines), taken without copying the text.
    DeltaLines deltaLines() const;
    // The selection as delta offsets, anchor first.
    std::pair<int, int> deltaSelection() const;
    void setDeltaSelection(int anchor, int position);
    // The length in delta units, the final "\n" included.
    int deltaLength() const;

    // Formatting of the selection, or of what is typed next when nothing is selected. A key set
    // everywhere is removed, else set to true.
    void toggleInlineAttribute(const QString& key);
    bool selectionHasInlineAttribute(const QString& key) const;
    // Every line of the selection gets the list kind, or loses it when all have it already.
    void toggleListKind(const QString& kind);
    bool selectionHasListKind(const QString& kind) const;
    // Sets (or, with a blank address, removes) the link of the selection.
    void setLinkOnSelection(const QString& address);
    QString linkAtCursor() const;

    // Replaces the selection (caret after it).
    void replaceSelectionWithText(const QString& text);
    void replaceSelectionWithDelta(const RichTextDelta& delta);
    void replaceSelectionWithEmbed(const Json& insert);

    // Copy or cut of the selection; a collapsed selection copies the embed beside the caret
    // (the one after it first). False when nothing was copied.
    bool copySelection(bool cut);
    // The paste chain: a remembered embed or range whose text is still on the clipboard, the
    // first image of clipboard HTML (stored with the note), image data, then plain text.
    void pasteFromClipboard();
    // Imports the files into the note in order, each replacing the selection.
    void insertFiles(const QStringList& paths);
    // Moves the image recorded at sourceOffset to dropOffset. The image must still be there
    // (else it is looked up by embed id and path); false when it cannot be found.
    bool moveImage(int sourceOffset, const Json& insert, int dropOffset);
    // Rewrites the width of every embed showing the same image as the one at the position.
    bool resizeImageAt(int position, double width);

    // The embed at the offset, else the one before it: (insert map, its offset).
    std::optional<std::pair<Json, int>> embedNear(int offset) const;
    // Image embeds laid out in the visible part: viewport rectangles and offsets.
    struct ImageLayout {
        QRectF rect;
        int offset = 0;
    };
    QList<ImageLayout> visibleImageLayouts() const;
    // Where an image dropped at the viewport point lands, by the bands around the images, else
    // the text position under the point.
    int dropOffsetAt(const QPoint& viewportPoint) const;
    static std::optional<int> dropOffsetFromImageLayouts(QList<ImageLayout> layouts, const QPointF& point);

    // The context menu's actions for a viewport point (copy/cut of an embed or the selection,
    // paste, select all).
    QMenu* createNoteContextMenu(const QPoint& viewportPoint);
    int selectedImagePosition() const;

    // Addresses opened from the note: http, https, mailto, and files inside the data root.
    static bool isOpenableLink(const QString& address, const QString& dataRoot, const QString& noteDirectory);

    // What the given note editors and the notes clipboard still name beside the files: every
    // embed of the open notes, of their undo and redo steps, and of what was copied, with its
    // paths as written and resolved against the note's folder. The asset clean-up keeps every
    // file these name.
    static QStringList heldEmbedTexts(const QList<const NoteEditor*>& editors);

signals:
    // Real edits only, never caret or selection moves.
    void contentEdited();
    // A load put the note into a document of its own: document() is another object now.
    void documentReplaced();
    void importFailed(const QString& message);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    QMimeData* createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    // Gives the document the editor's layout, embeds, export memo and change tracking.
    void setUpDocument(QTextDocument* document, QPaintDevice* paintDevice, const QVariant& cursorWidth);
    // Swaps in a document set up as the current one: the one filled ahead, or an empty one; the
    // old one is freed between events (NoteDocumentDisposal).
    void replaceDocument(std::unique_ptr<QTextDocument> filled);
    void load(std::shared_ptr<const RichTextDelta> normal, bool sliced, std::unique_ptr<QTextDocument> filled = nullptr);
    // Fills in the rest of the note now; nothing when it is whole. Before anything reads or
    // edits the document.
    void finishFill() const;
    void placeSelection(int anchor, int position);
    void onContentsChange(int position, int removed, int added);
    void relayout(int position, int length);
    void showHeldDocumentSize();
    bool handleListKeys(QKeyEvent* event);
    bool handleHeaderReturn(QKeyEvent* event);
    bool toggleChecklistMarkerAt(const QPoint& viewportPoint);
    void copyEmbed(const Json& insert);
    void sanitizeTypingFormat();
    std::optional<QString> importIntoNote(const QString& noNoteMessage, const std::function<QString(const NoteEntry&)>& store);
    std::optional<QString> importFile(const QString& path);
    // What was copied from the note in sourceDirectory, with the files it names from another
    // note's assets copied into this note's; none when a copy failed (said through importFailed).
    std::optional<RichTextDelta> withOwnAssets(const RichTextDelta& delta, const QString& sourceDirectory);
    void rememberEmbedsIn(int position, int length);
    // Gives each stretch of [from, to) the format the rewrite answers (none: left as it is).
    void reformatRange(int from, int to,
                       const std::function<std::optional<QTextCharFormat>(const QTextCharFormat&, const Json&)>& rewrite);
    std::optional<QString> importImageBytes(const QByteArray& bytes);
    void insertPastedImage(const QByteArray& bytes, int from, int to, bool asAttachment);
    std::optional<ImageLayout> imageAt(const QPoint& viewportPoint) const;
    QRectF embedRect(int position) const;
    // The document position of the video or attachment card under the point; -1 for none.
    int cardAt(const QPoint& viewportPoint) const;
    void selectImage(int position);
    // What tells the image at the position from others (its embed id, else its source); empty
    // when no image is there.
    QString imageKeyAt(int position) const;
    // Keeps the selected image selected across an edit, at its new position.
    void followSelectedImage(int position, int removed, int added);
    void startImageDrag(int position);
    void openLink(const QString& address);

    NoteEmbedRenderer* m_renderer;
    NoteExportWarmUp* m_exportWarmUp;
    // The rest of a long note's load.
    NoteSlicedFill* m_fill;
    NoteDocumentDisposal* m_disposal;
    QString m_dataRoot;
    QString m_noteId;
    std::optional<RichTextDelta> m_unloadable;
    bool m_loading = false;
    // Grows with every edit and every load: what a paste still on its way checks its range by.
    quint64 m_contentRevision = 0;
    // The lock the caller asked for; the one for an unloadable delta is m_unloadable itself.
    bool m_readOnlyAsked = false;
    // Pointer work on an image: press position, the image, and a resize in progress.
    QPoint m_pressPoint;
    int m_pressImage = -1;
    bool m_boxPressed = false;
    int m_resizeCorner = -1;  // 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right
    double m_resizeStartWidth = 0;
    std::optional<double> m_liveWidth;
    // The selected image's key (imageKeyAt), to tell it is still the one at its position.
    QString m_selectedImageKey;
    // Every embed the document held since its undo history began (JSON texts): what undo or
    // redo may bring back.
    QSet<QString> m_historyEmbeds;
};

}  // namespace vantory
