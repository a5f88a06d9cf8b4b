#include "features/notes/presentation/notes_module.h"

#include "shell/kit/desktop_shell_state.h"
#include "workspace/workspace_controller.h"
#include "shell/kit/prompt_dialog.h"
#include "workspace/workspace_state.h"
#include "core/storage/shared_storage_helpers.h"
#include "features/notes/infrastructure/notes_storage.h"
#include "features/notes/presentation/notes_page.h"
#include "features/notes/presentation/editor/note_editor.h"
#include "features/notes/presentation/notes_pane.h"
#include "features/notes/presentation/notes_prompts.h"
#include "features/notes/actions/workspace_controller_notes.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>

namespace vantory {

NotesModule::NotesModule(DesktopShellState& shell)
    : ShellModule(shell),
      m_draft(shell.workspaceController()),
      m_searchKeeper(shell.workspaceController()),
      m_controller(&shell.workspaceController()) {
    m_controller->notes().setSaveNoticeHandler([module = QPointer<NotesModule>(this)](const NoteSaveNotice& notice) {
        if (module) {
            module->saveNoticed(notice);
        }
    });
    connect(&m_draft, &NoteDraft::saveFailed, this,
            [this](const QString& message) { shellState().showPlanMessage(toastContext(), message); });
    connect(&m_draft, &NoteDraft::saved, &m_searchKeeper, &NotesSearchKeeper::noteSaved);
}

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
    m_searchKeeper.setPane(m_pane);
    m_searchKeeper.scheduleWarmUp();
    return m_pane;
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

void NotesModule::flushPendingEdits() { m_draft.flush(); }

void NotesModule::globalSearchChanged(const QString& query) {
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
    m_draft.flush();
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

void NotesModule::leaveOpenNote() {
    const QString open = shellState().workspaceState().activeNoteId;
    if (!open.isEmpty()) {
        // The editors' undo steps and the clipboard may still bring an image back.
        attempt(QStringLiteral("清理附件失败："),
                [&] { shellState().workspaceController().notes().closeNote(open, NoteEditor::heldEmbedTexts()); });
    }
}

void NotesModule::saveNoticed(const NoteSaveNotice& notice) {
    const QString title = notice.title.trimmed().isEmpty() ? QStringLiteral("未命名笔记") : notice.title.trimmed();
    if (notice.outcome == NoteSaveOutcome::recreated) {
        shellState().showPlanMessage(
            toastContext(), QStringLiteral("“%1”的文件已被其他程序删除或移走，已按正在编辑的内容重新保存。").arg(title));
        return;
    }
    // The edit still waiting goes after the one saved: into the copy.
    m_draft.flush();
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
    m_draft.flush();
    if (shellState().workspaceState().activeNoteId != noteId) {
        leaveOpenNote();
    }
    shellState().workspaceController().notes().toggleNote(noteId);
}

void NotesModule::activateFolder(const QString& folderId) {
    m_draft.flush();
    leaveOpenNote();
    shellState().workspaceController().notes().setActiveFolder(folderId);
}

void NotesModule::refreshNotesDirectory() {
    m_draft.flush();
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
    m_draft.flush();
    attempt(QStringLiteral("新建笔记失败："),
            [&] { shellState().workspaceController().notes().createNote(title, folderId); });
}

void NotesModule::createFolder(const QString& name, const std::optional<QString>& parentId) {
    m_draft.flush();
    attempt(QStringLiteral("新建目录失败："),
            [&] { shellState().workspaceController().notes().createFolder(name, parentId); });
}

void NotesModule::renameNote(const QString& noteId, const QString& title) {
    m_draft.flush();
    attempt(QStringLiteral("重命名失败："), [&] { shellState().workspaceController().notes().renameNote(noteId, title); });
}

void NotesModule::renameFolder(const QString& folderId, const QString& name) {
    m_draft.flush();
    attempt(QStringLiteral("重命名失败："),
            [&] { shellState().workspaceController().notes().renameFolder(folderId, name); });
}

void NotesModule::deleteNote(const QString& noteId) {
    // Its pending edits go with it; no later save may bring the file back.
    m_draft.dropFor(noteId);
    m_draft.flush();
    attempt(QStringLiteral("删除失败："), [&] { shellState().workspaceController().notes().deleteNote(noteId); });
}

void NotesModule::deleteFolder(const QString& folderId) {
    m_draft.dropInsideFolder(folderId);
    m_draft.flush();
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
    m_draft.flush();
    attempt(QStringLiteral("导入失败："),
            [&] { shellState().workspaceController().notes().importFilesIntoFolder(folderId, files); });
}

void NotesModule::importClipboardImageIntoFolder(const QString& folderId, const QByteArray& pngBytes) {
    m_draft.flush();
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
