#include "features/notes/presentation/note_draft.h"

#include "core/storage/shared_storage_helpers.h"
#include "features/notes/actions/workspace_controller_notes.h"
#include "features/notes/domain/note_editor_mapping.h"
#include "features/notes/domain/note_file_format.h"
#include "features/notes/domain/note_text_counts.h"
#include "features/notes/infrastructure/notes_storage.h"
#include "workspace/workspace_controller.h"
#include "workspace/workspace_state.h"

#include <QFutureWatcher>
#include <QThreadPool>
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

// A big note's values (its document and delta) are let go on a worker thread: freeing them is
// thousands of small frees, which the UI thread would feel after each autosave.
void releaseOffUiThread(std::shared_ptr<const NoteContentView> view) {
    if (view && view.use_count() == 1) {
        QThreadPool::globalInstance()->start([view = std::move(view)]() mutable { view.reset(); });
    }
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

QString noteReadProblem(const std::optional<QString>& text, const QString& error, bool undecodable, bool gone) {
    if (!text && gone) {
        return QStringLiteral("这个文件已不在磁盘上，可能已被其他程序移动或删除，无法打开。点击“刷新目录”可更新列表。");
    }
    if (!text) {
        qWarning().noquote() << "[notes]" << error;
        return QStringLiteral("无法读取这个文件，这里不显示也不修改它的内容。");
    }
    if (undecodable) {
        return QStringLiteral("这个文件不是 UTF-8 编码，无法识别的字节显示为“�”。为免改坏原文件，这里只读显示，请用其他程序编辑。");
    }
    return {};
}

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
    // A view made ahead and not opened is let go: a big note's parse is tens of MiB.
    m_prefetchExpiry.setSingleShot(true);
    m_prefetchExpiry.setInterval(kPrefetchKeptMs);
    connect(&m_prefetchExpiry, &QTimer::timeout, this, [this] { dropPrefetch(); });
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

namespace {

// Any thread: reads the note's file (when its text is left there) and parses it.
std::shared_ptr<const NoteContentView> makeContentView(const NoteEntry& note, const QString& root) {
    auto view = std::make_shared<NoteContentView>();
    view->noteId = note.id;
    view->content = note.content;
    // One read of the file, kept for the document: whether it could be read whole is known.
    QString error;
    bool undecodable = false;
    const std::optional<QString> text = note.content.read(&error, &undecodable);
    view->readProblem = noteReadProblem(
        text, error, undecodable, !text && !StorageFs::stampOf(root + QLatin1Char('/') + note.id).exists);
    NoteEntry read = note;
    read.content = text.value_or(QString());
    view->document = noteDocumentFor(read, view->unknownKinds);
    view->editorDelta = documentEditorDelta(view->document);
    const NoteTextCounts counts = noteDeltaCounts(view->editorDelta);
    view->words = counts.words;
    view->lines = counts.lines;
    return view;
}

}  // namespace

std::shared_ptr<const NoteContentView> NoteDraft::sharedContentView(const NoteEntry& note) {
    if (m_contentView->noteId == note.id && m_contentView->content == note.content) {
        return m_contentView;
    }
    std::shared_ptr<const NoteContentView> view;
    const QString& root = m_controller.state().storage.path;
    // A text left in its file is read as the file is now: a view made ahead holds that only
    // while the file is still the version listed (another program may have written it since).
    const auto unchangedSinceListed = [&] {
        const std::optional<StorageFs::Stamp> listed = note.content.listedStamp();
        return !listed || StorageFs::stampOf(root + QLatin1Char('/') + note.id) == *listed;
    };
    if (m_prefetch && m_prefetch->noteId == note.id && m_prefetch->content == note.content && unchangedSinceListed()) {
        view = m_prefetch->view.result();  // waits for the rest of it, if any
    } else {
        view = makeContentView(note, root);
    }
    dropPrefetch();
    releaseOffUiThread(std::exchange(m_contentView, std::move(view)));
    return m_contentView;
}

void NoteDraft::prefetchContentView(const NoteEntry& note, bool keptUntilShown) {
    if (note.kind != NoteEntryKind::nativeNote ||
        (m_contentView->noteId == note.id && m_contentView->content == note.content) ||
        (m_prefetch && m_prefetch->noteId == note.id && m_prefetch->content == note.content)) {
        return;
    }
    dropPrefetch();
    if (keptUntilShown) {
        m_prefetchExpiry.stop();
    } else {
        m_prefetchExpiry.start();
    }
    m_prefetch = Prefetch{note.id, note.content,
                          QtConcurrent::run([note, root = m_controller.state().storage.path] {
                              return makeContentView(note, root);
                          })};
}

void NoteDraft::dropPrefetch() {
    if (m_prefetch) {
        // The last hold on an unused view goes on a worker, as the view's own release does.
        QThreadPool::globalInstance()->start([view = std::move(m_prefetch->view)]() mutable { view = {}; });
        m_prefetch.reset();
    }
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
    releaseOffUiThread(std::exchange(m_contentView, std::make_shared<const NoteContentView>(std::move(*converted.saved))));
    const QString content = m_contentView->content.toString();
    const NoteEntry before = *note;
    try {
        // The conversion found the text different from the base, which the note still holds.
        m_controller.notes().updateNoteContent(converted.noteId, content, true);
    } catch (const std::exception& error) {
        emit saveFailed(QStringLiteral("保存失败：") + QString::fromUtf8(error.what()));
        return;
    }
    emit saved(before, content, m_contentView->document);
}

}  // namespace vantory
