#pragma once

#include "shell/kit/desktop_shell_state.h"

#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QListView;
class QListWidget;
class QPushButton;
class QStackedWidget;

namespace vantory {

class MiniTag;
class PasswordEntryListModel;
class StatusPill;
struct WorkspaceState;

// The passwords route: a loading state until the store's status is known, then the migration,
// set-up or unlock gate while the store is not open, else the vault page (search, actions, the
// entries of the current vault with their health, the selected entry's detail or the vault's
// info with its health counts).
class PasswordsPage : public QWidget, public ShellRouteView {
    Q_OBJECT

public:
    explicit PasswordsPage(DesktopShellState& shell, QWidget* parent = nullptr);

    void refresh(const WorkspaceState& state) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildGate();
    QWidget* buildVaultPage();
    enum class Gate { migrate, setUp, unlock, broken };
    void refreshGate(Gate gate);
    void openPasswordsFolder();
    void refreshVaultPage(const WorkspaceState& state);
    // The row menu: 编辑, 复制密码, 删除 for that entry.
    void showEntryMenu(const QString& entryId, const QPoint& globalPos);
    void copyPassword(const QString& entryId);
    void openWebsite();
    void createEntry();
    void editEntry(const QString& entryId);
    void deleteEntry(const QString& entryId);

    DesktopShellState& m_shell;
    QStackedWidget* m_stack;
    // gate
    QLabel* m_gateTitle = nullptr;
    QLabel* m_gateText = nullptr;
    QLabel* m_messageAbove = nullptr;
    QLabel* m_messageBelow = nullptr;
    QPushButton* m_setUp = nullptr;
    QPushButton* m_gateImport = nullptr;
    QPushButton* m_gateOpenFolder = nullptr;
    QPushButton* m_migrate = nullptr;
    QPushButton* m_recover = nullptr;
    QPushButton* m_unlock = nullptr;
    QPushButton* m_quickUnlock = nullptr;
    // vault page
    QWidget* m_notice = nullptr;         // the last failed action's message, kept until dismissed
    QLabel* m_noticeText = nullptr;
    QLabel* m_vaultProblem = nullptr;    // why the current vault (or an index record) cannot be used
    QLineEdit* m_search = nullptr;
    QPushButton* m_newEntry = nullptr;
    QPushButton* m_import = nullptr;
    QPushButton* m_lock = nullptr;
    QStackedWidget* m_body = nullptr;
    QHBoxLayout* m_bodyRow = nullptr;
    QStackedWidget* m_side = nullptr;  // the entry's detail, or the vault's info
    QPointer<QMenu> m_entryMenu;
    QLabel* m_entryCount = nullptr;
    QLabel* m_noMatches = nullptr;
    QListView* m_list = nullptr;
    PasswordEntryListModel* m_model = nullptr;
    QLabel* m_detailTitle = nullptr;
    QLabel* m_detailWebsite = nullptr;
    StatusPill* m_detailPill = nullptr;
    QPushButton* m_copy = nullptr;
    QPushButton* m_open = nullptr;
    QLabel* m_detailAccount = nullptr;
    QLabel* m_detailPassword = nullptr;
    QLabel* m_detailTags = nullptr;
    QLabel* m_detailUsed = nullptr;
    QLabel* m_detailUpdated = nullptr;
    QLabel* m_detailScore = nullptr;
    QLabel* m_detailNotes = nullptr;
    QWidget* m_detailNotesBox = nullptr;
    QList<MiniTag*> m_vaultCounts;  // 条目, 收藏, 弱密码, 重复使用, 久未更新
    QLabel* m_vaultInfoTitle = nullptr;
    QLabel* m_vaultInfoText = nullptr;
    QString m_vaultId;  // the vault shown
    QString m_entryId;  // the entry shown in the detail card
    bool m_filling = false;  // the list is being set from the state, not moved by the user
};

// The middle pane: the vault list with create, edit, delete and drag reordering.
class PasswordsPane : public QWidget, public ShellRouteView {
    Q_OBJECT

public:
    explicit PasswordsPane(DesktopShellState& shell, QWidget* parent = nullptr);

    void refresh(const WorkspaceState& state) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showVaultMenu(const QString& vaultId, const QPoint& globalPos);
    void editVault(const QString& vaultId);
    void deleteVault(const QString& vaultId);

    DesktopShellState& m_shell;
    QLabel* m_count;
    QLabel* m_empty;
    QListWidget* m_list;
    QPointer<QMenu> m_menu;
    bool m_filling = false;
};

}  // namespace vantory
