#include "core/records/profile_models.h"

namespace vantory {

using namespace jsonfield;

Json PreferenceProfile::toJson() const {
    Json j = Json::object();
    j["desktopNotify"] = desktopNotify;
    j["offlineCache"] = offlineCache;
    j["autoOpenLastBoard"] = autoOpenLastBoard;
    j["compactSidebar"] = compactSidebar;
    j["scheduleShowCompletedEvents"] = scheduleShowCompletedEvents;
    j["scheduleShowTaskDueItems"] = scheduleShowTaskDueItems;
    return j;
}

PreferenceProfile PreferenceProfile::fromJson(const Json& map) {
    expectMap(map, "preferences");
    return {
        .desktopNotify = requiredBool(map, "desktopNotify"),
        .offlineCache = requiredBool(map, "offlineCache"),
        .autoOpenLastBoard = requiredBool(map, "autoOpenLastBoard"),
        .compactSidebar = requiredBool(map, "compactSidebar"),
        .scheduleShowCompletedEvents = boolOr(map, "scheduleShowCompletedEvents", true),
        .scheduleShowTaskDueItems = boolOr(map, "scheduleShowTaskDueItems", true),
    };
}

Json StorageProfile::toJson() const {
    Json j = Json::object();
    j["mode"] = jsonString(mode);
    j["path"] = jsonString(path);
    j["attachmentPath"] = jsonString(attachmentPath);
    j["backupMode"] = jsonString(backupMode);
    j["format"] = jsonString(format);
    return j;
}

StorageProfile StorageProfile::fromJson(const Json& map) {
    expectMap(map, "storage");
    return {
        .mode = requiredString(map, "mode"),
        .path = requiredString(map, "path"),
        .attachmentPath = requiredString(map, "attachmentPath"),
        .backupMode = requiredString(map, "backupMode"),
        .format = requiredString(map, "format"),
    };
}

Json UserProfile::toJson() const {
    Json j = Json::object();
    j["name"] = jsonString(name);
    j["email"] = jsonString(email);
    j["role"] = jsonString(role);
    j["workspace"] = jsonString(workspace);
    j["plan"] = jsonString(plan);
    return j;
}

UserProfile UserProfile::fromJson(const Json& map) {
    expectMap(map, "profile");
    return {
        .name = requiredString(map, "name"),
        .email = requiredString(map, "email"),
        .role = requiredString(map, "role"),
        .workspace = requiredString(map, "workspace"),
        .plan = requiredString(map, "plan"),
    };
}

Json SecurityProfile::toJson() const {
    Json j = Json::object();
    j["mfaEnabled"] = mfaEnabled;
    j["biometricEnabled"] = biometricEnabled;
    j["passwordUpdatedAt"] = jsonString(passwordUpdatedAt);
    return j;
}

SecurityProfile SecurityProfile::fromJson(const Json& map) {
    expectMap(map, "security");
    return {
        .mfaEnabled = requiredBool(map, "mfaEnabled"),
        .biometricEnabled = requiredBool(map, "biometricEnabled"),
        .passwordUpdatedAt = requiredString(map, "passwordUpdatedAt"),
    };
}

Json DeviceSession::toJson() const {
    Json j = Json::object();
    j["id"] = jsonString(id);
    j["device"] = jsonString(device);
    j["location"] = jsonString(location);
    j["state"] = jsonString(state);
    j["updatedAt"] = jsonString(updatedAt);
    return j;
}

DeviceSession DeviceSession::fromJson(const Json& map) {
    expectMap(map, "session");
    return {
        .id = requiredString(map, "id"),
        .device = requiredString(map, "device"),
        .location = requiredString(map, "location"),
        .state = requiredString(map, "state"),
        .updatedAt = requiredString(map, "updatedAt"),
    };
}

Json ActivityEntry::toJson() const {
    Json j = Json::object();
    j["title"] = jsonString(title);
    j["detail"] = jsonString(detail);
    j["time"] = jsonString(time);
    return j;
}

ActivityEntry ActivityEntry::fromJson(const Json& map) {
    expectMap(map, "activity");
    return {
        .title = requiredString(map, "title"),
        .detail = requiredString(map, "detail"),
        .time = requiredString(map, "time"),
    };
}

}  // namespace vantory
