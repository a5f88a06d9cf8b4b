#pragma once

#include "features/notes/domain/delta_lines.h"
#include "features/notes/domain/note_document.h"
#include "features/notes/domain/note_models.h"
#include "features/notes/presentation/note_content_cache.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QFutureWatcherBase;

namespace vantory {

class WorkspaceController;

// The draft of the open note and its autosave: the page reports each edit, and the draft is
// written kAutosaveMs after the last one, or at once when flushed (the note is left, another
// disk step starts). A draft equal to what is stored writes nothing. The view of the note's
// content (NoteContentCache) is reached here too, as a draft is saved against it and a save
// becomes the next view.
class NoteDraft : public QObject {
    Q_OBJECT

public:
    static constexpr int kAutosaveMs = 400;
    // The autosave of a note at least this long turns the editor's text into the file's text on
    // a worker thread.
    static constexpr qsizetype kSaveOffThreadChars = 100'000;

    explicit NoteDraft(WorkspaceController& controller, QObject* parent = nullptr);

    // A real edit of the note, with its whole delta.
    void noteEdited(const QString& noteId, const RichTextDelta& delta);
    // The same without taking the text now: the editor's delta is asked for when the draft is
    // written (a keystroke in a big note costs no export). None: the editor is gone.
    using Source = std::function<std::optional<DeltaLines>()>;
    void noteEdited(const QString& noteId, Source source);
    // Takes the pending draft's text from its source now; call before the source changes.
    void takeFromSource();
    // A draft not yet handed to the controller: still to be taken, or being made into file text.
    bool isPending() const { return m_noteId.has_value() || m_saveJob != nullptr; }
    // The autosave of the pending draft is still to come (the last edit is not kAutosaveMs old).
    bool autosaveDue() const { return m_autosave.isActive(); }
    // Saves the pending draft now; nothing when there is none or it equals what is stored.
    void flush();
    // Drops the draft of that note unsaved (it is being deleted).
    void dropFor(const QString& noteId);

    // The view of the note's content as it is in the state; the last one is kept, so showing a
    // note again or after its own save reads nothing.
    const NoteContentView& contentView(const NoteEntry& note);
    // Its editor delta, held for as long as the caller needs it (an editor filling it in).
    std::shared_ptr<const RichTextDelta> sharedEditorDelta(const NoteEntry& note);
    // Starts making the view of a note the user is about to open (the pointer rests on it) on
    // a worker thread (NoteContentPrefetch). A view made ahead is let go after a few seconds
    // unless it is `keptUntilShown` (the note the notes page opens first, made ahead while the
    // program is idle after start).
    void prefetchContentView(const NoteEntry& note, bool keptUntilShown = false);
    // The editor document filled ahead with the editor delta of the note's view, if any.
    std::unique_ptr<QTextDocument> takeDocumentAhead(const RichTextDelta& editorDelta) {
        return m_contents.takeDocumentAhead(editorDelta);
    }

signals:
    // A draft could not be handed to the controller; `message` says why, for a toast.
    void saveFailed(const QString& message);
    // A draft of `before` was handed to the controller as `content`, parsed as `document`.
    void saved(const NoteEntry& before, const QString& content, const NoteDocument& document);

private:
    struct Converted;
    // Any thread: reads only what it is given.
    static Converted convert(const QString& id, const NoteText& baseContent,
                             const std::shared_ptr<const NoteContentView>& stored, const DeltaLines& draft);
    void commit();
    // The autosave: a big note's draft is made into file text on a worker thread, handed to the
    // controller when it is back; a small one is committed now.
    void autosave();
    // Waits for the draft being made into file text, if any, and hands it to the controller.
    void finishSaveJob();
    void apply(Converted converted);
    std::shared_ptr<const NoteContentView> sharedContentView(const NoteEntry& note);

    WorkspaceController& m_controller;
    NoteContentCache m_contents;
    std::optional<QString> m_noteId;
    DeltaLines m_lines;
    Source m_source;
    QTimer m_autosave;
    QFutureWatcherBase* m_saveJob = nullptr;
    QString m_saveJobNoteId;
    bool m_saveJobDropped = false;
};

}  // namespace vantory
