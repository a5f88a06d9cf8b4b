#include "workspace/workspace_store.h"
#include "core/storage/shared_storage_helpers.h"
#include "core/support/clock.h"
#include "support/temp_root.h"

#include <QtTest>

#include <memory>

using namespace vantory;
using vantory::test::TempRoot;

namespace {

const QString kConfigRelative = QStringLiteral("Library/Application Support/Orvane/launcher.json");

struct SavedVariable {
    const char* name;
    bool wasSet;
    QByteArray value;

    explicit SavedVariable(const char* n) : name(n), wasSet(qEnvironmentVariableIsSet(n)), value(qgetenv(n)) {}
    void restore() const {
        if (wasSet) {
            qputenv(name, value);
        } else {
            qunsetenv(name);
        }
    }
};

}  // namespace

// The launcher configuration and the data root. Every case runs with HOME pointing at a scratch
// folder; the environment and the current directory are restored afterwards.
class TestWorkspaceStoreConfig : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempRoot> m_home;
    SavedVariable m_savedHome{"HOME"};
    SavedVariable m_savedProfile{"USERPROFILE"};
    QString m_savedCurrent;

    QString configFile() const { return m_home->file(kConfigRelative); }
    void writeConfig(const QByteArray& bytes) const { m_home->write(kConfigRelative, bytes); }
    QByteArray configBytes() const { return m_home->read(kConfigRelative); }
    Json configJson() const { return Json::parse(configBytes().toStdString()); }
    QStringList brokenCopies() const {
        return QDir(QFileInfo(configFile()).path()).entryList({QStringLiteral("launcher.json.broken-*")}, QDir::Files);
    }

private slots:
    void init() {
        m_savedCurrent = QDir::currentPath();
        m_home = std::make_unique<TempRoot>();
        qunsetenv("USERPROFILE");
        qputenv("HOME", QFile::encodeName(m_home->path()));
    }

    void cleanup() {
        m_savedHome.restore();
        m_savedProfile.restore();
        QDir::setCurrent(m_savedCurrent);
        Clock::setFixedNowMicros(std::nullopt);
        m_home.reset();
    }

    // --- locations -------------------------------------------------------------------------

    void locationsFollowTheEnvironment() {
        const QString home = m_home->path();
        QCOMPARE(WorkspaceStore::launcherConfigFile(), home + "/" + kConfigRelative);
        QCOMPARE(WorkspaceStore::suggestedRootPath(), home + "/orvane.d");

        // USERPROFILE wins over HOME, trimmed for the configuration file.
        qputenv("USERPROFILE", QFile::encodeName(" " + home + "/win "));
        QCOMPARE(WorkspaceStore::launcherConfigFile(), home + "/win/" + kConfigRelative);

        // A blank USERPROFILE is not replaced by HOME.
        TempRoot current;
        QVERIFY(QDir::setCurrent(current.path()));
        const QString cwd = QDir::currentPath();
        qputenv("USERPROFILE", "  ");
        QCOMPARE(WorkspaceStore::launcherConfigFile(), cwd + "/Orvane/launcher.json");

        qunsetenv("USERPROFILE");
        qunsetenv("HOME");
        QCOMPARE(WorkspaceStore::launcherConfigFile(), cwd + "/Orvane/launcher.json");
        QCOMPARE(WorkspaceStore::suggestedRootPath(), cwd + "/local_store");
        QCOMPARE(WorkspaceStore::normalizeRootPath(QStringLiteral(" \"\" ")), cwd + "/local_store");
    }

    void normalizeRootPath_data() {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("normalized");
        QTest::newRow("quoted") << "\"/data/root\"" << "/data/root";
        QTest::newRow("trailing separators") << "  /data/root//\\ " << "/data/root";
        QTest::newRow("quote inside") << "/da\"ta" << "/data";
        QTest::newRow("lone slash") << "/" << "/";
    }

    void normalizeRootPath() {
        QFETCH(QString, raw);
        QFETCH(QString, normalized);
        QCOMPARE(WorkspaceStore::normalizeRootPath(raw), normalized);
    }

    // --- reading the configuration ---------------------------------------------------------

    void missingOrEmptyConfigurationIsUnconfigured_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("present");
        QTest::addColumn<bool>("damaged");  // kept as a broken copy and reported
        QTest::newRow("missing") << QByteArray() << false << false;
        QTest::newRow("blank") << QByteArray(" \n ") << true << false;
        QTest::newRow("list") << QByteArray("[\"/data\"]") << true << true;
        QTest::newRow("blank root") << QByteArray("{\"rootPath\": \"   \"}") << true << false;
        QTest::newRow("null root") << QByteArray("{\"rootPath\": null}") << true << false;
    }

    void missingOrEmptyConfigurationIsUnconfigured() {
        QFETCH(QByteArray, content);
        QFETCH(bool, present);
        QFETCH(bool, damaged);
        if (present) {
            writeConfig(content);
        }
        QVERIFY(!WorkspaceStore::configuredRootPath().has_value());
        QVERIFY(!WorkspaceStore::configuredRootBookmarkBase64().has_value());
        QVERIFY(!WorkspaceStore::validConfiguredRootPath().has_value());
        QCOMPARE(brokenCopies().size(), damaged ? 1 : 0);
        QCOMPARE(WorkspaceStore::launcherConfigDamage().has_value(), damaged);
    }

    // A damaged configuration is reported with its copy and the root path still in its text.
    void damagedConfigurationKeepsWhatCanBeRecovered_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("recovered");
        QTest::newRow("cut short") << QByteArray("{\"rootPath\": \"/data/my \\\"root\\\"\", \"rootBook") << "/data/my \"root\"";
        QTest::newRow("path cut") << QByteArray("{\"rootPath\": \"/da") << QString();
        QTest::newRow("no path") << QByteArray("{\"other\": 1") << QString();
    }

    void damagedConfigurationKeepsWhatCanBeRecovered() {
        QFETCH(QByteArray, content);
        QFETCH(QString, recovered);
        writeConfig(content);
        QVERIFY(!WorkspaceStore::configuredRootPath().has_value());
        const auto damage = WorkspaceStore::launcherConfigDamage();
        QVERIFY(damage.has_value());
        QCOMPARE(damage->recoveredRootPath.value_or(QString()), recovered);
        QVERIFY(damage->brokenCopy.contains(QStringLiteral("launcher.json.broken-")));
    }

    void configuredValuesAreTrimmedAndNormalized() {
        Json config = Json::object();
        config["rootPath"] = " \"/data/root/\" ";
        config["rootBookmarkBase64"] = " Ym0= ";
        config["updateManifestUrl"] = " https://u.example/m.json ";
        config["lastUpdateCheckAt"] = "2024-05-04T10:00:00.123456Z";
        writeConfig(QByteArray::fromStdString(config.dump()));
        QCOMPARE(WorkspaceStore::configuredRootPath(), std::optional<QString>(QStringLiteral("/data/root")));
        QCOMPARE(WorkspaceStore::configuredRootBookmarkBase64(), std::optional<QString>(QStringLiteral("Ym0=")));
        QCOMPARE(WorkspaceStore::configuredUpdateManifestUrl(),
                 std::optional<QString>(QStringLiteral("https://u.example/m.json")));
        const auto checked = WorkspaceStore::configuredLastUpdateCheckAt();
        QVERIFY(checked.has_value());
        QVERIFY(checked->utc);
        QCOMPARE(checked->epochMicros, 1'714'816'800'123'456LL);
    }

    void lastUpdateCheckAtReadsLocalOrNone() {
        writeConfig(R"({"lastUpdateCheckAt": "2024-05-04T18:00:00"})");
        const auto local = WorkspaceStore::configuredLastUpdateCheckAt();
        QVERIFY(local.has_value());
        QVERIFY(!local->utc);
        QCOMPARE(local->epochMicros, 1'714'816'800'000'000LL);  // Shanghai is UTC+8

        writeConfig(R"({"lastUpdateCheckAt": "yesterday"})");
        QVERIFY(!WorkspaceStore::configuredLastUpdateCheckAt().has_value());
    }

    void wrongKindOfValueIsATypeError() {
        writeConfig(R"({"rootPath": 42, "updateManifestUrl": true})");
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, WorkspaceStore::configuredRootPath());
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, WorkspaceStore::configuredUpdateManifestUrl());
        QVERIFY(!WorkspaceStore::configuredRootBookmarkBase64().has_value());
    }

    void unreadableConfigurationIsKeptAndReadAsEmpty_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("truncated") << QByteArray("{\"rootPath\": \"/data/ro");
        QTest::newRow("invalid utf-8") << QByteArray("{\"rootPath\": \"/data/\xff\xfe\"}");
    }

    void unreadableConfigurationIsKeptAndReadAsEmpty() {
        QFETCH(QByteArray, content);
        Clock::setFixedNowMicros(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)).toMSecsSinceEpoch() * 1000);
        writeConfig(content);

        QVERIFY(!WorkspaceStore::configuredRootPath().has_value());
        QVERIFY(!WorkspaceStore::configuredUpdateManifestUrl().has_value());
        QVERIFY(!WorkspaceStore::validConfiguredRootPath().has_value());
        // Several reads keep one copy, and the file itself is left alone until a writer runs.
        QCOMPARE(brokenCopies(), QStringList{QStringLiteral("launcher.json.broken-20240305-070809")});
        QCOMPARE(m_home->read(QFileInfo(kConfigRelative).path() + "/launcher.json.broken-20240305-070809"), content);
        QCOMPARE(configBytes(), content);

        // Picking a root again starts from an empty configuration.
        WorkspaceStore::saveConfiguredRootAccess(QStringLiteral("/data/new"), std::nullopt);
        QCOMPARE(configBytes(), QByteArray("{\n  \"rootPath\": \"/data/new\"\n}"));
        QCOMPARE(brokenCopies().size(), 1);
    }

    // --- writing the configuration ---------------------------------------------------------

    void writersChangeOnlyTheirKey() {
        Json original = Json::object();
        original["future"] = Json::parse(R"({"x": 1})");
        original["rootPath"] = "/old";
        original["rootBookmarkBase64"] = "b2xk";
        original["updateManifestUrl"] = "https://u.example";
        original["lastUpdateCheckAt"] = "2024-01-01T00:00:00.000Z";
        writeConfig(QByteArray::fromStdString(original.dump()));
        WorkspaceStore::writeConfiguredRoot(QStringLiteral("/new"), QStringLiteral("  "));
        Json config = configJson();
        QStringList keys;
        for (const auto& item : config.items()) {
            keys << QString::fromStdString(item.key());
        }
        QCOMPARE(keys, (QStringList{"future", "rootPath", "updateManifestUrl", "lastUpdateCheckAt"}));
        QCOMPARE(config["rootPath"], Json("/new"));
        QCOMPARE(config["updateManifestUrl"], Json("https://u.example"));

        WorkspaceStore::writeConfiguredRoot(QStringLiteral("/new"), QStringLiteral(" Ym0= "));
        QCOMPARE(configJson()["rootBookmarkBase64"], Json("Ym0="));

        WorkspaceStore::configureUpdateManifestUrl(QStringLiteral(" "));
        QVERIFY(!configJson().contains("updateManifestUrl"));
        WorkspaceStore::configureUpdateManifestUrl(QStringLiteral(" file:///m.json "));
        QCOMPARE(configJson()["updateManifestUrl"], Json("file:///m.json"));
        WorkspaceStore::configureUpdateManifestUrl(std::nullopt);
        QVERIFY(!configJson().contains("updateManifestUrl"));

        WorkspaceStore::recordLastUpdateCheckAt(1'714'816'800'123'000LL);
        QCOMPARE(configJson()["lastUpdateCheckAt"], Json("2024-05-04T10:00:00.123Z"));
        QCOMPARE(configJson()["future"], Json::parse(R"({"x": 1})"));
    }

    // A hand edit that broke the file while the program runs: the update keys are not worth the
    // rootPath still in its text, so their writers leave the file as it is and the next start
    // still finds that root. Saving the address says why it failed; the check time is dropped.
    void updateKeysLeaveAConfigurationThatIsNotJsonAlone() {
        const QByteArray content("{\"rootPath\": \"/data/root\", \"updateManifestUrl\": \"https://u.exa");
        writeConfig(content);

        WorkspaceStore::recordLastUpdateCheckAt(1'714'816'800'123'000LL);
        QCOMPARE(configBytes(), content);
        QVERIFY_THROWS_EXCEPTION(StorageError,
                                 WorkspaceStore::configureUpdateManifestUrl(QStringLiteral("file:///m.json")));
        QCOMPARE(configBytes(), content);
        QVERIFY_THROWS_EXCEPTION(StorageError, WorkspaceStore::configureUpdateManifestUrl(std::nullopt));
        QCOMPARE(configBytes(), content);
        QCOMPARE(brokenCopies(), QStringList());

        QVERIFY(!WorkspaceStore::configuredRootPath().has_value());
        const auto damage = WorkspaceStore::launcherConfigDamage();
        QVERIFY(damage.has_value());
        QCOMPARE(damage->recoveredRootPath, std::optional<QString>(QStringLiteral("/data/root")));
    }

    void configurationIsWrittenPrettyIntoNewFolders() {
        QVERIFY(!QFileInfo::exists(QFileInfo(configFile()).path()));
        WorkspaceStore::writeLauncherConfigJson(Json::parse(R"({"rootPath": "/数据"})"));
        QCOMPARE(configBytes(), QByteArray("{\n  \"rootPath\": \"/数据\"\n}"));
    }

    // --- the data root ---------------------------------------------------------------------

    void rootStructureAndValidity() {
        const QString root = m_home->file(QStringLiteral("orvane.d"));
        QVERIFY(!WorkspaceStore::isRootStructurallyValid(root));
        WorkspaceStore::ensureRootStructure(root + "/");
        QCOMPARE(m_home->read(QStringLiteral("orvane.d/root.meta.json")),
                 QByteArray("{\n  \"schemaVersion\": 1,\n  \"app\": \"Orvane\"\n}"));
        for (const char* folder : {"boards", "canvases", "notes", "schedule", "navigation", "passwords", "settings"}) {
            QVERIFY2(QFileInfo(root + "/" + folder).isDir(), folder);
        }
        QVERIFY(WorkspaceStore::isRootStructurallyValid(root));
        QVERIFY(WorkspaceStore::isRootStructurallyValid("\"" + root + "//\""));

        QVERIFY(QDir(root + "/passwords").removeRecursively());
        QVERIFY(WorkspaceStore::isRootStructurallyValid(root));
        QVERIFY(QDir(root + "/settings").removeRecursively());
        QVERIFY(!WorkspaceStore::isRootStructurallyValid(root));

        // Repair keeps a root.meta.json of other content.
        m_home->write(QStringLiteral("orvane.d/root.meta.json"), "{\"app\": \"mine\"}");
        WorkspaceStore::ensureRootStructure(root);
        QCOMPARE(m_home->read(QStringLiteral("orvane.d/root.meta.json")), QByteArray("{\"app\": \"mine\"}"));
        QVERIFY(WorkspaceStore::isRootStructurallyValid(root));

        QVERIFY(QFile::remove(root + "/root.meta.json"));
        QVERIFY(!WorkspaceStore::isRootStructurallyValid(root));
    }

    void configureRootSetsUpAndRecords() {
        const QString root = m_home->file(QStringLiteral("data"));
        WorkspaceStore::configureRoot(" \"" + root + "/\" ", QStringLiteral("Ym0="));
        QVERIFY(WorkspaceStore::isRootStructurallyValid(root));
        QCOMPARE(configJson()["rootPath"], jsonString(root));
        QCOMPARE(WorkspaceStore::validConfiguredRootPath(), std::optional<QString>(root));
    }

    void saveConfiguredRootAccessLeavesTheRootAlone() {
        const QString root = m_home->file(QStringLiteral("elsewhere"));
        WorkspaceStore::saveConfiguredRootAccess(root, std::nullopt);
        QVERIFY(!QFileInfo::exists(root));
        QCOMPARE(WorkspaceStore::configuredRootPath(), std::optional<QString>(root));
        QVERIFY(!WorkspaceStore::validConfiguredRootPath().has_value());
    }

    void ensureRootStructureReportsFailures() {
        m_home->write(QStringLiteral("plain-file"), "x");
        QVERIFY_THROWS_EXCEPTION(StorageError, WorkspaceStore::ensureRootStructure(m_home->file("plain-file")));
    }

    void defaultStorageProfile() {
        const StorageProfile suggested = WorkspaceStore::defaultStorageProfile();
        QCOMPARE(suggested.path, m_home->path() + "/orvane.d");
        QCOMPARE(suggested.attachmentPath, m_home->path() + "/orvane.d/notes");
        QCOMPARE(suggested.mode, QStringLiteral("Local-first"));
        QCOMPARE(suggested.backupMode, QStringLiteral("Manual export backup"));
        QCOMPARE(suggested.format, QStringLiteral("Local File Vault"));

        QCOMPARE(WorkspaceStore::defaultStorageProfile(QStringLiteral("\"/given\\\"")).attachmentPath,
                 QStringLiteral("/given/notes"));
    }
};

QTEST_GUILESS_MAIN(TestWorkspaceStoreConfig)
#include "test_workspace_store_config.moc"
