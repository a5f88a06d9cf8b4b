#pragma once

#include "features/passwords/domain/password_models.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace vantory::password_display {

// The entries of one vault that match the query (title, account, website, notes and tags joined
// by blanks, lower-cased; never the password or the group path), favourites first, then by the
// lower-cased title.
QList<PasswordEntry> entriesForVault(const QList<PasswordEntry>& entries, const QString& vaultId,
                                     const QString& query);

// The host of a website with a scheme, else the trimmed text, or "未填写网址".
QString hostnameLabel(const QString& website);
// Twelve bullets for any non-blank password, never a hint of its length.
QString maskPassword(const QString& password);

// The question before a vault is deleted. While locked its entries are unknown, and the text says
// so instead of naming a count that would read as "0".
QString deleteVaultConfirmation(const QString& vaultName, int entryCount, bool unlocked);

// What "打开网址" may open: http and https addresses only; a bare host gets https://. Paths,
// other schemes and option-like texts give none.
std::optional<QUrl> websiteToOpen(const QString& website);

}  // namespace vantory::password_display
