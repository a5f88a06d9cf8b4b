#pragma once

#include "app/desktop_shell_state.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QPushButton;
class QStackedWidget;

namespace vantory {

class PasswordEntryListModel;
struct WorkspaceState;

// The passwords route: the set-up or unlock gate while the store is not open, else the vault
// page (search, actions, the entries of the current vault and the selected entry's detail).
class PasswordsPage : public QWidget, public ShellRouteView {
    Q_OBJECT

public:
    explicit PasswordsPage(DesktopShellState& shell, QWidget* parent = nullptr);

    void refresh(const WorkspaceState& state) override;

private:
    QWidget* buildGate();
    QWidget* buildVaultPage();
    enum class Gate { migrate, setUp, unlock };
    void refreshGate(Gate gate);
    void openPasswordsFolder();
    void refreshVaultPage(const WorkspaceState& state);
    void copyPassword();
    void openWebsite();
    void createEntry();
    void editEntry();
    void deleteEntry();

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
    QPushButton* m_unlock = nullptr;
    QPushButton* m_quickUnlock = nullptr;
    // vault page
    QLineEdit* m_search = nullptr;
    QPushButton* m_newEntry = nullptr;
    QPushButton* m_import = nullptr;
    QPushButton* m_lock = nullptr;
    QStackedWidget* m_body = nullptr;
    QLabel* m_entryCount = nullptr;
    QLabel* m_noMatches = nullptr;
    QListView* m_list = nullptr;
    PasswordEntryListModel* m_model = nullptr;
    QStackedWidget* m_detail = nullptr;
    QLabel* m_detailTitle = nullptr;
    QLabel* m_detailWebsite = nullptr;
    QPushButton* m_copy = nullptr;
    QPushButton* m_open = nullptr;
    QList<QLabel*> m_detailLines;  // 账号, 密码, 标签, 最近使用, 最近更新, 安全评分, 备注
    QList<QLabel*> m_vaultCounts;  // 条目, 收藏, 弱密码, 重复使用, 久未更新
    QLabel* m_vaultInfoTitle = nullptr;
    QString m_vaultId;  // the vault shown
    QString m_entryId;  // the entry shown in the detail card
};

// The middle pane: the vault list with create, edit, delete and drag reordering.
class PasswordsPane : public QWidget, public ShellRouteView {
    Q_OBJECT

public:
    explicit PasswordsPane(DesktopShellState& shell, QWidget* parent = nullptr);

    void refresh(const WorkspaceState& state) override;

private:
    void editVault(const QString& vaultId);
    void deleteVault(const QString& vaultId);

    DesktopShellState& m_shell;
    QLabel* m_count;
    QLabel* m_empty;
    QListWidget* m_list;
    bool m_filling = false;
};

}  // namespace vantory
