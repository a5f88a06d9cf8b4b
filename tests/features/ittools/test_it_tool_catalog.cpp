/*
 * Pins down the built-in tool catalog: its categories, the order and texts of its tools, and the
 * samples they show. Each test asks builtInItToolCatalog() for the list; findTool() and toolIds()
 * pick out what is compared. Some tests compare exact values, others check rules that hold across
 * the whole catalog, such as neutral host names and owners that match their category. A change to
 * a catalog text therefore usually needs the same change here.
 */
#include "features/ittools/domain/it_tool_catalog.h"

#include <QRegularExpression>
#include <QtTest>

using namespace vantory;

namespace {

// Searches all categories and returns null for an unknown id. The pointer leads into the storage
// of the list passed in. Callers pass a temporary, so it stays usable only because every call
// shares one catalog, which builtOnceAndRoundTrips checks.
const ITToolItem* findTool(const QList<ITToolCategory>& catalog, const QString& id) {
    for (const ITToolCategory& category : catalog) {
        for (const ITToolItem& tool : category.tools) {
            if (tool.id == id) {
                return &tool;
            }
        }
    }
    return nullptr;
}

// Keeps the order of the category, so comparing the result also fails when tools are merely
// rearranged.
QStringList toolIds(const ITToolCategory& category) {
    QStringList ids;
    for (const ITToolItem& tool : category.tools) {
        ids << tool.id;
    }
    return ids;
}

}  // namespace

// Reads the catalog and never changes it, so the tests need no setup and may run in any order.
class TestItToolCatalog : public QObject {
    Q_OBJECT

private slots:
    // Compares by position, so the order of the categories is fixed as well. A new category breaks
    // the size check first, which stops the test before an index could miss.
    void categories() {
        const QList<ITToolCategory> catalog = builtInItToolCatalog();
        QCOMPARE(catalog.size(), 3);
        QCOMPARE(catalog[0].id, QStringLiteral("tool-category-general"));
        QCOMPARE(catalog[0].name, QStringLiteral("通用"));
        QCOMPARE(catalog[0].description, QStringLiteral("放 JSON、URL Encode、正则表达式、时间戳等日常高频工具。"));
        QCOMPARE(catalog[0].focus, QStringLiteral("文本处理 / 编码转换 / 快速校验"));
        QCOMPARE(toolIds(catalog[0]), (QStringList{"tool-json", "tool-url-encode", "tool-regex", "tool-time",
                                                   "tool-cron", "tool-uuid"}));
        QCOMPARE(catalog[1].id, QStringLiteral("tool-category-network"));
        QCOMPARE(catalog[1].name, QStringLiteral("网络"));
        QCOMPARE(catalog[1].description, QStringLiteral("覆盖接口调试、域名解析、端口连通等诊断工具。"));
        QCOMPARE(catalog[1].focus, QStringLiteral("接口联调 / 环境核验 / 网络排障"));
        QCOMPARE(toolIds(catalog[1]), (QStringList{"tool-http", "tool-dns", "tool-port", "tool-local-port"}));
        QCOMPARE(catalog[2].id, QStringLiteral("tool-category-security"));
        QCOMPARE(catalog[2].name, QStringLiteral("安全"));
        QCOMPARE(catalog[2].description, QStringLiteral("面向 Base64、JWT、鉴权类内容的只读辅助工具。"));
        QCOMPARE(catalog[2].focus, QStringLiteral("鉴权排查 / 安全辅助 / 临时解析"));
        QCOMPARE(toolIds(catalog[2]), (QStringList{"tool-password-generator", "tool-hash", "tool-base64", "tool-jwt"}));
    }

    // One row for each tool that categories() lists. A tool added there needs a row here too, or
    // its title, status, tags and runs go unchecked.
    void tools_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("favorite");
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QStringList>("runs");  // time|result|detail, newest first
        // Two runs, the later one first: 14:08 stands before 11:26, so the tool's lastRunAt has to
        // be "2026-03-31 14:08".
        QTest::newRow("json") << "tool-json" << "JSON" << "ready" << true << QStringList{"JSON", "Pretty", "Diff"}
            << QStringList{"2026-03-31 14:08|formatted|联调响应格式化 · 4 ms", "2026-03-31 11:26|diff found|测试环境配置比对"};
        QTest::newRow("url") << "tool-url-encode" << "URL Encode" << "ready" << false
            << QStringList{"URL", "Encode", "Decode"} << QStringList{"2026-03-31 13:40|encoded|OAuth 回跳参数转换"};
        QTest::newRow("regex") << "tool-regex" << "正则表达式" << "ready" << true << QStringList{"Regex", "文本", "匹配"}
            << QStringList{"2026-03-31 13:20|2 matches|脱敏规则校验"};
        QTest::newRow("time") << "tool-time" << "时间工具" << "draft" << false << QStringList{"时间", "时间戳", "UTC"}
            << QStringList{"2026-03-31 10:12|converted|Sentry 时间戳对齐"};
        // A tool without runs: the list is empty, and lastRunAt must then be empty as well.
        QTest::newRow("cron") << "tool-cron" << "Cron 表达式" << "ready" << false
            << QStringList{"Cron", "Schedule", "Time"} << QStringList{};
        QTest::newRow("uuid") << "tool-uuid" << "UUID 生成" << "ready" << false << QStringList{"UUID", "v4", "v7"}
            << QStringList{};
        QTest::newRow("http") << "tool-http" << "HTTP 调试" << "ready" << true << QStringList{"HTTP", "Header", "JSON"}
            << QStringList{"2026-03-31 14:20|200 OK|登录模板回放 · 412 ms"};
        QTest::newRow("dns") << "tool-dns" << "DNS 检查" << "ready" << false << QStringList{"DNS", "TTL", "CNAME"}
            << QStringList{"2026-03-31 12:42|TTL 300|生产域名解析正常"};
        QTest::newRow("port") << "tool-port" << "网络端口查询" << "beta" << false << QStringList{"端口", "TCP", "UDP"}
            << QStringList{"2026-03-31 09:02|tcp-open|127.0.0.1:3000 / 6 ms"};
        QTest::newRow("local port") << "tool-local-port" << "本地进程分析" << "beta" << false
            << QStringList{"PID", "进程", "命令行"} << QStringList{};
        QTest::newRow("password") << "tool-password-generator" << "密码生成" << "ready" << false
            << QStringList{"密码", "生成器", "随机"} << QStringList{};
        QTest::newRow("hash") << "tool-hash" << "摘要 / 密码" << "ready" << false << QStringList{"MD5", "SHA256", "bcrypt"}
            << QStringList{};
        QTest::newRow("base64") << "tool-base64" << "Base64" << "ready" << false << QStringList{"Base64", "Decode", "文本"}
            << QStringList{"2026-03-31 11:18|decoded|日志片段解析"};
        QTest::newRow("jwt") << "tool-jwt" << "JWT 解析" << "draft" << false << QStringList{"JWT", "Claims", "鉴权"}
            << QStringList{"2026-03-31 10:36|exp in 24m|本地联调 Token 检查"};
    }

    void tools() {
        QFETCH(QString, id);
        QFETCH(QString, title);
        QFETCH(QString, status);
        QFETCH(bool, favorite);
        QFETCH(QStringList, tags);
        QFETCH(QStringList, runs);
        // The null check that follows has to come before any field is read, since an id missing
        // from the catalog gives no tool.
        const ITToolItem* tool = findTool(builtInItToolCatalog(), id);
        QVERIFY(tool);
        QCOMPARE(tool->title, title);
        QCOMPARE(tool->status, status);
        QCOMPARE(tool->favorite, favorite);
        QCOMPARE(tool->tags, tags);
        QStringList actualRuns;
        for (const ITToolRunRecord& run : tool->recentRuns) {
            // Flattens a run into one string so that a whole history compares as a list and a
            // mismatch shows readable text. No field in the rows contains the separator itself.
            actualRuns << run.time + u'|' + run.result + u'|' + run.detail;
        }
        QCOMPARE(actualRuns, runs);
        // Takes the part before the first bar of the newest run: "2026-03-31 13:40|encoded|…"
        // gives "2026-03-31 13:40". The stored field thus cannot drift away from the history.
        QCOMPARE(tool->lastRunAt, runs.isEmpty() ? QString() : runs.first().section(u'|', 0, 0));
        // Every descriptive text is filled in.
        for (const QString& text : {tool->summary, tool->platform, tool->runMode, tool->templateLabel, tool->templateText,
                                    tool->outputPreview, tool->safeInputHint, tool->lastEditedAt}) {
            // Names the tool in the failure message, because the loop alone would not tell which
            // one has a blank text.
            QVERIFY2(!text.trimmed().isEmpty(), qPrintable(id));
        }
        QVERIFY(!tool->notes.isEmpty());
        // Checks the form only, digits in the pattern yyyy-MM-dd HH:mm from start to end. An
        // impossible month such as 13 would still match.
        QVERIFY(QRegularExpression("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}$").match(tool->lastEditedAt).hasMatch());
    }

    // The owner repeats the category name as text, so renaming a category without its tools, or
    // moving a tool to another category, fails here.
    void ownersNameTheirCategory() {
        for (const ITToolCategory& category : builtInItToolCatalog()) {
            for (const ITToolItem& tool : category.tools) {
                QCOMPARE(tool.owner, QStringLiteral("IT 工具 / ") + category.name);
            }
        }
    }

    // The one tool whose descriptive texts are compared word for word; for the others tools() only
    // requires that they are filled in.
    void jsonToolIsThePattern() {
        const ITToolItem* tool = findTool(builtInItToolCatalog(), QStringLiteral("tool-json"));
        QVERIFY(tool);
        QCOMPARE(tool->summary, QStringLiteral("用来格式化、压缩、校验和比对 JSON，是联调时最常用的通用工具。"));
        QCOMPARE(tool->platform, QStringLiteral("Desktop / 双栏编辑"));
        QCOMPARE(tool->runMode, QStringLiteral("原始文本 + 格式化 / Diff"));
        QCOMPARE(tool->templateLabel, QStringLiteral("payload.json"));
        const Json expected = Json::parse(R"({"module":"it-tools","enabled":true,"features":["json","url-encode","regex"]})");
        // The expected text goes through the encoder instead of being typed out, so the template
        // has to look exactly as the program itself would format this JSON.
        QCOMPARE(tool->templateText, toQString(encodePrettyJson(expected)));
        QCOMPARE(tool->outputPreview, QStringLiteral("格式化完成\n- 结构有效\n- 发现 1 处字段差异\n- 可继续做 Diff 高亮"));
        QCOMPARE(tool->safeInputHint, QStringLiteral("默认只建议放脱敏返回体，不直接粘贴长期保存的真实敏感响应。"));
        QCOMPARE(tool->lastEditedAt, QStringLiteral("2026-03-31 13:46"));
        QCOMPARE(tool->notes, (QStringList{"后续可补 JSON 树视图和一键复制格式化结果。", "这一项适合作为默认落点。"}));
    }

    // The HTTP tool fills its request from this template: request line, one header, a JSON body.
    void httpTemplateIsALoginRequest() {
        const ITToolItem* tool = findTool(builtInItToolCatalog(), QStringLiteral("tool-http"));
        QVERIFY(tool);
        const QStringList lines = tool->templateText.split(u'\n');
        // One request line, one header line and four lines of body: the opening brace, email,
        // password and the closing brace. No blank line separates header and body.
        QCOMPARE(lines.size(), 6);
        // Everything after the first space, which is the address without the method.
        const QUrl url(lines[0].section(u' ', 1));
        QVERIFY(lines[0].startsWith(u"POST "));
        QCOMPARE(url.scheme(), QStringLiteral("https"));
        QCOMPARE(url.path(), QStringLiteral("/auth/login"));
        QCOMPARE(lines[1], QStringLiteral("Content-Type: application/json"));
        // Joins the lines from index 2 on back together. The result must parse, and must be an
        // object before its keys are read below.
        const auto body = tryParseJson(toStdString(lines.mid(2).join(u'\n')));
        QVERIFY(body && body->is_object());
        // The part of the address after the "@" has to equal the host in the request line, so the
        // two samples cannot be changed separately.
        QCOMPARE(toQString((*body)["email"].get<std::string>()).section(u'@', 1), url.host());
        // Eight bullet characters (U+2022): the sample shows a masked password, never one that
        // could be used.
        QCOMPARE(toQString((*body)["password"].get<std::string>()), QString(8, QChar(0x2022)));
        QVERIFY(lines[3].startsWith(u"  \"email\""));
    }

    void sampleHostsAreNeutral() {
        static const QRegularExpression host(R"((?:https?://|@)([A-Za-z0-9.-]+\.[A-Za-z]{2,}))");
        for (const ITToolCategory& category : builtInItToolCatalog()) {
            for (const ITToolItem& tool : category.tools) {
                const QString texts = tool.templateText + u'\n' + tool.outputPreview + u'\n' + tool.safeInputHint;
                auto it = host.globalMatch(texts);
                while (it.hasNext()) {
                    const QString name = it.next().captured(1);
                    // The leading dot in the second test matters: it accepts "api.example.com" but
                    // refuses "myexample.com", which is a different domain.
                    QVERIFY2(name == u"example.com" || name.endsWith(u".example.com"), qPrintable(tool.id + ": " + name));
                }
            }
        }
    }

    void builtOnceAndRoundTrips() {
        const QList<ITToolCategory> first = builtInItToolCatalog();
        const QList<ITToolCategory> second = builtInItToolCatalog();
        // Equal addresses mean that both lists share one buffer and the catalog was not built
        // twice. Both are held at once, so the match cannot come from memory freed and used again.
        QCOMPARE(first.constData(), second.constData());
        for (const ITToolCategory& category : first) {
            // Writes each category to JSON and reads it back. A field left out on either side
            // comes back changed, and the comparison fails if it covers that field.
            QCOMPARE(ITToolCategory::fromJson(category.toJson()), category);
        }
    }
};

// The catalog is plain data, so a QCoreApplication without a display is enough.
QTEST_GUILESS_MAIN(TestItToolCatalog)
#include "test_it_tool_catalog.moc"
