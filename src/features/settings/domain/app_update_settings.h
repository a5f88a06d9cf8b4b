#pragma once

#include <QDateTime>
#include <QString>

#include <chrono>
#include <functional>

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

}  // namespace vantory
