/*
 * Ties the open note's draft, the notes search and the steps the user starts on the notes to the
 * shell, and keeps the view state the pane and page read. Edits collect in the draft. The outcome
 * of a save comes back as a notice, which leads to a toast, a flush or fresh content in the
 * editor. A file watcher starts a short timer when the open note's file or folder changes, and the
 * timer runs the check against the disk unless a draft is still pending. Trash mode keeps a
 * selected entry or folder that syncTrashSelection matches with the state before the page reads
 * it.
 */
#include "features/notes/presentation/notes_module.h"

#include "shell/kit/desktop_shell_state.h"
#include "workspace/workspace_controller.h"
#include "workspace/workspace_state.h"
#include "features/notes/infrastructure/notes_storage.h"
#include "features/notes/presentation/notes_page.h"
#include "features/notes/presentation/notes_pane.h"
#include "features/notes/presentation/notes_prompts.h"
#include "features/notes/actions/workspace_controller_notes.h"

#include <QFileInfo>
#include <QLineEdit>

namespace vantory {

// The initialisers run in the order the header declares the members: m_draft has to stay declared
// before m_changes, which is built with it.
NotesModule::NotesModule(DesktopShellState& shell)
    : ShellModule(shell),
      m_draft(shell.workspaceController()),
      m_searchKeeper(shell.workspaceController()),
      m_changes(shell.workspaceController(), m_draft),
      m_controller(&shell.workspaceController()) {
    connect(&m_controller->notes(), &WorkspaceControllerNotesActions::saveNoticed, this, &NotesModule::saveNoticed);
    connect(&m_draft, &NoteDraft::saveFailed, this,
            [this](const QString& message) { shellState().showPlanMessage(toastContext(), message); });
    connect(&m_draft, &NoteDraft::saved, &m_searchKeeper, &NotesSearchKeeper::noteSaved);
    // A step may name the widget its toast belongs to; with a null context the message goes where
    // the module's other toasts go.
    connect(&m_changes, &NoteChanges::failed, this, [this](const QString& message, QWidget* context) {
        shellState().showPlanMessage(context ? context : toastContext(), message);
    });
    connect(&m_changes, &NoteChanges::noteReloadRequested, this, &NotesModule::noteReloadRequested);
    // Starting a running single-shot timer begins its wait again, so signals at 0, 50 and 100 ms
    // lead to one check at 250 ms.
    m_noteCheck.setSingleShot(true);
    m_noteCheck.setInterval(kNoteCheckDelayMs);
    connect(&m_noteCheck, &QTimer::timeout, this, &NotesModule::checkOpenNote);
    // Both watcher signals end here because each can come while the file is missing. When the old
    // file is removed the path does not exist and is not added again; when the new file then
    // appears in the folder, the directory signal finds it and the watch on the path is restored.
    const auto changedOnDisk = [this] {
        // A file replaced by a rename is no longer watched by its path.
        if (!m_watchedPath.isEmpty() && !m_noteWatch.files().contains(m_watchedPath) &&
            QFileInfo::exists(m_watchedPath)) {
            m_noteWatch.addPath(m_watchedPath);
        }
        m_noteCheck.start();
    };
    connect(&m_noteWatch, &QFileSystemWatcher::fileChanged, this, changedOnDisk);
    connect(&m_noteWatch, &QFileSystemWatcher::directoryChanged, this, changedOnDisk);
    // This runs on each change of the state, however small; watchOpenNote returns early while the
    // path it would watch is the same.
    connect(m_controller, &WorkspaceController::changed, this, &NotesModule::watchOpenNote);
    // Spaces typed around the same query: the results stand, the highlight goes back to the first.
    connect(&shell, &DesktopShellState::globalSearchRestated, this, [this] {
        m_searchSelection = 0;
        if (m_pane) {
            m_pane->searchSelectionChanged();
        }
    });
}

NotesModule::~NotesModule() = default;

// qFatal ends the program, so a caller gets a reference to a real module or does not continue at
// all.
NotesModule& NotesModule::of(const DesktopShellState& shell) {
    auto* module = shell.findModule<NotesModule>();
    if (!module) {
        qFatal("the notes module is not plugged into this shell");
    }
    return *module;
}

RouteList NotesModule::routes() const { return {WorkspaceRoute::notes}; }

QWidget* NotesModule::createPage(WorkspaceRoute) {
    // Tells the delayed step of afterFirstFrame that the page exists, so reading a note ahead has
    // no more use.
    m_pageMade = true;
    auto* page = new NotesPage(shellState());
    m_changes.holdEmbedsOf(page->editor());
    // A toast widget that was registered earlier is kept; the page steps in when there is none, or
    // when the earlier one was destroyed and the QPointer went null.
    if (!m_toastContext) {
        m_toastContext = page;
    }
    return page;
}

QWidget* NotesModule::createPane(WorkspaceRoute) {
    // m_pane is a QPointer and goes null when the pane is destroyed, which is why its users here
    // test it first.
    m_pane = new NotesPane(shellState());
    m_searchKeeper.setPane(m_pane);
    m_searchKeeper.scheduleWarmUp();
    return m_pane;
}

QList<QuickCreateTile> NotesModule::quickCreateTiles(const WorkspaceState& state) const {
    const QString activeFolder = state.activeFolderId.trimmed();
    // No active folder and the root's own id both mean the root, so the tiles show the root's
    // wording in either case.
    const bool folderIsRoot = activeFolder.isEmpty() || activeFolder == kNotesRootId;
    const NotesSnapshot snapshot{state.folders, state.notes, {}, {}};
    const QString label = folderIsRoot ? QString() : folderPathLabel(snapshot, activeFolder);
    // The tile actions may run long after this call. They hold the shell weakly and the folder id
    // by value, so a click after the shell is gone does nothing, and the target is the folder that
    // was active when the tiles were made.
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
                 // A new folder at the root is asked for with no parent at all, while a new note
                 // at the root is given kNotesRootId.
                 promptCreateFolder(*shell, context, folderIsRoot ? std::nullopt : std::optional(folderId));
             }
         }},
    };
}

void NotesModule::flushPendingEdits() {
    // The draft goes out first: the check on disk is not meant to run while an edit waits, the
    // same rule checkOpenNote keeps.
    m_draft.flush();
    // What the open note shows may have been replaced since its last save.
    const QString open = m_controller ? m_controller->state().activeNoteId : QString();
    if (!open.isEmpty()) {
        m_controller->notes().checkNoteOnDisk(open);
    }
}

void NotesModule::afterFirstFrame() {
    // Passing `this` as context cancels the call if the module is destroyed within the delay. The
    // page or the controller may have changed by then, so both are tested when the timer fires,
    // not now.
    QTimer::singleShot(kFirstNoteAheadDelayMs, this, [this] {
        if (m_pageMade || !m_controller) {
            return;
        }
        const WorkspaceState& state = m_controller->state();
        const auto note = std::find_if(state.notes.begin(), state.notes.end(),
                                       [&](const NoteEntry& n) { return n.id == state.activeNoteId; });
        if (note != state.notes.end()) {
            // `true` keeps the view until it is shown; otherwise it would be let go after a few
            // seconds, perhaps before the user first opens the notes.
            m_draft.prefetchContentView(*note, true);
        }
    });
}

void NotesModule::watchOpenNote() {
    if (!m_controller) {
        return;
    }
    const WorkspaceState& state = m_controller->state();
    const auto note = std::find_if(state.notes.begin(), state.notes.end(),
                                   [&](const NoteEntry& n) { return n.id == state.activeNoteId; });
    // Native notes are the kind watched. For another kind of file, or no open note, the path
    // becomes empty and the old watches are removed below.
    const bool watched = note != state.notes.end() && note->kind == NoteEntryKind::nativeNote;
    const QString path = watched ? state.storage.path + QLatin1Char('/') + note->id : QString();
    // A note's path is the storage path, a slash and its id, so opening another note or renaming
    // this one changes it, while a save or a star does not and leaves the watches alone.
    if (path == m_watchedPath) {
        return;
    }
    // removePaths complains about an empty list, hence the test before each call.
    if (!m_noteWatch.files().isEmpty()) {
        m_noteWatch.removePaths(m_noteWatch.files());
    }
    if (!m_noteWatch.directories().isEmpty()) {
        m_noteWatch.removePaths(m_noteWatch.directories());
    }
    m_watchedPath = path;
    m_watchedNoteId = watched ? note->id : QString();
    if (watched && QFileInfo::exists(path)) {
        m_noteWatch.addPath(QFileInfo(path).absolutePath());
        m_noteWatch.addPath(path);
    }
}

void NotesModule::checkOpenNote() {
    // An edit waiting to be saved is compared with the file when it is.
    if (!m_controller || m_watchedNoteId.isEmpty() || m_draft.isPending()) {
        return;
    }
    m_controller->notes().checkNoteOnDisk(m_watchedNoteId);
}

void NotesModule::globalSearchChanged(const QString& query) {
    // Another query means another result list, so the highlight returns to its first row before
    // the keeper and the pane hear of the query.
    m_searchSelection = 0;
    m_searchKeeper.queryChanged(query);
    if (m_pane && shellState().workspaceState().route == WorkspaceRoute::notes) {
        m_pane->searchTextChanged();
    }
}

QLineEdit* NotesModule::searchField() const { return m_searchField; }

void NotesModule::setSearchField(QLineEdit* field) {
    m_searchField = field;
    m_searchKeeper.setSearchField(field);
}

bool NotesModule::followsSearchTextOn(WorkspaceRoute route) const {
    return route == WorkspaceRoute::notes && m_pane;
}

bool NotesModule::focusSearch() {
    // False means the search was not focused here: another route is open, or no field is
    // registered. In the second case the route has already been set again.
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

// NotesPage::showNote takes the flag down. Arriving on a folder overview leaves it set until a
// note is shown.
void NotesModule::routeEntered(WorkspaceRoute) { m_focusNoteEditorPending = true; }

// ---- view state ---------------------------------------------------------------------------------

void NotesModule::setSortMode(NotesSortMode mode) {
    if (m_sortMode != mode) {
        m_sortMode = mode;
        shellState().requestRebuild();
    }
}

void NotesModule::toggleTrash() {
    // The page is about to show something else in the editor, so the pending text is written while
    // it still belongs to the open note.
    m_draft.flush();
    m_showingTrash = !m_showingTrash;
    shellState().setGlobalSearchFieldText(QString());
    // This has to follow the flip of m_showingTrash, as syncTrashSelection returns at once outside
    // trash mode.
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

// Tries in turn the selected entry, the selected folder, the first entry and the first folder in
// list order, and clears both ids when the trash is empty. If the selected entry was restored and
// two others remain, the one trashed later is selected.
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
        // first() needs a list with something in it, which the test of this branch guarantees.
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

// Sorts a copy, leaving the state as it is. The times are compared as text, so newest first relies
// on their text order matching their time order. Full ties keep the order of the state.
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

void NotesModule::saveNoticed(const NoteSaveNotice& notice) {
    const QString title = notice.title.trimmed().isEmpty() ? QStringLiteral("未命名笔记") : notice.title.trimmed();
    if (notice.outcome == NoteSaveOutcome::recreated) {
        shellState().showPlanMessage(
            toastContext(), QStringLiteral("“%1”的文件已被其他程序删除或移走，已按正在编辑的内容重新保存。").arg(title));
        return;
    }
    // No toast on this path: either the waiting edit is saved, or the note is listed again to
    // match its file.
    if (notice.outcome == NoteSaveOutcome::changedOnDisk) {
        // An edit typed since is saved against the version it was made on, so it goes to the
        // copy; with none the editor shows the file as it is now.
        if (m_draft.isPending()) {
            m_draft.flush();
        } else {
            m_changes.relistNote(notice.noteId);
        }
        return;
    }
    // The editor is given the file's content before the toast appears, because the toast says that
    // the editor already shows it.
    m_changes.takeNoteFromDisk(notice.noteId);
    // Takes what follows the last slash, so "notes/work/plan.txt" gives "plan.txt", and then cuts
    // the extension from the end by its length.
    const QString copyName = notice.copyId.section(QLatin1Char('/'), -1);
    const QString copyTitle = copyName.left(copyName.size() - NotesModuleStorage::extensionOf(copyName).size());
    // The two wordings differ in what went into the copy: content that had been saved before, or
    // changes that had not been saved yet.
    shellState().showPlanMessage(
        toastContext(),
        notice.outcome == NoteSaveOutcome::replacedKeptAsCopy
            ? QStringLiteral("“%1”已被其他程序修改。编辑器现在显示文件中的新内容，你之前保存的内容已另存为“%2”。")
                  .arg(title, copyTitle)
            : QStringLiteral("“%1”已被其他程序修改。编辑器现在显示文件中的新内容，你未保存的修改已另存为“%2”。")
                  .arg(title, copyTitle));
}

QWidget* NotesModule::toastContext() const { return m_toastContext; }

}  // namespace vantory
