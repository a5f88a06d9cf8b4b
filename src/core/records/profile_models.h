#pragma once

#include "core/support/json.h"

#include <QString>

namespace vantory {

// User preferences; also the whole content of settings/preferences.json.
struct PreferenceProfile {
    bool desktopNotify = false;  // reminders are raised only while this is on
    bool offlineCache = false;
    bool autoOpenLastBoard = false;
    bool compactSidebar = false;
    bool scheduleShowCompletedEvents = true;
    bool scheduleShowTaskDueItems = true;

    Json toJson() const;
    // The two calendar switches are newer and default to on when absent.
    static PreferenceProfile fromJson(const Json& map);

    friend bool operator==(const PreferenceProfile&, const PreferenceProfile&) = default;
};

// Where the data root is. Only `path` is read by the program; the rest is descriptive.
struct StorageProfile {
    QString mode;
    QString path;
    QString attachmentPath;
    QString backupMode;
    QString format;

    Json toJson() const;
    static StorageProfile fromJson(const Json& map);

    friend bool operator==(const StorageProfile&, const StorageProfile&) = default;
};

// Sample cards of the seed workspace: carried by every state, never shown, changed or stored.
struct UserProfile {
    QString name;
    QString email;
    QString role;
    QString workspace;
    QString plan;

    Json toJson() const;
    static UserProfile fromJson(const Json& map);

    friend bool operator==(const UserProfile&, const UserProfile&) = default;
};

struct SecurityProfile {
    bool mfaEnabled = false;
    bool biometricEnabled = false;
    QString passwordUpdatedAt;

    Json toJson() const;
    static SecurityProfile fromJson(const Json& map);

    friend bool operator==(const SecurityProfile&, const SecurityProfile&) = default;
};

struct DeviceSession {
    QString id;
    QString device;
    QString location;
    QString state;
    QString updatedAt;

    Json toJson() const;
    static DeviceSession fromJson(const Json& map);

    friend bool operator==(const DeviceSession&, const DeviceSession&) = default;
};

struct ActivityEntry {
    QString title;
    QString detail;
    QString time;

    Json toJson() const;
    static ActivityEntry fromJson(const Json& map);

    friend bool operator==(const ActivityEntry&, const ActivityEntry&) = default;
};

}  // namespace vantory
