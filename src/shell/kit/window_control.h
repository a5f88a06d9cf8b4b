#pragma once

#include "platform/channel_outcome.h"

#include <QObject>

#include <functional>
#include <variant>

namespace vantory {

inline constexpr auto kWindowControlChannel = "orvane.windowControl";

using ChannelCompletion = ChannelOutcome<std::monostate>;

// Asks the host to close (that is, hide) the main window. `done` runs once the host has answered,
// with the failure when there is one; it is dropped when `context` is destroyed first.
void closeMainWindow(QObject* context = nullptr, std::function<void(const ChannelCompletion&)> done = {});

}  // namespace vantory
