#pragma once

#include "platform/method_channel.h"

namespace vantory {

class DialogService;

// Answers "orvane.directoryPicker" for the application: folder and file dialogs through `dialogs`
// (which must outlive the registration). There are no security-scoped bookmarks here: a picked
// folder comes without one, and a stored bookmark (made elsewhere) cannot be resolved.
void registerDirectoryPickerHandler(ChannelRegistry& registry, DialogService& dialogs);

}  // namespace vantory
