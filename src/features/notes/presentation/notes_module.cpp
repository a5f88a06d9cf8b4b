#include "features/notes/presentation/notes_module.h"

#include "shell/kit/desktop_shell_state.h"
#include "workspace/workspace_controller.h"
#include "shell/kit/prompt_dialog.h"
#include "workspace/workspace_state.h"
#include "core/storage/shared_storage_helpers.h"
#include "features/notes/domain/notes_search.h"
#include "features/notes/infrastructure/notes_storage.h"
#include "features/notes/presentation/notes_page.h"
#include "features/notes/presentation/editor/note_editor.h"
#include "features/notes/presentation/notes_pane.h"
#include "features/notes/presentation/notes_prompts.h"
#include "features/notes/domain/note_editor_mapping.h"
#include "features/notes/domain/note_file_format.h"
#include "features/notes/actions/workspace_controller_notes.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <QLineEdit>
#include <QMimeData>
#include <QThreadPool>
#include <QUrl>

#if defined(__GLIBC__)
#include <malloc.h>
#endif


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

}  // namespace

// A draft made into file text against the content the note held then; no view when there is
// nothing to save.
struct NotesModule::ConvertedDraft {
    QString noteId;
    NoteText baseContent;
    std::optional<NoteContentView> saved;
};

NotesModule::ConvertedDraft NotesModule::convertDraft(const QString& id, const NoteText& baseContent,
                                                      const std::shared_ptr<const NoteContentView>& stored,
                                                      const DeltaLines& draft) {
    ConvertedDraft out{id, baseContent, std::nullopt};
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

NotesModule::NotesModule(DesktopShellState& shell) : ShellModule(shell), m_controller(&shell.workspaceController()) {
    m_controller->notes().setSaveNoticeHandler([module = QPointer<NotesModule>(this)](const NoteSaveNotice& notice) {
        if (module) {
            module->saveNoticed(notice);
        }
    });
    m_autosave.setSingleShot(true);
    m_autosave.setInterval(kAutosaveMs);
    connect(&m_autosave, &QTimer::timeout, this, [this] { autosaveDraft(); });
    // The search's text of every note is made in short slices between events, once the frame
    // that asked for it is out, so that the first keystroke does not parse thousands of notes.
    m_searchWarmUp.setInterval(0);
    connect(&m_searchWarmUp, &QTimer::timeout, this, [this] { warmSearchSlice(); });
    m_searchWarmUpDelay.setSingleShot(true);
    m_searchWarmUpDelay.setInterval(kSearchWarmUpDelayMs);
    connect(&m_searchWarmUpDelay, &QTimer::timeout, this, [this] {
        m_searchWarmFrom = 0;
        m_searchWarmUp.start();
    });
    m_searchRelease.setSingleShot(true);
    m_searchRelease.setInterval(kSearchReleaseDelayMs);
    connect(&m_searchRelease, &QTimer::timeout, this, [this] { releaseSearchIfIdle(); });
}

struct NotesModule::SearchPreparation {
    std::vector<QFuture<std::vector<PreparedNoteSearchText>>> parts;
    int pending = 0;
};

NotesModule::~NotesModule() {
    if (m_controller) {
        m_controller->notes().setSaveNoticeHandler(nullptr);
    }
}

NotesModule& NotesModule::of(const DesktopShellState& shell) {
    auto* module = shell.findModule<NotesModule>();
    if (!module) {
        qFatal("the notes module is not plugged into this shell");
    }
    return *module;
}

RouteList NotesModule::routes() const { return {WorkspaceRoute::notes}; }

QWidget* NotesModule::createPage(WorkspaceRoute) {
    auto* page = new NotesPage(shellState());
    if (!m_toastContext) {
        m_toastContext = page;
    }
    return page;
}

QWidget* NotesModule::createPane(WorkspaceRoute) {
    m_pane = new NotesPane(shellState());
    scheduleSearchWarmUp();
    return m_pane;
}

bool NotesModule::searchWanted() const {
    return m_pane && (!shellState().globalSearchText().isEmpty() || (m_searchField && m_searchField->hasFocus()));
}

void NotesModule::scheduleSearchWarmUp() {
    if (searchWanted()) {
        m_searchRelease.stop();
    }
    // A big note's text being made elsewhere is waited for rather than made here again.
    if (!searchWanted() || m_searchWarmUp.isActive() || m_searchWarmUpDelay.isActive() || m_searchTextJobs > 0 ||
        m_searchPreparation) {
        return;
    }
    const WorkspaceState& state = shellState().workspaceState();
    if (m_search.prepared({state.folders, state.notes, {}, {}})) {
        return;
    }
    if (m_search.holdsTexts()) {
        m_searchWarmUpDelay.start();
    } else {
        startSearchPreparation();  // all on worker threads: nothing for the frame to wait for
    }
}

bool NotesModule::searchInUse() const {
    return !shellState().globalSearchText().isEmpty() ||
           (m_pane && m_pane->isVisible() && m_searchField && m_searchField->hasFocus());
}

void NotesModule::searchMayRest() {
    // Counted from the moment nobody searches: later events that leave it so (another page's
    // query typed and cleared) do not put the release off.
    if (!searchInUse() && !m_searchRelease.isActive()) {
        m_searchRelease.start();
    }
}

void NotesModule::searchPaneHidden() { searchMayRest(); }

void NotesModule::releaseSearchIfIdle() {
    if (searchInUse()) {
        return;
    }
    m_searchWarmUp.stop();
    m_searchWarmUpDelay.stop();
    m_searchPreparation.reset();  // what its workers still make is dropped when they are done
    if (!m_search.holdsTexts()) {
        return;
    }
    m_search.release();
#if defined(__GLIBC__)
    // The texts were made on pool threads, in their own heaps, where freed pages stay resident
    // until handed back; done on the pool, as trimming walks every heap.
    (void)QtConcurrent::run([] { malloc_trim(0); });
#endif
}

void NotesModule::startSearchPreparation() {
    const WorkspaceState& state = shellState().workspaceState();
    // Parsing a large tree takes most of a second of one core: spread over the pool, it is
    // mostly done before the first key.
    const QList<NoteEntry> notes = state.notes;
    const qsizetype parts = std::clamp<qsizetype>(QThreadPool::globalInstance()->maxThreadCount(), 1, 8);
    const qsizetype step = std::max<qsizetype>((notes.size() + parts - 1) / parts, 1);
    auto preparation = std::make_unique<SearchPreparation>();
    const int generation = ++m_searchPreparationGeneration;
    for (qsizetype from = 0; from < notes.size(); from += step) {
        auto* watcher = new QFutureWatcher<std::vector<PreparedNoteSearchText>>(this);
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
            watcher->deleteLater();
            if (m_searchPreparation && generation == m_searchPreparationGeneration &&
                --m_searchPreparation->pending == 0) {
                finishSearchPreparation();
            }
        });
        QFuture<std::vector<PreparedNoteSearchText>> part =
            QtConcurrent::run([notes, from, step] { return prepareNoteSearchTexts(notes, from, from + step); });
        watcher->setFuture(part);
        preparation->parts.push_back(part);
        ++preparation->pending;
    }
    if (preparation->parts.empty()) {  // no notes: only the lists are laid out
        m_searchWarmFrom = 0;
        m_searchWarmUp.start();
        return;
    }
    m_searchPreparation = std::move(preparation);
}

void NotesModule::finishSearchPreparation() {
    if (!m_searchPreparation && !m_search.holdsTexts()) {
        // A search typed before anything was made: the pool makes the texts while this waits.
        startSearchPreparation();
    }
    if (!m_searchPreparation) {
        return;
    }
    const std::unique_ptr<SearchPreparation> preparation = std::move(m_searchPreparation);
    for (QFuture<std::vector<PreparedNoteSearchText>>& part : preparation->parts) {
        part.waitForFinished();
        for (const PreparedNoteSearchText& text : part.result()) {
            m_search.remember(text);
        }
    }
    // The slices only check the texts against the notes as they are now and lay out the rows.
    m_searchWarmFrom = 0;
    m_searchWarmUp.start();
}

void NotesModule::warmSearchSlice() {
    const WorkspaceState& state = shellState().workspaceState();
    const NotesSnapshot snapshot{state.folders, state.notes, {}, {}};
    m_searchWarmFrom = m_search.warm(snapshot, m_searchWarmFrom, kSearchWarmUpSliceMs);
    if (m_searchWarmFrom >= snapshot.notes.size()) {
        m_searchWarmUp.stop();
    }
}

QList<QuickCreateTile> NotesModule::quickCreateTiles(const WorkspaceState& state) const {
    const QString activeFolder = state.activeFolderId.trimmed();
    const bool folderIsRoot = activeFolder.isEmpty() || activeFolder == kNotesRootId;
    const NotesSnapshot snapshot{state.folders, state.notes, {}, {}};
    const QString label = folderIsRoot ? QString() : folderPathLabel(snapshot, activeFolder);
    const QPointer<DesktopShellState> shell(&shellState());
    const QString folderId = folderIsRoot ? kNotesRootId : activeFolder;
    return {
        {QStringLiteral("note_add"), QStringLiteral("新建笔记"), folderIsRoot ? QStringLiteral("全部笔记") : label, 30,
         [shell, folderId](QWidget* context) {
             if (shell) {
                 promptCreateNote(*shell, context, folderId);
             }
         }},
        {QStringLiteral("create_new_folder"), QStringLiteral("新建目录"),
         folderIsRoot ? QStringLiteral("根目录下") : label, 40,
         [shell, folderIsRoot, folderId](QWidget* context) {
             if (shell) {
                 promptCreateFolder(*shell, context, folderIsRoot ? std::nullopt : std::optional(folderId));
             }
         }},
    };
}

void NotesModule::flushPendingEdits() { flushActiveNoteDraft(); }

void NotesModule::globalSearchChanged(const QString& query) {
    m_searchSelection = 0;
    if (query.isEmpty()) {
        searchMayRest();
    }
    if (m_pane && shellState().workspaceState().route == WorkspaceRoute::notes) {
        m_pane->searchTextChanged();
    }
}

QLineEdit* NotesModule::searchField() const { return m_searchField; }

void NotesModule::setSearchField(QLineEdit* field) { m_searchField = field; }

bool NotesModule::followsSearchTextOn(WorkspaceRoute route) const {
    return route == WorkspaceRoute::notes && m_pane;
}

bool NotesModule::focusSearch() {
    if (shellState().workspaceState().route != WorkspaceRoute::notes) {
        return false;
    }
    shellState().workspaceController().setRoute(WorkspaceRoute::notes);
    QLineEdit* field = m_searchField;
    if (!field) {
        return false;
    }
    field->selectAll();
    field->setFocus(Qt::ShortcutFocusReason);
    return true;
}

void NotesModule::routeEntered(WorkspaceRoute) { m_focusNoteEditorPending = true; }

// ---- view state ---------------------------------------------------------------------------------

void NotesModule::setSortMode(NotesSortMode mode) {
    if (m_sortMode != mode) {
        m_sortMode = mode;
        shellState().requestRebuild();
    }
}

void NotesModule::toggleTrash() {
    flushActiveNoteDraft();
    m_showingTrash = !m_showingTrash;
    shellState().setGlobalSearchFieldText(QString());
    syncTrashSelection(shellState().workspaceState());
    shellState().requestRebuild();
}

void NotesModule::selectTrashNote(const QString& id) {
    m_selectedTrashNoteId = id;
    m_selectedTrashFolderId.clear();
    shellState().requestRebuild();
}

void NotesModule::selectTrashFolder(const QString& id) {
    m_selectedTrashFolderId = id;
    m_selectedTrashNoteId.clear();
    shellState().requestRebuild();
}

void NotesModule::syncTrashSelection(const WorkspaceState& state) {
    if (!m_showingTrash) {
        return;
    }
    const auto hasNote = [&](const QString& id) {
        return !id.isEmpty() && std::any_of(state.trashNotes.begin(), state.trashNotes.end(),
                                            [&](const NoteEntry& n) { return n.id == id; });
    };
    const auto hasFolder = [&](const QString& id) {
        return !id.isEmpty() && std::any_of(state.trashFolders.begin(), state.trashFolders.end(),
                                            [&](const NoteFolder& f) { return f.id == id; });
    };
    if (hasNote(m_selectedTrashNoteId)) {
        m_selectedTrashFolderId.clear();
    } else if (hasFolder(m_selectedTrashFolderId)) {
        m_selectedTrashNoteId.clear();
    } else if (!state.trashNotes.isEmpty()) {
        m_selectedTrashNoteId = trashNotesInOrder(state).first().id;
        m_selectedTrashFolderId.clear();
    } else if (!state.trashFolders.isEmpty()) {
        m_selectedTrashFolderId = trashFoldersInOrder(state).first().id;
        m_selectedTrashNoteId.clear();
    } else {
        m_selectedTrashNoteId.clear();
        m_selectedTrashFolderId.clear();
    }
}

QList<NoteFolder> NotesModule::trashFoldersInOrder(const WorkspaceState& state) {
    QList<NoteFolder> out = state.trashFolders;
    std::stable_sort(out.begin(), out.end(), [](const NoteFolder& a, const NoteFolder& b) {
        return a.trashedAt != b.trashedAt ? a.trashedAt > b.trashedAt : a.name.toLower() < b.name.toLower();
    });
    return out;
}

QList<NoteEntry> NotesModule::trashNotesInOrder(const WorkspaceState& state) {
    QList<NoteEntry> out = state.trashNotes;
    std::stable_sort(out.begin(), out.end(), [](const NoteEntry& a, const NoteEntry& b) {
        return a.trashedAt != b.trashedAt ? a.trashedAt > b.trashedAt : a.fileName.toLower() < b.fileName.toLower();
    });
    return out;
}

void NotesModule::setSearchSelection(int index) {
    if (m_searchSelection != index) {
        m_searchSelection = index;
        // Only the highlight moves: the pane repaints two rows instead of the shell refreshing.
        if (m_pane) {
            m_pane->searchSelectionChanged();
        } else {
            shellState().requestRebuild();
        }
    }
}

// ---- draft ----------------------------------------------------------------------------------------

void NotesModule::noteEdited(const QString& noteId, const RichTextDelta& delta) {
    if (m_draftNoteId && *m_draftNoteId != noteId) {
        flushActiveNoteDraft();
    }
    m_draftNoteId = noteId;
    m_draftLines = {std::make_shared<const RichTextDelta>(delta)};
    m_draftSource = nullptr;
    m_autosave.start();
}

void NotesModule::noteEdited(const QString& noteId, DraftSource source) {
    if (m_draftNoteId && *m_draftNoteId != noteId) {
        flushActiveNoteDraft();
    }
    m_draftNoteId = noteId;
    m_draftSource = std::move(source);
    m_autosave.start();
}

void NotesModule::takeDraftFromSource() {
    if (!m_draftSource) {
        return;
    }
    const DraftSource source = std::move(m_draftSource);
    m_draftSource = nullptr;
    if (std::optional<DeltaLines> lines = source()) {
        m_draftLines = std::move(*lines);
    } else {
        // The editor is gone with what it held; nothing is written in its place.
        m_autosave.stop();
        m_draftNoteId.reset();
        m_draftLines.clear();
    }
}

void NotesModule::flushActiveNoteDraft() {
    m_autosave.stop();
    commitDraft();
}

void NotesModule::dropDraftFor(const QString& noteId) {
    if (m_saveJob && m_saveJobNoteId == noteId) {
        m_saveJobDropped = true;
    }
    if (m_draftNoteId == noteId) {
        m_autosave.stop();
        m_draftNoteId.reset();
        m_draftLines.clear();
        m_draftSource = nullptr;
    }
}

const NoteContentView& NotesModule::contentView(const NoteEntry& note) { return *sharedContentView(note); }

std::shared_ptr<const NoteContentView> NotesModule::sharedContentView(const NoteEntry& note) {
    if (m_contentView->noteId == note.id && m_contentView->content == note.content) {
        return m_contentView;
    }
    auto view = std::make_shared<NoteContentView>();
    view->noteId = note.id;
    view->content = note.content;
    // One read of the file, kept for the document: whether it could be read whole is known.
    QString error;
    bool undecodable = false;
    const std::optional<QString> text = note.content.read(&error, &undecodable);
    const QString& root = shellState().workspaceState().storage.path;
    view->readProblem = noteReadProblem(
        text, error, undecodable, !text && !StorageFs::stampOf(root + QLatin1Char('/') + note.id).exists);
    NoteEntry read = note;
    read.content = text.value_or(QString());
    view->document = noteDocumentFor(read, view->unknownKinds);
    view->editorDelta = documentEditorDelta(view->document);
    const NoteTextCounts counts = noteDeltaCounts(view->editorDelta);
    view->words = counts.words;
    view->lines = counts.lines;
    m_contentView = std::move(view);
    return m_contentView;
}

void NotesModule::commitDraft() {
    finishSaveJob();
    takeDraftFromSource();
    if (!m_draftNoteId) {
        return;
    }
    const QString id = *m_draftNoteId;
    const DeltaLines draft = std::exchange(m_draftLines, DeltaLines());
    m_draftNoteId.reset();
    const NoteEntry* note = findNote(shellState().workspaceState(), id);
    if (!note || note->kind != NoteEntryKind::nativeNote) {
        return;
    }
    applyConvertedDraft(convertDraft(id, note->content, sharedContentView(*note), draft));
}

void NotesModule::autosaveDraft() {
    if (m_saveJob) {
        // One draft at a time is made into file text; this one follows.
        m_autosave.start();
        return;
    }
    takeDraftFromSource();
    if (!m_draftNoteId) {
        return;
    }
    const NoteEntry* note = findNote(shellState().workspaceState(), *m_draftNoteId);
    if (!note || note->kind != NoteEntryKind::nativeNote || note->content.size() < kSaveOffThreadChars) {
        commitDraft();
        return;
    }
    const QString id = *m_draftNoteId;
    m_draftNoteId.reset();
    auto* watcher = new QFutureWatcher<ConvertedDraft>(this);
    m_saveJob = watcher;
    m_saveJobNoteId = id;
    m_saveJobDropped = false;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        if (m_saveJob == watcher) {
            finishSaveJob();
        }
    });
    watcher->setFuture(QtConcurrent::run(
        [id, base = note->content, stored = sharedContentView(*note), draft = std::exchange(m_draftLines, DeltaLines())] {
            return convertDraft(id, base, stored, draft);
        }));
}

void NotesModule::finishSaveJob() {
    auto* watcher = static_cast<QFutureWatcher<ConvertedDraft>*>(std::exchange(m_saveJob, nullptr));
    if (!watcher) {
        return;
    }
    watcher->waitForFinished();
    // Moved out, not copied: the result holds the whole note.
    ConvertedDraft converted = watcher->future().takeResult();
    watcher->deleteLater();
    if (!std::exchange(m_saveJobDropped, false)) {
        applyConvertedDraft(std::move(converted));
    }
}

void NotesModule::applyConvertedDraft(ConvertedDraft converted) {
    if (!converted.saved) {
        return;
    }
    const NoteEntry* note = findNote(shellState().workspaceState(), converted.noteId);
    // Every step that changes a note's content waits for its draft first; a note found changed
    // all the same is not written over with text made against what it held before.
    if (!note || note->kind != NoteEntryKind::nativeNote || note->content != converted.baseContent) {
        return;
    }
    releaseOffUiThread(std::exchange(m_contentView, std::make_shared<const NoteContentView>(std::move(*converted.saved))));
    const QString content = m_contentView->content.toString();
    const NoteEntry before = *note;
    if (attempt(QStringLiteral("保存失败："),
                [&] { shellState().workspaceController().notes().updateNoteContent(converted.noteId, content); }) &&
        content.size() >= kSearchTextOffThreadChars && m_search.holdsTexts()) {
        prepareSearchTextOf(before, content, m_contentView->document);
    }
}

void NotesModule::prepareSearchTextOf(const NoteEntry& note, const QString& content, const NoteDocument& document) {
    NoteEntry saved = note;
    saved.content = content;
    ++m_searchTextJobs;
    auto* watcher = new QFutureWatcher<PreparedNoteSearchText>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        m_search.remember(watcher->result());
        watcher->deleteLater();
        --m_searchTextJobs;
        scheduleSearchWarmUp();
    });
    watcher->setFuture(QtConcurrent::run([saved, document] { return prepareNoteSearchText(saved, document); }));
}

void NotesModule::leaveOpenNote() {
    const QString open = shellState().workspaceState().activeNoteId;
    if (!open.isEmpty()) {
        // The editors' undo steps and the clipboard may still bring an image back.
        attempt(QStringLiteral("清理附件失败："),
                [&] { shellState().workspaceController().notes().closeNote(open, NoteEditor::heldEmbedTexts()); });
    }
}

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

void NotesModule::saveNoticed(const NoteSaveNotice& notice) {
    const QString title = notice.title.trimmed().isEmpty() ? QStringLiteral("未命名笔记") : notice.title.trimmed();
    if (notice.outcome == NoteSaveOutcome::recreated) {
        shellState().showPlanMessage(
            toastContext(), QStringLiteral("“%1”的文件已被其他程序删除或移走，已按正在编辑的内容重新保存。").arg(title));
        return;
    }
    // The edit still waiting goes after the one saved: into the copy.
    flushActiveNoteDraft();
    if (attempt(QStringLiteral("刷新失败："), [&] { shellState().workspaceController().notes().takeNoteFromDisk(notice.noteId); })) {
        emit noteReloadRequested();
    }
    const QString copyName = notice.copyId.section(QLatin1Char('/'), -1);
    shellState().showPlanMessage(
        toastContext(),
        QStringLiteral("“%1”已被其他程序修改。编辑器现在显示文件中的新内容，你未保存的修改已另存为“%2”。")
            .arg(title, copyName.left(copyName.size() - NotesModuleStorage::extensionOf(copyName).size())));
}

// ---- operations -------------------------------------------------------------------------------------

bool NotesModule::attempt(const QString& prefix, const std::function<void()>& step) {
    try {
        step();
        return true;
    } catch (const std::exception& error) {
        shellState().showPlanMessage(toastContext(), prefix + QString::fromUtf8(error.what()));
        return false;
    }
}

QWidget* NotesModule::toastContext() const { return m_toastContext; }

void NotesModule::activateNote(const QString& noteId) {
    flushActiveNoteDraft();
    if (shellState().workspaceState().activeNoteId != noteId) {
        leaveOpenNote();
    }
    shellState().workspaceController().notes().toggleNote(noteId);
}

void NotesModule::activateFolder(const QString& folderId) {
    flushActiveNoteDraft();
    leaveOpenNote();
    shellState().workspaceController().notes().setActiveFolder(folderId);
}

void NotesModule::refreshNotesDirectory() {
    flushActiveNoteDraft();
    if (attempt(QStringLiteral("刷新失败："), [&] { shellState().workspaceController().notes().refreshNotes(); })) {
        emit noteReloadRequested();
    }
}

void NotesModule::toggleNoteStar(const QString& noteId) {
    attempt(QStringLiteral("保存失败："), [&] { shellState().workspaceController().notes().toggleNoteStar(noteId); });
}

void NotesModule::writeTextFile(const QString& noteId, const QString& text) {
    attempt(QStringLiteral("保存失败："),
            [&] { shellState().workspaceController().notes().updateNoteContent(noteId, text); });
}

void NotesModule::createNote(const QString& title, const QString& folderId) {
    flushActiveNoteDraft();
    attempt(QStringLiteral("新建笔记失败："),
            [&] { shellState().workspaceController().notes().createNote(title, folderId); });
}

void NotesModule::createFolder(const QString& name, const std::optional<QString>& parentId) {
    flushActiveNoteDraft();
    attempt(QStringLiteral("新建目录失败："),
            [&] { shellState().workspaceController().notes().createFolder(name, parentId); });
}

void NotesModule::renameNote(const QString& noteId, const QString& title) {
    flushActiveNoteDraft();
    attempt(QStringLiteral("重命名失败："), [&] { shellState().workspaceController().notes().renameNote(noteId, title); });
}

void NotesModule::renameFolder(const QString& folderId, const QString& name) {
    flushActiveNoteDraft();
    attempt(QStringLiteral("重命名失败："),
            [&] { shellState().workspaceController().notes().renameFolder(folderId, name); });
}

void NotesModule::deleteNote(const QString& noteId) {
    // Its pending edits go with it; no later save may bring the file back.
    dropDraftFor(noteId);
    flushActiveNoteDraft();
    attempt(QStringLiteral("删除失败："), [&] { shellState().workspaceController().notes().deleteNote(noteId); });
}

void NotesModule::deleteFolder(const QString& folderId) {
    for (const QString& open : {m_draftNoteId.value_or(QString()), m_saveJob ? m_saveJobNoteId : QString()}) {
        if (!open.isEmpty() && NotesModuleStorage::pathIsInsideFolder(open, folderId)) {
            dropDraftFor(open);
        }
    }
    flushActiveNoteDraft();
    try {
        shellState().workspaceController().notes().deleteFolder(folderId);
    } catch (const StorageError&) {
        // Any failed file or folder step: most often something still holds a file open.
        shellState().showPlanMessage(
            toastContext(), QStringLiteral("删除目录失败：仍有文件被占用。请关闭正在使用该目录、笔记或附件的程序后重试。"));
    } catch (const std::exception&) {
        shellState().showPlanMessage(toastContext(), QStringLiteral("删除目录失败：应用当前无法完成删除，请稍后再试。"));
    }
}

void NotesModule::restoreTrashNote(const QString& trashId) {
    attempt(QStringLiteral("恢复失败："), [&] { shellState().workspaceController().notes().restoreTrashNote(trashId); });
}

void NotesModule::restoreTrashFolder(const QString& trashId) {
    attempt(QStringLiteral("恢复失败："),
            [&] { shellState().workspaceController().notes().restoreTrashFolder(trashId); });
}

void NotesModule::confirmPermanentlyDeleteTrashNote(const QString& trashId, QWidget* context) {
    const WorkspaceState& state = shellState().workspaceState();
    const auto note = std::find_if(state.trashNotes.begin(), state.trashNotes.end(),
                                   [&](const NoteEntry& n) { return n.id == trashId; });
    if (note != state.trashNotes.end()) {
        confirmPermanentDelete(QStringLiteral("彻底删除文件"), noteTitleLabel(*note), context,
                               [trashId](WorkspaceControllerNotesActions& notes) { notes.permanentlyDeleteTrashNote(trashId); });
    }
}

void NotesModule::confirmPermanentlyDeleteTrashFolder(const QString& trashId, QWidget* context) {
    const WorkspaceState& state = shellState().workspaceState();
    const auto folder = std::find_if(state.trashFolders.begin(), state.trashFolders.end(),
                                     [&](const NoteFolder& f) { return f.id == trashId; });
    if (folder != state.trashFolders.end()) {
        confirmPermanentDelete(QStringLiteral("彻底删除目录"), folder->name, context,
                               [trashId](WorkspaceControllerNotesActions& notes) { notes.permanentlyDeleteTrashFolder(trashId); });
    }
}

void NotesModule::confirmPermanentDelete(const QString& title, const QString& name, QWidget* context,
                                         std::function<void(WorkspaceControllerNotesActions&)> remove) {
    showConfirmationPrompt(context, QStringLiteral("permanentDeleteDialog"), title,
                           QStringLiteral("彻底删除“%1”？删除后无法恢复。").arg(name), QStringLiteral("彻底删除"),
                           [module = QPointer<NotesModule>(this), remove = std::move(remove)](bool yes) {
                               if (module && yes) {
                                   module->attempt(QStringLiteral("删除失败："), [&] {
                                       remove(module->shellState().workspaceController().notes());
                                   });
                               }
                           });
}

void NotesModule::importFilesIntoFolder(const QString& folderId, const QStringList& paths, QWidget* context) {
    QStringList files;
    for (const QString& path : paths) {
        if (QFileInfo(path).isFile()) {
            files.append(path);
        }
    }
    if (files.isEmpty()) {
        shellState().showPlanMessage(context ? context : toastContext(),
                                     QStringLiteral("当前拖拽内容里没有可导入的文件。"));
        return;
    }
    flushActiveNoteDraft();
    attempt(QStringLiteral("导入失败："),
            [&] { shellState().workspaceController().notes().importFilesIntoFolder(folderId, files); });
}

void NotesModule::importClipboardImageIntoFolder(const QString& folderId, const QByteArray& pngBytes) {
    flushActiveNoteDraft();
    attempt(QStringLiteral("导入失败："),
            [&] { shellState().workspaceController().notes().importClipboardImageIntoFolder(folderId, pngBytes); });
}

QStringList NotesModule::clipboardFilePaths(const QMimeData* data) {
    QStringList paths;
    if (!data) {
        return paths;
    }
    QList<QUrl> urls = data->urls();
    if (urls.isEmpty() && data->hasFormat(QStringLiteral("text/uri-list"))) {
        for (const QByteArray& line : data->data(QStringLiteral("text/uri-list")).split('\n')) {
            const QByteArray trimmed = line.trimmed();
            if (!trimmed.isEmpty() && !trimmed.startsWith('#')) {
                urls.append(QUrl::fromEncoded(trimmed));
            }
        }
    }
    for (const QUrl& url : urls) {
        if (url.isLocalFile()) {
            paths.append(url.toLocalFile());
        }
    }
    return paths;
}

}  // namespace vantory
