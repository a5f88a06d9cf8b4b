/*
 * Carries out the user's steps on notes, folders and the trash, and turns storage errors into
 * messages. A step that could overtake typed text flushes the draft first, so the controller works
 * on saved notes. The call then usually runs inside attempt(), which reports an exception through
 * failed() instead of letting it out. Leaving a note has a second half: a worker looks for files
 * to delete, and the deletion itself is done back on this object's thread.
 */
#include "features/notes/presentation/note_changes.h"

#include "core/storage/shared_storage_helpers.h"
#include "features/notes/actions/workspace_controller_notes.h"
#include "features/notes/presentation/editor/note_editor.h"
#include "features/notes/presentation/note_draft.h"
#include "features/notes/presentation/notes_prompts.h"
#include "shell/kit/prompt_dialog.h"
#include "workspace/workspace_controller.h"
#include "workspace/workspace_state.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QMimeData>
#include <QPointer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace vantory {

NoteChanges::NoteChanges(WorkspaceController& controller, NoteDraft& draft, QObject* parent)
    : QObject(parent), m_controller(controller), m_draft(draft) {}

namespace {

const QString kCleanupFailed = QStringLiteral("清理附件失败：");

// What a clean-up job found to delete, or why it failed.
struct CleanupFound {
    // Empty when the job returned none and also when it failed; only a filled error tells the two
    // apart.
    std::optional<NoteAssetSweep> sweep;
    QString error;
};

}  // namespace

NoteChanges::~NoteChanges() = default;

void NoteChanges::holdEmbedsOf(NoteEditor* editor) {
    m_editors.removeIf([](const QPointer<NoteEditor>& held) { return held.isNull(); });
    m_editors.append(editor);
}

// Must run while activeNoteId still names the note being left. A failed check of the file is
// reported and the clean-up goes on; a failure to build the clean-up job ends it.
void NoteChanges::leaveOpenNote() {
    const QString open = m_controller.state().activeNoteId;
    if (open.isEmpty()) {
        return;
    }
    // What it shows may have been replaced by another program since its last save.
    attempt(QStringLiteral("保存失败："), [&] { m_controller.notes().checkNoteOnDisk(open); });
    std::function<std::optional<NoteAssetSweep>()> job;
    // The editors' undo steps and the clipboard may still bring an image back.
    QList<const NoteEditor*> editors;
    for (const QPointer<NoteEditor>& editor : std::as_const(m_editors)) {
        if (editor) {
            editors.append(editor);
        }
    }
    if (!attempt(kCleanupFailed, [&] { job = m_controller.notes().closeNoteJob(open, NoteEditor::heldEmbedTexts(editors)); })) {
        return;
    }
    // Reading the note and its neighbours for every name they hold takes long for a big note,
    // so it is done on a worker; what it finds is deleted here, unless the note was opened
    // again meanwhile (a file imported into it is named by nothing the job read). A later
    // clean-up of the same note replaces this one.
    auto* watcher = new QFutureWatcher<CleanupFound>(this);
    // If the same note is left twice quickly, the second watcher takes the entry. The first finds
    // another pointer there when it finishes and only deletes itself, so just the newer sweep is
    // applied.
    m_cleanups.insert(open, watcher);
    // Connected before setFuture(), so a job that ends at once is still heard.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, open] {
        watcher->deleteLater();
        if (m_cleanups.value(open) != watcher) {
            return;
        }
        m_cleanups.remove(open);
        const CleanupFound found = watcher->result();
        if (!found.error.isEmpty()) {
            emit failed(kCleanupFailed + found.error);
        } else if (found.sweep && m_controller.state().activeNoteId != open) {
            attempt(kCleanupFailed, [&] { m_controller.notes().finishCloseNote(*found.sweep); });
        }
    });
    watcher->setFuture(QtConcurrent::run([job = std::move(job)] {
        // The error travels back as text, since failed() is to be emitted on this object's thread,
        // not on the worker.
        try {
            return CleanupFound{job(), QString()};
        } catch (const std::exception& error) {
            return CleanupFound{std::nullopt, QString::fromUtf8(error.what())};
        }
    }));
}

// Only std::exception and what derives from it is caught. An error "disk full" while creating a
// note is reported as 新建笔记失败：disk full, with no context widget.
bool NoteChanges::attempt(const QString& prefix, const std::function<void()>& step) {
    try {
        step();
        return true;
    } catch (const std::exception& error) {
        emit failed(prefix + QString::fromUtf8(error.what()));
        return false;
    }
}

// With note A open, activating B flushes, starts A's clean-up and then toggles B; activating A
// skips the clean-up. The flush comes first because the clean-up reads the note for the names it
// holds, and would miss unsaved ones.
void NoteChanges::activateNote(const QString& noteId) {
    m_draft.flush();
    if (m_controller.state().activeNoteId != noteId) {
        leaveOpenNote();
    }
    m_controller.notes().toggleNote(noteId);
}

// No comparison is made here: the open note is left whichever folder is chosen.
void NoteChanges::activateFolder(const QString& folderId) {
    m_draft.flush();
    leaveOpenNote();
    m_controller.notes().setActiveFolder(folderId);
}

// The page reloads from the state afterwards, so typed text has to be in the state first. On
// failure no reload is requested.
void NoteChanges::refreshNotesDirectory() {
    m_draft.flush();
    if (attempt(QStringLiteral("刷新失败："), [&] { m_controller.notes().refreshNotes(); })) {
        emit noteReloadRequested();
    }
}

void NoteChanges::takeNoteFromDisk(const QString& noteId) {
    // The edit still waiting goes after the one saved: into the copy.
    m_draft.flush();
    if (attempt(QStringLiteral("刷新失败："), [&] { m_controller.notes().takeNoteFromDisk(noteId); })) {
        emit noteReloadRequested();
    }
}

// The reload needs both: the step did not throw, and relistNote() returned true.
void NoteChanges::relistNote(const QString& noteId) {
    bool relisted = false;
    if (attempt(QStringLiteral("刷新失败："), [&] { relisted = m_controller.notes().relistNote(noteId); }) && relisted) {
        emit noteReloadRequested();
    }
}

void NoteChanges::toggleNoteStar(const QString& noteId) {
    attempt(QStringLiteral("保存失败："), [&] { m_controller.notes().toggleNoteStar(noteId); });
}

// Goes past NoteDraft, which saves native notes only, so there is no draft to flush.
void NoteChanges::writeTextFile(const QString& noteId, const QString& text) {
    attempt(QStringLiteral("保存失败："), [&] { m_controller.notes().updateNoteContent(noteId, text); });
}

void NoteChanges::createNote(const QString& title, const QString& folderId) {
    m_draft.flush();
    attempt(QStringLiteral("新建笔记失败："), [&] { m_controller.notes().createNote(title, folderId); });
}

void NoteChanges::createFolder(const QString& name, const std::optional<QString>& parentId) {
    m_draft.flush();
    attempt(QStringLiteral("新建目录失败："), [&] { m_controller.notes().createFolder(name, parentId); });
}

// A draft finds its note by id, which is also the file's path under the data root. Flushed only
// after the rename, it might not find the note and would be given up without a message.
void NoteChanges::renameNote(const QString& noteId, const QString& title) {
    m_draft.flush();
    attempt(QStringLiteral("重命名失败："), [&] { m_controller.notes().renameNote(noteId, title); });
}

void NoteChanges::renameFolder(const QString& folderId, const QString& name) {
    m_draft.flush();
    attempt(QStringLiteral("重命名失败："), [&] { m_controller.notes().renameFolder(folderId, name); });
}

void NoteChanges::deleteNote(const QString& noteId) {
    // Its pending edits go with it; no later save may bring the file back.
    m_draft.dropFor(noteId);
    // dropFor() has to come first: it also marks a save already running on a worker as dropped.
    // The flush then waits for that job without applying it, and still saves a draft of another
    // note.
    m_draft.flush();
    attempt(QStringLiteral("删除失败："), [&] { m_controller.notes().deleteNote(noteId); });
}

void NoteChanges::deleteFolder(const QString& folderId) {
    // Unlike a single note's, the open note's edits are kept: the move waits for their write,
    // so they go to the trash with the folder and come back with it, and no save is left after.
    m_draft.flush();
    // Not run through attempt(), which would add the error's own text; both messages here are
    // fixed.
    try {
        m_controller.notes().deleteFolder(folderId);
    } catch (const StorageError&) {
        // Any failed file or folder step: most often something still holds a file open.
        emit failed(QStringLiteral("删除目录失败：仍有文件被占用。请关闭正在使用该目录、笔记或附件的程序后重试。"));
    } catch (const std::exception&) {
        emit failed(QStringLiteral("删除目录失败：应用当前无法完成删除，请稍后再试。"));
    }
}

void NoteChanges::restoreTrashNote(const QString& trashId) {
    attempt(QStringLiteral("恢复失败："), [&] { m_controller.notes().restoreTrashNote(trashId); });
}

void NoteChanges::restoreTrashFolder(const QString& trashId) {
    attempt(QStringLiteral("恢复失败："), [&] { m_controller.notes().restoreTrashFolder(trashId); });
}

// An id that is not in the trash list opens no prompt and reports nothing.
void NoteChanges::confirmPermanentlyDeleteTrashNote(const QString& trashId, QWidget* context) {
    const WorkspaceState& state = m_controller.state();
    const auto note = std::find_if(state.trashNotes.begin(), state.trashNotes.end(),
                                   [&](const NoteEntry& n) { return n.id == trashId; });
    if (note != state.trashNotes.end()) {
        confirmPermanentDelete(QStringLiteral("彻底删除文件"), noteTitleLabel(*note), context,
                               [trashId](WorkspaceControllerNotesActions& notes) { notes.permanentlyDeleteTrashNote(trashId); });
    }
}

void NoteChanges::confirmPermanentlyDeleteTrashFolder(const QString& trashId, QWidget* context) {
    const WorkspaceState& state = m_controller.state();
    const auto folder = std::find_if(state.trashFolders.begin(), state.trashFolders.end(),
                                     [&](const NoteFolder& f) { return f.id == trashId; });
    if (folder != state.trashFolders.end()) {
        confirmPermanentDelete(QStringLiteral("彻底删除目录"), folder->name, context,
                               [trashId](WorkspaceControllerNotesActions& notes) { notes.permanentlyDeleteTrashFolder(trashId); });
    }
}

// The callback holds a QPointer, so an answer given after this object is gone does nothing. The
// notes actions are fetched from the controller only when the answer comes.
void NoteChanges::confirmPermanentDelete(const QString& title, const QString& name, QWidget* context,
                                         std::function<void(WorkspaceControllerNotesActions&)> remove) {
    showConfirmationPrompt(context, QStringLiteral("permanentDeleteDialog"), title,
                           QStringLiteral("彻底删除“%1”？删除后无法恢复。").arg(name), QStringLiteral("彻底删除"),
                           [changes = QPointer<NoteChanges>(this), remove = std::move(remove)](bool yes) {
                               if (changes && yes) {
                                   changes->attempt(QStringLiteral("删除失败："),
                                                    [&] { remove(changes->m_controller.notes()); });
                               }
                           });
}

void NoteChanges::importFilesIntoFolder(const QString& folderId, const QStringList& paths, QWidget* context) {
    QStringList files;
    for (const QString& path : paths) {
        // Folders and paths that do not exist are left out silently: two files and a folder import
        // two files, a folder alone ends in the message below.
        if (QFileInfo(path).isFile()) {
            files.append(path);
        }
    }
    if (files.isEmpty()) {
        emit failed(QStringLiteral("当前拖拽内容里没有可导入的文件。"), context);
        return;
    }
    m_draft.flush();
    attempt(QStringLiteral("导入失败："),
            [&] { m_controller.notes().importFilesIntoFolder(folderId, files); });
}

void NoteChanges::importClipboardImageIntoFolder(const QString& folderId, const QByteArray& pngBytes) {
    m_draft.flush();
    attempt(QStringLiteral("导入失败："),
            [&] { m_controller.notes().importClipboardImageIntoFolder(folderId, pngBytes); });
}

QStringList NoteChanges::clipboardFilePaths(const QMimeData* data) {
    QStringList paths;
    if (!data) {
        return paths;
    }
    QList<QUrl> urls = data->urls();
    // The raw list is parsed only when Qt gives no URLs. Trimming takes the carriage return off
    // CRLF lines, and lines starting with # are comments in this format.
    if (urls.isEmpty() && data->hasFormat(QStringLiteral("text/uri-list"))) {
        for (const QByteArray& line : data->data(QStringLiteral("text/uri-list")).split('\n')) {
            const QByteArray trimmed = line.trimmed();
            if (!trimmed.isEmpty() && !trimmed.startsWith('#')) {
                // The line is percent-encoded: one ending in a%20b.png gives a path ending in "a
                // b.png".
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
