/*
 * Runs the password actions of a workspace and holds the state its page shows: the store's status,
 * a busy flag, a message and whether quick unlock is offered. Most actions ask for a password in a
 * dialog, call begin(), and do the store work through afterPaint() so the busy state can be
 * painted first. A success then refreshes the status and calls finish(), while a failure calls
 * finish() at once with its message. Each begin() needs a finish() on every path, because the
 * actions refuse to start while the busy flag is set.
 */
#include "features/passwords/presentation/passwords_module.h"

#include "shell/kit/desktop_shell_state.h"
#include "shell/kit/dialog_service.h"
#include "shell/kit/password_secure_store.h"
#include "shell/kit/secret_clipboard.h"
#include "workspace/workspace_controller.h"
#include "features/passwords/presentation/passwords_prompts.h"
#include "features/passwords/presentation/passwords_page.h"
#include "features/passwords/actions/workspace_controller_passwords.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>

namespace vantory {

namespace {

// Compared with the text that unlock() returns, so it must match that wording exactly. A mismatch
// would be handled as a general failure, and quickUnlock() would keep an outdated credential.
const QString kWrongPassword = QStringLiteral("主密码错误。");

// Registered at run time, so the number cannot clash with another event type registered in the
// application.
const QEvent::Type kDeferredEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Carries work through the event queue. `hopsLeft` counts how often it is still to be posted again
// before it runs.
struct DeferredEvent : QEvent {
    DeferredEvent(std::function<void()> work, int hops)
        : QEvent(kDeferredEvent), work(std::move(work)), hopsLeft(hops) {}
    std::function<void()> work;
    int hopsLeft;
};

}  // namespace

// The clipboard helper is a child of the module and is destroyed with it.
PasswordsModule::PasswordsModule(DesktopShellState& shell)
    : ShellModule(shell), m_clipboard(new SecretClipboard(this)) {}

PasswordsModule::~PasswordsModule() = default;

// Ends the program when the module is absent, so callers get a valid reference and need no check
// of their own.
PasswordsModule& PasswordsModule::of(const DesktopShellState& shell) {
    auto* module = shell.findModule<PasswordsModule>();
    if (!module) {
        qFatal("the passwords module is not plugged into this shell");
    }
    return *module;
}

RouteList PasswordsModule::routes() const { return {WorkspaceRoute::passwords}; }

QWidget* PasswordsModule::createPage(WorkspaceRoute) {
    // Set before askQuickUnlock(), which does nothing until a page exists.
    m_pageCreated = true;
    m_quickUnlockAsked = false;  // the page shows anew: the keyring may be asked once more
    ensureStatus();
    // Takes effect now only if the status is already cached. Otherwise it returns early, and
    // refreshStatus() asks again once the status has arrived.
    askQuickUnlock();
    return new PasswordsPage(shellState());
}

QWidget* PasswordsModule::createPane(WorkspaceRoute) { return new PasswordsPane(shellState()); }

// Loads the status even if the page has not been opened. In that case the keyring is still left
// alone, because askQuickUnlock() waits for the page.
void PasswordsModule::afterFirstFrame() { refreshStatus(); }

void PasswordsModule::setSearchQuery(const QString& query) {
    if (m_search != query) {
        m_search = query;
        changed();
    }
}

// Empty when no workspace root is bound.
QString PasswordsModule::root() const {
    return shellState().workspaceController().boundRootPath().value_or(QString());
}

void PasswordsModule::changed() {
    emit viewChanged();
    shellState().requestRebuild();
}

// Returns at once, and the work later runs on this object's own thread. Qt drops events still
// queued for a destroyed receiver, so the work cannot outlive the module it captures.
void PasswordsModule::afterPaint(std::function<void()> work) {
    QCoreApplication::postEvent(this, new DeferredEvent(std::move(work), 1), Qt::LowEventPriority);
}

bool PasswordsModule::event(QEvent* event) {
    if (event->type() != kDeferredEvent) {
        return ShellModule::event(event);
    }
    // The paint request is a low-priority event queued behind the rebuild that the change
    // queued; going to the back of the low-priority queue once more puts the work behind it.
    auto* deferred = static_cast<DeferredEvent*>(event);
    if (deferred->hopsLeft > 0) {
        // Qt deletes an event after delivery, so the next hop needs a new one and the work is
        // moved into it. Work posted with one hop is passed on at its first delivery and runs at
        // its second.
        QCoreApplication::postEvent(this, new DeferredEvent(std::move(deferred->work), deferred->hopsLeft - 1),
                                    Qt::LowEventPriority);
    } else {
        deferred->work();
    }
    return true;
}

// Cheap to call repeatedly: it does nothing while the status of the current root is known or on
// its way. After a change of root the old status goes at once, so the page sees none until the new
// one is read.
void PasswordsModule::ensureStatus() {
    const QString current = root();
    if (m_statusRoot == current && (m_status || m_statusPending)) return;
    if (m_statusRoot != current) m_status.reset();  // never judge one root by another's status
    m_statusRoot = current;
    refreshStatus();
}

// `then` runs after the new status is stored and announced. Actions pass finish() here, which
// keeps the module busy until the page can show the result.
void PasswordsModule::refreshStatus(std::function<void()> then) {
    m_statusPending = true;
    afterPaint([this, then = std::move(then)] {
        auto& passwords = shellState().workspaceController().passwords();
        // Must come before status(), so that the status read describes the store after the
        // migration was completed.
        passwords.finishInterruptedMigration();
        m_status = passwords.status();
        // Read again because the root may have changed while the work was waiting in the queue.
        m_statusRoot = root();
        m_statusPending = false;
        changed();
        if (then) then();
        askQuickUnlock();
    });
}

void PasswordsModule::askQuickUnlock() {
    // Only the unlock gate offers it, so the keyring is not asked before the page is opened. A
    // locked keyring may hold the answer back behind its own prompt: the page does not wait for
    // it, and one question at a time avoids a second prompt.
    if (!m_pageCreated || m_quickUnlockPending || !m_status || m_status->storageMode != PasswordStorageMode::kdbxVaults ||
        shellState().workspaceController().passwords().isUnlocked()) {
        return;
    }
    // A status refresh (a vault made while locked, say) is no new unlock attempt: a keyring
    // that prompts, and was cancelled, is not asked again until the gate shows anew.
    if (m_quickUnlockAsked && m_quickUnlockRoot == root()) {
        return;
    }
    // All three are set before the request, so a status refresh that arrives while the keyring is
    // still thinking does not ask a second time.
    m_quickUnlockAsked = true;
    m_quickUnlockRoot = root();
    m_quickUnlockPending = true;
    const QString rootPath = root();
    PasswordSecureStore::hasPassword(rootPath, this, [this, rootPath](bool available) {
        // Cleared first, or the repeated call below would stop at the pending check.
        m_quickUnlockPending = false;
        // The answer belongs to a root that is no longer open, so it is dropped and the question
        // is put for the new one. The earlier check lets it through because m_quickUnlockRoot
        // still names the old root.
        if (rootPath != root()) return askQuickUnlock();
        if (m_quickUnlockAvailable != available) {
            m_quickUnlockAvailable = available;
            changed();
        }
    });
}

void PasswordsModule::rememberForQuickUnlock(const QString& password) {
    // The action is over once the store is open; the keyring may take its time.
    PasswordSecureStore::savePassword(root(), password, this);
}

// Removes the previous message as well, so an old error does not stand beside the new attempt.
void PasswordsModule::begin() {
    m_busy = true;
    m_message.clear();
    changed();
}

// An empty message means success and also clears what was shown before. With no toast either, as
// after a typed unlock, the action ends silently.
void PasswordsModule::finish(QWidget* context, const QString& message, const QString& toast) {
    m_busy = false;
    m_message = message;
    changed();
    // A failure stays on the page (gate or vault page) until read; only success is a toast.
    if (message.isEmpty() && !toast.isEmpty()) {
        shellState().showPlanMessage(context, toast);
    }
}

// Unlike finish(), this leaves the busy flag alone, so it can be used outside an action.
void PasswordsModule::reportError(const QString& message) {
    m_message = message;
    changed();
}

void PasswordsModule::dismissMessage() {
    if (m_message.isEmpty()) return;
    m_message.clear();
    changed();
}

void PasswordsModule::setUp(QWidget* context) {
    if (m_busy) return;
    // The widget may be gone before the dialog or the store work ends; the guarded pointer then
    // turns null instead of dangling.
    QPointer<QWidget> ctx(context);
    showMasterPasswordSetupDialog(context, [this, ctx](const std::optional<QString>& password) {
        // No value means the dialog was cancelled, and since begin() has not run there is nothing
        // to undo. The busy flag is checked again because another action may have started while
        // the dialog was open.
        if (!password || m_busy) return;
        begin();
        afterPaint([this, ctx, password = *password] {
            const QString error = shellState().workspaceController().passwords().setUpMasterPassword(password, password);
            // A failure skips the refresh and keeps the cached status, and the password is not
            // stored for quick unlock.
            if (!error.isEmpty()) return finish(ctx, QStringLiteral("初始化失败：") + error);
            rememberForQuickUnlock(password);
            refreshStatus([this, ctx] { finish(ctx, {}, QStringLiteral("密码模块已初始化。")); });
        });
    });
}

// Follows the same steps as setUp(), but the chosen master password goes to the migration of the
// existing entries.
void PasswordsModule::migrateLegacy(QWidget* context) {
    if (m_busy) return;
    QPointer<QWidget> ctx(context);
    showMasterPasswordSetupDialog(context, [this, ctx](const std::optional<QString>& password) {
        if (!password || m_busy) return;
        begin();
        afterPaint([this, ctx, password = *password] {
            const QString error =
                shellState().workspaceController().passwords().migrateLegacyPasswords(password, password);
            if (!error.isEmpty()) return finish(ctx, QStringLiteral("迁移失败：") + error);
            rememberForQuickUnlock(password);
            refreshStatus([this, ctx] { finish(ctx, {}, QStringLiteral("旧明文密码已迁移到 KDBX。")); });
        });
    });
}

void PasswordsModule::unlock(QWidget* context) {
    if (m_busy) return;
    QPointer<QWidget> ctx(context);
    showSinglePasswordDialog(
        context, {QStringLiteral("解锁密码模块"), QStringLiteral("主密码"), QStringLiteral("解锁")},
        [this, ctx](const std::optional<QString>& password) {
            if (!password || m_busy) return;
            begin();
            afterPaint([this, ctx, password = *password] {
                const QString error = shellState().workspaceController().passwords().unlock(password);
                // Shown as it is, without the failure prefix that other errors get.
                if (error == kWrongPassword) return finish(ctx, kWrongPassword);
                if (!error.isEmpty()) return finish(ctx, QStringLiteral("解锁失败：") + error);
                rememberForQuickUnlock(password);
                refreshStatus([this, ctx] { finish(ctx, {}); });
            });
        });
}

void PasswordsModule::recover(QWidget* context) {
    if (m_busy) return;
    QPointer<QWidget> ctx(context);
    showSinglePasswordDialog(
        context, {QStringLiteral("恢复密码库"), QStringLiteral("能打开这些文件的主密码"), QStringLiteral("恢复")},
        [this, ctx](const std::optional<QString>& password) {
            if (!password || m_busy) return;
            begin();
            afterPaint([this, ctx, password = *password] {
                QString report;
                const QString error =
                    shellState().workspaceController().passwords().recoverVaultFiles(password, &report);
                if (!error.isEmpty()) return finish(ctx, QStringLiteral("恢复失败：") + error);
                rememberForQuickUnlock(password);
                // The report filled in by the recovery becomes the toast; an empty one shows
                // nothing.
                refreshStatus([this, ctx, report] { finish(ctx, {}, report); });
            });
        });
}

void PasswordsModule::quickUnlock(QWidget* context) {
    if (m_busy) return;
    QPointer<QWidget> ctx(context);
    // Busy from before the keyring is read, because a locked keyring may wait on its own prompt
    // and a second click must not start another attempt.
    begin();
    PasswordSecureStore::readPassword(root(), this, [this, ctx](const std::optional<QString>& stored) {
        if (!stored || stored->isEmpty()) {
            // Withdraws the offer; the rebuild that shows this comes from finish().
            m_quickUnlockAvailable = false;
            return finish(ctx, QStringLiteral("当前设备没有可用的快速解锁凭据。"));
        }
        const QString error = shellState().workspaceController().passwords().unlock(*stored);
        // The stored password no longer opens the store, so it is deleted and the offer withdrawn.
        // The module stays busy until the deletion reports back. Other errors say nothing about
        // the password, so they leave it stored.
        if (error == kWrongPassword) {
            m_quickUnlockAvailable = false;
            PasswordSecureStore::deletePassword(root(), this, [this, ctx] {
                finish(ctx, QStringLiteral("快速解锁凭据已失效，请手动输入主密码。"));
            });
            return;
        }
        if (!error.isEmpty()) return finish(ctx, QStringLiteral("快速解锁失败：") + error);
        // Nothing is saved for quick unlock here, since the password came from that store.
        refreshStatus([this, ctx] { finish(ctx, {}, QStringLiteral("已通过系统安全存储快速解锁。")); });
    });
}

// Asks for the file, then the source file's password, then the module's master password.
// Cancelling any of them ends the import with nothing changed, because begin() runs only after the
// last.
void PasswordsModule::importKdbx(QWidget* context) {
    if (m_busy) return;
    QPointer<QWidget> ctx(context);
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::file;
    request.prompt = QStringLiteral("选择 KDBX 文件");
    const QString folder = root() + QStringLiteral("/passwords");
    // Without a root the folder would read "/passwords" at the top of the file system, so it is
    // offered only with a root bound and the directory present.
    if (!root().isEmpty() && QFileInfo(folder).isDir()) request.initialDirectory = folder;
    dialogService().pickPath(request, [this, ctx](const std::optional<QString>& picked) {
        const QString path = picked.value_or(QString()).trimmed();
        // Unlike the work at the end of the chain, the next dialog needs a living parent, so a
        // closed page stops the import here.
        if (path.isEmpty() || m_busy || !ctx) return;
        showSinglePasswordDialog(
            ctx, {QStringLiteral("导入 KDBX"), QStringLiteral("源 KDBX 密码"), QStringLiteral("继续")},
            [this, ctx, path](const std::optional<QString>& sourcePassword) {
                if (!sourcePassword || m_busy || !ctx) return;
                // One handler serves both dialogs below, which differ only in how the master
                // password is obtained.
                auto run = [this, ctx, path, source = *sourcePassword](const std::optional<QString>& modulePassword) {
                    if (!modulePassword || m_busy) return;
                    begin();
                    afterPaint([this, ctx, path, source, password = *modulePassword] {
                        const QString error =
                            shellState().workspaceController().passwords().importKdbxVault(path, source, password);
                        if (!error.isEmpty()) return finish(ctx, QStringLiteral("导入失败：") + error);
                        rememberForQuickUnlock(password);
                        refreshStatus([this, ctx] { finish(ctx, {}, QStringLiteral("KDBX 密码库已导入。")); });
                    });
                };
                // Read directly instead of from m_status, which may still be empty or out of date.
                // Existing KDBX vaults need their current master password; in any other mode a new
                // one is chosen.
                const auto mode = shellState().workspaceController().passwords().status().storageMode;
                if (mode == PasswordStorageMode::kdbxVaults) {
                    showSinglePasswordDialog(
                        ctx, {QStringLiteral("确认模块主密码"), QStringLiteral("当前模块主密码"), QStringLiteral("导入")},
                        run);
                } else {
                    showMasterPasswordSetupDialog(ctx, run);
                }
            });
    });
}

// Locks directly, without waiting for a paint. The busy state still lasts until the refreshed
// status is in.
void PasswordsModule::lock(QWidget* context) {
    if (m_busy) return;
    begin();
    QPointer<QWidget> ctx(context);
    const QString error = shellState().workspaceController().passwords().lock();
    if (!error.isEmpty()) return finish(ctx, QStringLiteral("锁定失败：") + error);
    // Locking brings the gate back, which counts as a new unlock attempt. Without this, the
    // refresh below would not ask the keyring again for the same root.
    m_quickUnlockAsked = false;
    refreshStatus([this, ctx] { finish(ctx, {}); });
}

}  // namespace vantory
