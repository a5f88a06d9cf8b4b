#pragma once

#include "platform/method_channel.h"

namespace vantory {

// Answers "orvane.passwordSecureStore" through QtKeychain (the Secret Service on Linux): service
// "orvane.passwordSecureStore", key = the trimmed "storageRootPath" argument. Methods hasPassword
// (bool), readPassword (the text, null when absent), savePassword and deletePassword (bool; a
// delete of nothing is true). Arguments that are not a map get not-implemented; a blank or
// missing root gives false whatever the method. No call replies with an error: a keyring that
// is missing or fails gives false or null.
void registerPasswordSecureStoreHandler(ChannelRegistry& registry);

}  // namespace vantory
