#pragma once

#include "platform/method_channel.h"

class QWidget;

namespace vantory {

// Answers "orvane.windowControl": "closeMainWindow" hides `window` (the program keeps running and
// the window can be shown again). The window is not kept alive; once it is gone the call only
// replies.
void registerWindowControlHandler(ChannelRegistry& registry, QWidget* window);

}  // namespace vantory
