#pragma once

#include "platform/method_channel.h"

namespace vantory {

// Answers "orvane.passwordSecureStore" through QtKeychain (the Secret Service on Linux): service
// "orvane.passwordSecureStore", key = the trimmed data-root path. Methods hasPassword,
// readPassword (null when absent), savePassword and deletePassword, each with {rootPath} (and
// password). An absent item is not an error; no keyring answers the error "keychain_unavailable",
// any other keyring failure "keychain_error".
void registerPasswordSecureStoreHandler(ChannelRegistry& registry);

}  // namespace vantory
