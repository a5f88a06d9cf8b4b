/*
 * Checks how six small record types are read from JSON and written back. One test pins the values
 * the two schedule switches take when absent or null, one sends sample records through toJson and
 * fromJson, and a table feeds broken JSON to the readers and expects JsonTypeError. Some written
 * records are also compared byte for byte, so for those the order of keys counts as part of the
 * format.
 */
#include "core/records/profile_models.h"

#include <QtTest>

#include <functional>

using namespace vantory;

using Reader = std::function<void(const Json&)>;
// Test table columns are stored in QVariant, so the std::function type has to be declared as a
// metatype before a row can hold a reader.
Q_DECLARE_METATYPE(Reader)

class TestProfileModels : public QObject {
    Q_OBJECT

private slots:
    void preferencesWithoutCalendarSwitchesReadThemOn() {
        const auto prefs = PreferenceProfile::fromJson(Json::parse(
            R"({"desktopNotify": false, "offlineCache": true, "autoOpenLastBoard": true, "compactSidebar": false})"));
        QCOMPARE(prefs, (PreferenceProfile{.desktopNotify = false,
                                           .offlineCache = true,
                                           .autoOpenLastBoard = true,
                                           .compactSidebar = false,
                                           .scheduleShowCompletedEvents = true,
                                           .scheduleShowTaskDueItems = true}));
        // Written once, the file holds every key from then on.
        QCOMPARE(QByteArray::fromStdString(prefs.toJson().dump()),
                 QByteArray(R"({"desktopNotify":false,"offlineCache":true,"autoOpenLastBoard":true,)"
                            R"("compactSidebar":false,"scheduleShowCompletedEvents":true,"scheduleShowTaskDueItems":true})"));
        // An explicit false has to survive, while null counts like an absent key: the first switch
        // stays false and the second reads true.
        const auto off = PreferenceProfile::fromJson(Json::parse(
            R"({"desktopNotify": true, "offlineCache": true, "autoOpenLastBoard": true, "compactSidebar": false,
                "scheduleShowCompletedEvents": false, "scheduleShowTaskDueItems": null})"));
        QVERIFY(!off.scheduleShowCompletedEvents);
        QVERIFY(off.scheduleShowTaskDueItems);
    }

    void recordsRoundTripInFieldOrder() {
        const StorageProfile storage{"Local-first", "/数据", "/数据/notes", "Manual export backup", "Local File Vault"};
        // Comparing the dumped bytes catches a reordered key, which comparing two parsed records
        // would miss. The path must also go out as raw UTF-8, not as escapes.
        QCOMPARE(QByteArray::fromStdString(storage.toJson().dump()),
                 QByteArray(R"({"mode":"Local-first","path":"/数据","attachmentPath":"/数据/notes",)"
                            R"("backupMode":"Manual export backup","format":"Local File Vault"})"));
        QCOMPARE(StorageProfile::fromJson(storage.toJson()), storage);

        const UserProfile user{"林", "lin@example.com", "owner", "工作区", "Pro"};
        QCOMPARE(UserProfile::fromJson(user.toJson()), user);
        const SecurityProfile security{true, false, "2024-05-04 10:00"};
        QCOMPARE(QByteArray::fromStdString(security.toJson().dump()),
                 QByteArray(R"({"mfaEnabled":true,"biometricEnabled":false,"passwordUpdatedAt":"2024-05-04 10:00"})"));
        QCOMPARE(SecurityProfile::fromJson(security.toJson()), security);
        const DeviceSession session{"s1", "MacBook", "上海", "在线", "刚刚"};
        QCOMPARE(DeviceSession::fromJson(session.toJson()), session);
        const ActivityEntry activity{"同步", "完成", "09:00"};
        QCOMPARE(QByteArray::fromStdString(activity.toJson().dump()),
                 QByteArray(R"({"title":"同步","detail":"完成","time":"09:00"})"));
        QCOMPARE(ActivityEntry::fromJson(activity.toJson()), activity);
    }

    void readersRejectMissingOrMistypedKeys_data() {
        QTest::addColumn<Reader>("read");
        QTest::addColumn<QByteArray>("json");
        // These wrappers drop the returned record, since only the throw matters, and give six
        // unrelated fromJson functions one common type for the table.
        const Reader prefs = [](const Json& j) { PreferenceProfile::fromJson(j); };
        const Reader storage = [](const Json& j) { StorageProfile::fromJson(j); };
        const Reader user = [](const Json& j) { UserProfile::fromJson(j); };
        const Reader security = [](const Json& j) { SecurityProfile::fromJson(j); };
        const Reader session = [](const Json& j) { DeviceSession::fromJson(j); };
        const Reader activity = [](const Json& j) { ActivityEntry::fromJson(j); };
        QTest::newRow("preferences text boolean")
            << prefs
            << QByteArray(R"({"desktopNotify": true, "offlineCache": true, "autoOpenLastBoard": true, "compactSidebar": "false"})");
        QTest::newRow("preferences older key missing")
            << prefs << QByteArray(R"({"desktopNotify": true, "offlineCache": true, "autoOpenLastBoard": true})");
        // A schedule switch may be absent but not mistyped. scheduleShowCompletedEvents is left
        // out here, which is allowed, so the throw has to come from the number 1, which is not
        // taken as true.
        QTest::newRow("preferences switch mistyped")
            << prefs
            << QByteArray(R"({"desktopNotify": true, "offlineCache": true, "autoOpenLastBoard": true,
                              "compactSidebar": false, "scheduleShowTaskDueItems": 1})");
        // null is forgiven for the schedule switches but not for a required text such as path.
        QTest::newRow("storage path null")
            << storage << QByteArray(R"({"mode": "m", "path": null, "attachmentPath": "a", "backupMode": "b", "format": "f"})");
        QTest::newRow("user not a map") << user << QByteArray(R"(["name"])");
        QTest::newRow("security flag missing")
            << security << QByteArray(R"({"mfaEnabled": true, "passwordUpdatedAt": "x"})");
        QTest::newRow("session number")
            << session << QByteArray(R"({"id": 1, "device": "d", "location": "l", "state": "s", "updatedAt": "u"})");
        QTest::newRow("activity missing time") << activity << QByteArray(R"({"title": "t", "detail": "d"})");
    }

    void readersRejectMissingOrMistypedKeys() {
        QFETCH(Reader, read);
        QFETCH(QByteArray, json);
        // The rows are all well-formed JSON, so parsing succeeds and the exception comes from the
        // reader.
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, read(Json::parse(json.toStdString())));
    }
};

QTEST_GUILESS_MAIN(TestProfileModels)
#include "test_profile_models.moc"
