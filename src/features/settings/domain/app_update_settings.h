#pragma once

#include <QDateTime>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace vantory {

// What the build fixes and tests change.
struct AppUpdateSettings {
    QString currentVersion;      // trimmed; a blank one reads "0.1.0-dev"
    QString defaultManifestUrl;  // used while the user saved none; may be empty
    std::function<QDateTime()> clock;  // none: the system clock
    std::chrono::milliseconds startupDelay{15'000};
    std::chrono::milliseconds checkInterval{86'400'000};

    // The version and default address this program was built with.
    static AppUpdateSettings fromBuild();
};

// What start-up hands the update checker of a new shell: the saved address and the time of the
// last check as the launcher configuration holds them, and where changes of either are stored.
struct AppUpdateStartup {
    std::optional<QString> manifestUrl;
    std::optional<QDateTime> lastCheckAt;
    // Stores a newly saved address (none: back to the default); throws when it cannot.
    std::function<void(const std::optional<QString>& address)> onConfigureManifestUrl;
    // Stores the time of a finished check; throws when it cannot.
    std::function<void(std::int64_t epochMicros)> onRecordCheck;
    // None: the build's.
    std::optional<AppUpdateSettings> settings;
};

}  // namespace vantory
