#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace vantory {

inline constexpr auto kPasswordSecureStoreChannel = "orvane.passwordSecureStore";

// Quick unlock: the master password of a data root kept in the desktop keyring, one item per
// root (the trimmed root path). Every call answers through `done` on a later event-loop turn,
// dropped when `context` is destroyed first. Nothing fails: a blank root makes no call, and a
// missing host or keyring, or an error, gives the neutral answer (false, none, nothing) with a
// "[password_secure_store] " debug line. Secrets are never logged.
namespace PasswordSecureStore {

void hasPassword(const QString& rootPath, QObject* context, std::function<void(bool)> done);
// None when absent or blank.
void readPassword(const QString& rootPath, QObject* context, std::function<void(std::optional<QString>)> done);
// An empty password makes no call and keeps what is stored.
void savePassword(const QString& rootPath, const QString& password, QObject* context, std::function<void()> done = {});
void deletePassword(const QString& rootPath, QObject* context, std::function<void()> done = {});

}  // namespace PasswordSecureStore

}  // namespace vantory
