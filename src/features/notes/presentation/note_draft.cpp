#include "features/notes/presentation/note_draft.h"

#include "core/storage/shared_storage_helpers.h"
#include "features/notes/actions/workspace_controller_notes.h"
#include "features/notes/domain/note_editor_mapping.h"
#include "features/notes/domain/note_file_format.h"
#include "features/notes/domain/note_text_counts.h"
#include "workspace/workspace_controller.h"
#include "workspace/workspace_state.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

namespace vantory {

namespace {

const NoteEntry* findNote(const WorkspaceState& state, const QString& id) {
    for (const NoteEntry& note : state.notes) {
        if (note.id == id) {
            return &note;
        }
    }
    return nullptr;
}

// Whether making the note's file text is long enough work to leave the UI thread. A text left
// in its file is judged by the file's size when listed: reading and decoding a big file here
// to count its characters would cost the UI thread more than the save it spares.
bool isLongText(const NoteText& text, qsizetype units) {
    if (const std::optional<StorageFs::Stamp> stamp = text.listedStamp()) {
        return stamp->size >= units;
    }
    return !text.utf8Bytes().isNull() ? text.utf8Bytes().size() >= units : text.size() >= units;
}

}  // namespace

// A draft made into file text against the content the note held then; no view when there is
// nothing to save.
struct NoteDraft::Converted {
    QString noteId;
    NoteText baseContent;
    std::optional<NoteContentView> saved;
};

NoteDraft::Converted NoteDraft::convert(const QString& id, const NoteText& baseContent,
                                        const std::shared_ptr<const NoteContentView>& stored,
                                        const DeltaLines& draft) {
    Converted out{id, baseContent, std::nullopt};
    const RichTextDelta delta = normalizeEditorDelta(joinDeltaLines(draft));
    NoteDocument saved = noteDocumentFromEditorDelta(stored->document, delta);
    QString content = serializeNoteDocument(saved);
    if (baseContent == content) {
        return out;
    }
    // Saving the form a note of several blocks was opened in again is no edit either (a note
    // already in the editor's one-paragraph form was caught above).
    const NoteDocument& base = stored->document;
    const bool editorForm = base.blocks.size() == 1 && base.blocks.first()->type == NoteBlockType::paragraph;
    if (!editorForm && stored->editorDelta == delta) {
        return out;
    }
    // What is saved is known already: the page shows it without reading it back.
    const NoteTextCounts counts = noteDeltaCounts(delta);
    out.saved = NoteContentView{.noteId = id,
                                .content = std::move(content),
                                .document = std::move(saved),
                                .editorDelta = delta,
                                .unknownKinds = {},
                                .words = counts.words,
                                .lines = counts.lines,
                                .fromEditor = true};
    return out;
}

NoteDraft::NoteDraft(WorkspaceController& controller, QObject* parent) : QObject(parent), m_controller(controller) {
    m_autosave.setSingleShot(true);
    m_autosave.setInterval(kAutosaveMs);
    connect(&m_autosave, &QTimer::timeout, this, [this] { autosave(); });
}

void NoteDraft::noteEdited(const QString& noteId, const RichTextDelta& delta) {
    if (m_noteId && *m_noteId != noteId) {
        flush();
    }
    m_noteId = noteId;
    m_lines = {std::make_shared<const RichTextDelta>(delta)};
    m_source = nullptr;
    m_autosave.start();
}

void NoteDraft::noteEdited(const QString& noteId, Source source) {
    if (m_noteId && *m_noteId != noteId) {
        flush();
    }
    m_noteId = noteId;
    m_source = std::move(source);
    m_autosave.start();
}

void NoteDraft::takeFromSource() {
    if (!m_source) {
        return;
    }
    const Source source = std::move(m_source);
    m_source = nullptr;
    if (std::optional<DeltaLines> lines = source()) {
        m_lines = std::move(*lines);
    } else {
        // The editor is gone with what it held; nothing is written in its place.
        m_autosave.stop();
        m_noteId.reset();
        m_lines.clear();
    }
}

void NoteDraft::flush() {
    m_autosave.stop();
    commit();
}

void NoteDraft::dropFor(const QString& noteId) {
    if (m_saveJob && m_saveJobNoteId == noteId) {
        m_saveJobDropped = true;
    }
    if (m_noteId == noteId) {
        m_autosave.stop();
        m_noteId.reset();
        m_lines.clear();
        m_source = nullptr;
    }
}

const NoteContentView& NoteDraft::contentView(const NoteEntry& note) { return *sharedContentView(note); }

std::shared_ptr<const RichTextDelta> NoteDraft::sharedEditorDelta(const NoteEntry& note) {
    std::shared_ptr<const NoteContentView> view = sharedContentView(note);
    const RichTextDelta* delta = &view->editorDelta;
    return {std::move(view), delta};
}

std::shared_ptr<const NoteContentView> NoteDraft::sharedContentView(const NoteEntry& note) {
    return m_contents.view(note, m_controller.state().storage.path);
}

void NoteDraft::prefetchContentView(const NoteEntry& note, bool keptUntilShown) {
    m_contents.prefetch(note, m_controller.state().storage.path, keptUntilShown);
}

void NoteDraft::commit() {
    finishSaveJob();
    takeFromSource();
    if (!m_noteId) {
        return;
    }
    const QString id = *m_noteId;
    const DeltaLines draft = std::exchange(m_lines, DeltaLines());
    m_noteId.reset();
    const NoteEntry* note = findNote(m_controller.state(), id);
    if (!note || note->kind != NoteEntryKind::nativeNote) {
        return;
    }
    apply(convert(id, note->content, sharedContentView(*note), draft));
}

void NoteDraft::autosave() {
    if (m_saveJob) {
        // One draft at a time is made into file text; this one follows.
        m_autosave.start();
        return;
    }
    takeFromSource();
    if (!m_noteId) {
        return;
    }
    const NoteEntry* note = findNote(m_controller.state(), *m_noteId);
    if (!note || note->kind != NoteEntryKind::nativeNote || !isLongText(note->content, kSaveOffThreadChars)) {
        commit();
        return;
    }
    const QString id = *m_noteId;
    m_noteId.reset();
    auto* watcher = new QFutureWatcher<Converted>(this);
    m_saveJob = watcher;
    m_saveJobNoteId = id;
    m_saveJobDropped = false;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        if (m_saveJob == watcher) {
            finishSaveJob();
        }
    });
    watcher->setFuture(QtConcurrent::run(
        [id, base = note->content, stored = sharedContentView(*note), draft = std::exchange(m_lines, DeltaLines())] {
            return convert(id, base, stored, draft);
        }));
}

void NoteDraft::finishSaveJob() {
    auto* watcher = static_cast<QFutureWatcher<Converted>*>(std::exchange(m_saveJob, nullptr));
    if (!watcher) {
        return;
    }
    watcher->waitForFinished();
    // Moved out, not copied: the result holds the whole note.
    Converted converted = watcher->future().takeResult();
    watcher->deleteLater();
    if (!std::exchange(m_saveJobDropped, false)) {
        apply(std::move(converted));
    }
}

void NoteDraft::apply(Converted converted) {
    if (!converted.saved) {
        return;
    }
    const NoteEntry* note = findNote(m_controller.state(), converted.noteId);
    // Every step that changes a note's content waits for its draft first; a note found changed
    // all the same is not written over with text made against what it held before.
    if (!note || note->kind != NoteEntryKind::nativeNote || note->content != converted.baseContent) {
        return;
    }
    const std::shared_ptr<const NoteContentView> view = m_contents.keep(std::move(*converted.saved));
    const QString content = view->content.toString();
    const NoteEntry before = *note;
    try {
        // The conversion found the text different from the base, which the note still holds.
        m_controller.notes().updateNoteContent(converted.noteId, content, true);
    } catch (const std::exception& error) {
        emit saveFailed(QStringLiteral("保存失败：") + QString::fromUtf8(error.what()));
        return;
    }
    emit saved(before, content, view->document);
}

}  // namespace vantory
