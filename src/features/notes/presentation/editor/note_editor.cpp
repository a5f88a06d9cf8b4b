/*
 * Edits one note as rich text: its content arrives and leaves as delta JSON and lives in between
 * in a QTextDocument, where an embed is one character whose format carries the embed's JSON.
 * load() puts new content in, possibly a stretch at a time, and the operations that edit or export
 * the text call finishFill() first, so that their offsets refer to the whole note. Keys,
 * clipboard, drops and menus end in the replaceSelection and attribute methods, which work inside
 * one edit block. Changes come back through onContentsChange, which tells the user's edits from
 * loads by m_loading and the fill, and keeps the selected image and the remembered embeds in step.
 * Offsets are document positions, and the last character is the final line's separator, hence the
 * many checks against length minus one.
 */
#include "features/notes/presentation/editor/note_editor.h"

#include "features/notes/domain/note_models.h"
#include "core/storage/path_utils.h"
#include "core/storage/shared_storage_helpers.h"
#include "shell/kit/system_open.h"
#include "shell/kit/theme.h"
#include "features/notes/infrastructure/notes_storage.h"
#include "features/notes/presentation/editor/note_delta_document.h"
#include "features/notes/presentation/editor/note_document_disposal.h"
#include "features/notes/presentation/editor/note_document_layout.h"
#include "features/notes/presentation/editor/note_export_warm_up.h"
#include "features/notes/presentation/editor/note_editor_clipboard.h"
#include "features/notes/presentation/editor/note_embeds.h"
#include "features/notes/presentation/editor/note_image_zoom_dialog.h"
#include "features/notes/presentation/editor/note_sliced_fill.h"
#include "features/notes/domain/note_editor_mapping.h"
#include "features/notes/domain/note_embed_paths.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDrag>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QHelpEvent>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolTip>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace vantory {

namespace {

// In viewport pixels. imageAt accepts points up to half of it, 7, outside an image, while the
// resize zones in mousePressEvent and the cursor shapes in mouseMoveEvent reach the full 14 to
// either side of a corner.
constexpr double kHandleSize = 14;
const QString kNoFilesMessage = QStringLiteral("当前拖拽内容里没有可插入笔记的文件。");

bool isImageEmbed(const NoteEmbedRenderer& renderer, const QTextCharFormat& format) {
    return renderer.viewOf(format).kind == EmbedView::Kind::image;
}

// Gives the format of the character that starts at the position, found by walking its block's
// fragments. QTextCursor::charFormat looks at the character before the caret instead, so it cannot
// replace this where an embed's own offset is known.
QTextCharFormat formatAt(const QTextDocument* document, int position) {
    const QTextBlock block = document->findBlock(position);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (position >= fragment.position() && position < fragment.position() + fragment.length()) {
            return fragment.charFormat();
        }
    }
    // Reached for a line's separator, which belongs to no fragment, for an empty line and for a
    // position outside the document. The caller then gets a default format.
    return {};
}

// A value that is no object, a missing key and a value that is no string all give an empty string,
// so callers cannot tell these apart from an empty value.
QString stringIn(const Json& map, const char* key) {
    if (!map.is_object()) {
        return {};
    }
    auto it = map.find(key);
    return it != map.end() && it->is_string() ? toQString(it->get_ref<const std::string&>()) : QString();
}

// A fresh embed id for every pasted image, so that copies never share selection or resizes.
Json withFreshEmbedId(const Json& insert) {
    // Only image_attachment embeds that already carry an embedId are rewritten; every other insert
    // is handed back as it came.
    const std::optional<Json> payload = customEmbedPayload(insert, QStringLiteral("image_attachment"));
    if (!payload || !payload->contains("embedId")) {
        return insert;
    }
    // The new id is taken from a throwaway insert built for the same path, which therefore has to
    // come with an embedId of its own. Only that key is replaced, so the rest of the copied
    // payload survives.
    const std::optional<Json> fresh = customEmbedPayload(
        notesEditorImageAttachmentInsertMap(stringIn(*payload, "path")), QStringLiteral("image_attachment"));
    Json rewritten = *payload;
    rewritten["embedId"] = fresh->at("embedId");
    return customEmbedInsertMap(QStringLiteral("image_attachment"), rewritten);
}

RichTextDelta withFreshEmbedIds(const RichTextDelta& delta) {
    RichTextDelta out = Json::array();
    // Each op is taken by value: the fresh id goes into the copy, and the delta passed in, often
    // the one kept for further pastes, stays as it is.
    for (Json op : delta) {
        if (delta_detail::isEmbedInsert(op)) {
            op["insert"] = withFreshEmbedId(op.at("insert"));
        }
        out.push_back(std::move(op));
    }
    return out;
}

// Empty for a line that is in no list, which handleListKeys uses as its first test.
QString listKindOf(const QTextBlock& block) { return stringIn(lineAttributesOf(block), "list"); }

// An embed's JSON text, then each path it names resolved against the folder it came from.
void appendEmbedTexts(const Json& insert, const QString& directory, QStringList& out) {
    out.append(toQString(delta_detail::compactJson(insert)));
    for (const QString& path : embedPaths(insert)) {
        // Only relative paths are added here: an absolute one already stands in the JSON text
        // above, and without a directory there is nothing to resolve against.
        if (!path.trimmed().isEmpty() && !directory.isEmpty() && !PathUtils::isAbsolute(path.trimmed())) {
            out.append(PathUtils::join(directory, path.trimmed()));
        }
    }
}

void appendDeltaEmbedTexts(const RichTextDelta& delta, const QString& directory, QStringList& out) {
    if (!delta.is_array()) {
        return;
    }
    for (const Json& op : delta) {
        if (delta_detail::isEmbedInsert(op)) {
            appendEmbedTexts(op.at("insert"), directory, out);
        }
    }
}

// A null value erases the key and anything else sets it, so a caller switches an attribute off by
// passing Json(). With {"bold": true}, the key bold and null, the result is an empty object. A map
// that is no object, such as the Json() standing for no attributes, starts as an empty one. The
// map is a copy, so the caller's stays untouched.
Json withKey(Json map, const QString& key, const Json& value) {
    if (!map.is_object()) {
        map = Json::object();
    }
    if (value.is_null()) {
        map.erase(toStdString(key));
    } else {
        map[toStdString(key)] = value;
    }
    return map;
}

}  // namespace

NoteEditor::NoteEditor(QWidget* parent)
    : QTextEdit(parent),
      m_renderer(new NoteEmbedRenderer(this)),
      m_exportWarmUp(new NoteExportWarmUp(*this)),
      m_fill(new NoteSlicedFill(*this)),
      m_disposal(new NoteDocumentDisposal(this)) {
    setObjectName(QStringLiteral("noteEditor"));
    setAcceptRichText(false);
    setPlaceholderText(QStringLiteral("输入正文..."));
    // Tab stays a typed key instead of moving the focus; handleListKeys relies on that at the
    // start of a list line.
    setTabChangesFocus(false);
    // The paint device and the caret width are read off the layout QTextEdit made, as arguments,
    // before setUpDocument replaces that layout and it is deleted.
    setUpDocument(document(), document()->documentLayout()->paintDevice(),
                  document()->documentLayout()->property("cursorWidth"));
    // The heights found in the background reach the scroll bar as the user takes it.
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this] {
        // The rest of the text goes in before the held size is shown, so that the range the user
        // starts to scroll in covers the note's real lines.
        finishFill();
        showHeldDocumentSize();
    });
    // End of a load done in stretches. Those added after load() cleared the undo stacks would
    // otherwise be undoable, and the export warm-up, which load() leaves out while a fill is under
    // way, starts here instead.
    connect(m_fill, &NoteSlicedFill::filled, this, [this] {
        document()->clearUndoRedoStacks();
        m_exportWarmUp->start();
    });
    connect(m_renderer, &NoteEmbedRenderer::relayoutNeeded, this, &NoteEditor::relayout);
    // Checked at each caret move, because the format typing would take changes with the caret's
    // place.
    connect(this, &QTextEdit::cursorPositionChanged, this, &NoteEditor::sanitizeTypingFormat);
    setMouseTracking(true);
    loadDeltaIntoDocument(*document(), Json::array());
}

NoteEditor::~NoteEditor() = default;

// Gives a document what belongs to it rather than to the editor: layout, embed handler, export
// memo and the change connection. It runs for the first document and again for each replacement,
// so anything a document needs must be set here or it is lost at the next replacement.
void NoteEditor::setUpDocument(QTextDocument* document, QPaintDevice* paintDevice, const QVariant& cursorWidth) {
    // A layout that lays out only the blocks a change touched: the text control's own moves
    // every later line on each keystroke, which a long note feels.
    auto* layout = new NoteDocumentLayout(document);
    // Set before the layout is attached: setDocumentLayout has it take in the whole text at once,
    // and text is measured against the paint device.
    layout->setPaintDevice(paintDevice);
    layout->setProperty("cursorWidth", cursorWidth);
    document->setDocumentLayout(layout);
    // Handlers are registered per layout, so the one renderer has to be registered with each new
    // layout before embeds can be measured and drawn.
    layout->registerHandler(kEmbedObjectType, m_renderer);
    keepDeltaExportMemo(*document);
    // Connected after the layout is attached, since attaching reports the whole text as changed
    // and onContentsChange would take that for an edit.
    connect(document, &QTextDocument::contentsChange, this, &NoteEditor::onContentsChange);
}

// Swaps in the filled document, or an empty one when given null. The editor becomes the parent of
// the fresh document, and the old one passes to m_disposal.
void NoteEditor::replaceDocument(std::unique_ptr<QTextDocument> filled) {
    QTextDocument* old = document();
    QTextDocument* fresh = filled ? filled.release() : new QTextDocument;
    fresh->setParent(this);
    {
        // A filled document reports these settings and its new layout as its whole text changed:
        // that is no edit, and nothing its export memo holds is out of date.
        const QSignalBlocker quiet(fresh);
        // Font, margins, text options and the like live in the document, not in the widget, so
        // without these copies a replaced document would fall back to Qt's defaults.
        fresh->setDefaultFont(old->defaultFont());
        fresh->setDefaultTextOption(old->defaultTextOption());
        fresh->setDocumentMargin(old->documentMargin());
        fresh->setIndentWidth(old->indentWidth());
        fresh->setUseDesignMetrics(old->useDesignMetrics());
        fresh->setDefaultCursorMoveStyle(old->defaultCursorMoveStyle());
        fresh->setDefaultStyleSheet(old->defaultStyleSheet());
        setUpDocument(fresh, old->documentLayout()->paintDevice(), old->documentLayout()->property("cursorWidth"));
    }
    // From here on changes of the old document must not reach onContentsChange, which reads
    // positions in the current one. The settings above were read from the old document and its
    // layout, so it is retired only after them.
    disconnect(old, nullptr, this, nullptr);
    m_disposal->retire(old);
    setDocument(fresh);
    // The text control turns undo off for a document it is given.
    fresh->setUndoRedoEnabled(true);
}

// Gathers the embeds that can still come back into a note although no text may show them now:
// those each editor has held since its last load, which undo can restore, and the last copied
// embed and selection, which a paste can insert. Each is given as JSON text plus its resolved
// paths; duplicates stay in the list.
QStringList NoteEditor::heldEmbedTexts(const QList<const NoteEditor*>& editors) {
    QStringList out;
    for (const NoteEditor* editor : editors) {
        const QString directory = editor->noteDirectory();
        for (const QString& text : editor->m_historyEmbeds) {
            // The set holds compact JSON text, which can be hashed and compared; it is parsed
            // again here to reach the paths. Text that does not parse is passed over.
            if (const std::optional<Json> insert = tryParseJson(toStdString(text))) {
                appendEmbedTexts(*insert, directory, out);
            }
        }
    }
    // Copies carry the directory of the note they were taken from, which need not be the directory
    // of an editor in the list.
    if (const std::optional<CopiedEmbed>& embed = lastCopiedEmbed()) {
        appendEmbedTexts(embed->insert, embed->sourceDirectory, out);
    }
    if (const std::optional<CopiedSelection>& copied = lastCopiedSelection()) {
        appendDeltaEmbedTexts(copied->delta, copied->sourceDirectory, out);
    }
    return out;
}

// Adds the embeds in [position, position + length) to m_historyEmbeds. Deleting an embed does not
// take it out again, because undo can bring it back; load() empties the set together with the undo
// history.
void NoteEditor::rememberEmbedsIn(int position, int length) {
    const int end = position + length;
    for (QTextBlock block = document()->findBlock(position); block.isValid() && block.position() < end;
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // Half-open on both sides. For position 10 and length 5, a fragment covering 8 and 9
            // ends at 10 and is skipped, one starting at 15 is skipped too, and one covering 9 and
            // 10 counts.
            if (fragment.position() + fragment.length() <= position || fragment.position() >= end) {
                continue;
            }
            if (const std::optional<Json> embed = embedOf(fragment.charFormat())) {
                m_historyEmbeds.insert(toQString(delta_detail::compactJson(*embed)));
            }
        }
    }
}

// The same relative path can name another file in the new directory, with another size, so the
// whole text is laid out again and not just repainted.
void NoteEditor::setNoteContext(const QString& dataRoot, const QString& noteId) {
    m_dataRoot = dataRoot;
    m_noteId = noteId;
    m_renderer->setNoteDirectory(noteDirectory());
    relayout(0, document()->characterCount());
}

// Without a note id the data root itself is returned, which is empty when no root is set either.
// Callers such as withOwnAssets and appendEmbedTexts take an empty directory as having nothing to
// resolve against.
QString NoteEditor::noteDirectory() const {
    if (m_dataRoot.isEmpty() || m_noteId.isEmpty()) {
        return m_dataRoot;
    }
    return SystemOpen::parentDirectory(PathUtils::join(m_dataRoot, m_noteId));
}

// Has a range measured and painted again when an embed's look changed but the text did not.
// m_loading is raised meanwhile, so that a change reported by the document is not counted as the
// user's edit and the note is not announced as edited.
void NoteEditor::relayout(int position, int length) {
    const bool wasLoading = m_loading;
    m_loading = true;
    document()->markContentsDirty(position, length);
    // Put back to what it was instead of to false, as a call during a load must not end the
    // loading state early.
    m_loading = wasLoading;
    viewport()->update();
}

void NoteEditor::onContentsChange(int position, int removed, int added) {
    // Text put in by load() or by the fill adding a stretch is not the user's: it raises no
    // revision and sends no signal. load() records the embeds of such text itself, from the delta.
    const bool loading = m_loading || m_fill->isFillingNow();
    if (!loading && added > 0) {
        rememberEmbedsIn(position, added);
    }
    // Runs for loads and relayouts as well, so that the selected position cannot go on pointing at
    // whatever has taken the image's place.
    followSelectedImage(position, removed, added);
    // A format change is reported as the same number of characters removed and added, so it counts
    // as an edit too. The revision is what a paste waiting for its image compares to learn that
    // its range is out of date.
    if (!loading && (removed > 0 || added > 0)) {
        ++m_contentRevision;
        emit contentEdited();
    }
}

// Identifies the image at a position by its embed id or, for a plain image, by its source. The
// prefixes keep an id from ever equalling a source. Two plain images of one source share a key, so
// the key only confirms what stands at a known position. Anything that is no image gives an empty
// key.
QString NoteEditor::imageKeyAt(int position) const {
    if (position < 0 || position >= document()->characterCount() - 1) {
        return {};
    }
    const QTextCharFormat format = formatAt(document(), position);
    if (!embedOf(format) || !isImageEmbed(*m_renderer, format)) {
        return {};
    }
    const EmbedView view = m_renderer->viewOf(format);
    return view.embedId ? QStringLiteral("id:") + *view.embedId : QStringLiteral("source:") + view.source;
}

void NoteEditor::followSelectedImage(int position, int removed, int added) {
    int selected = m_renderer->selectedPosition();
    if (selected < 0) {
        return;
    }
    // Only an image behind the removed range moves. With the image at 20, inserting 3 characters
    // at 5 gives 23, and removing 4 at 5 gives 16. Removing 5 at 18 covers the image, so the
    // offset stays 20 and the key check decides. Reformatting the image itself reports 1 removed
    // and 1 added at 20, which also leaves it at 20.
    if (selected >= position + removed) {
        selected += added - removed;
    }
    // Edits elsewhere move the image; one that took it away (or left another image where it
    // stood) drops the selection rather than hand it to what is there now.
    if (m_selectedImageKey.isEmpty() || imageKeyAt(selected) != m_selectedImageKey) {
        selected = -1;
    }
    if (selected != m_renderer->selectedPosition()) {
        // Set on the renderer directly, not through selectImage: the key still describes the same
        // image, and no other editor's selection is concerned.
        m_renderer->setSelectedPosition(selected);
        viewport()->update();
    }
    if (selected < 0) {
        m_selectedImageKey.clear();
    }
}

// For deltas of any origin. The normalized copy is a temporary that lives until the call returns,
// which is as long as an unsliced load needs it.
void NoteEditor::setDelta(const RichTextDelta& delta) { setNormalDelta(normalizeEditorDelta(delta)); }

// Expects a delta already in the form normalizeEditorDelta gives. The shared pointer made here
// owns nothing and frees nothing, so this must remain an unsliced load: a fill continuing after
// the return would read a delta that may be gone.
void NoteEditor::setNormalDelta(const RichTextDelta& normal) {
    // Filled at once: the delta outlives the load, so it is only pointed to.
    load(std::shared_ptr<const RichTextDelta>(std::shared_ptr<void>(), &normal), false);
}

// The load may go on in stretches after this returns, hence the shared ownership. A non-null
// document must already hold this same delta, because load() then adopts it and fills nothing.
void NoteEditor::loadNormalDelta(std::shared_ptr<const RichTextDelta> normal, std::unique_ptr<QTextDocument> filled) {
    load(std::move(normal), true, std::move(filled));
}

namespace {
// A document of more blocks than this is replaced by a fresh one on a load rather than cleared.
constexpr int kFreshDocumentBlocks = 2000;
}  // namespace

// The one way in for new content. It drops the old fill, picks or replaces the document, resets
// what belonged to the old content, fills, and puts the selection back. The order matters:
// selection and old fill are dealt with before the document can change, and signals for the
// outside go out only once the new state is complete.
void NoteEditor::load(std::shared_ptr<const RichTextDelta> normal, bool sliced, std::unique_ptr<QTextDocument> filled) {
    const bool filledAhead = filled != nullptr;
    // Read before anything changes, and restored at the end clamped to the new length, so that
    // reloading a note keeps the caret near where it was.
    const auto [anchor, position] = deltaSelection();
    // A fill still under way holds old content and would go on adding its stretches to the new
    // text.
    m_fill->drop();
    m_loading = true;
    // The blocked signals and m_loading hide the load from onContentsChange's counting, so the
    // revision is raised by hand; a paste still waiting for an image then finds its range stale.
    ++m_contentRevision;
    bool replaced = false;
    {
        // Silences the editor's own signals only. The document still reports its changes to
        // onContentsChange, which is why m_loading is needed beside this.
        const QSignalBlocker blocker(this);
        // A delta the document cannot represent is kept whole. delta() and deltaLines() hand this
        // copy back instead of exporting the document, and the editor stays read-only while it is
        // set.
        m_unloadable = isLoadableEditorDelta(*normal) ? std::nullopt : std::optional<RichTextDelta>(*normal);
        // A document filled ahead has to be adopted whatever the size of the old one; otherwise
        // only a large old document is worth replacing.
        replaced = filledAhead || document()->blockCount() > kFreshDocumentBlocks;
        if (replaced) {
            replaceDocument(std::move(filled));
        }
        // Without a caret during the load (as QTextEdit's own setPlainText does): a caret would be
        // stretched over the whole new text by the inserts, and replacing that selection
        // afterwards would lay out the whole note at once instead of the visible part.
        setTextCursor(QTextCursor());
        // New content is another document: nothing in it is the image selected in the old one.
        m_renderer->setSelectedPosition(-1);
        m_selectedImageKey.clear();
        m_historyEmbeds.clear();
        // Taken from the delta, not from the document: with a sliced fill most of the text may not
        // be in yet, and onContentsChange records nothing during a load.
        for (const Json& op : *normal) {
            if (delta_detail::isEmbedInsert(op)) {
                m_historyEmbeds.insert(toQString(delta_detail::compactJson(op.at("insert"))));
            }
        }
        if (!filledAhead) {
            // The delta is moved away here, so the uses of it above have to stay above. The
            // farther end of the selection goes along because placeSelection below needs the text
            // to reach that far.
            m_fill->load(*document(), std::move(normal), sliced, std::max(anchor, position));
        }
        document()->clearUndoRedoStacks();
        // Calls the base class so that m_readOnlyAsked keeps what the caller asked for; the next
        // delta that can be loaded then makes the editor writable again by itself.
        QTextEdit::setReadOnly(m_readOnlyAsked || m_unloadable.has_value());
        // placeSelection and not setDeltaSelection, which would finish the fill and put the whole
        // note in at once.
        placeSelection(anchor, position);
    }
    m_loading = false;
    viewport()->update();
    // Sent after the signal blocker is gone and m_loading is down, so a receiver finds the new
    // document in place and its own edits are counted.
    if (replaced) {
        emit documentReplaced();
    }
    // For a load that is still filling, the filled signal starts the warm-up instead.
    if (!m_fill->isFilling()) {
        m_exportWarmUp->start();
    }
}

// Remembers the wish apart from the effective state: making the editor writable has no effect
// while an unloadable delta is held, but takes hold with the next load.
void NoteEditor::setReadOnly(bool readOnly) {
    m_readOnlyAsked = readOnly;
    // What was typed into a delta the document cannot hold would never be saved.
    QTextEdit::setReadOnly(readOnly || m_unloadable.has_value());
}

bool NoteEditor::isFilling() const { return m_fill->isFilling(); }

// Const because readers such as delta() need the complete text as well.
void NoteEditor::finishFill() const { m_fill->finish(); }

// Loads the delta only if it differs from what the editor holds, and tells whether it did. Equal
// content keeps its undo history, selection and revision, all of which a load would touch.
bool NoteEditor::syncDelta(const RichTextDelta& delta) {
    // Both sides are compared as compact JSON in normalized form, so differences that normalizing
    // removes do not cause a load.
    if (delta_detail::compactJson(normalizeEditorDelta(delta)) == delta_detail::compactJson(this->delta())) {
        return false;
    }
    setDelta(delta);
    return true;
}

RichTextDelta NoteEditor::delta() const {
    // Exporting in the middle of a fill would give a note cut off at the last stretch, and a
    // caller saving it would lose the rest.
    finishFill();
    if (m_unloadable) {
        return *m_unloadable;
    }
    return documentDelta(*document());
}

// The same content as delta(), split as documentDeltaLines does it. A delta that could not be
// loaded comes as a single entry, so callers must not count on one entry per line there.
DeltaLines NoteEditor::deltaLines() const {
    finishFill();
    if (m_unloadable) {
        return {std::make_shared<const RichTextDelta>(*m_unloadable)};
    }
    return documentDeltaLines(*document());
}

// Counts the final line's separator, which Qt's characterCount includes, so the last caret
// position is this minus one. Finishes the fill as a side effect.
int NoteEditor::deltaLength() const {
    finishFill();
    return document()->characterCount();
}

// Anchor first, then caret, so a selection made backwards has the larger number first. It does not
// finish the fill; load() calls it before dropping one.
std::pair<int, int> NoteEditor::deltaSelection() const {
    const QTextCursor cursor = textCursor();
    return {cursor.anchor(), cursor.position()};
}

// Finishes the fill first, as an offset in text not yet put in would be clamped to the end of what
// is there.
void NoteEditor::setDeltaSelection(int anchor, int position) {
    finishFill();
    placeSelection(anchor, position);
}

// Sets the selection in the text as it stands, filled or not, which load() depends on.
void NoteEditor::placeSelection(int anchor, int position) {
    const int last = std::max(document()->characterCount() - 1, 0);
    // An offset inside a surrogate pair moves to the pair's start, as delta slices do.
    auto snapped = [this, last](int offset) {
        // With 10 characters of text, characterCount is 11 and last is 10, so an offset of 50
        // becomes 10. An emoji at 4 and 5 is a high and a low surrogate: offset 5 lies between
        // them and becomes 4.
        offset = std::clamp(offset, 0, last);
        const QTextDocument* doc = document();
        return offset > 0 && doc->characterAt(offset - 1).isHighSurrogate() && doc->characterAt(offset).isLowSurrogate()
                   ? offset - 1
                   : offset;
    };
    QTextCursor cursor(document());
    cursor.setPosition(snapped(anchor));
    cursor.setPosition(snapped(position), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

// --- formatting --------------------------------------------------------------------------------

bool NoteEditor::selectionHasInlineAttribute(const QString& key) const {
    // With a bare caret this looks at the format typing would take. With a selection every
    // fragment it touches must have the attribute, so a half bold selection is not bold. Line
    // separators are no fragments, and a selection of nothing else gives false. A stored false
    // counts as absent.
    const QTextCursor cursor = textCursor();
    const std::string name = toStdString(key);
    if (!cursor.hasSelection()) {
        const Json attributes = textAttributesOf(cursor.charFormat());
        return attributes.is_object() && attributes.contains(name) && !attributes.at(name).is_null() &&
               attributes.at(name) != Json(false);
    }
    bool any = false;
    const int from = cursor.selectionStart();
    const int to = cursor.selectionEnd();
    for (QTextBlock block = document()->findBlock(from); block.isValid() && block.position() < to; block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.position() + fragment.length() <= from || fragment.position() >= to) {
                continue;
            }
            const Json attributes = textAttributesOf(fragment.charFormat());
            if (!attributes.is_object() || !attributes.contains(name) || attributes.at(name) == Json(false)) {
                return false;
            }
            any = true;
        }
    }
    return any;
}

void NoteEditor::toggleInlineAttribute(const QString& key) {
    finishFill();
    // Only a selection that has the attribute throughout loses it; a mixed one gets it everywhere.
    // The null value makes withKey erase the key rather than store a false.
    const Json value = selectionHasInlineAttribute(key) ? Json() : Json(true);
    QTextCursor cursor = textCursor();
    if (!cursor.hasSelection()) {
        const QTextCharFormat current = cursor.charFormat();
        // Changes what is typed next and leaves the text alone. The line's attributes go in
        // because a text format depends on them as well, for instance in a heading.
        setCurrentCharFormat(textFormatFor(withKey(textAttributesOf(current), key, value), lineAttributesOf(cursor.block())));
        return;
    }
    reformatRange(cursor.selectionStart(), cursor.selectionEnd(), [&key, &value](const QTextCharFormat& format, const Json& line) {
        const Json attributes = withKey(textAttributesOf(format), key, value);
        // An embed has to be rebuilt with its JSON. A plain text format would leave the object
        // character in place without the embed it stands for.
        const std::optional<Json> embed = embedOf(format);
        return std::optional<QTextCharFormat>(embed ? embedFormatFor(*embed, attributes) : textFormatFor(attributes, line));
    });
}

// Runs rewrite over each fragment in [from, to) and sets the format it returns; nullopt leaves the
// fragment as it is. The second argument of rewrite is the attributes of the fragment's line. One
// edit block makes the whole change a single undo step.
void NoteEditor::reformatRange(int from, int to,
                               const std::function<std::optional<QTextCharFormat>(const QTextCharFormat&, const Json&)>& rewrite) {
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    for (QTextBlock block = document()->findBlock(from); block.isValid() && block.position() < to; block = block.next()) {
        const Json line = lineAttributesOf(block);
        // Collected first: setting a format changes the fragments being walked.
        QList<std::tuple<int, int, QTextCharFormat>> changes;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // Clipped to the range: for a fragment covering 3 to 12 and a range from 5 to 9, only
            // 5 to 9 is reformatted and Qt splits the fragment.
            const int start = std::max(fragment.position(), from);
            const int end = std::min(fragment.position() + fragment.length(), to);
            if (end <= start) {
                continue;
            }
            if (const std::optional<QTextCharFormat> format = rewrite(fragment.charFormat(), line)) {
                changes.append({start, end, *format});
            }
        }
        for (const auto& [start, end, format] : changes) {
            // The collected offsets stay valid through this loop, because setting a format changes
            // no lengths.
            cursor.setPosition(start);
            cursor.setPosition(end, QTextCursor::KeepAnchor);
            cursor.setCharFormat(format);
        }
    }
    cursor.endEditBlock();
}

// True if every line the selection touches has this kind, including a last line where the
// selection ends at its very start. The start never lies behind the end, so walking forward is
// bound to meet the last block.
bool NoteEditor::selectionHasListKind(const QString& kind) const {
    const QTextCursor cursor = textCursor();
    QTextBlock block = document()->findBlock(cursor.selectionStart());
    const QTextBlock last = document()->findBlock(cursor.selectionEnd());
    for (;; block = block.next()) {
        if (listKindOf(block) != kind) {
            return false;
        }
        if (block == last) {
            return true;
        }
    }
}

void NoteEditor::toggleListKind(const QString& kind) {
    finishFill();
    // The checklist button also takes ticked lines off the list.
    const bool remove = selectionHasListKind(kind) ||
                        (kind == QLatin1String("unchecked") && [this] {
                            // Ticked and unticked lines count alike here: a selection of one
                            // checked and one unchecked line has neither kind throughout, yet the
                            // button should take both off the list.
                            const QTextCursor cursor = textCursor();
                            const QTextBlock last = document()->findBlock(cursor.selectionEnd());
                            for (QTextBlock block = document()->findBlock(cursor.selectionStart());; block = block.next()) {
                                const QString current = listKindOf(block);
                                if (current != QLatin1String("checked") && current != QLatin1String("unchecked")) {
                                    return false;
                                }
                                if (block == last) {
                                    return true;
                                }
                            }
                        }());
    QTextCursor cursor = textCursor();
    const int from = cursor.selectionStart();
    const int to = cursor.selectionEnd();
    cursor.beginEditBlock();
    const QTextBlock last = document()->findBlock(to);
    for (QTextBlock block = document()->findBlock(from); block.isValid(); block = block.next()) {
        QTextCursor line(block);
        // Only the list key is replaced, so a line's other attributes survive. Null takes the line
        // off the list.
        setLineAttributes(line, withKey(lineAttributesOf(block), QStringLiteral("list"), remove ? Json() : jsonString(kind)));
        // Character formats are derived from the line's attributes too, so they are brought in
        // step after the line has changed.
        refreshBlockCharFormats(block);
        if (block == last) {
            break;
        }
    }
    cursor.endEditBlock();
}

// Reads the character before the caret, as QTextCursor does, so the caret right behind a link
// still reports it. Empty when there is none.
QString NoteEditor::linkAtCursor() const {
    return stringIn(textAttributesOf(textCursor().charFormat()), "link");
}

// An empty address removes the link from the selected text; with nothing selected it does nothing.
void NoteEditor::setLinkOnSelection(const QString& address) {
    finishFill();
    QTextCursor cursor = textCursor();
    const QString trimmed = address.trimmed();
    if (!cursor.hasSelection()) {
        if (trimmed.isEmpty()) {
            return;
        }
        // A link with nothing selected inserts the address itself as linked text.
        Json attributes = withKey(textAttributesOf(cursor.charFormat()), QStringLiteral("link"), jsonString(trimmed));
        cursor.insertText(trimmed, textFormatFor(attributes, lineAttributesOf(cursor.block())));
        setTextCursor(cursor);
        return;
    }
    const Json value = trimmed.isEmpty() ? Json() : jsonString(trimmed);
    reformatRange(cursor.selectionStart(), cursor.selectionEnd(), [&value](const QTextCharFormat& format, const Json& line) {
        // Embeds inside the selection are left as they are, since nullopt has reformatRange skip
        // them.
        return embedOf(format) ? std::nullopt
                               : std::optional<QTextCharFormat>(
                                     textFormatFor(withKey(textAttributesOf(format), QStringLiteral("link"), value), line));
    });
}

// --- replacing the selection --------------------------------------------------------------------

void NoteEditor::replaceSelectionWithText(const QString& text) {
    finishFill();
    // Pasted text comes in plain, whatever surrounds it.
    QTextCursor cursor = textCursor();
    // Removal and insertion share one edit block, so a single undo brings back the text that was
    // replaced.
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    // The text is wrapped as one insert op without attributes, which sends it through the same
    // insertion as any delta.
    Json op = Json::object();
    op["insert"] = jsonString(text);
    insertDeltaAtCursor(cursor, Json::array({op}));
    cursor.endEditBlock();
    setTextCursor(cursor);
}

// The edit runs on a copy of the caret inside one edit block, and the copy is then set on the
// editor, so the caret ends up behind what was inserted. The delta is used as given: fresh embed
// ids and the note's own files are the caller's business.
void NoteEditor::replaceSelectionWithDelta(const RichTextDelta& delta) {
    finishFill();
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    insertDeltaAtCursor(cursor, delta);
    cursor.endEditBlock();
    setTextCursor(cursor);
}

void NoteEditor::replaceSelectionWithEmbed(const Json& insert) {
    finishFill();
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    insertEmbedAtCursor(cursor, insert);
    cursor.endEditBlock();
    setTextCursor(cursor);
}

// --- clipboard -----------------------------------------------------------------------------------

std::optional<std::pair<Json, int>> NoteEditor::embedNear(int offset) const {
    finishFill();
    const int length = deltaLength();
    // The embed after the caret is preferred to the one before it: offset 7 tries 7, then 6. At
    // offset 0 both come out as 0, and the second is left out.
    QList<int> candidates = {std::max(offset, 0)};
    if (std::max(offset - 1, 0) != candidates.front()) {
        candidates.append(std::max(offset - 1, 0));
    }
    for (int candidate : candidates) {
        // The last position is the final separator, which can be no embed.
        if (candidate >= length - 1) {
            continue;
        }
        if (const std::optional<Json> embed = embedOf(formatAt(document(), candidate))) {
            return std::pair<Json, int>{*embed, candidate};
        }
    }
    return std::nullopt;
}

// Only a text signature goes onto the system clipboard; the embed stays in lastCopiedEmbed().
// pasteFromClipboard recognizes it by comparing the two, so as soon as something else is copied
// the kept embed is no longer used.
void NoteEditor::copyEmbed(const Json& insert) {
    const QString signature = clipboardSignatureForEmbed(insert);
    lastCopiedEmbed() = CopiedEmbed{insert, signature, noteDirectory()};
    QGuiApplication::clipboard()->setText(signature, QClipboard::Clipboard);
}

// False only when there is neither a selection nor an embed beside the caret. In a read-only note
// a cut still copies but removes nothing, and still returns true.
bool NoteEditor::copySelection(bool cut) {
    finishFill();
    QTextCursor cursor = textCursor();
    const int from = cursor.selectionStart();
    const int to = cursor.selectionEnd();
    if (to - from == 0) {
        // Nothing selected: the embed beside the caret, the one after it first.
        const std::optional<std::pair<Json, int>> embed = embedNear(from);
        if (!embed) {
            return false;
        }
        copyEmbed(embed->first);
        if (cut && !isReadOnly()) {
            QTextCursor remove(document());
            remove.setPosition(embed->second);
            // An embed is exactly one character, so this range removes it and nothing else.
            remove.setPosition(embed->second + 1, QTextCursor::KeepAnchor);
            remove.removeSelectedText();
            setTextCursor(remove);
        }
        return true;
    }
    if (to - from == 1) {
        // One selected character is what the user chose, even right after an image.
        if (const std::optional<Json> embed = embedOf(formatAt(document(), from))) {
            copyEmbed(*embed);
            if (cut && !isReadOnly()) {
                cursor.removeSelectedText();
                setTextCursor(cursor);
            }
            return true;
        }
    }
    // The system clipboard gets just the plain text. The delta with its formats and embeds is kept
    // beside it in the program, along with the source directory, and is used by a paste as long as
    // the clipboard text still matches.
    CopiedSelection copied{documentPlainText(*document(), from, to), documentDeltaSlice(*document(), from, to), to - from,
                           noteDirectory()};
    lastCopiedSelection() = copied;
    QGuiApplication::clipboard()->setText(copied.plainText, QClipboard::Clipboard);
    if (cut && !isReadOnly()) {
        cursor.removeSelectedText();
        setTextCursor(cursor);
    }
    return true;
}

// Tries the richest source first: an embed copied here, a selection copied here, an image named by
// the clipboard's HTML, and at last the fallback of converted HTML, image data or plain text.
void NoteEditor::pasteFromClipboard() {
    finishFill();
    if (isReadOnly()) {
        return;
    }
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    const QString text = mime && mime->hasText() ? mime->text() : QString();
    // What came from another note names files of that note: this one gets copies of its own.
    if (const std::optional<CopiedEmbed>& embed = lastCopiedEmbed(); embed && text == embed->signature) {
        Json op = Json::object();
        op["insert"] = embed->insert;
        // No value means a file could not be copied. withOwnAssets has reported that already, so
        // nothing is inserted, and the return below keeps the bare signature text from being
        // pasted in its place.
        if (const std::optional<RichTextDelta> owned = withOwnAssets(Json::array({op}), embed->sourceDirectory)) {
            replaceSelectionWithEmbed(withFreshEmbedId(owned->at(0).at("insert")));
        }
        return;
    }
    if (const std::optional<CopiedSelection>& copied = lastCopiedSelection();
        copied && !copied->plainText.isEmpty() && text == copied->plainText) {
        // As for a single embed: on failure nothing is pasted, not even the plain text that
        // matched.
        if (const std::optional<RichTextDelta> owned = withOwnAssets(copied->delta, copied->sourceDirectory)) {
            replaceSelectionWithDelta(withFreshEmbedIds(*owned));
        }
        return;
    }
    const QString html = mime && mime->hasHtml() ? mime->html() : QString();
    // The clipboard offers a decoded image, whereas the import takes file bytes, so it is encoded
    // as PNG first.
    const QByteArray imageData = mime && mime->hasImage() ? [&] {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        qvariant_cast<QImage>(mime->imageData()).save(&buffer, "PNG");
        return png;
    }()
                                                           : QByteArray();
    const QTextCursor cursor = textCursor();
    const int from = cursor.selectionStart();
    const int to = cursor.selectionEnd();
    const std::optional<QString> source = html.trimmed().isEmpty() ? std::nullopt : firstHtmlImageSource(html);
    auto fallback = [this, text, html, imageData, from, to] {
        // Selects the range again, because the fallback may run only after the image request has
        // come back and the caret may have moved by then.
        setDeltaSelection(from, to);
        // The HTML's text only stands in for an empty clipboard text.
        const QString converted = text.isEmpty() && !html.trimmed().isEmpty() ? plainTextFromHtml(html) : QString();
        // Order of preference. Converted HTML is tried first but exists only when the clipboard
        // has no text; image data comes next, ahead of plain text.
        if (!converted.isEmpty()) {
            replaceSelectionWithText(converted);
        } else if (!imageData.isEmpty()) {
            // Image data goes after the selection, which stays.
            insertPastedImage(imageData, to, to, false);
        } else if (!text.isEmpty()) {
            replaceSelectionWithText(text);
        }
    };
    if (!source) {
        fallback();
        return;
    }
    // The selection is taken now and the image put there once it has been fetched and stored.
    QPointer<NoteEditor> self(this);
    // The note may have become read-only (trashed) while the image was on its way, or another
    // note, an edit or a reload have made the range taken mean nothing: then the paste is dropped.
    const auto rangeHolds = [self, noteId = m_noteId, revision = m_contentRevision] {
        // The pointer is tested first, as the editor may have been deleted during the wait. The
        // revision covers edits and loads, since either can shift the offsets taken at the start.
        return self && !self->isReadOnly() && self->m_noteId == noteId && self->m_contentRevision == revision;
    };
    // The callback reaches the editor through the guarded pointer. The fallback captured this
    // unguarded, so it may be called only after rangeHolds has confirmed that the editor is still
    // there.
    resolveImageSource(*source, this, [self, from, to, fallback, rangeHolds](const std::optional<QByteArray>& bytes) {
        if (!rangeHolds()) {
            return;
        }
        if (bytes) {
            self->insertPastedImage(*bytes, from, to, true);
            return;
        }
        fallback();
    });
}

// Stores the image with the note and puts it at [from, to), replacing what is there; equal offsets
// insert only. As an attachment it becomes an image_attachment embed, otherwise a plain image op
// with just the path.
void NoteEditor::insertPastedImage(const QByteArray& bytes, int from, int to, bool asAttachment) {
    if (isReadOnly()) {
        return;
    }
    const std::optional<QByteArray> png = imageBytesAsPng(bytes);
    if (!png) {
        emit importFailed(QStringLiteral("剪贴板里的图片无法读取。"));
        return;
    }
    const std::optional<QString> stored = importImageBytes(*png);
    // importImageBytes has already told the user why, so there is nothing to report here.
    if (!stored) {
        return;
    }
    // The selection is touched only after the image has been stored, so a failed import leaves it
    // where it was.
    setDeltaSelection(from, to);
    if (asAttachment) {
        replaceSelectionWithEmbed(notesEditorImageAttachmentInsertMap(*stored));
    } else {
        Json insert = Json::object();
        insert["image"] = jsonString(*stored);
        replaceSelectionWithEmbed(insert);
    }
}

// Shared frame of the imports: store does the work and returns the stored path. Without an open
// note, or when store throws, importFailed is emitted and nullopt returned, so callers only have
// to stop.
std::optional<QString> NoteEditor::importIntoNote(const QString& noNoteMessage,
                                                  const std::function<QString(const NoteEntry&)>& store) {
    if (m_dataRoot.isEmpty() || m_noteId.isEmpty()) {
        emit importFailed(noNoteMessage);
        return std::nullopt;
    }
    try {
        // Only the id is filled in, so the storage functions called through here must not depend
        // on other fields of the entry.
        NoteEntry entry;
        entry.id = m_noteId;
        return store(entry);
    } catch (const std::exception& error) {
        emit importFailed(QStringLiteral("导入失败：") + QString::fromUtf8(error.what()));
        return std::nullopt;
    }
}

// Rewrites the paths in a pasted delta to files adopted into this note. Without an open note or a
// known source directory the delta comes back unchanged; nullopt means adopting failed and has
// been reported.
std::optional<RichTextDelta> NoteEditor::withOwnAssets(const RichTextDelta& delta, const QString& sourceDirectory) {
    if (m_dataRoot.isEmpty() || m_noteId.isEmpty() || sourceDirectory.isEmpty()) {
        return delta;
    }
    NoteEntry entry;
    entry.id = m_noteId;
    QHash<QString, QString> adopted;  // one copy per file, however often the paste names it
    try {
        return deltaWithMappedEmbedPaths(delta, [&](const QString& path) {
            // The first mention of a path adopts the file and later ones reuse the result, so two
            // embeds of one file still point to one file afterwards.
            auto it = adopted.constFind(path);
            if (it == adopted.constEnd()) {
                it = adopted.insert(path, NotesModuleStorage::adoptPastedAsset(m_dataRoot, entry, sourceDirectory, path));
            }
            return *it;
        });
    } catch (const std::exception& error) {
        emit importFailed(QStringLiteral("导入失败：") + QString::fromUtf8(error.what()));
        return std::nullopt;
    }
}

std::optional<QString> NoteEditor::importImageBytes(const QByteArray& bytes) {
    // Capturing the bytes by reference is enough, because importIntoNote runs the function before
    // it returns.
    return importIntoNote(QStringLiteral("没有打开的笔记，无法保存图片。"), [this, &bytes](const NoteEntry& entry) {
        return NotesModuleStorage::importClipboardImageIntoNote(m_dataRoot, entry, bytes);
    });
}

std::optional<QString> NoteEditor::importFile(const QString& path) {
    return importIntoNote(QStringLiteral("没有打开的笔记，无法导入文件。"), [this, &path](const NoteEntry& entry) {
        return NotesModuleStorage::importFileIntoNote(m_dataRoot, entry, path);
    });
}

void NoteEditor::insertFiles(const QStringList& paths) {
    finishFill();
    if (isReadOnly()) {
        return;
    }
    // These lists are compared exactly, with the leading dot and in lower case, so they only work
    // with extensions that extensionOfPath gives in that form.
    static const QStringList images = {".png", ".jpg", ".jpeg", ".gif", ".bmp", ".webp"};
    static const QStringList videos = {".mp4", ".mov", ".avi", ".mkv", ".webm", ".wmv"};
    static const QStringList audios = {".mp3", ".wav", ".m4a", ".aac", ".ogg", ".flac"};
    QStringList files;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        // Missing paths and folders are dropped without a word as long as a real file remains; the
        // message appears only when none does.
        if (info.exists() && !info.isDir()) {
            files.append(path);
        }
    }
    if (files.isEmpty()) {
        emit importFailed(kNoFilesMessage);
        return;
    }
    for (const QString& path : files) {
        const std::optional<QString> stored = importFile(path);
        if (!stored) {
            return;  // the files before it stay inserted
        }
        const QString extension = extensionOfPath(path);
        // The name shown on the card is that of the stored file, while the kind is chosen from the
        // extension of the original path.
        const QString name = QFileInfo(*stored).fileName();
        Json insert = Json::object();
        if (images.contains(extension)) {
            insert = notesEditorImageAttachmentInsertMap(*stored);
        } else if (videos.contains(extension)) {
            insert["video"] = jsonString(*stored);
        } else if (audios.contains(extension)) {
            insert = customEmbedInsertMap(QStringLiteral("audio_file"), noteAttachmentPayload(QStringLiteral("audio"), *stored, name));
        } else {
            insert = customEmbedInsertMap(QStringLiteral("file_attachment"), noteAttachmentPayload(QStringLiteral("file"), *stored, name));
        }
        // The first file replaces the selection. Each later one lands at the caret the one before
        // left, so files appear in the order given, each as an undo step of its own.
        replaceSelectionWithEmbed(insert);
    }
}

// The type used for dragged images is not listed, because the drag and drop handlers take that one
// before the base class asks here.
bool NoteEditor::canInsertFromMimeData(const QMimeData* source) const {
    return source->hasFormat(QString::fromLatin1(kDeltaMimeType)) || source->hasText() || source->hasImage() ||
           source->hasUrls() || source->hasHtml();
}

// QTextEdit calls this for a dragged selection. The plain text is for other targets, and the delta
// lets insertFromMimeData restore formats and embeds. Copy and cut keys go through copySelection
// instead.
QMimeData* NoteEditor::createMimeDataFromSelection() const {
    const QTextCursor cursor = textCursor();
    auto* mime = new QMimeData;
    mime->setText(documentPlainText(*document(), cursor.selectionStart(), cursor.selectionEnd()));
    mime->setData(QString::fromLatin1(kDeltaMimeType),
                  QByteArray::fromStdString(
                      delta_detail::compactJson(documentDeltaSlice(*document(), cursor.selectionStart(), cursor.selectionEnd()))));
    return mime;
}

void NoteEditor::insertFromMimeData(const QMimeData* source) {
    if (isReadOnly()) {
        return;
    }
    // The clipboard's data is recognized by its address and sent down the paste path, which also
    // handles images and the files of other notes. Past this point the data comes from a drop.
    if (source == QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard)) {
        pasteFromClipboard();
        return;
    }
    // Text dragged inside an editor keeps its formatting.
    if (source->hasFormat(QString::fromLatin1(kDeltaMimeType))) {
        // A payload that does not parse or is no array falls through to the plain text below.
        const std::optional<Json> delta = tryParseJson(source->data(QString::fromLatin1(kDeltaMimeType)).toStdString());
        if (delta && delta->is_array()) {
            replaceSelectionWithDelta(withFreshEmbedIds(*delta));
            return;
        }
    }
    if (source->hasText()) {
        replaceSelectionWithText(source->text());
    }
}

// --- keys --------------------------------------------------------------------------------------

bool NoteEditor::handleListKeys(QKeyEvent* event) {
    // Returns true when the key has been dealt with and must not reach QTextEdit. It applies only
    // to a bare caret in a list line.
    QTextCursor cursor = textCursor();
    const QTextBlock block = cursor.block();
    const Json line = lineAttributesOf(block);
    const QString kind = listKindOf(block);
    // Shift is let through; any other modifier leaves the key to the handlers after this one.
    if (cursor.hasSelection() || kind.isEmpty() || event->modifiers() & ~Qt::ShiftModifier) {
        return false;
    }
    const bool atStart = cursor.position() == block.position();
    const bool returnKey = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Backspace at the start of a list line, or Enter on an empty one, ends the list there and
    // deletes nothing (an empty checklist line becomes a plain line).
    if ((event->key() == Qt::Key_Backspace && atStart) || (returnKey && block.length() == 1)) {
        cursor.beginEditBlock();
        // Only the list key goes. A line that is also a quote, for example, stays one.
        setLineAttributes(cursor, withKey(line, QStringLiteral("list"), Json()));
        refreshBlockCharFormats(block);
        cursor.endEditBlock();
        return true;
    }
    if (event->key() == Qt::Key_Tab && atStart) {
        // Types a tab character in the line's plain format instead of passing the key on to
        // QTextEdit.
        cursor.insertText(QStringLiteral("\t"), textFormatFor(Json(), line));
        return true;
    }
    if (returnKey && kind == QLatin1String("checked")) {
        // The line after a ticked one starts unticked.
        cursor.beginEditBlock();
        // Splits the line at the caret, so text behind the caret moves into the new line. The new
        // block starts with empty formats and gets the old line's attributes next, with the list
        // kind changed to unchecked.
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        setLineAttributes(cursor, withKey(line, QStringLiteral("list"), Json("unchecked")));
        // Both halves are refreshed, since the text carried into the new line still has the
        // formats of a ticked one.
        refreshBlockCharFormats(cursor.block());
        refreshBlockCharFormats(cursor.block().previous());
        cursor.endEditBlock();
        setTextCursor(cursor);
        setCurrentCharFormat(textFormatFor(Json(), lineAttributesOf(cursor.block())));
        return true;
    }
    return false;
}

// Only a plain Enter with the caret at the very end of a heading is taken. In the middle of one
// QTextEdit splits the line as usual, and both parts stay headings.
bool NoteEditor::handleHeaderReturn(QKeyEvent* event) {
    if ((event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) || event->modifiers() != Qt::NoModifier) {
        return false;
    }
    QTextCursor cursor = textCursor();
    const QTextBlock block = cursor.block();
    const Json line = lineAttributesOf(block);
    // A block's length includes its separator: a heading at 20 with 6 characters has length 7, and
    // its end is position 26.
    if (cursor.hasSelection() || !line.is_object() || !line.contains("header") ||
        cursor.position() != block.position() + block.length() - 1) {
        return false;
    }
    // Enter at the end of a heading starts a plain line, not another heading.
    cursor.beginEditBlock();
    cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    // The new line keeps the heading line's other attributes and loses only the header.
    setLineAttributes(cursor, withKey(line, QStringLiteral("header"), Json()));
    cursor.endEditBlock();
    setTextCursor(cursor);
    setCurrentCharFormat(textFormatFor(Json(), lineAttributesOf(cursor.block())));
    return true;
}

// The order decides who gets a key: list lines first, then copy, cut and paste, then Enter in a
// heading, and QTextEdit last. Accepting the event keeps a handled key from travelling on to the
// parent widgets.
void NoteEditor::keyPressEvent(QKeyEvent* event) {
    if (!isReadOnly() && handleListKeys(event)) {
        event->accept();
        return;
    }
    const bool command = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    // Catches C and X with Control or Meta whatever other modifiers are held. Repeats are not
    // taken here but go on to the platform shortcut test below, which restricts them to a real
    // selection.
    if (command && !event->isAutoRepeat() && (event->key() == Qt::Key_C || event->key() == Qt::Key_X)) {
        copySelection(event->key() == Qt::Key_X);
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut)) {
        // A held key copies or cuts a selection only: with a bare caret each repeat would take
        // the next embed beside it.
        if (!event->isAutoRepeat() || textCursor().hasSelection()) {
            copySelection(event->matches(QKeySequence::Cut));
        }
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        pasteFromClipboard();
        event->accept();
        return;
    }
    if (!isReadOnly() && handleHeaderReturn(event)) {
        event->accept();
        return;
    }
    // Called once more right before typing, as the format at the caret can have changed without
    // the caret moving.
    sanitizeTypingFormat();
    QTextEdit::keyPressEvent(event);
}

void NoteEditor::sanitizeTypingFormat() {
    // Text typed right after an embed must not take the embed's object format.
    const QTextCursor cursor = textCursor();
    if (cursor.hasSelection()) {
        return;
    }
    const QTextCharFormat format = cursor.charFormat();
    const bool afterEmbed = format.objectType() == kEmbedObjectType || format.hasProperty(kEmbedProperty);
    // On an empty line the text control offers the format of the line before; typing there
    // must look like its own line (a new heading at heading size).
    const bool emptyLine = cursor.block().length() == 1;
    if (!afterEmbed && !emptyLine) {
        return;
    }
    // The inline attributes stay, so bold goes on after an embed, while object type and embed data
    // are left out because a text format is built from nothing but these attributes and the line.
    const QTextCharFormat wanted = textFormatFor(textAttributesOf(format), lineAttributesOf(cursor.block()));
    // Already right, so the cursor is not set again on each caret move through an empty line.
    if (!afterEmbed && wanted == format) {
        return;
    }
    QTextCursor typing = textCursor();
    // With no selection this sets only the format of what is typed next; the document is not
    // changed and no undo step appears.
    typing.setCharFormat(wanted);
    // Setting the cursor could send cursorPositionChanged, which is connected to this very method.
    const QSignalBlocker blocker(this);
    setTextCursor(typing);
}

// --- images and the mouse --------------------------------------------------------------------------

QRectF NoteEditor::embedRect(int position) const {
    // Finds an embed's rectangle in viewport coordinates from the line its character stands in. An
    // empty rectangle means there is no layout or no line for it.
    const QTextBlock block = document()->findBlock(position);
    const QTextLayout* layout = block.layout();
    if (!layout) {
        return {};
    }
    // Measured first: it lays the block out if it was not yet.
    const QPointF origin = document()->documentLayout()->blockBoundingRect(block).topLeft();
    const int local = position - block.position();
    const QTextLine line = layout->lineForTextPosition(local);
    if (!line.isValid()) {
        return {};
    }
    const QSizeF size = m_renderer->intrinsicSize(document(), position, formatAt(document(), position));
    const double x = line.cursorToX(local);
    const QPointF scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    // The embed stands on the text's baseline. With the block at 100, the line at 0 in it, an
    // ascent of 80 and a height of 60, the top is 120 and the bottom 180, which is the baseline.
    const QRectF rect(origin.x() + x, origin.y() + line.y() + line.ascent() - size.height(), size.width(), size.height());
    return rect.translated(-scroll);
}

std::optional<NoteEditor::ImageLayout> NoteEditor::imageAt(const QPoint& viewportPoint) const {
    // The nearest caret position can be the one before the image or the one after it, so both
    // neighbours are tried and the rectangle decides.
    const int hit = cursorForPosition(viewportPoint).position();
    for (int candidate : {hit, hit - 1}) {
        if (candidate < 0 || candidate >= deltaLength() - 1) {
            continue;
        }
        const QTextCharFormat format = formatAt(document(), candidate);
        if (!embedOf(format) || !isImageEmbed(*m_renderer, format)) {
            continue;
        }
        const QRectF rect = embedRect(candidate);
        // The margin lets the outer half of a corner handle, 7 pixels beyond the image's edge,
        // still count as the image.
        if (rect.adjusted(-kHandleSize / 2, -kHandleSize / 2, kHandleSize / 2, kHandleSize / 2).contains(viewportPoint)) {
            return ImageLayout{rect, candidate};
        }
    }
    return std::nullopt;
}

QList<NoteEditor::ImageLayout> NoteEditor::visibleImageLayouts() const {
    QList<ImageLayout> out;
    // The visible range is found by hit testing the viewport's corners, which avoids walking a
    // long note; one line more on either side takes in images just outside the view.
    const int first = cursorForPosition(QPoint(0, 0)).block().blockNumber();
    const int last = cursorForPosition(QPoint(viewport()->width(), viewport()->height())).block().blockNumber();
    for (QTextBlock block = document()->findBlockByNumber(std::max(first - 1, 0));
         block.isValid() && block.blockNumber() <= last + 1; block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!embedOf(fragment.charFormat()) || !isImageEmbed(*m_renderer, fragment.charFormat())) {
                continue;
            }
            // Neighbouring characters of equal format form one fragment, so the same image twice
            // in a row is one fragment of length 2 and needs two rectangles.
            for (int i = 0; i < fragment.length(); ++i) {
                out.append({embedRect(fragment.position() + i), fragment.position() + i});
            }
        }
    }
    return out;
}

// Turns a point near a row of images into the offset before or after one of them. No value means
// that no image is near enough in height, and dropOffsetAt then uses the caret position. It works
// on the given rectangles alone.
std::optional<int> NoteEditor::dropOffsetFromImageLayouts(QList<ImageLayout> layouts, const QPointF& point) {
    layouts.erase(std::remove_if(layouts.begin(), layouts.end(),
                                 [&](const ImageLayout& layout) {
                                     // An image takes drops up to half its height above and below,
                                     // but at least 18 pixels. One from 200 to 300 accepts 150 to
                                     // 350; one 20 pixels high still gets 18 on each side.
                                     const double half = std::max(layout.rect.height() / 2, 18.0);
                                     return point.y() < layout.rect.top() - half || point.y() > layout.rect.bottom() + half;
                                 }),
                  layouts.end());
    if (layouts.isEmpty()) {
        return std::nullopt;
    }
    // Sorted by row and then from left to right, the order the walk below relies on.
    std::sort(layouts.begin(), layouts.end(), [](const ImageLayout& a, const ImageLayout& b) {
        return a.rect.top() != b.rect.top() ? a.rect.top() < b.rect.top() : a.rect.left() < b.rect.left();
    });
    if (point.x() <= layouts.front().rect.left()) {
        return layouts.front().offset;
    }
    const ImageLayout* previous = nullptr;
    // With A at x 0 to 100 and offset 5, and B at 120 to 220 and offset 6: x 30 is in A's left
    // half and gives 5, x 70 in its right half gives 6, x 110 between them gives 6 as the place
    // after A, and x 300 past both gives 7.
    for (const ImageLayout& layout : layouts) {
        if (point.x() < layout.rect.left()) {
            return previous ? previous->offset + 1 : layout.offset;
        }
        if (point.x() <= layout.rect.left() + layout.rect.width() / 2) {
            return layout.offset;
        }
        if (point.x() <= layout.rect.right()) {
            return layout.offset + 1;
        }
        previous = &layout;
    }
    return layouts.back().offset + 1;
}

int NoteEditor::dropOffsetAt(const QPoint& viewportPoint) const {
    if (const std::optional<int> offset = dropOffsetFromImageLayouts(visibleImageLayouts(), viewportPoint)) {
        return *offset;
    }
    return cursorForPosition(viewportPoint).position();
}

int NoteEditor::selectedImagePosition() const { return m_renderer->selectedPosition(); }

// A position of -1 clears the selection. The renderer holds the position, and m_selectedImageKey
// holds what was there, which followSelectedImage compares after each edit.
void NoteEditor::selectImage(int position) {
    // One image is selected in the whole program: selecting one deselects any other editor's.
    static QPointer<NoteEditor> selectingEditor;
    // The nested call passes -1 and so does not touch selectingEditor, which is set to this editor
    // just after.
    if (position >= 0 && selectingEditor && selectingEditor != this) {
        selectingEditor->selectImage(-1);
    }
    if (position >= 0) {
        selectingEditor = this;
    }
    // Updated before the early return: the position can be the same while the image there is
    // another one.
    m_selectedImageKey = imageKeyAt(position);
    if (m_renderer->selectedPosition() == position) {
        return;
    }
    m_renderer->setSelectedPosition(position);
    viewport()->update();
}

// True when the point is on a check box, even in a read-only note, in which case the press is
// swallowed and nothing is flipped.
bool NoteEditor::toggleChecklistMarkerAt(const QPoint& viewportPoint) {
    const QTextCursor hit = cursorForPosition(viewportPoint);
    const QTextBlock block = hit.block();
    const QString kind = listKindOf(block);
    if ((kind != QLatin1String("checked") && kind != QLatin1String("unchecked")) || !block.layout() ||
        block.layout()->lineCount() == 0) {
        return false;
    }
    const QTextLine first = block.layout()->lineAt(0);
    const QPointF origin = document()->documentLayout()->blockBoundingRect(block).topLeft() -
                           QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const double textLeft = origin.x() + first.x();
    const double top = origin.y() + first.y();
    // The box is the 28 pixels left of the text, as high as the first line. With the text starting
    // at 60, x from 32 up to but not including 60 hits it; wrapped lines below have none.
    if (viewportPoint.x() >= textLeft || viewportPoint.x() < textLeft - 28 || viewportPoint.y() < top ||
        viewportPoint.y() > top + first.height()) {
        return false;
    }
    // The box is taken whole (press, release, double click): the text control would otherwise
    // flip the marker again on release and write the box's line format onto the caret's line.
    m_boxPressed = true;
    if (isReadOnly()) {
        return true;
    }
    // A cursor of its own on the clicked line, so the user's caret and selection stay where they
    // are.
    QTextCursor cursor(block);
    cursor.beginEditBlock();
    const QString other = kind == QLatin1String("checked") ? QStringLiteral("unchecked") : QStringLiteral("checked");
    setLineAttributes(cursor, withKey(lineAttributesOf(block), QStringLiteral("list"), jsonString(other)));
    refreshBlockCharFormats(block);
    cursor.endEditBlock();
    return true;
}

void NoteEditor::mousePressEvent(QMouseEvent* event) {
    // A press starts one of several gestures and the move and release handlers go by these fields.
    // -1 means no image and no corner, so they are reset first, in case an earlier gesture never
    // saw its release.
    m_pressImage = -1;
    m_resizeCorner = -1;
    m_boxPressed = false;
    if (event->button() == Qt::LeftButton) {
        if (toggleChecklistMarkerAt(event->position().toPoint())) {
            event->accept();
            return;
        }
        if (const std::optional<ImageLayout> image = imageAt(event->position().toPoint())) {
            selectImage(image->offset);
            m_pressImage = image->offset;
            m_pressPoint = event->position().toPoint();
            const QPointF p = event->position();
            const QRectF r = image->rect;
            // The index is kept in m_resizeCorner, and mouseMoveEvent takes 1 and 3 for the right
            // side, so this order must not change.
            const QList<QPointF> corners = {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()};
            for (int i = 0; i < corners.size(); ++i) {
                // A square of 28 pixels centred on the corner. On a small image the squares
                // overlap, and the first in the list wins.
                if (QRectF(corners[i] - QPointF(kHandleSize, kHandleSize), QSizeF(2 * kHandleSize, 2 * kHandleSize)).contains(p)) {
                    const QTextCharFormat format = formatAt(document(), image->offset);
                    m_resizeCorner = i;
                    m_resizeStartWidth = resizeStartWidth(m_liveWidth, m_renderer->viewOf(format).width, textAttributesOf(format));
                    break;
                }
            }
            QTextCursor cursor(document());
            // The caret goes behind the image, so typing continues after it.
            cursor.setPosition(image->offset + 1);
            setTextCursor(cursor);
            event->accept();
            return;
        }
        // The selected image stays selected: only another image or a dragged one hovering clears it.
        if ((event->modifiers() & Qt::ControlModifier) && !anchorAt(event->position().toPoint()).isEmpty()) {
            openLink(anchorAt(event->position().toPoint()));
            event->accept();
            return;
        }
    }
    QTextEdit::mousePressEvent(event);
}

void NoteEditor::mouseMoveEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    if (m_boxPressed) {
        event->accept();
        return;
    }
    // A held image is either resized, if the press was on a corner, or dragged once the pointer
    // has gone the platform's drag distance. A read-only note does neither but still swallows the
    // move, so no text gets selected.
    if (m_pressImage >= 0 && (event->buttons() & Qt::LeftButton)) {
        if (m_resizeCorner >= 0 && !isReadOnly()) {
            const double dx = point.x() - m_pressPoint.x();
            const bool right = m_resizeCorner == 1 || m_resizeCorner == 3;
            // From a start width of 300, moving 40 to the right gives 340 at a right corner and
            // 260 at a left one; 120 is the smallest width. Only the horizontal distance counts.
            m_liveWidth = std::max(120.0, m_resizeStartWidth + (right ? dx : -dx));
            // A preview: the renderer draws the new width and one character is laid out again, but
            // the document changes only on release. The whole drag is therefore one undo step.
            m_renderer->setLiveWidth(m_pressImage, m_liveWidth);
            relayout(m_pressImage, 1);
        } else if ((point - m_pressPoint).manhattanLength() >= QApplication::startDragDistance() && !isReadOnly()) {
            const int image = m_pressImage;
            // Cleared before the drag starts, since the drag runs an event loop of its own and the
            // release may not come here.
            m_pressImage = -1;
            startImageDrag(image);
        }
        event->accept();
        return;
    }
    // Resize and hand cursors appear only over the selected image, which is the one that shows
    // handles.
    if (const std::optional<ImageLayout> image = imageAt(point); image && image->offset == m_renderer->selectedPosition()) {
        const QRectF r = image->rect;
        const bool left = std::abs(point.x() - r.left()) <= kHandleSize;
        const bool right = std::abs(point.x() - r.right()) <= kHandleSize;
        const bool top = std::abs(point.y() - r.top()) <= kHandleSize;
        const bool bottom = std::abs(point.y() - r.bottom()) <= kHandleSize;
        if ((left && top) || (right && bottom)) {
            viewport()->setCursor(Qt::SizeFDiagCursor);
        } else if ((right && top) || (left && bottom)) {
            viewport()->setCursor(Qt::SizeBDiagCursor);
        } else {
            viewport()->setCursor(Qt::PointingHandCursor);
        }
    } else {
        viewport()->setCursor(Qt::IBeamCursor);
    }
    QTextEdit::mouseMoveEvent(event);
}

void NoteEditor::mouseReleaseEvent(QMouseEvent* event) {
    if (m_boxPressed) {
        m_boxPressed = false;
        event->accept();
        return;
    }
    // m_liveWidth is set only by a move, so a click on a corner without moving changes no width
    // and goes on to the ordinary release.
    if (m_pressImage >= 0 && m_resizeCorner >= 0 && m_liveWidth) {
        const int position = m_pressImage;
        const double width = *m_liveWidth;
        // The preview is cleared before the real resize, so that the image is then drawn with the
        // width stored in its embed.
        m_liveWidth.reset();
        m_renderer->setLiveWidth(-1, std::nullopt);
        m_pressImage = -1;
        m_resizeCorner = -1;
        resizeImageAt(position, width);
        // The resized image stays selected, frame and handles, until another one is pressed.
        selectImage(position);
        event->accept();
        return;
    }
    m_pressImage = -1;
    m_resizeCorner = -1;
    QTextEdit::mouseReleaseEvent(event);
}

void NoteEditor::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        // A quick second click on a box flips it back, as two single clicks would.
        if (toggleChecklistMarkerAt(point)) {
            event->accept();
            return;
        }
        if (const std::optional<ImageLayout> image = imageAt(point)) {
            // The double click takes the place of a second press. Cleared state keeps later moves
            // from starting a drag or a resize.
            m_pressImage = -1;
            m_resizeCorner = -1;
            const EmbedView view = m_renderer->viewOf(formatAt(document(), image->offset));
            showImageZoomDialog(view.source, view.resolvedPath, m_renderer->knownImage(view.resolvedPath), this);
            event->accept();
            return;
        }
    }
    QTextEdit::mouseDoubleClickEvent(event);
}

// The offset of the video or attachment card under the point, or -1. Unlike imageAt it allows no
// margin, as cards have no handles.
int NoteEditor::cardAt(const QPoint& viewportPoint) const {
    const int hit = cursorForPosition(viewportPoint).position();
    for (int candidate : {hit, hit - 1}) {
        if (candidate < 0 || candidate >= deltaLength() - 1) {
            continue;
        }
        const EmbedView view = m_renderer->viewOf(formatAt(document(), candidate));
        if ((view.kind == EmbedView::Kind::video || view.kind == EmbedView::Kind::attachment) &&
            embedRect(candidate).contains(viewportPoint)) {
            return candidate;
        }
    }
    return -1;
}

void NoteEditor::showHeldDocumentSize() {
    // Only NoteDocumentLayout holds sizes back, so the cast passes over any other layout.
    if (auto* layout = qobject_cast<NoteDocumentLayout*>(document()->documentLayout())) {
        layout->showHeldSize();
    }
}

// Called for scrolling of every kind, including wheel and caret moves, which the scroll bar's own
// signal does not cover.
void NoteEditor::scrollContentsBy(int dx, int dy) {
    QTextEdit::scrollContentsBy(dx, dy);
    showHeldDocumentSize();
}

bool NoteEditor::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
    case QEvent::InputMethod:
        // Ends a fill before the key or input method text is handled, so that it meets the
        // complete note. ShortcutOverride comes before KeyPress, so a shortcut already finds the
        // text whole.
        finishFill();
        break;
    default:
        break;
    }
    return QTextEdit::event(event);
}

bool NoteEditor::viewportEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::DragEnter:
    case QEvent::Drop:
    case QEvent::ContextMenu:
        // Presses, wheel, drops and the menu all act on positions in the text or on its scroll
        // range, so the rest of the note is put in before they are handled.
        finishFill();
        break;
    default:
        break;
    }
    // A card shows its whole path on hover; on the card it may be cut.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // The tool tip's position is in viewport coordinates here, as cardAt expects. Away from a
        // card a tip still showing is hidden, and in both cases the event ends here.
        if (const int card = cardAt(help->pos()); card >= 0) {
            QToolTip::showText(help->globalPos(), m_renderer->viewOf(formatAt(document(), card)).resolvedPath, viewport());
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QTextEdit::viewportEvent(event);
}

// Sets the width on every embed that shows the image at this position, matched by embed id or,
// without one, by source. False when there is no image there or nothing was rewritten.
bool NoteEditor::resizeImageAt(int position, double width) {
    finishFill();
    const QTextCharFormat format = formatAt(document(), position);
    const std::optional<Json> insert = embedOf(format);
    const EmbedView view = m_renderer->viewOf(format);
    if (!insert || view.kind != EmbedView::Kind::image) {
        return false;
    }
    // Each embed showing the same image is rewritten on its own, in place, so the caret and the
    // rest of the note stay untouched and one undo reverts the resize.
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    bool changed = false;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        // Gathered per line and applied afterwards, because setting formats alters the fragments
        // this loop walks.
        QList<std::pair<int, QTextCharFormat>> rewrites;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const std::optional<Json> embed = embedOf(fragment.charFormat());
            if (!embed) {
                continue;
            }
            // Each embed goes in as a delta of one op, so an empty result says plainly that this
            // embed is not the image being resized.
            Json op = Json::object();
            op["insert"] = *embed;
            const std::optional<RichTextDelta> rewritten =
                notesEditorRewriteImageEmbedWidthInDelta(Json::array({op}), view.embedId, view.source, width);
            if (!rewritten) {
                continue;
            }
            // A run of equal images is a single fragment, so each of its characters gets a format
            // of its own.
            for (int i = 0; i < fragment.length(); ++i) {
                // A plain image gets its own embed id, one per copy.
                const Json fresh = view.embedId ? rewritten->front().at("insert")
                                                : notesEditorImageAttachmentInsertMap(view.source, width);
                rewrites.append({fragment.position() + i, embedFormatFor(fresh, Json())});
            }
        }
        for (const auto& [at, newFormat] : rewrites) {
            cursor.setPosition(at);
            cursor.setPosition(at + 1, QTextCursor::KeepAnchor);
            cursor.setCharFormat(newFormat);
            changed = true;
        }
    }
    cursor.endEditBlock();
    return changed;
}

// Carries both the offset and the embed's JSON, so that moveImage can check whether the image
// still stands where the drag began.
void NoteEditor::startImageDrag(int position) {
    const QTextCharFormat format = formatAt(document(), position);
    const std::optional<Json> insert = embedOf(format);
    if (!insert) {
        return;
    }
    Json payload = Json::object();
    payload["offset"] = position;
    payload["insert"] = *insert;
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(kImageMimeType), QByteArray::fromStdString(delta_detail::compactJson(payload)));
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    const QRectF rect = embedRect(position);
    if (!rect.isEmpty()) {
        // Sized in device pixels: an image of 200 by 100 at a ratio of 2 needs 400 by 200, and the
        // ratio set next makes it paint at its normal size.
        QPixmap ghost(rect.size().toSize() * devicePixelRatioF());
        ghost.setDevicePixelRatio(devicePixelRatioF());
        ghost.fill(Qt::transparent);
        {
            // The inner block ends the painter before the pixmap is handed to the drag.
            QPainter painter(&ghost);
            painter.setOpacity(0.85);
            // -2 is no text position, nor is it the -1 that stands for no selected or dragged
            // image, so the ghost matches neither of those.
            m_renderer->drawObject(&painter, QRectF(QPointF(0, 0), rect.size()), document(), -2, format);
        }
        drag->setPixmap(ghost);
        drag->setHotSpot(QPoint(0, 0));
    }
    m_renderer->setDraggedPosition(position);
    viewport()->update();
    const QPointer<NoteEditor> self(this);
    // Blocks in an event loop until the drop, during which the editor can be deleted. Members are
    // touched afterwards only if the guarded pointer still holds.
    drag->exec(Qt::MoveAction);
    if (self) {
        m_renderer->setDraggedPosition(-1);
        viewport()->update();
    }
}

// Moves an image inside this note to the drop offset in one undo step. False means the note is
// read-only or the image was not found in it, and the text is then unchanged.
bool NoteEditor::moveImage(int sourceOffset, const Json& insert, int dropOffset) {
    finishFill();
    if (isReadOnly()) {
        return false;
    }
    int source = -1;
    const int length = deltaLength();
    // The offset from the drag is used only if exactly this embed is still there; otherwise the
    // image is searched for by its id or source.
    if (sourceOffset >= 0 && sourceOffset < length - 1) {
        const std::optional<Json> there = embedOf(formatAt(document(), sourceOffset));
        if (there && *there == insert) {
            source = sourceOffset;
        }
    }
    if (source < 0) {
        const EmbedView view = describeEmbed(insert, Json(), QString());
        // An offset in the delta can serve as a document position because an embed counts as one
        // character in both.
        const std::optional<qsizetype> found = notesEditorImageEmbedOffsetInDelta(documentDeltaSlice(*document(), 0, length),
                                                                                  view.embedId, view.source);
        if (!found || !embedOf(formatAt(document(), int(*found)))) {
            return false;  // never remove what is not the image
        }
        source = int(*found);
    }
    int target = std::clamp(dropOffset, 0, std::max(length - 1, 0));
    // Removing the image shifts everything behind it by one. From 4, a drop at 10 lands at 9. A
    // drop at 5, right behind the image, becomes 4 and is no move.
    if (target > source) {
        target -= 1;
    }
    if (target == source) {
        // A drop in place succeeds without touching the document; contentEdited is sent all the
        // same, though the revision stays as it was.
        emit contentEdited();
        return true;
    }
    // Read before the removal: this format carries the embed and is what turns the inserted object
    // character back into the image.
    const QTextCharFormat format = formatAt(document(), source);
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.setPosition(source);
    cursor.setPosition(source + 1, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.setPosition(target);
    cursor.insertText(QString(QChar::ObjectReplacementCharacter), format);
    cursor.endEditBlock();
    setTextCursor(cursor);
    selectImage(-1);
    return true;
}

// --- drops -------------------------------------------------------------------------------------

void NoteEditor::dragEnterEvent(QDragEnterEvent* event) {
    // A read-only note takes nothing: a file dropped on it would still be copied beside it.
    if (isReadOnly()) {
        event->ignore();
        return;
    }
    // Dragged images and files are accepted here, because the base class decides by
    // canInsertFromMimeData, which does not know the image type.
    if (event->mimeData()->hasFormat(QString::fromLatin1(kImageMimeType)) || event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
        return;
    }
    QTextEdit::dragEnterEvent(event);
}

void NoteEditor::dragMoveEvent(QDragMoveEvent* event) {
    if (isReadOnly()) {
        event->ignore();
        return;
    }
    if (event->mimeData()->hasFormat(QString::fromLatin1(kImageMimeType))) {
        // The caret follows the pointer to show where the image would land. The clamp keeps the
        // offset before the final separator, where a cursor can stand.
        const int offset = std::clamp(dropOffsetAt(event->position().toPoint()), 0, std::max(deltaLength() - 1, 0));
        selectImage(-1);
        QTextCursor cursor(document());
        cursor.setPosition(offset);
        setTextCursor(cursor);
        event->acceptProposedAction();
        return;
    }
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
        return;
    }
    QTextEdit::dragMoveEvent(event);
}

void NoteEditor::dropEvent(QDropEvent* event) {
    if (isReadOnly()) {
        event->ignore();
        return;
    }
    const QMimeData* mime = event->mimeData();
    if (mime->hasFormat(QString::fromLatin1(kImageMimeType))) {
        // Accepted even when the payload turns out to be unusable, so the drop ends here and
        // nothing is inserted as text instead.
        const std::optional<Json> payload = tryParseJson(mime->data(QString::fromLatin1(kImageMimeType)).toStdString());
        event->acceptProposedAction();
        if (payload && payload->is_object() && payload->contains("insert") && payload->value("offset", Json()).is_number_integer()) {
            setFocus();
            // The embed is moved only if this document holds it, so an image dragged over from
            // another note that is not found here changes nothing.
            moveImage(payload->at("offset").get<int>(), payload->at("insert"), dropOffsetAt(event->position().toPoint()));
        }
        return;
    }
    if (mime->hasUrls()) {
        QStringList paths;
        for (const QUrl& url : mime->urls()) {
            if (url.isLocalFile()) {
                paths.append(url.toLocalFile());
            }
        }
        // Web links that come with text go to the base class and are inserted as text. Without
        // text and without local files, insertFiles gets an empty list and reports that there is
        // nothing to insert.
        if (!paths.isEmpty() || !mime->hasText()) {
            event->acceptProposedAction();
            setFocus();
            // Files go where the caret is, as with a paste.
            insertFiles(paths);
            return;
        }
    }
    QTextEdit::dropEvent(event);
}

// --- menu, links, painting ---------------------------------------------------------------------------

namespace {

// The four items of the toolkit's own text edit menu: its source texts (so its translation
// applies), icon names and shortcuts.
struct StandardItem {
    const char* text;
    const char* icon;
    QKeySequence::StandardKey keys;
};
// A translation is found only if both the context and the source text match the toolkit's own, so
// these strings must stay letter for letter, including the ampersand that marks the access key.
constexpr StandardItem kCopy{QT_TRANSLATE_NOOP("QWidgetTextControl", "&Copy"), "edit-copy", QKeySequence::Copy};
constexpr StandardItem kCut{QT_TRANSLATE_NOOP("QWidgetTextControl", "Cu&t"), "edit-cut", QKeySequence::Cut};
constexpr StandardItem kPaste{QT_TRANSLATE_NOOP("QWidgetTextControl", "&Paste"), "edit-paste", QKeySequence::Paste};
constexpr StandardItem kSelectAll{QT_TRANSLATE_NOOP("QWidgetTextControl", "Select All"), "edit-select-all",
                                  QKeySequence::SelectAll};

QString standardLabel(const StandardItem& item) {
    QString label = QCoreApplication::translate("QWidgetTextControl", item.text);
    if (!QCoreApplication::testAttribute(Qt::AA_DontShowShortcutsInContextMenus)) {
        // QMenu shows what follows a tab in its shortcut column. The text is for display only and
        // binds no key, since keyPressEvent handles these shortcuts.
        label += QLatin1Char('\t') + QKeySequence(item.keys).toString(QKeySequence::NativeText);
    }
    return label;
}

// An icon theme without this name gives an empty icon, and the item then shows its text alone.
QIcon standardIcon(const StandardItem& item) { return QIcon::fromTheme(QString::fromLatin1(item.icon)); }

}  // namespace

// Builds the menu for what is under the pointer: an embed there takes precedence over the
// selection, and with neither there is no copy or cut. The caller shows the menu and sees to its
// deletion.
QMenu* NoteEditor::createNoteContextMenu(const QPoint& viewportPoint) {
    finishFill();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("noteEditorMenu"));
    const int hit = cursorForPosition(viewportPoint).position();
    std::optional<std::pair<Json, int>> embed;
    if (const std::optional<ImageLayout> image = imageAt(viewportPoint)) {
        embed = std::pair<Json, int>{*embedOf(formatAt(document(), image->offset)), image->offset};
    } else {
        // On a card's right half the position under the pointer is the one after the card.
        for (int candidate : {hit, hit - 1}) {
            if (candidate < 0 || candidate >= deltaLength() - 1) {
                continue;
            }
            if (const std::optional<Json> there = embedOf(formatAt(document(), candidate));
                there && embedRect(candidate).contains(viewportPoint)) {
                embed = std::pair<Json, int>{*there, candidate};
                break;
            }
        }
    }
    if (embed) {
        // Copies for the lambdas, which run after this function has returned.
        const Json insert = embed->first;
        const int offset = embed->second;
        menu->addAction(standardIcon(kCopy), standardLabel(kCopy), this, [this, insert] { copyEmbed(insert); })
            ->setObjectName(QStringLiteral("copy"));
        QAction* cut = menu->addAction(standardIcon(kCut), standardLabel(kCut), this, [this, insert, offset] {
            copyEmbed(insert);
            QTextCursor cursor(document());
            // The offset is the one found when the menu was built, so this counts on the text not
            // changing while the menu is open.
            cursor.setPosition(offset);
            cursor.setPosition(offset + 1, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
            setTextCursor(cursor);
        });
        cut->setObjectName(QStringLiteral("cut"));
        cut->setEnabled(!isReadOnly());
    } else if (textCursor().hasSelection()) {
        menu->addAction(standardIcon(kCopy), standardLabel(kCopy), this, [this] { copySelection(false); })
            ->setObjectName(QStringLiteral("copy"));
        QAction* cut = menu->addAction(standardIcon(kCut), standardLabel(kCut), this, [this] { copySelection(true); });
        cut->setObjectName(QStringLiteral("cut"));
        cut->setEnabled(!isReadOnly());
    }
    QAction* paste = menu->addAction(standardIcon(kPaste), standardLabel(kPaste), this, [this] { pasteFromClipboard(); });
    paste->setObjectName(QStringLiteral("paste"));
    paste->setEnabled(!isReadOnly());
    menu->addAction(standardIcon(kSelectAll), standardLabel(kSelectAll), this, [this] {
            // Ends before the final separator, the last position a caret can take.
            setDeltaSelection(0, std::max(deltaLength() - 1, 0));
            setFocus();
        })->setObjectName(QStringLiteral("selectAll"));
    return menu;
}

void NoteEditor::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createNoteContextMenu(viewport()->mapFromGlobal(event->globalPos()));
    // popup() returns at once, so the menu must outlive this function and delete itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// Decides what openLink may open: web addresses with a host, mail addresses, and files below the
// data root. Any other scheme is refused, and so are all files while no data root is set.
bool NoteEditor::isOpenableLink(const QString& address, const QString& dataRoot, const QString& noteDirectory) {
    const QString trimmed = address.trimmed();
    const QUrl url(trimmed);
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        return url.isValid() && !url.host().isEmpty();
    }
    if (scheme == QLatin1String("mailto")) {
        return url.isValid();
    }
    if (dataRoot.isEmpty()) {
        return false;
    }
    QString path;
    if (scheme == QLatin1String("file")) {
        path = url.toLocalFile();
    } else if (scheme.isEmpty() || (scheme.size() == 1 && PathUtils::isAbsolute(trimmed))) {
        // QUrl reads the drive letter of a Windows path as a scheme of one letter, so such a path
        // is let in here when it is absolute. A path without a scheme is taken relative to the
        // note's folder.
        path = PathUtils::isAbsolute(trimmed) ? trimmed : noteDirectory + QLatin1Char('/') + trimmed;
    } else {
        return false;
    }
    const QString root = QDir::cleanPath(QFileInfo(dataRoot).absoluteFilePath());
    const QString target = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // Both sides are absolute and cleaned first, so with the root /data/notes a link to
    // /data/notes/../x becomes /data/x and is refused. The added slash keeps /data/notes2 out, and
    // the root itself does not pass either.
    return target.startsWith(root + QLatin1Char('/'));
}

void NoteEditor::openLink(const QString& address) {
    if (!isOpenableLink(address, m_dataRoot, noteDirectory())) {
        emit importFailed(QStringLiteral("不支持打开这个链接：") + address);
        return;
    }
    const QUrl url(address.trimmed());
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto")) {
        QDesktopServices::openUrl(url);
        return;
    }
    try {
        // A relative link is resolved against the note's folder, as isOpenableLink did for its
        // check. A failure to open arrives as an exception and is shown to the user.
        SystemOpen::openPath(scheme == QLatin1String("file") ? url.toLocalFile() : resolveEmbedPath(address.trimmed(), noteDirectory()));
    } catch (const std::exception& error) {
        emit importFailed(QString::fromUtf8(error.what()));
    }
}

void NoteEditor::paintEvent(QPaintEvent* event) {
    // The base class paints first, so the quote bars are drawn over the finished text.
    QTextEdit::paintEvent(event);
    // Quote lines get a bar at their left edge.
    QPainter painter(viewport());
    const QPointF scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    // Hit testing the viewport's corners limits the walk to the lines in view, which matters
    // because this runs on each repaint.
    const int first = cursorForPosition(QPoint(0, 0)).block().blockNumber();
    const int last = cursorForPosition(QPoint(viewport()->width(), viewport()->height())).block().blockNumber();
    for (QTextBlock block = document()->findBlockByNumber(first); block.isValid() && block.blockNumber() <= last;
         block = block.next()) {
        const Json line = lineAttributesOf(block);
        if (!line.is_object() || !line.contains("blockquote") || line.at("blockquote") == Json(false) || !block.layout()) {
            continue;
        }
        // The layout answers in document coordinates, so the scroll offset is taken off before
        // painting on the viewport.
        const QRectF rect = document()->documentLayout()->blockBoundingRect(block).translated(-scroll);
        painter.fillRect(QRectF(document()->documentMargin(), rect.top(), 3, rect.height()), themeColor(themecolor::kDivider));
    }
}

}  // namespace vantory
