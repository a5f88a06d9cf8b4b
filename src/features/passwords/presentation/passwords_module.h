#pragma once

#include "shell/kit/shell_module.h"
#include "features/passwords/actions/workspace_controller_passwords.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace vantory {

class SecretClipboard;

// The passwords route as the shell sees it: the gates and vault page, the vault pane, and the
// module actions (set-up, unlock, quick unlock, import, lock). At most one action runs at a time:
// while one is busy every button that starts another is disabled and a second start is ignored.
class PasswordsModule : public ShellModule {
    Q_OBJECT

public:
    explicit PasswordsModule(DesktopShellState& shell);
    ~PasswordsModule() override;

    static PasswordsModule& of(const DesktopShellState& shell);

    RouteList routes() const override;
    QWidget* createPage(WorkspaceRoute route) override;
    QWidget* createPane(WorkspaceRoute route) override;
    void afterFirstFrame() override;

    // The store's status as last read for this root; none until the first read has arrived,
    // while the page shows its loading state.
    const std::optional<PasswordModuleStatus>& status() const { return m_status; }
    // Starts reading the status when none is known for the current root (the read runs after
    // the frame that shows the loading state).
    void ensureStatus();

    bool busy() const { return m_busy; }
    // The outcome of the last action that failed or stopped; shown on the gates, and on the
    // vault page until the user dismisses it.
    const QString& message() const { return m_message; }
    // A failure met on the vault page (an entry that was not saved): kept there like the message.
    void reportError(const QString& message);
    void dismissMessage();
    bool quickUnlockAvailable() const { return m_quickUnlockAvailable; }
    const QString& searchQuery() const { return m_search; }
    void setSearchQuery(const QString& query);
    SecretClipboard& clipboard() const { return *m_clipboard; }

    // Asks for what it needs in dialogs; a cancelled dialog changes nothing.
    void setUp(QWidget* context);
    void migrateLegacy(QWidget* context);
    void unlock(QWidget* context);
    void quickUnlock(QWidget* context);
    void importKdbx(QWidget* context);
    // Vault files without a usable index: taken over with the master password that opens them.
    void recover(QWidget* context);
    void lock(QWidget* context);
    // Reads the store's status (finishing a migration that was stopped part-way first) and
    // runs `then`; whether the keyring holds this root's master password follows on its own.
    void refreshStatus(std::function<void()> then = {});

signals:
    // Busy flag, message or quick-unlock availability changed; the page follows at once so no
    // second action can start before the shell's next rebuild.
    void viewChanged();

protected:
    bool event(QEvent* event) override;

private:
    QString root() const;
    // Runs `work` after the frame that the last change queued has been painted, so that a long
    // step (bcrypt, decrypting the vault files) starts with "解锁中..." already on screen.
    void afterPaint(std::function<void()> work);
    void begin();
    // Ends the running action: `message` (prefix included) is kept for the gates, and shown as a
    // toast when the vault page, which has no place for it, is showing.
    void finish(QWidget* context, const QString& message, const QString& toast = {});
    void changed();
    void askQuickUnlock();
    void rememberForQuickUnlock(const QString& password);

    SecretClipboard* m_clipboard;
    bool m_busy = false;
    QString m_message;
    bool m_quickUnlockAvailable = false;
    QString m_search;
    std::optional<PasswordModuleStatus> m_status;
    QString m_statusRoot;  // the root the status was asked for
    bool m_statusPending = false;
    bool m_quickUnlockPending = false;
    bool m_pageCreated = false;
    // The keyring is asked once per showing of the unlock gate: again only after a lock, a
    // failed unlock or a new root.
    bool m_quickUnlockAsked = false;
    QString m_quickUnlockRoot;
};

}  // namespace vantory
