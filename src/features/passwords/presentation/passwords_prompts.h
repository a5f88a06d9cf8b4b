#pragma once

#include "features/passwords/domain/password_models.h"
#include "features/passwords/actions/workspace_controller_passwords.h"

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace vantory {

// The dialogs of the passwords page. Each returns at once (they go through the dialog seam);
// `done` gets the answer, or none when cancelled.

// Why a new master password cannot be used, or "": blank, under 8 characters, or a confirmation
// that differs (blanks count).
QString masterPasswordProblem(const QString& password, const QString& confirmation);

// "设置主密码": two fields; gives the first one untrimmed.
void showMasterPasswordSetupDialog(QWidget* context, std::function<void(const std::optional<QString>&)> done);

struct SinglePasswordRequest {
    QString title;
    QString fieldLabel;
    QString confirmLabel;
};
// One password field; a blank answer is refused in the dialog, the answer is given untrimmed.
void showSinglePasswordDialog(QWidget* context, const SinglePasswordRequest& request,
                              std::function<void(const std::optional<QString>&)> done);

struct VaultDraft {
    QString name;
    QString description;
};
// "新建密码库" / "编辑密码库". `existing` fills the fields.
void showVaultDialog(QWidget* context, const std::optional<PasswordVault>& existing,
                     std::function<void(const std::optional<VaultDraft>&)> done);

// "新建密码条目" / "编辑密码条目". Does nothing without vaults. `preferredVaultId` is chosen in the
// vault box when it is one of them.
void showEntryDialog(QWidget* context, const QList<PasswordVault>& vaults, const QString& preferredVaultId,
                     const std::optional<PasswordEntry>& existing,
                     std::function<void(const std::optional<PasswordEntryDraft>&)> done);

}  // namespace vantory
