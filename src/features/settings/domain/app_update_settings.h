#pragma once

#include <QDateTime>
#include <QString>

#include <chrono>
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
// last check as the launcher configuration holds them. With these the settings module stores
// changes of either there (and tells of them); without, it keeps them to itself.
struct AppUpdateStartup {
    std::optional<QString> manifestUrl;
    std::optional<QDateTime> lastCheckAt;
    // None: the build's.
    std::optional<AppUpdateSettings> settings;
};

}  // namespace vantory
