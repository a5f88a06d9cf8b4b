// ctest-labels: ui
// The IT-tools page driven offscreen: menu, tabs, every tool's run, the error box, the runs
// list, network tools against servers on 127.0.0.1, and tabs restored after a restart.
#include "app/desktop_shell.h"
#include "app/desktop_shell_state.h"
#include "app/state/workspace_controller.h"
#include "app/state/workspace_state.h"
#include "features/ittools/presentation/ittools_page.h"
#include "support/workspace_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QToolButton>
#include <QUdpSocket>
#include <QtTest>

#include <memory>

using namespace vantory;
using namespace Qt::StringLiterals;

namespace {

struct Harness {
    explicit Harness(test::WorkspaceFixture& f) : fx(f) {
        controller = std::make_unique<WorkspaceController>();
        controller->load();
        controller->setRoute(WorkspaceRoute::itTools);
        shell = std::make_unique<DesktopShell>(DesktopShellConfig{.workspaceController = controller.get()});
        shell->resize(1400, 900);
        shell->show();
        QVERIFY(QTest::qWaitForWindowExposed(shell.get()));
        QTRY_VERIFY(page());
    }
    ~Harness() {
        shell.reset();
        controller.reset();
    }

    ItToolsPage* page() const { return shell->findChild<ItToolsPage*>(); }
    template <typename W>
    W* field(const QString& key) const {
        for (W* w : page()->findChildren<W*>(u"itToolField-"_s + key)) {
            if (w->isVisible()) return w;
        }
        return nullptr;
    }
    QPushButton* action(const QString& label) const {
        for (QPushButton* b : page()->findChildren<QPushButton*>(u"itToolAction-"_s + label)) {
            if (b->isVisible()) return b;
        }
        return nullptr;
    }
    void open(const QString& toolId) const {
        auto* row = shell->findChild<QPushButton*>(u"itToolRow-"_s + toolId);
        QVERIFY2(row, qPrintable(toolId));
        row->click();
        QTRY_VERIFY(page()->findChild<QWidget*>(u"itToolCard-"_s + toolId) &&
                    page()->findChild<QWidget*>(u"itToolCard-"_s + toolId)->isVisible());
    }
    void run(const QString& label) const {
        QPushButton* b = action(label);
        QVERIFY2(b, qPrintable(label));
        b->click();
    }
    QString output() const {
        auto* o = field<QPlainTextEdit>(u"output"_s);
        return o ? o->toPlainText() : field<QPlainTextEdit>(u"response"_s)->toPlainText();
    }
    QString label(const char* name) const { return page()->findChild<QLabel*>(QString::fromLatin1(name))->text(); }
    bool errorShown() const { return page()->findChild<QLabel*>(u"itToolError"_s)->isVisible(); }

    test::WorkspaceFixture& fx;
    std::unique_ptr<WorkspaceController> controller;
    std::unique_ptr<DesktopShell> shell;
};

void setPlain(Harness& h, const QString& key, const QString& text) {
    auto* f = h.field<QPlainTextEdit>(key);
    QVERIFY2(f, qPrintable(key));
    f->setPlainText(text);
}
void setLine(Harness& h, const QString& key, const QString& text) {
    auto* f = h.field<QLineEdit>(key);
    QVERIFY2(f, qPrintable(key));
    f->setText(text);
}

}  // namespace

class TestItToolsPage : public QObject {
    Q_OBJECT

private slots:
    void menuShowsCatalogue() {
        test::WorkspaceFixture fx;
        fx.configureRoot();
        Harness h(fx);
        QCOMPARE(h.shell->findChild<QLabel*>(u"itToolsCount"_s)->text(), u"3 个分类 / 14 个工具"_s);
        h.shell->findChild<QPushButton*>(u"itToolCategoryTitle-tool-category-network"_s)->click();
        QTRY_COMPARE(h.controller->state().activeItToolId, u"tool-http"_s);
        QTRY_VERIFY(h.label("itToolHeader").startsWith(u"HTTP"_s));
    }

    // Each tool from the menu: fill its fields, press its action, see the result and the run.
    void eachToolRuns_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QStringList>("fields");  // "plain:key=value" or "line:key=value" or "combo:key=value"
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("expected");  // contained in the output
        QTest::addColumn<QString>("status");
        QTest::newRow("json") << u"tool-json"_s << QStringList{u"plain:input={\"a\":1,\"b\":[]}"_s} << u"格式化"_s
                              << u"{\n  \"a\": 1,\n  \"b\": []\n}"_s << u"格式化完成 · 对象 / 2 个键"_s;
        QTest::newRow("url") << u"tool-url-encode"_s << QStringList{u"plain:input=a b&c=d/é"_s} << u"编码"_s
                             << u"a%20b%26c%3Dd%2F%C3%A9"_s << u"编码完成"_s;
        QTest::newRow("regex") << u"tool-regex"_s
                               << QStringList{u"line:pattern=(?<=.{3}).(?=.*@)"_s, u"plain:input=abcdef@x.io"_s}
                               << u"运行"_s << u"命中数：3\n#1 [3, 4) d\n#2 [4, 5) e\n#3 [5, 6) f"_s << u"3 个命中"_s;
        QTest::newRow("time") << u"tool-time"_s << QStringList{u"line:input=1776065445"_s} << QString()
                              << u"本地时间：2026-04-13 15:30:45\nUTC 时间：2026-04-13 07:30:45"_s << u"已自动解析"_s;
        QTest::newRow("cron") << u"tool-cron"_s << QStringList{u"plain:input=@daily"_s} << u"解析"_s
                              << u"标准化后：0 0 * * *"_s << u"解析完成"_s;
        QTest::newRow("hash") << u"tool-hash"_s << QStringList{u"plain:input=abc"_s} << u"运行"_s
                              << u"900150983cd24fb0d6963f7d28e17f72"_s << u"MD5 已生成"_s;
        QTest::newRow("base64") << u"tool-base64"_s << QStringList{u"plain:input=你好"_s} << u"编码"_s << u"5L2g5aW9"_s
                                << u"编码完成"_s;
        QTest::newRow("jwt") << u"tool-jwt"_s << QStringList{u"combo:mode=generate"_s, u"line:secret=secret"_s}
                             << u"运行"_s << u"lOBBBmQuJ7GDNlB9AVQDVa2KV75ggvWN41IRRnehzNo"_s << u"生成完成"_s;
        QTest::newRow("uuid") << u"tool-uuid"_s << QStringList{u"line:count=3"_s} << u"生成 UUID"_s << u"-4"_s
                              << u"已生成 3 个"_s;
        QTest::newRow("passwords") << u"tool-password-generator"_s << QStringList{u"line:count=1"_s} << u"生成密码"_s
                                   << QString() << u"已生成 1 条"_s;
        QTest::newRow("dns") << u"tool-dns"_s << QStringList{u"line:host=127.0.0.1"_s} << u"查询"_s
                             << u"Host: 127.0.0.1\n\nIPV4  127.0.0.1"_s << u"1 条结果"_s;
    }
    void eachToolRuns() {
        QFETCH(QString, tool);
        QFETCH(QStringList, fields);
        QFETCH(QString, action);
        QFETCH(QString, expected);
        QFETCH(QString, status);
        test::WorkspaceFixture fx;
        fx.configureRoot();
        Harness h(fx);
        h.open(tool);
        for (const QString& f : fields) {
            const QString kind = f.section(u':', 0, 0);
            const QString rest = f.section(u':', 1);
            const QString key = rest.section(u'=', 0, 0);
            const QString value = rest.section(u'=', 1);
            if (kind == u"plain") setPlain(h, key, value);
            else if (kind == u"line") setLine(h, key, value);
            else h.field<QComboBox>(key)->setCurrentIndex(h.field<QComboBox>(key)->findData(value));
        }
        if (!action.isEmpty()) h.run(action);
        QTRY_COMPARE(h.label("itToolStatus"), status);
        QVERIFY2(h.output().contains(expected), qPrintable(h.output()));
        QVERIFY(!h.errorShown());
        if (!action.isEmpty()) QVERIFY(h.label("itToolRuns").contains(u"最近运行\n"_s));
    }

    void errorsShowInTheBox_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("error");  // part of the shown message
        QTest::newRow("json") << u"tool-json"_s << u"input"_s << u"{\"a\":}"_s << u"格式化"_s << u"column 6"_s;
        QTest::newRow("cron never") << u"tool-cron"_s << u"input"_s << u"60 * * * *"_s << u"解析"_s
                                    << u"字段 \"60\" 超出范围。"_s;
        QTest::newRow("regex") << u"tool-regex"_s << u"pattern"_s << u"("_s << QString() << u"missing closing parenthesis"_s;
        QTest::newRow("local port") << u"tool-local-port"_s << u"query"_s << u"1234"_s << u"分析"_s
                                    << u"Unsupported operation: 当前仅支持 Windows 本地进程分析。"_s;
        QTest::newRow("bcrypt cost") << u"tool-hash"_s << u"compare"_s << (u"$2b$20$"_s + QString(53, u'a'))
                                     << u"运行"_s << u"成本因子 20 过高，最多支持 16。"_s;
        QTest::newRow("header injection") << u"tool-http"_s << u"headers"_s << u"Bad Name: x"_s << u"发送"_s
                                          << u"（只能包含 RFC 9110 token 字符）。"_s;
    }
    void errorsShowInTheBox() {
        QFETCH(QString, tool);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, action);
        QFETCH(QString, error);
        test::WorkspaceFixture fx;
        fx.configureRoot();
        Harness h(fx);
        h.open(tool);
        if (tool == u"tool-hash") {
            h.field<QComboBox>(u"mode"_s)->setCurrentIndex(h.field<QComboBox>(u"mode"_s)->findData(u"bcrypt-verify"_s));
            setPlain(h, u"input"_s, u"pw"_s);
        }
        if (tool == u"tool-http") setLine(h, u"url"_s, u"http://127.0.0.1:9/"_s);
        if (h.field<QLineEdit>(key)) setLine(h, key, value);
        else setPlain(h, key, value);
        if (!action.isEmpty()) h.run(action);
        QTRY_VERIFY(h.errorShown());
        QVERIFY2(h.label("itToolError").contains(error), qPrintable(h.label("itToolError")));
        QVERIFY(h.label("itToolRuns").contains(u"暂无"_s));
    }

    void httpAgainstLocalServer() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QByteArray received;
        connect(&server, &QTcpServer::newConnection, this, [&] {
            QTcpSocket* s = server.nextPendingConnection();
            connect(s, &QTcpSocket::readyRead, s, [s, &received] {
                received += s->readAll();
                if (!received.contains("\r\n\r\n") || !received.endsWith("}")) return;
                s->write("HTTP/1.1 201 Created\r\nContent-Type: application/json\r\nX-Token: abc\r\n"
                         "Content-Length: 12\r\nConnection: close\r\n\r\n{\"a\":[1,{}]}");
                s->disconnectFromHost();
            });
        });
        test::WorkspaceFixture fx;
        fx.configureRoot();
        Harness h(fx);
        h.open(u"tool-http"_s);
        h.field<QComboBox>(u"method"_s)->setCurrentIndex(h.field<QComboBox>(u"method"_s)->findData(u"POST"_s));
        setLine(h, u"url"_s, u"http://127.0.0.1:%1/p"_s.arg(server.serverPort()));
        setPlain(h, u"headers"_s, u"Authorization: Bearer t\nX-A: 1\nX-A: 2"_s);
        setPlain(h, u"body"_s, u" {\"x\":1}"_s);
        h.run(u"发送"_s);
        QTRY_VERIFY_WITH_TIMEOUT(h.label("itToolStatus").startsWith(u"HTTP 201 · "_s), 10000);
        const QString out = h.output();
        QVERIFY2(out.startsWith(u"HTTP 201 Created\nTime: "_s), qPrintable(out));
        QVERIFY(out.contains(u"X-Token: [hidden]"_s));
        QVERIFY(out.endsWith(u"Body\n{\n  \"a\": [\n    1,\n    {}\n  ]\n}"_s));
        QVERIFY(received.contains("\r\n\r\n {\"x\":1}"));
        QVERIFY(received.contains("X-A: 2\r\n") && !received.contains("X-A: 1\r\n"));
        QVERIFY(h.label("itToolRuns").contains(u"http 201  POST 127.0.0.1 · "_s));
        // Sensitive header values never reach the tab file.
        h.shell.reset();
        const QByteArray file = fx.read(u"settings/it_tool_runtime.json"_s);
        QVERIFY(file.contains(R"("headers": "Authorization:\nX-A: 1\nX-A: 2")"));
    }

    void portProbes() {
        QTcpServer tcp;
        QVERIFY(tcp.listen(QHostAddress::LocalHost));
        QUdpSocket echo;
        QVERIFY(echo.bind(QHostAddress::LocalHost, 0));
        connect(&echo, &QUdpSocket::readyRead, this, [&] {
            while (echo.hasPendingDatagrams()) {
                QByteArray data(echo.pendingDatagramSize(), '\0');
                QHostAddress from;
                quint16 port = 0;
                echo.readDatagram(data.data(), data.size(), &from, &port);
                echo.writeDatagram(data, from, port);
            }
        });
        test::WorkspaceFixture fx;
        fx.configureRoot();
        Harness h(fx);
        h.open(u"tool-port"_s);
        setLine(h, u"port"_s, u"+%1"_s.arg(tcp.serverPort()));
        h.run(u"查询"_s);
        QTRY_COMPARE_WITH_TIMEOUT(h.label("itToolStatus"), u"TCP 可达"_s, 10000);
        QVERIFY(h.output().contains(u"远端：127.0.0.1:%1"_s.arg(tcp.serverPort())));
        QCOMPARE(h.field<QLineEdit>(u"host"_s)->text(), u"127.0.0.1"_s);
        QCOMPARE(h.field<QLineEdit>(u"port"_s)->text(), QString::number(tcp.serverPort()));

        h.field<QComboBox>(u"protocol"_s)->setCurrentIndex(1);
        setLine(h, u"port"_s, QString::number(echo.localPort()));
        h.run(u"查询"_s);
        QTRY_COMPARE_WITH_TIMEOUT(h.label("itToolStatus"), u"UDP 有响应"_s, 10000);
        QVERIFY(h.output().contains(u"响应预览：orvane-udp-probe"_s));

        setLine(h, u"port"_s, u"65536"_s);
        h.run(u"查询"_s);
        QTRY_VERIFY(h.errorShown());
        QCOMPARE(h.label("itToolError"), u"请输入有效的端口（1-65535）。"_s);
    }

    void tabsRestoreAfterRestartAndNewTabsStartEmpty() {
        test::WorkspaceFixture fx;
        fx.configureRoot();
        {
            Harness h(fx);
            h.open(u"tool-regex"_s);
            setLine(h, u"pattern"_s, u"a+"_s);
            setPlain(h, u"input"_s, u"caab"_s);
            QTRY_COMPARE(h.label("itToolStatus"), u"1 个命中"_s);
            h.page()->findChild<QToolButton*>(u"itToolTabAdd"_s)->click();
            QTRY_COMPARE(h.field<QLineEdit>(u"pattern"_s)->text(), QString());
            QCOMPARE(h.output(), QString());
            QCOMPARE(h.label("itToolStatus"), u"未运行"_s);
            setLine(h, u"pattern"_s, u"b"_s);
            // Destroying the shell within the save delay still writes the last edit.
        }
        const QByteArray file = fx.read(u"settings/it_tool_runtime.json"_s);
        QVERIFY(file.contains("\"pattern\": \"b\""));
        Harness h(fx);
        QTRY_VERIFY(h.field<QLineEdit>(u"pattern"_s));
        QCOMPARE(h.field<QLineEdit>(u"pattern"_s)->text(), u"b"_s);
        auto* first = h.page()->findChild<QPushButton*>(u"itToolTab-it-tool-tab-2"_s);
        QVERIFY(first);
        QCOMPARE(first->text(), u"标签1"_s);
        first->click();
        QTRY_COMPARE(h.field<QLineEdit>(u"pattern"_s)->text(), u"a+"_s);
        QCOMPARE(h.output(), u"命中数：1\n#1 [1, 3) aa"_s);
    }

    void caseToggleRecasesTheShownList() {
        test::WorkspaceFixture fx;
        fx.configureRoot();
        Harness h(fx);
        h.open(u"tool-uuid"_s);
        setLine(h, u"count"_s, u"500"_s);
        emit h.field<QLineEdit>(u"count"_s)->editingFinished();
        QCOMPARE(h.field<QLineEdit>(u"count"_s)->text(), u"100"_s);
        setLine(h, u"count"_s, u"2"_s);
        h.run(u"生成 UUID"_s);
        QTRY_COMPARE(h.label("itToolStatus"), u"已生成 2 个"_s);
        const QString lower = h.output();
        h.field<QCheckBox>(u"uppercase"_s)->click();
        QCOMPARE(h.output(), lower.toUpper());
        QCOMPARE(h.label("itToolStatus"), u"已切换为大写"_s);
    }

    void lengthClampsWhenEditingEnds() {
        test::WorkspaceFixture fx;
        fx.configureRoot();
        Harness h(fx);
        h.open(u"tool-password-generator"_s);
        QLineEdit* length = h.field<QLineEdit>(u"length"_s);
        length->setFocus();
        length->clear();
        QTest::keyClicks(length, u"2"_s);
        QCOMPARE(length->text(), u"2"_s);  // not clamped mid-typing
        QTest::keyClicks(length, u"4"_s);
        QTest::keyClick(length, Qt::Key_Return);
        QCOMPARE(length->text(), u"24"_s);
        length->setText(u"500"_s);
        emit length->editingFinished();
        QCOMPARE(length->text(), u"128"_s);
        setLine(h, u"count"_s, u"1"_s);
        h.run(u"生成密码"_s);
        QTRY_COMPARE(h.output().size(), 128);
        h.run(u"复制全部"_s);
        QCOMPARE(QApplication::clipboard()->text(), h.output());
    }
};

QTEST_MAIN(TestItToolsPage)
#include "test_ittools_page.moc"
