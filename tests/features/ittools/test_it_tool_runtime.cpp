// The IT-tools tab model and its runtime file: exact bytes, tolerant reading, secrets left out.
#include "core/storage/shared_storage_helpers.h"
#include "features/ittools/domain/it_tool_tabs.h"
#include "features/ittools/infrastructure/it_tool_runtime_store.h"
#include "support/temp_root.h"

#include <QDir>
#include <QTest>

using namespace vantory;
using namespace vantory;
using namespace Qt::StringLiterals;

namespace {

QStringList catalogue() {
    QStringList ids;
    for (const ToolKind& kind : workbenchTools()) ids << QString::fromLatin1(kind.toolId);
    return ids;
}

QStringList titles(const ItToolRuntime& rt, const QString& tool) {
    QStringList out;
    for (const ItToolTab& t : rt.tabsOf(tool)) out << t.title;
    return out;
}

}  // namespace

class TestItToolRuntime : public QObject {
    Q_OBJECT

private slots:
    void firstTabFileBytes() {
        ItToolRuntime rt;
        rt.ensureTab(u"tool-json"_s);
        const QByteArray expected =
            "{\n"
            "  \"tabs\": [\n"
            "    {\n"
            "      \"id\": \"it-tool-tab-1\",\n"
            "      \"toolId\": \"tool-json\",\n"
            "      \"title\": \"标签1\"\n"
            "    }\n"
            "  ],\n"
            "  \"activeTabIds\": {\n"
            "    \"tool-json\": \"it-tool-tab-1\"\n"
            "  },\n"
            "  \"jsonTabs\": {\n"
            "    \"it-tool-tab-1\": {\n"
            "      \"input\": \"\",\n"
            "      \"output\": \"\",\n"
            "      \"error\": null,\n"
            "      \"resultLabel\": \"未运行\",\n"
            "      \"structureLabel\": \"等待输入\",\n"
            "      \"runs\": []\n"
            "    }\n"
            "  },\n"
            "  \"urlTabs\": {},\n  \"regexTabs\": {},\n  \"timeTabs\": {},\n  \"cronTabs\": {},\n"
            "  \"localPortTabs\": {},\n  \"httpTabs\": {},\n  \"dnsTabs\": {},\n  \"portTabs\": {},\n"
            "  \"hashTabs\": {},\n  \"base64Tabs\": {},\n  \"jwtTabs\": {},\n  \"passwordGeneratorTabs\": {},\n"
            "  \"uuidTabs\": {}\n"
            "}";
        QCOMPARE(rt.toFileBytes(), expected);
    }

    void titlesAndIds() {
        ItToolRuntime rt;
        rt.openTab(u"tool-json"_s);                         // tab-1 标签1
        const QString cron = rt.openTab(u"tool-cron"_s);    // tab-2, numbered per tool
        QCOMPARE(cron, u"it-tool-tab-2"_s);
        QCOMPARE(rt.tab(cron)->title, u"标签1"_s);
        rt.tabs.append({u"it-tool-tab-9"_s, u"tool-json"_s, u" 标签7 "_s});
        rt.openTab(u"tool-json"_s);
        QCOMPARE(titles(rt, u"tool-json"_s), (QStringList{u"标签1"_s, u" 标签7 "_s, u"标签8"_s}));
    }

    void closeChoosesNextTab_data() {
        QTest::addColumn<QStringList>("tools");  // one tool id per tab, tab ids t0, t1, …
        QTest::addColumn<int>("close");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("expected");
        const QString j = u"tool-json"_s, u = u"tool-url-encode"_s;
        QTest::newRow("same tool after") << QStringList{j, u, u, u, j, j} << 4 << j << u"t5"_s;
        QTest::newRow("last of tool") << QStringList{j, u, j, j} << 3 << j << u"t2"_s;
        QTest::newRow("first") << QStringList{j, j} << 0 << j << u"t1"_s;
        QTest::newRow("only tab of its tool") << QStringList{j, u} << 1 << u << u"t0"_s;
    }
    void closeChoosesNextTab() {
        QFETCH(QStringList, tools);
        QFETCH(int, close);
        QFETCH(QString, current);
        QFETCH(QString, expected);
        ItToolRuntime rt;
        for (int i = 0; i < tools.size(); ++i) rt.tabs.append({u"t%1"_s.arg(i), tools[i], u"标签1"_s});
        QCOMPARE(rt.closeTab(u"t%1"_s.arg(close), current).value_or(QString()), expected);
        QVERIFY(!rt.tab(u"t%1"_s.arg(close)));
    }

    void lastTabNeverCloses() {
        ItToolRuntime rt;
        const QString only = rt.ensureTab(u"tool-json"_s);
        QVERIFY(!rt.closeTab(only, u"tool-json"_s));
        QVERIFY(rt.tab(only));
    }

    void secretsAreNotWritten() {
        ItToolRuntime rt;
        const QString jwt = rt.openTab(u"tool-jwt"_s);
        (*rt.stateOf(jwt))["secret"] = "s3cret-key";
        (*rt.stateOf(jwt))["input"] = "eyJ.token.value";
        (*rt.stateOf(jwt))["output"] = "Token\neyJ.token.value";
        const QString bcrypt = rt.openTab(u"tool-hash"_s);
        (*rt.stateOf(bcrypt))["mode"] = "bcrypt-hash";
        (*rt.stateOf(bcrypt))["input"] = "hunter2";
        const QString switched = rt.openTab(u"tool-hash"_s);
        (*rt.stateOf(switched))["input"] = "typed-for-bcrypt";
        (*rt.stateOf(switched))["inputIsDigest"] = false;
        const QString digest = rt.openTab(u"tool-hash"_s);
        (*rt.stateOf(digest))["input"] = "plain-digest-input";
        const QString gen = rt.openTab(u"tool-password-generator"_s);
        (*rt.stateOf(gen))["output"] = "Gen3rated!pw";
        const QString http = rt.openTab(u"tool-http"_s);
        (*rt.stateOf(http))["headers"] = "Authorization: Bearer abc\nX-Trace: 1\nX-Api-Key: k:v";
        const QByteArray bytes = rt.toFileBytes();
        for (const char* secret : {"s3cret-key", "eyJ.token.value", "hunter2", "typed-for-bcrypt", "Gen3rated!pw",
                                   "Bearer abc", "inputIsDigest", "\"secret\""}) {
            QVERIFY2(!bytes.contains(secret), secret);
        }
        QVERIFY(bytes.contains("plain-digest-input"));
        QVERIFY(bytes.contains(R"("headers": "Authorization:\nX-Trace: 1\nX-Api-Key:")"));
        // A file that does hold a secret restores it.
        Json state = Json::object();
        state["secret"] = "kept";
        QCOMPARE(readToolState(u"tool-jwt"_s, state)["secret"].get<std::string>(), std::string("kept"));
    }

    // A huge input stays in the open tab but is not rewritten on every keystroke; a text at
    // the limit still is.
    void hugeTextsAreNotWritten() {
        ItToolRuntime rt;
        const QString json = rt.openTab(u"tool-json"_s);
        (*rt.stateOf(json))["input"] = std::string(kStoredTextLimitBytes + 1, 'a');
        (*rt.stateOf(json))["output"] = std::string(kStoredTextLimitBytes, 'b');
        const QByteArray bytes = rt.toFileBytes();
        QVERIFY(bytes.contains(R"("input": "")"));
        QVERIFY(bytes.contains(QByteArray(kStoredTextLimitBytes, 'b')));
        QVERIFY(bytes.size() < qsizetype(kStoredTextLimitBytes) + 4096);
        QCOMPARE((*rt.stateOf(json))["input"].get_ref<const std::string&>().size(), kStoredTextLimitBytes + 1);
    }

    // Opening tabs of other tools, or more tabs of the same tool, never copies the megabytes a
    // tab holds: the text stays where it is (a copy would live elsewhere).
    void openingTabsLeavesOtherTextsInPlace() {
        ItToolRuntime rt;
        const QString json = rt.openTab(u"tool-json"_s);
        const QString hash = rt.openTab(u"tool-hash"_s);
        (*rt.stateOf(json))["input"] = std::string(4 << 20, 'j');
        (*rt.stateOf(hash))["input"] = std::string(4 << 20, 'h');
        const char* jsonText = (*rt.stateOf(json))["input"].get_ref<const std::string&>().data();
        const char* hashText = (*rt.stateOf(hash))["input"].get_ref<const std::string&>().data();
        for (int round = 0; round < 3; ++round) {
            for (const ToolKind& kind : workbenchTools()) rt.ensureTab(QString::fromLatin1(kind.toolId));
            rt.openTab(u"tool-hash"_s);
            rt.openTab(u"tool-json"_s);
        }
        QVERIFY((*rt.stateOf(json))["input"].get_ref<const std::string&>().data() == jsonText);
        QVERIFY((*rt.stateOf(hash))["input"].get_ref<const std::string&>().data() == hashText);
        QCOMPARE((*rt.stateOf(json))["input"].get_ref<const std::string&>(), std::string(4 << 20, 'j'));
        QCOMPARE(rt.tabsOf(u"tool-hash"_s).size(), 4);
        // A state asked for by a tab that has none yet is the tool's defaults.
        (*rt.stateOf(hash)) = nullptr;
        QVERIFY(rt.stateOf(hash)->is_null());
        rt.states["hashTabs"].erase(toStdString(hash));
        QVERIFY(*rt.stateOf(hash) == defaultToolState(u"tool-hash"_s));
    }

    void readerNormalises() {
        Json hash = Json::parse(R"({"mode":" sha1 ","bcryptCost":40})");
        QCOMPARE(readToolState(u"tool-hash"_s, hash)["mode"].get<std::string>(), std::string("sha1"));
        QCOMPARE(readToolState(u"tool-hash"_s, hash)["bcryptCost"].get<int>(), 15);
        QVERIFY(readToolState(u"tool-uuid"_s, Json::parse(R"({"version":" v7 "})"))["version"] == Json("v7"));
        QVERIFY(readToolState(u"tool-uuid"_s, Json::parse(R"({"version":"V7"})"))["version"] == Json("v4"));
        QVERIFY(readToolState(u"tool-local-port"_s, Json::parse(R"({"port":"8080"})"))["query"] == Json("8080"));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, readToolState(u"tool-password-generator"_s,
                                                              Json::parse(R"({"includeDigits":"true"})")));
        const Json port = readToolState(u"tool-port"_s, Json::parse(R"({"protocol":"UDP","error":"  ","host":"h",
            "runs":[null,3,{"time":"t","result":"tcp-open"}]})"));
        QVERIFY(port["protocol"] == Json("udp"));
        QVERIFY(port["error"].is_null());
        QVERIFY(port["host"] == Json("h"));
        QCOMPARE(port["runs"].size(), size_t(1));
        QVERIFY(port["runs"][0]["detail"] == Json(""));
        QVERIFY(readToolState(u"tool-port"_s, Json::parse(R"({"protocol":"icmp"})"))["protocol"] == Json("tcp"));
        QVERIFY(readToolState(u"tool-dns"_s, Json::parse(R"({"error":" refused \n"})"))["error"] == Json("refused"));
    }

    // What a missing key reads as where a tool's reader differs from a new tab's defaults, and
    // how a stored mode is tidied.
    void readerDefaultsPerTool_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("json result label") << u"tool-json"_s << QByteArray("{}") << u"resultLabel"_s << u"等待操作"_s;
        QTest::newRow("json structure label") << u"tool-json"_s << QByteArray(R"({"input":"[1]"})")
                                              << u"structureLabel"_s << u"使用示例后可直接格式化或校验"_s;
        QTest::newRow("json empty label kept") << u"tool-json"_s << QByteArray(R"({"resultLabel":""})")
                                               << u"resultLabel"_s << QString();
        QTest::newRow("jwt mode trimmed") << u"tool-jwt"_s << QByteArray(R"({"mode":" generate "})") << u"mode"_s
                                          << u"generate"_s;
        QTest::newRow("jwt blank mode") << u"tool-jwt"_s << QByteArray(R"({"mode":"  "})") << u"mode"_s << u"parse"_s;
        QTest::newRow("jwt other mode kept") << u"tool-jwt"_s << QByteArray(R"({"mode":"Sign"})") << u"mode"_s
                                             << u"Sign"_s;
        QTest::newRow("jwt missing mode") << u"tool-jwt"_s << QByteArray("{}") << u"mode"_s << u"parse"_s;
    }
    void readerDefaultsPerTool() {
        QFETCH(QString, tool);
        QFETCH(QByteArray, stored);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        const Json state = readToolState(tool, Json::parse(stored.toStdString()));
        QCOMPARE(toQString(state[key.toStdString()].get<std::string>()), expected);
        // A new tab still starts from the tool's own defaults.
        const Json fresh = defaultToolState(u"tool-json"_s);
        QVERIFY(fresh["resultLabel"] == Json("未运行") && fresh["structureLabel"] == Json("等待输入"));
    }

    void restoreReconciles() {
        const QByteArray file = R"({
          "tabs": [{"id":"it-tool-tab-4","toolId":"tool-json","title":"标签1"},
                   {"id":"it-tool-tab-9","toolId":"tool-json","title":"标签2"},
                   {"id":"x","toolId":"tool-cron","title":"标签1"},
                   {"id":"it-tool-tab-20","toolId":"tool-unknown","title":"标签1"}, 5],
          "activeTabIds": {" tool-json ":" it-tool-tab-9 ", "tool-url-encode":"it-tool-tab-4", "tool-unknown":"it-tool-tab-20"},
          "jsonTabs": {"it-tool-tab-4": 5, "it-tool-tab-9": {"input":"[1]"}, "it-tool-tab-20": {}},
          "cronTabs": {"x": {"input": 5}}
        })";
        const RuntimeReadOutcome out = readRuntimeFile(file, catalogue());
        QVERIFY(!out.unreadable);
        const ItToolRuntime& rt = out.runtime;
        QCOMPARE(rt.tabs.size(), 3);
        QCOMPARE(rt.counter, 10);
        QCOMPARE(rt.activeTabIds.dump(), std::string(R"({"tool-json":"it-tool-tab-9"})"));
        QVERIFY(rt.states["jsonTabs"]["it-tool-tab-9"]["input"] == Json("[1]"));
        QVERIFY(!rt.states["jsonTabs"].contains("it-tool-tab-4"));
        // One wrong-typed cron state drops only that tab's state, not the file.
        QVERIFY(!rt.states["cronTabs"].contains("x"));
        QVERIFY(rt.tab(u"x"_s));
        QVERIFY(!out.discarded.isEmpty());
        QCOMPARE(readRuntimeFile("not json", catalogue()).unreadable, true);
        QCOMPARE(readRuntimeFile("[]", catalogue()).unreadable, true);
    }

    void storeWritesAtomicallyAndKeepsBrokenFiles() {
        test::TempRoot root;
        QVERIFY(!loadItToolRuntime(root.path(), catalogue()));
        ItToolRuntime rt;
        rt.ensureTab(u"tool-regex"_s);
        saveItToolRuntime(root.path(), rt);
        QCOMPARE(root.read(u"settings/it_tool_runtime.json"_s), rt.toFileBytes());
        QCOMPARE(QDir(root.file(u"settings"_s)).entryList(QDir::Files), QStringList{u"it_tool_runtime.json"_s});
        const std::optional<ItToolRuntime> back = loadItToolRuntime(root.path(), catalogue());
        QVERIFY(back);
        QCOMPARE(back->toFileBytes(), rt.toFileBytes());

        root.write(u"settings/it_tool_runtime.json"_s, R"({"tabs":[{"id":"it-tool-tab-1","toolId":"tool-cron","title":"标签1"}],"cronTabs":{"it-tool-tab-1":{"runs":{}}}})");
        const std::optional<ItToolRuntime> partly = loadItToolRuntime(root.path(), catalogue());
        QCOMPARE(partly->tabs.size(), 1);
        const QStringList copies = QDir(root.file(u"settings"_s)).entryList({u"it_tool_runtime.json.broken-*"_s});
        QCOMPARE(copies.size(), 1);
    }

    // A file merged or edited by hand can hold parts the reader has to drop; each such drop
    // keeps the original beside it before the next save replaces it. Tabs of tools the
    // catalogue no longer holds are pruned without a copy.
    void droppedPartsKeepABrokenCopy_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("copies");
        const QByteArray json = R"({"id":"it-tool-tab-1","toolId":"tool-json","title":"标签1"})";
        QTest::newRow("duplicate tab id")
            << QByteArray(R"({"tabs":[)" + json +
                          R"(,{"id":"it-tool-tab-1","toolId":"tool-cron","title":"标签1"}],
                "cronTabs":{"it-tool-tab-1":{"input":"@daily"}}})")
            << 1;
        QTest::newRow("state under another tool's map")
            << QByteArray(R"({"tabs":[)" + json + R"(],"urlTabs":{"it-tool-tab-1":{"input":"a b"}}})") << 1;
        QTest::newRow("state map of the wrong kind") << QByteArray(R"({"tabs":[)" + json + R"(],"jsonTabs":[]})") << 1;
        QTest::newRow("remembered tabs of the wrong kind")
            << QByteArray(R"({"tabs":[)" + json + R"(],"activeTabIds":["tool-json"]})") << 1;
        QTest::newRow("tool left the catalogue")
            << QByteArray(R"({"tabs":[)" + json + R"(,{"id":"it-tool-tab-2","toolId":"tool-gone","title":"标签1"}],
                "activeTabIds":{"tool-gone":"it-tool-tab-2"},"jsonTabs":{"it-tool-tab-2":{}},"cronTabs":null})")
            << 0;
    }
    void droppedPartsKeepABrokenCopy() {
        QFETCH(QByteArray, file);
        QFETCH(int, copies);
        test::TempRoot root;
        root.write(u"settings/it_tool_runtime.json"_s, file);
        const std::optional<ItToolRuntime> rt = loadItToolRuntime(root.path(), catalogue());
        QVERIFY(rt);
        QVERIFY(rt->tab(u"it-tool-tab-1"_s));
        QCOMPARE(rt->tab(u"it-tool-tab-1"_s)->toolId, u"tool-json"_s);
        QCOMPARE(QDir(root.file(u"settings"_s)).entryList({u"it_tool_runtime.json.broken-*"_s}).size(), copies);
    }

    // A tab file that cannot be read at all is no crash and no empty file over it: the load
    // says to leave it, and the module then starts empty and never saves over it.
    void aFileThatCannotBeReadIsLeftAsItIs() {
        test::TempRoot root;
        QVERIFY(QDir().mkpath(root.file(u"settings/it_tool_runtime.json/inside"_s)));
        bool held = false;
        QVERIFY(!loadItToolRuntime(root.path(), catalogue(), &held));
        QVERIFY(held);
        root.write(u"settings/other.json"_s, "{}");
        QVERIFY(QFileInfo(root.file(u"settings/it_tool_runtime.json/inside"_s)).isDir());

        QVERIFY(QDir(root.file(u"settings/it_tool_runtime.json"_s)).removeRecursively());
        QVERIFY(!loadItToolRuntime(root.path(), catalogue(), &held));
        QVERIFY(!held);
    }
};

QTEST_GUILESS_MAIN(TestItToolRuntime)
#include "test_it_tool_runtime.moc"
