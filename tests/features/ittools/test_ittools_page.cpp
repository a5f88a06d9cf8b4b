// ctest-labels: ui
// The IT-tools page driven offscreen: menu, tabs, every tool's run, the error box, the runs
// list, network tools against servers on 127.0.0.1, and tabs restored after a restart.
#include "shell/frame/desktop_shell.h"
#include "shell/kit/desktop_shell_state.h"
#include "workspace/workspace_controller.h"
#include "workspace/workspace_state.h"
#include "shell/kit/shared_cards.h"
#include "shell/kit/toast.h"
#include "core/support/clock.h"
#include "features/ittools/domain/it_tool_tabs.h"
#include "features/ittools/presentation/it_tool_text_area.h"
#include "features/ittools/presentation/ittools_module.h"
#include "features/ittools/presentation/ittools_page.h"
#include "features/ittools/presentation/ittools_pane.h"
#include "support/workspace_fixture.h"
#include "features/ittools/actions/workspace_controller_ittools.h"
#include "support/waits.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextCursor>
#include <QTextDocument>
#include <QThreadPool>
#include <QToolButton>
#include <QUdpSocket>
#include <QtTest>

#include <memory>

using namespace vantory;
using namespace Qt::StringLiterals;

namespace {

using test::TestController;

// Stands up a loaded controller and a shown DesktopShell on the IT-tools route, and finds the
// page's widgets by their object names. Tests change fields through it, press buttons by their
// text and read labels back. Much of the page answers later, so after an action a test waits with
// QTRY on a label or on the state before it reads the rest.
struct Harness {
    explicit Harness(test::WorkspaceFixture& f) : fx(f) {
        controller = std::make_unique<TestController>();
        controller->load();
        // The route is set before the shell is built, so the shell starts on the IT-tools page,
        // and the wait for page() below needs no click to get there.
        controller->setRoute(WorkspaceRoute::itTools);
        shell = std::make_unique<DesktopShell>(DesktopShellConfig{.workspaceController = controller.get()});
        shell->resize(1400, 900);
        shell->show();
        QVERIFY(QTest::qWaitForWindowExposed(shell.get()));
        QTRY_VERIFY(page());
    }
    // The shell holds a plain pointer to the controller, so it goes first. Several tests reset the
    // shell earlier to make it write its files; the second reset here then does nothing.
    ~Harness() {
        shell.reset();
        controller.reset();
    }

    // Searched again at each call, so no pointer is kept from before a shell was reset. It gives
    // null until the page exists, which is what the constructor waits for.
    ItToolsPage* page() const { return shell->findChild<ItToolsPage*>(); }
    // The shown tool's card (the other tools' cards are built but hidden).
    QWidget* card() const { return page()->findChild<QStackedWidget*>()->currentWidget(); }
    // Searches the shown card alone, because keys such as "input" and "output" recur in the cards
    // of different tools. findChild also filters by type, so the result is null when the key
    // exists as another widget class; some tests use that to learn whether a key is a line or a
    // text area.
    template <typename W>
    W* field(const QString& key) const {
        return card()->findChild<W*>(u"itToolField-"_s + key);
    }
    // A button of the shown card by its current text.
    QPushButton* action(const QString& label) const {
        for (QPushButton* b : card()->findChildren<QPushButton*>()) {
            // Buttons change their text and visibility with the mode of a card, so a hidden button
            // with the same text must not count. The null result is used too: tests assert with it
            // that a button is not on offer.
            if (b->isVisible() && b->text() == label) return b;
        }
        return nullptr;
    }
    // A choice chip is named after its field and its value, so chip("mode", "parse") presses
    // itToolChip-mode-parse. The chip has to be on the shown card already.
    void chip(const QString& key, const QString& value) const {
        auto* c = card()->findChild<QPushButton*>(u"itToolChip-"_s + key + u'-' + value);
        QVERIFY2(c, qPrintable(value));
        c->click();
    }
    // Gives the texts of the result rows that the UUID and password cards list, without their
    // numbers or copy buttons.
    QStringList entries() const {
        QStringList list;
        for (QLabel* l : card()->findChildren<QLabel*>(u"itToolEntryText"_s)) list << l->text();
        return list;
    }
    // With several toasts alive the last one found is taken. An empty string means that no toast
    // is up, and the toast tests rely on that to tell "nothing was announced" from a message.
    QString toast() const {
        const QList<Toast*> toasts = shell->findChildren<Toast*>();
        return toasts.isEmpty() ? QString() : toasts.last()->message();
    }
    // The menu list holding a tool's row.
    ItToolMenuList* menuListOf(const QString& toolId) const {
        for (ItToolMenuList* list : shell->findChildren<ItToolMenuList*>()) {
            if (list->rowOf(toolId) >= 0) return list;
        }
        return nullptr;
    }
    // A real mouse click on the list's viewport, since item views take their mouse events there
    // and not on the outer widget. The row's rectangle is looked up at the time of the click.
    void clickMenuRow(const QString& toolId) const {
        ItToolMenuList* list = menuListOf(toolId);
        QVERIFY2(list, qPrintable(toolId));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->rowRect(list->rowOf(toolId)).center());
    }
    // Goes through the menu as a user would, then waits for the card named after the tool. The
    // first half of the condition keeps the second from using a null pointer while the card is not
    // there yet.
    void open(const QString& toolId) const {
        clickMenuRow(toolId);
        QTRY_VERIFY(page()->findChild<QWidget*>(u"itToolCard-"_s + toolId) &&
                    page()->findChild<QWidget*>(u"itToolCard-"_s + toolId)->isVisible());
    }
    // Presses the button and returns at once. A tool may finish later, so the caller has to wait
    // for the status, the error box or a run entry before it trusts the output.
    void run(const QString& label) const {
        QPushButton* b = action(label);
        QVERIFY2(b, qPrintable(label));
        b->click();
    }
    // The HTTP card has its result in "response" instead of "output", hence the fallback. The text
    // is what the widget displays; for a very long result that is the preview, and tests that need
    // all of it ask the ItToolTextArea for fullText().
    QString output() const {
        auto* o = field<QPlainTextEdit>(u"output"_s);
        return o ? o->toPlainText() : field<QPlainTextEdit>(u"response"_s)->toPlainText();
    }
    // Looks on the whole page, not just on the card, because the header, status, error and runs
    // labels are found from the page. The name must exist there, as the pointer is used directly.
    QString label(const char* name) const { return page()->findChild<QLabel*>(QString::fromLatin1(name))->text(); }
    // isVisible() takes the parents into account, so this is also false while the page itself is
    // hidden, whatever the tab's state holds.
    bool errorShown() const { return page()->findChild<QLabel*>(u"itToolError"_s)->isVisible(); }

    // Borrowed, not owned: the fixture must outlive the harness. Tests of a restart build two
    // harnesses one after the other on one fixture, so the second reads the files the first one
    // left.
    test::WorkspaceFixture& fx;
    std::unique_ptr<TestController> controller;
    // Declared after the controller it points to, so the members' own order of destruction would
    // also take the shell down first.
    std::unique_ptr<DesktopShell> shell;
};

// Replacing the text emits textChanged, so the page reacts as it does to an edit. Tools that work
// while the user types, such as the regex and time tools, start from this call without a button.
void setPlain(Harness& h, const QString& key, const QString& text) {
    auto* f = h.field<QPlainTextEdit>(key);
    QVERIFY2(f, qPrintable(key));
    f->setPlainText(text);
}
// setText emits textChanged but not editingFinished. A test that needs what happens at the end of
// an edit, such as clamping a number, emits that signal itself or presses Return.
void setLine(Harness& h, const QString& key, const QString& text) {
    auto* f = h.field<QLineEdit>(key);
    QVERIFY2(f, qPrintable(key));
    f->setText(text);
}

}  // namespace

// Each case makes its own fixture and harness, so no tab, file or selection passes from one test
// to the next. The clipboard belongs to the application and is shared, so tests that check a copy
// put known text there or compare with what they have just copied. Network cases talk to servers
// that live inside the test function on the same event loop, which is why their checks have to
// wait and not block.
class TestItToolsPage : public QObject {
    Q_OBJECT

private slots:
    void menuShowsCatalogue() {
        test::WorkspaceFixture fx;
        fx.configureRoot();
        Harness h(fx);
        QCOMPARE(h.shell->findChild<QLabel*>(u"itToolsCount"_s)->text(), u"3 个分类 / 14 个工具"_s);
        // Pressing a category's title selects its first tool: the network category lands on
        // tool-http. The state is checked before the header, because the header is drawn from the
        // new selection.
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
        // The component encoding escapes the separators too: the space becomes %20, "&" %26, "="
        // %3D and "/" %2F. "é" is two bytes in UTF-8 and so gives two escapes, %C3%A9.
        QTest::newRow("url") << u"tool-url-encode"_s << QStringList{u"plain:input=a b&c=d/é"_s} << u"编码"_s
                             << u"a%20b%26c%3Dd%2F%C3%A9"_s << u"编码完成"_s;
        QTest::newRow("regex") << u"tool-regex"_s
                               << QStringList{u"line:pattern=(?<=.{3}).(?=.*@)"_s, u"plain:input=abcdef@x.io"_s}
                               << u"运行"_s << u"命中数：3\n#1 [3, 4) d\n#2 [4, 5) e\n#3 [5, 6) f"_s << u"3 个命中"_s;
        // No action is given, because this tool parses while the text changes. The expected local
        // time is eight hours ahead of the UTC line, so the row holds where the local zone is
        // UTC+8.
        QTest::newRow("time") << u"tool-time"_s << QStringList{u"plain:input=1776065445"_s} << QString()
                              << u"本地时间：2026-04-13 15:30:45\nUTC 时间：2026-04-13 07:30:45"_s << u"已自动解析"_s;
        QTest::newRow("cron") << u"tool-cron"_s << QStringList{u"plain:input=@daily"_s} << u"解析"_s
                              << u"标准化后：0 0 * * *"_s << u"解析完成"_s;
        QTest::newRow("hash") << u"tool-hash"_s << QStringList{u"plain:input=abc"_s} << u"生成摘要"_s
                              << u"900150983cd24fb0d6963f7d28e17f72"_s << u"MD5 已生成"_s;
        // The two characters take six bytes in UTF-8, which makes exactly eight Base64 characters
        // and no padding.
        QTest::newRow("base64") << u"tool-base64"_s << QStringList{u"plain:input=你好"_s} << u"编码"_s << u"5L2g5aW9"_s
                                << u"编码完成"_s;
        // The fields are applied in order, so the mode chip is pressed first and the secret goes
        // into the form that the generate mode shows.
        QTest::newRow("jwt") << u"tool-jwt"_s << QStringList{u"chip:mode=generate"_s, u"line:secret=secret"_s}
                             << u"生成"_s << u"lOBBBmQuJ7GDNlB9AVQDVa2KV75ggvWN41IRRnehzNo"_s << u"生成完成"_s;
        // The UUIDs are random, so the row looks for what they share: "-4", the dash and version
        // digit that open the third group.
        QTest::newRow("uuid") << u"tool-uuid"_s << QStringList{u"line:count=3"_s} << u"生成 UUID"_s << u"-4"_s
                              << u"已生成 3 个"_s;
        // A password cannot be predicted, so the expected text is empty, which any output
        // contains; the status alone decides this row.
        QTest::newRow("passwords") << u"tool-password-generator"_s << QStringList{u"line:count=1"_s} << u"生成密码"_s
                                   << QString() << u"已生成 1 条"_s;
        QTest::newRow("dns") << u"tool-dns"_s << QStringList{u"line:host=127.0.0.1"_s} << u"查询"_s
                             << u"Host: 127.0.0.1\n\nIPV4  127.0.0.1"_s << u"1 条结果"_s;
        // The test looks up its own process, which is sure to be running, and a full process id
        // singles it out. The blank before the number shows that the query is trimmed. The
        // expected name is cut to 15 characters, the length to which the Linux kernel shortens
        // process names.
        const QString pid = QString::number(QCoreApplication::applicationPid());
        QTest::newRow("local port") << u"tool-local-port"_s << QStringList{u"line:query= "_s + pid} << u"分析"_s
                                    << u"共匹配 1 个进程\n\n1. test_ittools_pa\n   PID："_s + pid << u"发现 1 个"_s;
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
        // Each entry is split at its first ":" and then at its first "=", and the rest is kept
        // whole. For plain:input=a b&c=d/é the kind is "plain", the key "input" and the value "a
        // b&c=d/é", with its own "=" still in it.
        for (const QString& f : fields) {
            const QString kind = f.section(u':', 0, 0);
            const QString rest = f.section(u':', 1);
            const QString key = rest.section(u'=', 0, 0);
            const QString value = rest.section(u'=', 1);
            // Text kinds go through setPlain and setLine, a chip is pressed, and what remains is
            // treated as a combo box, whose entry is found by its item data and not by the text on
            // show.
            if (kind == u"plain") setPlain(h, key, value);
            else if (kind == u"line") setLine(h, key, value);
            else if (kind == u"chip") h.chip(key, value);
            else h.field<QComboBox>(key)->setCurrentIndex(h.field<QComboBox>(key)->findData(value));
        }
        if (!action.isEmpty()) h.run(action);
        // The status is the sign that the run has ended, so it is waited for; after it the output,
        // the error box and the runs list can be read once without waiting.
        QTRY_COMPARE(h.label("itToolStatus"), status);
        QVERIFY2(h.output().contains(expected), qPrintable(h.output()));
        QVERIFY(!h.errorShown());
        // The runs list is checked just for tools with a button. The time row gives no action, and
        // the test asks for no entry there.
        if (!action.isEmpty()) QVERIFY(h.label("itToolRuns").contains(u"最近运行\n"_s));
    }

    void errorsShowInTheBox_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("error");  // part of the shown message
        // The column counts from 1: in {"a":} the closing brace, where a value should stand, is
        // the sixth character.
        QTest::newRow("json") << u"tool-json"_s << u"input"_s << u"{\"a\":}"_s << u"格式化"_s << u"column 6"_s;
        // Minutes run from 0 to 59, so 60 is the first value past the range.
        QTest::newRow("cron never") << u"tool-cron"_s << u"input"_s << u"60 * * * *"_s << u"解析"_s
                                    << u"字段 \"60\" 超出范围。"_s;
        // The pattern is checked as it is typed, so this row has no button to press.
        QTest::newRow("regex") << u"tool-regex"_s << u"pattern"_s << u"("_s << QString() << u"Unterminated group"_s;
        QTest::newRow("local port") << u"tool-local-port"_s << u"query"_s << u"  "_s << u"分析"_s
                                    << u"请输入 PID、进程名或应用名。"_s;
        // The prefix is 7 characters and the filler 53, which gives the 60 of a well-formed bcrypt
        // hash. It therefore gets past the shape and is refused for its cost, 20 against the limit
        // of 16.
        QTest::newRow("bcrypt cost") << u"tool-hash"_s << u"compare"_s << (u"$2b$20$"_s + QString(53, u'a'))
                                     << u"校验"_s << u"成本因子 20 过高，最多支持 16。"_s;
        // The blank inside the name is what makes it invalid, as a header name has to be a token.
        QTest::newRow("header injection") << u"tool-http"_s << u"headers"_s << u"Bad Name: x"_s << u"发送"_s
                                          << u"（只能包含 RFC 9110 token 字符）。"_s;
        // A host and port without a scheme is not sent as http.
        QTest::newRow("port without scheme") << u"tool-http"_s << u"url"_s << u"localhost:47180/json"_s << u"发送"_s
                                             << u"不支持的协议“localhost”"_s;
        // No body is typed, so the request would carry 0 bytes while the header promises 3. The
        // message names both numbers.
        QTest::newRow("typed content length") << u"tool-http"_s << u"headers"_s << u"Content-Length: 3"_s << u"发送"_s
                                              << u"Content-Length 为 3，与实际发送的请求体 0 字节不符。"_s;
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
        // The "compare" field belongs to the verify mode, so the mode is chosen before the field
        // is filled. It also needs a password, or the run could stop at the empty input before it
        // looks at the hash.
        if (tool == u"tool-hash") {
            h.chip(u"mode"_s, u"bcrypt-verify"_s);
            setPlain(h, u"input"_s, u"pw"_s);
        }
        // The header rows need a usable address, so that the header is what the tool complains
        // about. The row that tests the URL itself overwrites this one in the next step.
        if (tool == u"tool-http") setLine(h, u"url"_s, u"http://127.0.0.1:9/"_s);
        // The key alone does not say which widget it names. A lookup as QLineEdit that comes back
        // null means that the field is a text area.
        if (h.field<QLineEdit>(key)) setLine(h, key, value);
        else setPlain(h, key, value);
        if (!action.isEmpty()) h.run(action);
        QTRY_VERIFY(h.errorShown());
        QVERIFY2(h.label("itToolError").contains(error), qPrintable(h.label("itToolError")));
        // A refused run is not recorded: the list still shows its empty text.
        QVERIFY(h.label("itToolRuns").contains(u"暂无"_s));
    }

    // A pasted pattern nested a million deep: the field says what it left out, the refusal names
    // the pattern by a short cut of it, and the fields keep their room.
    void aRefusedHugePatternKeepsTheCardUsable() {
        test::WorkspaceFixture fx;
        fx.configureRoot();
        Harness h(fx);
        h.open(u"tool-regex"_s);
        auto* pattern = h.field<QLineEdit>(u"pattern"_s);
        auto* text = h.field<QPlainTextEdit>(u"input"_s);
        auto* cut = h.page()->findChild<QLabel*>(u"itToolPatternCut"_s);
        QVERIFY(cut && cut->isHidden());
        // Taken before the paste, as the measure of how much room the note and the error box may
        // take from the text field later.
        const int textHeight = text->height();
        // Two million characters with balanced brackets: the length goes past what the field
        // accepts, and the nesting past what the regex engine compiles.
        QApplication::clipboard()->setText(QString(1'000'000, u'(') + QString(1'000'000, u')'));
        pattern->setFocus();
        pattern->paste();
        // The line edit keeps as much as its maximum length allows and drops the rest, so the
        // field is exactly full and the note has something to report.
        QCOMPARE(pattern->text().size(), pattern->maxLength());
        QVERIFY(cut->isVisible());
        QTRY_VERIFY(h.errorShown());
        const QString error = h.label("itToolError");
        // The message has to quote a short piece of the pattern, marked with "…", followed by the
        // engine's reason. The size limit of 200 would catch a message that carries the whole
        // pattern.
        QVERIFY2(error.size() < 200 && error.endsWith(u"…/: parentheses are too deeply nested"_s), qPrintable(error.left(300)));
        // The error box and the note take a line each.
        QTRY_VERIFY(h.page()->findChild<QLabel*>(u"itToolError"_s)->height() < 60);
        // The text field may lose less than 120 pixels to the note and the error box together.
        QVERIFY2(text->height() > textHeight - 120, qPrintable(u"%1 of %2"_s.arg(text->height()).arg(textHeight)));
        // Shortened again, the pattern is whole, and the note goes.
        pattern->setText(u"a"_s);
        // The note depends on the current text, not on the paste before it: a pattern that fits
        // whole takes it away.
        QVERIFY(cut->isHidden());
    }

    // A request whose card goes ends its exchange at once, not at the 8 s timeout.
    void httpRequestEndsWithItsCard() {
        // The server accepts the connection and stays silent, so the exchange can end in two ways:
        // the client gives up at its timeout or the card ends it. The limits below tell the two
        // apart.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        bool accepted = false;
        bool closed = false;
        connect(&server, &QTcpServer::newConnection, this, [&] {
            QTcpSocket* s = server.nextPendingConnection();
            accepted = true;
            connect(s, &QTcpSocket::disconnected, this, [&] { closed = true; });  // never answered
        });
        test::WorkspaceFixture fx;
        fx.configureRoot();
        auto h = std::make_unique<Harness>(fx);
        h->open(u"tool-http"_s);
        setLine(*h, u"url"_s, u"http://127.0.0.1:%1/slow"_s.arg(server.serverPort()));
        h->run(u"发送"_s);
        QTRY_VERIFY_WITH_TIMEOUT(accepted, 5000);
        // For 100 ms the connection has to stay open while the card exists. Without this a client
        // that hangs up straight after connecting would pass as one that was ended by its card.
        vantory::test::waitPastDeadline(100, "an early close of the connection would have come");
        QVERIFY(!closed);
        // Destroys the shell, and the card with it, while the answer is still outstanding.
        h.reset();
        // Four seconds is well below the 8 s timeout, so a close within it comes from the card
        // going away.
        QTRY_VERIFY_WITH_TIMEOUT(closed, 4000);
    }

    // The request goes out as the user wrote it: their headers, plus only what HTTP/1.1 needs.
    void httpAgainstLocalServer() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QList<QByteArray> requests;  // raw, one per connection
        connect(&server, &QTcpServer::newConnection, this, [&] {
            QTcpSocket* s = server.nextPendingConnection();
            requests.append(QByteArray());
            // The handler keeps the index and not a reference, because a later connection appends
            // to the list and may move its elements.
            const qsizetype index = requests.size() - 1;
            connect(s, &QTcpSocket::readyRead, s, [s, &requests, index] {
                QByteArray& received = requests[index];
                received += s->readAll();
                // A request can arrive in several pieces. Nothing is answered until the blank line
                // that ends the head has come, and the handler simply returns to wait for the next
                // piece.
                const qsizetype headEnd = received.indexOf("\r\n\r\n");
                if (headEnd < 0) return;
                // The pattern wants a line break on both sides of the header, so the searched part
                // runs two characters past headEnd and takes in the break of the last header line.
                const QRegularExpressionMatch length =
                    QRegularExpression(u"\r\nContent-Length: (\\d+)\r\n"_s).match(QString::fromLatin1(received.left(headEnd + 2)));
                // The request is complete when the head, its 4 closing characters and the
                // announced body are there. Without a Content-Length the body counts as 0, which
                // is the case of the GET further down.
                if (received.size() < headEnd + 4 + (length.hasMatch() ? length.captured(1).toInt() : 0)) return;
                // The answer packs several cases into one: a header whose value must be hidden,
                // one without a value, one sent twice in different case, and a compact JSON body
                // of 12 bytes that the page indents.
                s->write("HTTP/1.1 201 Created\r\nContent-Type: application/json\r\nX-Token: abc\r\nX-Empty:\r\n"
                         "X-Multi: 1\r\nx-multi: 2\r\nContent-Length: 12\r\nConnection: close\r\n\r\n{\"a\":[1,{}]}");
                s->disconnectFromHost();
            });
        });
        test::WorkspaceFixture fx;
        fx.configureRoot();
        Harness h(fx);
        h.open(u"tool-http"_s);
        h.field<QComboBox>(u"method"_s)->setCurrentIndex(h.field<QComboBox>(u"method"_s)->findData(u"POST"_s));
        setLine(h, u"url"_s, u"http://127.0.0.1:%1/p"_s.arg(server.serverPort()));
        // X-A is given twice to show that the later value wins: one "X-A: 2" goes out. X-Blank has
        // no value and is still sent, with nothing after its colon.
        setPlain(h, u"headers"_s, u"Authorization: Bearer t\nX-A: 1\nX-A: 2\nX-Blank:"_s);
        // The blank before the brace belongs to the body and must go out with it, which makes the
        // Content-Length 8 and not 7.
        setPlain(h, u"body"_s, u" {\"x\":1}"_s);
        h.run(u"发送"_s);
        QTRY_VERIFY_WITH_TIMEOUT(h.label("itToolStatus").startsWith(u"HTTP 201 · "_s), 10000);
        const QString out = h.output();
        QVERIFY2(out.startsWith(u"HTTP 201 Created\nTime: "_s), qPrintable(out));
        // The two spellings X-Multi and x-multi are one header: their values are joined as "1, 2"
        // under the first spelling, and the empty header keeps its line.
        QVERIFY(out.contains(u"X-Token: [hidden]\nX-Empty: \nX-Multi: 1, 2\n"_s));
        QVERIFY(out.endsWith(u"Body\n{\n  \"a\": [\n    1,\n    {}\n  ]\n}"_s));
        QCOMPARE(requests.size(), 1);
        // The whole request is compared byte for byte, so an extra header that the client adds on
        // its own, such as a user agent, fails here, as does a change in the order.
        QCOMPARE(requests.at(0), "POST /p HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(server.serverPort()) +
                                     "\r\nAuthorization: Bearer t\r\nX-A: 2\r\nX-Blank:\r\nContent-Length: 8\r\n\r\n {\"x\":1}");
        QVERIFY(h.label("itToolRuns").contains(u"http 201  POST 127.0.0.1 · "_s));

        // A GET carries no body and so no Content-Length.
        h.field<QComboBox>(u"method"_s)->setCurrentIndex(h.field<QComboBox>(u"method"_s)->findData(u"GET"_s));
        setPlain(h, u"headers"_s, u"Authorization: Bearer t"_s);
        h.run(u"发送"_s);
        // The count goes up when the connection is accepted, before its bytes are read. The wait
        // for the run entry below shows that the answer came back, and the server answers after it
        // has the full request.
        QTRY_COMPARE_WITH_TIMEOUT(requests.size(), 2, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(h.label("itToolRuns").contains(u"GET 127.0.0.1"_s), 10000);
        QCOMPARE(requests.at(1), "GET /p HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(server.serverPort()) +
                                     "\r\nAuthorization: Bearer t\r\n\r\n");

        // Sensitive header values never reach the tab file.
        h.shell.reset();
        // Destroying the shell writes the tabs, so the file is read after that. The header's name
        // and colon are kept, while the value "Bearer t" is gone.
        const QByteArray file = fx.read(u"settings/it_tool_runtime.json"_s);
        QVERIFY(file.contains(R"("headers": "Authorization:")"));
    }

    // "使用示例" fills the request from the catalogue's sample and empties the answer; "清空"
    // empties it all and goes back to GET.
    void httpSampleAndClear() {
        test::WorkspaceFixture fx;
        fx.configureRoot();
        Harness h(fx);
        h.open(u"tool-http"_s);
        h.run(u"使用示例"_s);
        QCOMPARE(h.toast(), u"已填入示例请求。"_s);
        QCOMPARE(h.field<QComboBox>(u"method"_s)->currentData().toString(), u"POST"_s);
        QCOMPARE(h.field<QLineEdit>(u"url"_s)->text(), u"https://example.com/auth/login"_s);
        QCOMPARE(h.field<QPlainTextEdit>(u"headers"_s)->toPlainText(), u"Content-Type: application/json"_s);
        QCOMPARE(h.field<QPlainTextEdit>(u"body"_s)->toPlainText(),
                 u"{\n  \"email\": \"demo@example.com\",\n  \"password\": \"••••••••\"\n}"_s);
        // The answer field is empty at this point, so its placeholder carries the state word. It
        // changes with the sample and again with the clear, which shows that both reset the result
        // and not just the request.
        QCOMPARE(h.field<QPlainTextEdit>(u"response"_s)->placeholderText(), u"已填入示例"_s);
        h.run(u"清空"_s);
        QCOMPARE(h.toast(), u"已清空 HTTP 工作台。"_s);
        // The sample had set POST, so finding GET here shows that the clear resets the method as
        // well as the texts.
        QCOMPARE(h.field<QComboBox>(u"method"_s)->currentData().toString(), u"GET"_s);
        QVERIFY(h.field<QLineEdit>(u"url"_s)->text().isEmpty());
        QVERIFY(h.field<QPlainTextEdit>(u"body"_s)->toPlainText().isEmpty());
        QCOMPARE(h.field<QPlainTextEdit>(u"response"_s)->placeholderText(), u"已清空"_s);
    }

    // A text far beyond what a field lays out quickly is kept whole and shown as a marked
    // preview; the tool, the copy action and a paste over it use the whole text, and the tab
    // file does not grow with it.
    void largeTextsShowAPreview() {
        test::WorkspaceFixture fx;
        fx.configureRoot();
        Harness h(fx);
        h.open(u"tool-json"_s);
        auto* input = h.page()->findChild<ItToolTextArea*>(u"itToolField-input"_s);
        QString doc = u"["_s;
        // Longer than a preview shows and than the tab file keeps.
        const qsizetype size = std::max<qsizetype>(3 * ItToolTextArea::kPreviewChars, qsizetype(kStoredTextLimitBytes) + 1);
        for (int i = 0; doc.size() < size; ++i) doc += u"{\"id\":%1,\"v\":\"x\"},"_s.arg(i);
        // The loop leaves a comma after the last object. Turning it into the closing bracket makes
        // the document a valid array.
        doc.back() = u']';
        QApplication::clipboard()->setText(doc);
        input->setFocus();
        // The paste goes through the key event and not through setFullText, so it tests the way in
        // which a user's text arrives.
        QTest::keySequence(input, QKeySequence::Paste);
        QVERIFY(input->isPreview());
        QCOMPARE(input->fullText(), doc);
        // The 200 extra characters leave room for the note that tells how much is shown.
        QVERIFY(input->toPlainText().size() < ItToolTextArea::kPreviewChars + 200);
        QVERIFY(input->toPlainText().contains(u"这里只显示前"_s));
        h.run(u"压缩"_s);
        QTRY_VERIFY(h.label("itToolStatus").startsWith(u"压缩完成"_s));
        auto* output = h.page()->findChild<ItToolTextArea*>(u"itToolField-output"_s);
        QVERIFY(output->isPreview());
        // The document is compact already, so compressing it gives the same text back. That makes
        // an exact comparison possible and shows that the tool read the whole text and not the
        // preview.
        QCOMPARE(output->fullText(), doc);
        h.run(u"复制输出"_s);
        QCOMPARE(QApplication::clipboard()->text(), doc);
        // Pasting a short text over the preview replaces it.
        QApplication::clipboard()->setText(u"[1]"_s);
        QTest::keySequence(input, QKeySequence::Paste);
        QVERIFY(!input->isPreview());
        QCOMPARE(input->toPlainText(), u"[1]"_s);
        // The long text goes in again so that the tab holds it when the shell is destroyed. The
        // saved file stays below the limit for a single text, though the document alone is larger
        // than that.
        QApplication::clipboard()->setText(doc);
        QTest::keySequence(input, QKeySequence::Paste);
        h.shell.reset();
        QVERIFY(fx.read(u"settings/it_tool_runtime.json"_s).size() < qsizetype(kStoredTextLimitBytes));
    }

    // Copying from a preview by any way (the context menu's copy, a drag) gives the whole text,
    // never the preview with its note, as the keyboard's copy does; a short text copies what is
    // selected.
    void previewCopiesTheWholeText() {
        // The text area is tested alone, without a page or a shell, because the rule for copying
        // is its own.
        ItToolTextArea area;
        QString doc;
        // The loop stops just past the preview length. The short tail added after it would be
        // missing from a copy that took the preview.
        for (int i = 0; doc.size() <= ItToolTextArea::kPreviewChars; ++i) doc += u"line %1\n"_s.arg(i);
        doc += u"end"_s;
        area.setFullText(doc);
        QVERIFY(area.isPreview());
        // Selects a range and copies it. A negative end stands for the end of the document;
        // characterCount() includes the closing paragraph mark, so the last valid position is one
        // less. The clipboard is emptied first, so that a copy that does nothing cannot pass with
        // the text of the call before.
        const auto copied = [&](int from, int to) {
            QApplication::clipboard()->clear();
            QTextCursor cursor = area.textCursor();
            cursor.setPosition(from);
            cursor.setPosition(to < 0 ? area.document()->characterCount() - 1 : to, QTextCursor::KeepAnchor);
            area.setTextCursor(cursor);
            area.copy();
            return QApplication::clipboard()->text();
        };
        QCOMPARE(copied(0, -1), doc);
        // Ten selected characters of a preview still give the whole document, while the same kind
        // of selection in the short text below gives just "hello".
        QCOMPARE(copied(10, 20), doc);
        area.setFullText(u"hello world"_s);
        QCOMPARE(copied(0, 5), u"hello"_s);
    }

    // A text longer than the tab file keeps reaches the tab's state on a worker. A later text
    // wins, whichever encode ends first: a long one that ends sooner, or a short one stored at
    // once. A tab shown again shows its state, also when a result landed while it was hidden.
    void laterTextWinsOverAnEarlierEncode() {
        test::WorkspaceFixture fx;
        fx.configureRoot();
        Harness h(fx);
        h.open(u"tool-json"_s);
        auto* input = h.field<ItToolTextArea>(u"input"_s);
        const QString tabId = h.page()->shownTabId();
        // Reads the tab's state anew at each call, by the id taken at the start, so it follows
        // this tab even while another one is on show.
        const auto stored = [&] {
            const Json& st = *ItToolsModule::of(h.shell->shellState()).runtime().stateOf(tabId);
            return toQString(st["input"].get<std::string>());
        };
        // About 21 million characters, so that its encode takes long enough for the later text to
        // overtake it.
        const QString slow(20 << 20, u'a');
        const QString longer(qsizetype(kStoredTextLimitBytes) + 1, u'b');
        // Two cases: a text one character over the limit, which also goes to a worker but ends
        // sooner, and "[1]", which is stored without a worker.
        for (const QString& later : {longer, u"[1]"_s}) {
            input->setFullText(slow);
            input->setFullText(later);
            // Both steps are needed, in this order. The first lets the workers end; their results
            // then sit in the event queue of this thread, and the second delivers them. A
            // comparison before that could pass while an outdated result is still on its way.
            QThreadPool::globalInstance()->waitForDone();
            vantory::test::deliverPostedEvents();  // the earlier encode's result, had it been taken, lands with them
            // The sizes are compared first, so that a mismatch is reported as two numbers before
            // the long texts themselves are compared.
            QCOMPARE(stored().size(), later.size());
            QCOMPARE(stored(), later);
        }
        // A tab shown again takes its text from the state.
        input->setFullText(longer);
        h.page()->findChild<QPushButton*>(u"itToolTabAdd"_s)->click();
        QTRY_COMPARE(h.field<ItToolTextArea>(u"input"_s)->fullText(), QString());
        const QString added = h.page()->shownTabId();
        h.page()->findChild<QPushButton*>(u"itToolTab-"_s + tabId)->click();
        QTRY_COMPARE(h.page()->shownTabId(), tabId);
        // The field has to hold the full text as soon as its tab is back, so there is no wait
        // here.
        QCOMPARE(h.field<ItToolTextArea>(u"input"_s)->fullText(), longer);
        QTRY_COMPARE(stored(), longer);

        // A result that lands while its tab is hidden is what the tab shows when it is back.
        const auto array = [](QChar c) { return u"[\""_s + QString(qsizetype(kStoredTextLimitBytes), c) + u"\"]"_s; };
        input->setFullText(array(u'x'));
        h.run(u"压缩"_s);
        QTRY_COMPARE(h.field<ItToolTextArea>(u"output"_s)->fullText(), array(u'x'));
        input->setFullText(array(u'y'));
        h.run(u"压缩"_s);
        // The switch comes straight after the press, so the result for "y" can land while its tab
        // is hidden. The output must not stay at the earlier "x" when the tab returns.
        h.page()->findChild<QPushButton*>(u"itToolTab-"_s + added)->click();
        QTRY_COMPARE(h.page()->shownTabId(), added);
        QThreadPool::globalInstance()->waitForDone();
        vantory::test::deliverPostedEvents();  // the earlier result, had it been taken, lands with them
        h.page()->findChild<QPushButton*>(u"itToolTab-"_s + tabId)->click();
        QTRY_COMPARE(h.page()->shownTabId(), tabId);
        QCOMPARE(h.field<ItToolTextArea>(u"output"_s)->fullText(), array(u'y'));
    }

    void portProbes() {
        QTcpServer tcp;
        QVERIFY(tcp.listen(QHostAddress::LocalHost));
        QUdpSocket echo;
        QVERIFY(echo.bind(QHostAddress::LocalHost, 0));
        // The UDP side returns every datagram to its sender. Without an answer a UDP probe cannot
        // tell whether anybody is there, so the test needs a peer that replies.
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

        // A failed probe after a success shows no result at all, not the last one.
        QTcpServer gone;
        QVERIFY(gone.listen(QHostAddress::LocalHost));
        const quint16 closedPort = gone.serverPort();
        gone.close();
        setLine(h, u"port"_s, QString::number(closedPort));
        h.run(u"查询"_s);
        QTRY_COMPARE_WITH_TIMEOUT(h.label("itToolStatus"), u"查询失败"_s, 10000);
        QVERIFY(h.errorShown());
        // The output of the successful probe has to be gone, and the empty field names the failure
        // through its placeholder.
        QCOMPARE(h.output(), QString());
        QCOMPARE(h.field<QPlainTextEdit>(u"output"_s)->placeholderText(), u"查询失败"_s);

        // Choosing a protocol leaves the last failure on show.
        h.page()->findChild<QPushButton*>(u"itToolChip-protocol-udp"_s)->click();
        QVERIFY(h.errorShown());
        setLine(h, u"port"_s, QString::number(echo.localPort()));
        h.run(u"查询"_s);
        QTRY_COMPARE_WITH_TIMEOUT(h.label("itToolStatus"), u"UDP 有响应"_s, 10000);
        QVERIFY(h.output().contains(u"响应预览：orvane-udp-probe"_s));

        // One more than the highest port. The refusal names the valid range, and the result of the
        // UDP probe before it is cleared.
        setLine(h, u"port"_s, u"65536"_s);
        h.run(u"查询"_s);
        QTRY_VERIFY(h.errorShown());
        QCOMPARE(h.label("itToolError"), u"请输入有效的端口（1-65535）。"_s);
        QCOMPARE(h.output(), QString());

        // A name the resolver refuses fails with the resolver's own words.
        setLine(h, u"host"_s, u"nosuch.invalid"_s);
        setLine(h, u"port"_s, u"80"_s);
        h.run(u"查询"_s);
        QTRY_COMPARE_WITH_TIMEOUT(h.label("itToolStatus"), u"查询失败"_s, 10000);
        QVERIFY(!h.label("itToolError").isEmpty());
        QVERIFY(!h.label("itToolError").contains(u"未解析到可用地址"_s));
    }

    // A network result is toasted only while its card is shown, and an HTTP answer never is. A
    // lookup keeps its tab's label while it runs; a probe says "查询中".
    void networkResultsToastOnlyWhileShown_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<bool>("hidePage");
        QTest::addColumn<QString>("running");  // the status while the run is out
        QTest::addColumn<QString>("toast");
        QTest::newRow("dns shown") << u"tool-dns"_s << false << u"未运行"_s << u"1 条结果"_s;
        QTest::newRow("dns hidden") << u"tool-dns"_s << true << u"未运行"_s << QString();
        QTest::newRow("port shown") << u"tool-port"_s << false << u"查询中"_s << u"TCP 可达"_s;
        QTest::newRow("port hidden") << u"tool-port"_s << true << u"查询中"_s << QString();
        QTest::newRow("http shown") << u"tool-http"_s << false << u"未运行"_s << QString();
    }
    void networkResultsToastOnlyWhileShown() {
        QFETCH(QString, tool);
        QFETCH(bool, hidePage);
        QFETCH(QString, running);
        QFETCH(QString, toast);
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        // One server serves both kinds of run: a port probe needs just the accepted connection,
        // and an HTTP request gets a small complete answer.
        connect(&server, &QTcpServer::newConnection, this, [&] {
            QTcpSocket* s = server.nextPendingConnection();
            connect(s, &QTcpSocket::readyRead, s, [s] {
                s->readAll();
                s->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
                s->disconnectFromHost();
            });
        });
        test::WorkspaceFixture fx;
        fx.configureRoot();
        Harness h(fx);
        h.open(tool);
        if (tool == u"tool-dns") setLine(h, u"host"_s, u"127.0.0.1"_s);
        else if (tool == u"tool-port") setLine(h, u"port"_s, QString::number(server.serverPort()));
        else setLine(h, u"url"_s, u"http://127.0.0.1:%1/"_s.arg(server.serverPort()));
        const QString tabId = h.page()->shownTabId();
        // Counts the runs in the tab's stored state and not in the label, because that works while
        // the page is hidden as well.
        const auto runs = [&] {
            return (*ItToolsModule::of(h.shell->shellState()).runtime().stateOf(tabId))["runs"].size();
        };
        // A toast left from opening the tool would be taken for the one of the run, so the test
        // waits until none is up.
        QTRY_VERIFY(h.toast().isEmpty());
        h.run(tool == u"tool-http" ? u"发送"_s : u"查询"_s);
        // Checked directly after the press, with no turn of the event loop in between, so the
        // network cannot have answered yet and the status is the one of a run in progress.
        QCOMPARE(h.label("itToolStatus"), running);
        // Hidden after the start and before the result, so the run itself goes on and just the
        // announcement is in question.
        if (hidePage) h.page()->hide();
        // The recorded run is the sign that the result has landed, whether or not the page is
        // visible. After it the toast can be compared once, also where none is expected.
        QTRY_COMPARE_WITH_TIMEOUT(runs(), size_t(1), 10000);
        QCOMPARE(h.toast(), toast);
    }

    // A connection that is not made within 8 s fails the request in the client's own words; only
    // an open connection whose answer does not come times out.
    void httpConnectTimeoutIsAClientFailure() {
        QTcpServer full;
        // A queue as short as the system allows, together with pauseAccepting() below, lets the
        // test fill it with a few sockets.
        full.setListenBacklogSize(0);
        QVERIFY(full.listen(QHostAddress::LocalHost));
        full.pauseAccepting();
        // The kernel queues one connection nobody accepts; later handshakes go unanswered.
        QTcpSocket queued[2];
        for (QTcpSocket& s : queued) s.connectToHost(QHostAddress::LocalHost, full.serverPort());
        // The request must find the queue taken, so the test waits until the first socket holds
        // its place.
        QTRY_COMPARE(queued[0].state(), QAbstractSocket::ConnectedState);
        test::WorkspaceFixture fx;
        fx.configureRoot();
        Harness h(fx);
        h.open(u"tool-http"_s);
        setLine(h, u"url"_s, u"http://127.0.0.1:%1/"_s.arg(full.serverPort()));
        h.run(u"发送"_s);
        // The limit lies far above the 8 s that the client needs before it gives up on the
        // connection.
        QTRY_VERIFY_WITH_TIMEOUT(h.errorShown(), 30000);
        QCOMPARE(h.label("itToolStatus"), u"请求失败"_s);
        QVERIFY2(h.label("itToolError") != u"请求超时（8 秒）。"_s, qPrintable(h.label("itToolError")));
        QVERIFY(!h.label("itToolError").isEmpty());
    }

    // Showing a tab whose text differs from what a field held runs that field's listener as an
    // edit would: the tab's error goes where editing that field clears it, and stays where the
    // listener leaves errors alone or the fill holds it off.
    void showingATabClearsItsErrorLikeAnEdit_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("cleared");
        QTest::newRow("json input") << u"tool-json"_s << u"input"_s << u"{"_s << u"格式化"_s << true;
        QTest::newRow("cron input") << u"tool-cron"_s << u"input"_s << u"60 * * * *"_s << u"解析"_s << true;
        QTest::newRow("jwt token") << u"tool-jwt"_s << u"input"_s << u"abc"_s << u"解析"_s << true;
        // The two rows that expect the error to stay cover different reasons: a field whose edits
        // leave the error alone, and a field that reacts to edits but is held off while the tab is
        // filled.
        QTest::newRow("http headers") << u"tool-http"_s << u"headers"_s << u"Bad Name: x"_s << u"发送"_s << false;
        QTest::newRow("regex pattern") << u"tool-regex"_s << u"pattern"_s << u"("_s << QString() << false;
    }
    void showingATabClearsItsErrorLikeAnEdit() {
        QFETCH(QString, tool);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, action);
        QFETCH(bool, cleared);
        test::WorkspaceFixture fx;
        fx.configureRoot();
        Harness h(fx);
        h.open(tool);
        if (tool == u"tool-http") setLine(h, u"url"_s, u"http://127.0.0.1:9/"_s);
        if (h.field<QLineEdit>(key)) setLine(h, key, value);
        else setPlain(h, key, value);
        if (!action.isEmpty()) h.run(action);
        QTRY_VERIFY(h.errorShown());
        const QString first = h.page()->shownTabId();
        h.page()->findChild<QPushButton*>(u"itToolTabAdd"_s)->click();
        QTRY_VERIFY(h.page()->shownTabId() != first);
        // The error belongs to a tab and not to the page, so a new tab starts without one.
        QVERIFY(!h.errorShown());
        h.page()->findChild<QPushButton*>(u"itToolTab-"_s + first)->click();
        QTRY_COMPARE(h.page()->shownTabId(), first);
        // The box and the stored state have to agree: where the error goes, it is null in the
        // state too, and where it stays, both still have it.
        QCOMPARE(h.errorShown(), !cleared);
        const Json& st = *ItToolsModule::of(h.shell->shellState()).runtime().stateOf(first);
        QCOMPARE(st["error"].is_null(), cleared);
    }

    // Choosing an HTTP method leaves the error box alone; choosing the other JWT mode clears it,
    // choosing the mode already chosen changes nothing.
    void methodAndModeChoicesAndTheError() {
        test::WorkspaceFixture fx;
        fx.configureRoot();
        Harness h(fx);
        h.open(u"tool-http"_s);
        // The address is valid, so the bad header name is what raises the error that the choice of
        // a method must leave in place.
        setLine(h, u"url"_s, u"http://127.0.0.1:9/"_s);
        setPlain(h, u"headers"_s, u"Bad Name: x"_s);
        h.run(u"发送"_s);
        QTRY_VERIFY(h.errorShown());
        auto* method = h.field<QComboBox>(u"method"_s);
        method->setCurrentIndex(method->findData(u"POST"_s));
        QVERIFY(h.errorShown());

        h.open(u"tool-jwt"_s);
        setPlain(h, u"input"_s, u"abc"_s);
        h.run(u"解析"_s);
        QTRY_VERIFY(h.errorShown());
        // The card is in parse mode already, so this press changes nothing and the error stays.
        // The next one does change the mode, and the error goes with it.
        h.chip(u"mode"_s, u"parse"_s);
        QVERIFY(h.errorShown());
        h.chip(u"mode"_s, u"generate"_s);
        QVERIFY(!h.errorShown());

        // The bcrypt cost keeps the error; another mode clears it.
        h.open(u"tool-hash"_s);
        h.chip(u"mode"_s, u"bcrypt-hash"_s);
        // bcrypt takes at most 72 bytes of a password, and this one has 80, so the run is refused
        // and leaves an error to watch.
        setPlain(h, u"input"_s, QString(80, u'x'));
        h.run(u"生成哈希"_s);
        QTRY_VERIFY(h.errorShown());
        h.chip(u"bcryptCost"_s, u"12"_s);
        QVERIFY(h.errorShown());
        h.chip(u"mode"_s, u"md5"_s);
        QVERIFY(!h.errorShown());
    }

    // The JWT card follows its mode: the run button, the two sections and the fields in them.
    // Parse mode keeps a key field of its own, which checks the signature when it is filled.
    void jwtCardFollowsItsMode() {
        test::WorkspaceFixture fx;
        fx.configureRoot();
        Harness h(fx);
        h.open(u"tool-jwt"_s);
        // False both for a field that is missing and for one that is hidden, so the checks do not
        // depend on whether a mode removes its fields or hides them.
        const auto shown = [&](const QString& key) {
            QWidget* f = h.card()->findChild<QWidget*>(u"itToolField-"_s + key);
            return f && f->isVisible();
        };
        // Visible sections alone, in the order in which they are found, so that a section of the
        // other mode would show up as a difference.
        const auto titles = [&] {
            QStringList list;
            for (SectionCard* c : h.card()->findChildren<SectionCard*>()) {
                if (c->isVisible()) list << c->title();
            }
            return list;
        };
        const auto labels = [&] {
            QStringList list;
            for (QLabel* l : h.card()->findChildren<QLabel*>()) {
                if (l->isVisible()) list << l->text();
            }
            return list;
        };
        QVERIFY(h.action(u"解析"_s) && !h.action(u"生成"_s) && !h.action(u"运行"_s));
        QCOMPARE(titles(), (QStringList{u"Token 输入"_s, u"解析结果"_s}));
        QVERIFY(shown(u"input"_s) && !shown(u"header"_s) && !shown(u"payload"_s));
        QCOMPARE(h.field<QPlainTextEdit>(u"input"_s)->placeholderText(), u"eyJhbGciOi..."_s);
        QCOMPARE(h.field<QPlainTextEdit>(u"output"_s)->placeholderText(), u"未运行"_s);
        QVERIFY(!labels().contains(u"Secret（alg=none 时可留空）"_s));

        h.chip(u"mode"_s, u"generate"_s);
        QVERIFY(h.action(u"生成"_s) && !h.action(u"解析"_s));
        QCOMPARE(titles(), (QStringList{u"生成参数"_s, u"生成结果"_s}));
        QVERIFY(!shown(u"input"_s) && shown(u"header"_s) && shown(u"payload"_s) && shown(u"secret"_s));
        for (const QString& label : {u"Header JSON"_s, u"Payload JSON"_s, u"Secret（alg=none 时可留空）"_s}) {
            QVERIFY2(labels().contains(label), qPrintable(label));
        }
        QCOMPARE(h.field<QLineEdit>(u"secret"_s)->placeholderText(), u"HS256 需要 secret"_s);
        QCOMPARE(h.field<QPlainTextEdit>(u"header"_s)->placeholderText(), u"{\"alg\":\"HS256\",\"typ\":\"JWT\"}"_s);
        QCOMPARE(h.field<QPlainTextEdit>(u"payload"_s)->placeholderText(), u"{\"sub\":\"demo-user\"}"_s);

        // The row is resized directly to test the exact edge: at 980 pixels the two areas stand
        // side by side, at 979 one is above the other.
        auto* areas = h.card()->findChild<ResponsiveRow*>(u"itToolAreas"_s);
        areas->resize(980, 400);
        QVERIFY(!areas->stacked());
        areas->resize(979, 400);
        QVERIFY(areas->stacked());

        setLine(h, u"secret"_s, u"secret"_s);
        h.run(u"生成"_s);
        QTRY_COMPARE(h.label("itToolStatus"), u"生成完成"_s);
        // Neither the token nor the secret is typed again. The passing signature check shows that
        // the generated token is in the parse input and that the secret is still there after the
        // change of mode.
        h.chip(u"mode"_s, u"parse"_s);
        QVERIFY(shown(u"input"_s) && shown(u"secret"_s));
        h.run(u"解析"_s);
        QTRY_COMPARE(h.label("itToolStatus"), u"解析完成"_s);
        QVERIFY2(h.output().endsWith(u"签名校验（HS256）：通过"_s), qPrintable(h.output()));
    }

    // Generating shows in the header and payload fields what was signed: indented, with the
    // "typ" the header gained. A failed run leaves the fields as typed.
    void jwtGenerateShowsWhatItSigned() {
        test::WorkspaceFixture fx;
        fx.configureRoot();
        Harness h(fx);
        h.open(u"tool-jwt"_s);
        h.chip(u"mode"_s, u"generate"_s);
        // The header lacks "typ" and the payload has blanks around it, so the rewritten fields
        // differ from what was typed in both cases.
        setPlain(h, u"header"_s, u"{\"alg\":\"HS256\"}"_s);
        setPlain(h, u"payload"_s, u" {\"sub\":\"u1\",\"n\":[1]} "_s);
        setLine(h, u"secret"_s, u"secret"_s);
        h.run(u"生成"_s);
        QTRY_COMPARE(h.label("itToolStatus"), u"生成完成"_s);
        const QString header = u"{\n  \"alg\": \"HS256\",\n  \"typ\": \"JWT\"\n}"_s;
        const QString payload = u"{\n  \"sub\": \"u1\",\n  \"n\": [\n    1\n  ]\n}"_s;
        QCOMPARE(h.field<QPlainTextEdit>(u"header"_s)->toPlainText(), header);
        QCOMPARE(h.field<QPlainTextEdit>(u"payload"_s)->toPlainText(), payload);
        // The stored state has to follow the fields, or the tab would bring back the typed texts
        // when it is shown again.
        const Json& st = *ItToolsModule::of(h.shell->shellState()).runtime().stateOf(h.page()->shownTabId());
        QCOMPARE(toQString(st["header"].get<std::string>()), header);
        QCOMPARE(toQString(st["payload"].get<std::string>()), payload);

        // An algorithm the tool does not accept makes the run fail. The header stays as typed, and
        // the payload keeps the indented form that the successful run gave it.
        setPlain(h, u"header"_s, u"{\"alg\":\"RS1\"}"_s);
        h.run(u"生成"_s);
        QTRY_VERIFY(h.errorShown());
        QCOMPARE(h.field<QPlainTextEdit>(u"header"_s)->toPlainText(), u"{\"alg\":\"RS1\"}"_s);
        QCOMPARE(h.field<QPlainTextEdit>(u"payload"_s)->toPlainText(), payload);
    }

    // The cron report's empty field shows the tab's state word as its hint.
    void cronReportHintFollowsTheLabel() {
        test::WorkspaceFixture fx;
        fx.configureRoot();
        Harness h(fx);
        h.open(u"tool-cron"_s);
        // Reads the placeholder itself. It can be checked while the report covers it, so the hint
        // is known to follow the status after a run as well as after a clear.
        const auto hint = [&] { return h.field<QPlainTextEdit>(u"output"_s)->placeholderText(); };
        QCOMPARE(hint(), u"未运行"_s);
        setPlain(h, u"input"_s, u"@daily"_s);
        h.run(u"解析"_s);
        QTRY_COMPARE(hint(), u"解析完成"_s);
        h.run(u"清空"_s);
        QTRY_COMPARE(hint(), u"已清空"_s);
    }

    // A lookup resolves and stores the host trimmed; the field keeps what was typed.
    void dnsKeepsTheTypedHost() {
        test::WorkspaceFixture fx;
        fx.configureRoot();
        Harness h(fx);
        h.open(u"tool-dns"_s);
        // Blanks on both sides: the output and the run entry show the address without them, while
        // the field is not rewritten under the user's hands.
        setLine(h, u"host"_s, u"  127.0.0.1 "_s);
        h.run(u"查询"_s);
        QTRY_COMPARE_WITH_TIMEOUT(h.label("itToolStatus"), u"1 条结果"_s, 10000);
        QCOMPARE(h.field<QLineEdit>(u"host"_s)->text(), u"  127.0.0.1 "_s);
        QCOMPARE(h.output(), u"Host: 127.0.0.1\n\nIPV4  127.0.0.1"_s);
        QVERIFY(h.label("itToolRuns").contains(u"127.0.0.1 / 1 results"_s));
        QCOMPARE(h.field<QPlainTextEdit>(u"output"_s)->placeholderText(), u"1 条结果"_s);
    }

    // The cards' own texts: notes under the buttons and field labels.
    void cardTexts_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("text");
        QTest::newRow("http note") << u"tool-http"_s << u"默认超时 8 秒，响应头里的敏感字段会自动隐藏。"_s;
        QTest::newRow("port note") << u"tool-port"_s
                                   << u"Host 为空时默认使用 127.0.0.1。UDP 为尽力探测模式，未收到响应不等于端口关闭。"_s;
        QTest::newRow("local port note") << u"tool-local-port"_s
                                         << u"支持按 PID、进程名或应用名模糊匹配；命令行展示会默认做敏感参数脱敏。"_s;
        QTest::newRow("local port label") << u"tool-local-port"_s << u"PID / 进程名 / 应用名"_s;
        QTest::newRow("regex label") << u"tool-regex"_s << u"Pattern"_s;
    }
    void cardTexts() {
        QFETCH(QString, tool);
        QFETCH(QString, text);
        test::WorkspaceFixture fx;
        fx.configureRoot();
        Harness h(fx);
        h.open(tool);
        // Texts of hidden labels are left out, so a note that exists but does not show fails the
        // test. The match is on a label's whole text, and a failure lists all that was visible.
        QStringList shown;
        for (QLabel* l : h.card()->findChildren<QLabel*>()) {
            if (l->isVisible()) shown << l->text();
        }
        QVERIFY2(shown.contains(text), qPrintable(shown.join(u'|')));
        // The HTTP note is not the answer field's placeholder, which shows the result label.
        if (tool == u"tool-http") QCOMPARE(h.field<QPlainTextEdit>(u"response"_s)->placeholderText(), u"未运行"_s);
    }

    void tabsRestoreAfterRestartAndNewTabsStartEmpty() {
        test::WorkspaceFixture fx;
        fx.configureRoot();
        {
            // The first session lives in its own block. Leaving the block destroys the shell and
            // so writes the file before it is read below.
            Harness h(fx);
            h.open(u"tool-regex"_s);
            setLine(h, u"pattern"_s, u"a+"_s);
            setPlain(h, u"input"_s, u"caab"_s);
            // In "caab" the pattern a+ finds one match, "aa" from 1 up to 3. The same result is
            // expected again after the restart.
            QTRY_COMPARE(h.label("itToolStatus"), u"1 个命中"_s);
            h.page()->findChild<QPushButton*>(u"itToolTabAdd"_s)->click();
            QTRY_COMPARE(h.field<QLineEdit>(u"pattern"_s)->text(), QString());
            QCOMPARE(h.output(), QString());
            QCOMPARE(h.label("itToolStatus"), u"未运行"_s);
            setLine(h, u"pattern"_s, u"b"_s);
            // Destroying the shell within the save delay still writes the last edit.
        }
        // The value typed last, just before the shell went, is the one at risk: it has to be in
        // the file although no time was left for a delayed save.
        const QByteArray file = fx.read(u"settings/it_tool_runtime.json"_s);
        QVERIFY(file.contains("\"pattern\": \"b\""));
        // The second session opens with the tab that was on show at the end, the one with "b". The
        // older tab is found by its id, and its chip carries the label 标签1.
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

    // A tab file that cannot be read (here a folder in its place) opens the page with fresh tabs
    // and is never saved over.
    void anUnreadableTabFileIsLeftAlone() {
        test::WorkspaceFixture fx;
        fx.configureRoot();
        // The directory sits at the path of the file and holds a folder of its own. It cannot be
        // read as a file, and a replacement would take the inner folder away, which is what the
        // last check looks for.
        QVERIFY(QDir().mkpath(fx.root() + u"/settings/it_tool_runtime.json/keep"_s));
        {
            Harness h(fx);
            h.open(u"tool-regex"_s);
            setLine(h, u"pattern"_s, u"a+"_s);
        }
        QVERIFY(QFileInfo(fx.root() + u"/settings/it_tool_runtime.json/keep"_s).isDir());
    }

    // The UUID list: a row per UUID with its own copy button; the case chip re-cases in place.
    void uuidListRowsCopyAlone() {
        test::WorkspaceFixture fx;
        fx.configureRoot();
        Harness h(fx);
        h.open(u"tool-uuid"_s);
        // The UUID tool has no button for more tabs, so the page must not offer one here.
        QVERIFY(!h.page()->findChild<QPushButton*>(u"itToolTabAdd"_s));
        setLine(h, u"count"_s, u"500"_s);
        // Emitted by hand, because setText does not count as finishing an edit. The count is then
        // brought down from 500 to the maximum of 100.
        emit h.field<QLineEdit>(u"count"_s)->editingFinished();
        QCOMPARE(h.field<QLineEdit>(u"count"_s)->text(), u"100"_s);
        setLine(h, u"count"_s, u"3"_s);
        h.run(u"生成 UUID"_s);
        QTRY_COMPARE(h.label("itToolStatus"), u"已生成 3 个"_s);
        const QStringList rows = h.entries();
        // The rows and the text output are two views of one result, so they have to hold the same
        // UUIDs in the same order.
        QCOMPARE(rows, h.output().split(u'\n'));
        QVERIFY(h.card()->findChild<QWidget*>(u"itToolEntry-3"_s));
        // Rows are numbered from 1, so the button of row 2 copies rows[1].
        h.card()->findChild<QPushButton*>(u"itToolEntryCopy-2"_s)->click();
        QCOMPARE(QApplication::clipboard()->text(), rows[1]);
        QCOMPARE(h.toast(), u"第 2 个 UUID 已复制。"_s);
        h.run(u"复制全部"_s);
        QCOMPARE(QApplication::clipboard()->text(), rows.join(u'\n'));
        QCOMPARE(h.toast(), u"UUID 列表已复制。"_s);

        auto* caseChip = h.field<QPushButton>(u"uppercase"_s);
        QCOMPARE(caseChip->text(), u"小写"_s);
        caseChip->click();
        QCOMPARE(caseChip->text(), u"大写"_s);
        QStringList upper;
        // The expected list is built from the UUIDs already there. New ones would differ, so this
        // shows that the chip changes the case and does not generate again.
        for (const QString& r : rows) upper << r.toUpper();
        QCOMPARE(h.entries(), upper);
        QCOMPARE(h.label("itToolStatus"), u"已切换为大写"_s);

        // A blank count takes 1 back; nothing is generated and no error shows.
        h.chip(u"version"_s, u"v7"_s);
        // The first press finds no number, puts 1 into the field and stops, which leaves the three
        // old rows. The second press runs with that 1 and gives one row.
        setLine(h, u"count"_s, QString());
        h.run(u"生成 UUID"_s);
        QTRY_COMPARE(h.field<QLineEdit>(u"count"_s)->text(), u"1"_s);
        QCOMPARE(h.entries().size(), 3);
        QVERIFY(!h.errorShown());
        h.run(u"生成 UUID"_s);
        QTRY_COMPARE(h.entries().size(), 1);
        // Position 14 is the version digit: eight digits, a dash, four digits and another dash
        // come before it.
        QCOMPARE(h.entries().first().at(14), u'7');
        const QList<QLabel*> labels = h.card()->findChild<QWidget*>(u"itToolEntry-1"_s)->findChildren<QLabel*>();
        QCOMPARE(labels.size(), 1);  // a single row has no number
    }

    void generatorRowsCopyOnePassword() {
        test::WorkspaceFixture fx;
        fx.configureRoot();
        Harness h(fx);
        h.open(u"tool-password-generator"_s);
        setLine(h, u"count"_s, u"3"_s);
        // Symbols are on from the start, so one press turns them off. The rows are then checked
        // for a missing "." and for the default length of 16.
        h.field<QPushButton>(u"includeSymbols"_s)->click();
        h.run(u"生成密码"_s);
        QTRY_COMPARE(h.label("itToolStatus"), u"已生成 3 条"_s);
        const QStringList rows = h.entries();
        QCOMPARE(rows.size(), 3);
        for (const QString& r : rows) QVERIFY2(r.size() == 16 && !r.contains(u'.'), qPrintable(r));
        // With several passwords the output numbers them and puts a blank line between them, while
        // the rows and their copy buttons give the bare password.
        QVERIFY(h.output().startsWith(u"1. "_s + rows[0] + u"\n\n2. "_s));
        h.card()->findChild<QPushButton*>(u"itToolEntryCopy-3"_s)->click();
        QCOMPARE(QApplication::clipboard()->text(), rows[2]);
        QCOMPARE(h.toast(), u"第 3 条密码已复制。"_s);
        // Arrows step from the field's number; the length holds to 6..128.
        setLine(h, u"length"_s, QString());
        // From an empty field one step up gives 21, so the step starts from 20 and not from the
        // length of 16 that the card opened with.
        h.card()->findChild<QToolButton*>(u"itToolStep-length-up"_s)->click();
        QCOMPARE(h.field<QLineEdit>(u"length"_s)->text(), u"21"_s);
        setLine(h, u"length"_s, u"6"_s);
        h.card()->findChild<QToolButton*>(u"itToolStep-length-down"_s)->click();
        QCOMPARE(h.field<QLineEdit>(u"length"_s)->text(), u"6"_s);
        // Empties the rows and sets the count back to 10, but the runs list keeps its entry. It
        // also turns the symbols on again, which the loop below depends on.
        h.run(u"恢复默认"_s);
        QTRY_COMPARE(h.entries(), QStringList());
        QCOMPARE(h.field<QLineEdit>(u"count"_s)->text(), u"10"_s);
        QVERIFY(h.label("itToolRuns").contains(u"generated"_s));
        // With no pool chosen the run fails; choosing one again takes the error away.
        for (const auto* key : {"includeLowercase", "includeUppercase", "includeDigits", "includeSymbols"}) {
            h.field<QPushButton>(QString::fromLatin1(key))->click();
        }
        h.run(u"生成密码"_s);
        QTRY_VERIFY(h.errorShown());
        QCOMPARE(h.label("itToolError"), u"至少需要选择一种字符类别。"_s);
        h.field<QPushButton>(u"includeDigits"_s)->click();
        QVERIFY(!h.errorShown());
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
        // Clamping at each key would turn "2" into 6 before the "4" could follow. The limits
        // therefore wait for the end of the edit, which Return brings about, and 24 is inside
        // them.
        QCOMPARE(length->text(), u"2"_s);  // not clamped mid-typing
        QTest::keyClicks(length, u"4"_s);
        QTest::keyClick(length, Qt::Key_Return);
        QCOMPARE(length->text(), u"24"_s);
        length->setText(u"500"_s);
        emit length->editingFinished();
        QCOMPARE(length->text(), u"128"_s);
        setLine(h, u"count"_s, u"1"_s);
        h.run(u"生成密码"_s);
        // A single password is put out without a number, so the length of the output is the length
        // of the password: 500 cut down to 128.
        QTRY_COMPARE(h.output().size(), 128);
        h.run(u"复制结果"_s);
        QCOMPARE(QApplication::clipboard()->text(), h.output());
    }

    // The manual editor: fields from the parsed input, each change converts, errors keep the output.
    void timeEditorAdjustsTheResult() {
        test::WorkspaceFixture fx;
        fx.configureRoot();
        Harness h(fx);
        h.open(u"tool-time"_s);
        setPlain(h, u"input"_s, u"1776065445"_s);
        QTRY_COMPARE(h.label("itToolStatus"), u"已自动解析"_s);
        QStringList fields;
        for (const char* key : {"year", "month", "day", "hour", "minute", "second"}) {
            fields << h.field<QLineEdit>(QString::fromLatin1(key))->text();
        }
        // The editor fills its fields with leading zeros, as in "04" for the month, and they show
        // local time like the first line of the result.
        QCOMPARE(fields, (QStringList{u"2026"_s, u"04"_s, u"13"_s, u"15"_s, u"30"_s, u"45"_s}));
        const QString before = h.output();

        // Month 13 fails, but the last good result stays on show, so a half-finished edit does not
        // cost the user the output.
        setLine(h, u"month"_s, u"13"_s);
        QCOMPARE(h.label("itToolStatus"), u"解析失败"_s);
        QVERIFY(h.errorShown());
        QVERIFY2(h.label("itToolError").endsWith(u"月份不能大于12。"_s), qPrintable(h.label("itToolError")));
        QCOMPARE(h.output(), before);

        // A month without a leading zero is accepted. The date moves to May while the input text
        // stays as it was, because the editor does not write back.
        setLine(h, u"month"_s, u"5"_s);
        QCOMPARE(h.label("itToolStatus"), u"已按调整更新"_s);
        QVERIFY(!h.errorShown());
        QVERIFY(h.output().startsWith(u"本地时间：2026-05-13 15:30:45\n"_s));
        QCOMPARE(h.field<QPlainTextEdit>(u"input"_s)->toPlainText(), u"1776065445"_s);
        // An empty hour counts as 0: 15:30:45 becomes 00:30:45.
        setLine(h, u"hour"_s, QString());
        QVERIFY(h.output().startsWith(u"本地时间：2026-05-13 00:30:45\n"_s));
        // The order matters, as each change converts at once. The 31st is valid while the month is
        // May; changing the month to April then makes a date that does not exist, though each
        // number is within its own range.
        setLine(h, u"day"_s, u"31"_s);
        setLine(h, u"month"_s, u"04"_s);
        QVERIFY(h.label("itToolError").endsWith(u"请输入有效的年月日时分秒。"_s));

        // Emptying the input resets the result but leaves the editor alone.
        setPlain(h, u"input"_s, QString());
        QCOMPARE(h.label("itToolStatus"), u"未运行"_s);
        QCOMPARE(h.output(), QString());
        QCOMPARE(h.field<QLineEdit>(u"month"_s)->text(), u"04"_s);
        QVERIFY(!h.errorShown());
        // Refills the input and with it the editor, so that the clear that follows has something
        // to empty in both. Unlike emptying the input, it resets the editor fields too.
        setPlain(h, u"input"_s, u"2026/04/13 15:30"_s);
        h.run(u"清空"_s);
        QCOMPARE(h.field<QLineEdit>(u"year"_s)->text(), QString());
        QCOMPARE(h.field<QPlainTextEdit>(u"input"_s)->toPlainText(), QString());
        QCOMPARE(h.label("itToolStatus"), u"未运行"_s);
    }

    // A tab saved with an input but no editor fields gets both from its input when shown.
    void restoredTimeTabDerivesItsEditor() {
        test::WorkspaceFixture fx;
        fx.configureRoot();
        {
            Harness h(fx);
            h.open(u"tool-time"_s);
            // Fourteen digits are read as a date and time, 2026-04-13 15:30:45, and not as a Unix
            // time.
            setPlain(h, u"input"_s, u"20260413153045"_s);
        }
        QByteArray file = fx.read(u"settings/it_tool_runtime.json"_s);
        // Makes sure that the year is stored in just this spelling. The replacements below work on
        // the text of the file and would change nothing if it were written in another way.
        QVERIFY(file.contains("\"year\": \"2026\""));
        // Blanks the date fields and the status but keeps the input, which leaves a tab that has
        // to work them out again when it is shown.
        file.replace("\"year\": \"2026\"", "\"year\": \"\"").replace("\"month\": \"04\"", "\"month\": \"\"");
        file.replace("\"day\": \"13\"", "\"day\": \"\"").replace("\"resultLabel\": \"已自动解析\"", "\"resultLabel\": \"未运行\"");
        fx.write(u"settings/it_tool_runtime.json"_s, file);
        Harness h(fx);
        QTRY_VERIFY(h.field<QLineEdit>(u"year"_s));
        QCOMPARE(h.field<QLineEdit>(u"year"_s)->text(), u"2026"_s);
        QCOMPARE(h.field<QLineEdit>(u"day"_s)->text(), u"13"_s);
        QCOMPARE(h.label("itToolStatus"), u"已自动解析"_s);
    }

    // The clock tiles tick while the time tool is on a shown page, and stand still otherwise.
    void clockTicksOnlyWhileShown() {
        test::WorkspaceFixture fx;
        fx.configureRoot();
        // The clock is pinned in microseconds, so the seconds are multiplied by a million.
        const qint64 start = 1776065445LL * 1'000'000;
        Clock::setFixedNowMicros(start);
        // The pinned clock is global. The guard releases it also when a failed check leaves the
        // function early, and as it is declared before the harness, it runs after the page is
        // gone.
        const auto unpin = qScopeGuard([] { Clock::setFixedNowMicros(std::nullopt); });
        Harness h(fx);
        h.open(u"tool-time"_s);
        const auto tile = [&](const QString& name) {
            return h.card()->findChild<QLabel*>(u"itToolClock-"_s + name)->text();
        };
        QCOMPARE(tile(u"本地时间"_s), u"2026-04-13 15:30:45"_s);
        QCOMPARE(tile(u"UTC 时间"_s), u"2026-04-13 07:30:45"_s);
        QCOMPARE(tile(u"Unix 秒"_s), u"1776065445"_s);
        QCOMPARE(tile(u"Unix 毫秒"_s), u"1776065445000"_s);
        // Moving the pinned time does not redraw anything by itself. The wait gives the page's own
        // timer the chance to tick and pick up the two seconds.
        Clock::setFixedNowMicros(start + 2'000'000);
        QTRY_COMPARE_WITH_TIMEOUT(tile(u"Unix 秒"_s), u"1776065447"_s, 3000);

        h.page()->hide();
        Clock::setFixedNowMicros(start + 4'000'000);
        QTRY_VERIFY(!h.page()->clockTicking());  // no tick of the clock is due
        // The clock has moved on to ...449, but the hidden page still shows ...447: nothing has
        // drawn the tile since.
        QCOMPARE(tile(u"Unix 秒"_s), u"1776065447"_s);
        h.page()->show();
        // No wait here: showing the page has to refresh the tiles at once and not at the next
        // tick.
        QCOMPARE(tile(u"Unix 秒"_s), u"1776065449"_s);

        h.run(u"使用当前时间"_s);
        // The time comes from the pinned clock, four seconds after the start, so 45 has become 49.
        // Filling the input also parses it, without another press.
        QCOMPARE(h.field<QPlainTextEdit>(u"input"_s)->toPlainText(), u"2026-04-13 15:30:49"_s);
        QCOMPARE(h.label("itToolStatus"), u"已自动解析"_s);
        QVERIFY(h.output().endsWith(u"Unix 秒（10位）：1776065449\nUnix 毫秒（13位）：1776065449000"_s));
    }

    // The hash card follows its mode: chips, run label, captions, codes of the runs.
    void hashModesAndBcryptRoundTrip() {
        test::WorkspaceFixture fx;
        fx.configureRoot();
        Harness h(fx);
        h.open(u"tool-hash"_s);
        QVERIFY(h.action(u"生成摘要"_s));
        QVERIFY(h.field<QPushButton>(u"uppercase"_s)->isVisible());
        setPlain(h, u"input"_s, u"abc"_s);
        // The case is chosen before the run and applies to its output: the digest is the same as
        // the usual one of "abc", in capitals.
        h.field<QPushButton>(u"uppercase"_s)->click();
        QCOMPARE(h.field<QPushButton>(u"uppercase"_s)->text(), u"大写"_s);
        h.run(u"生成摘要"_s);
        QTRY_COMPARE(h.output(), u"900150983CD24FB0D6963F7D28E17F72"_s);
        h.run(u"复制结果"_s);
        QCOMPARE(h.toast(), u"结果已复制。"_s);

        h.chip(u"mode"_s, u"bcrypt-hash"_s);
        QVERIFY(!h.field<QPushButton>(u"uppercase"_s)->isVisible());
        QVERIFY(h.card()->findChild<QPushButton*>(u"itToolChip-bcryptCost-8"_s)->isVisible());
        // The cost is an exponent, so 8 means 256 rounds, which keeps the test quick. It shows up
        // again as "08" in the hash and as cost=8 in the run entry.
        h.chip(u"bcryptCost"_s, u"8"_s);
        setPlain(h, u"input"_s, u"pw"_s);
        h.run(u"生成哈希"_s);
        QTRY_COMPARE(h.label("itToolStatus"), u"bcrypt 已生成"_s);
        const QString hash = h.output();
        QVERIFY2(hash.startsWith(u"$2b$08$"_s) && hash.size() == 60, qPrintable(hash));
        QVERIFY(h.label("itToolRuns").contains(u"bcrypt-hash  cost=8"_s));

        h.chip(u"mode"_s, u"bcrypt-verify"_s);
        QVERIFY(!h.card()->findChild<QPushButton*>(u"itToolChip-bcryptCost-8"_s)->isVisible());
        QVERIFY(h.field<QPlainTextEdit>(u"compare"_s)->isVisible());
        // With no hash given the tool refuses before it checks anything, so the status does not
        // move from 未运行.
        h.run(u"校验"_s);
        QTRY_VERIFY(h.errorShown());
        QCOMPARE(h.label("itToolError"), u"请输入要校验的 bcrypt 哈希。"_s);
        QCOMPARE(h.label("itToolStatus"), u"未运行"_s);
        // The hash made above is checked against the password that made it, which closes the round
        // trip.
        setPlain(h, u"compare"_s, hash);
        QVERIFY(!h.errorShown());  // editing what the tool reads clears the error
        h.run(u"校验"_s);
        QTRY_COMPARE(h.label("itToolStatus"), u"校验匹配"_s);
        QCOMPARE(h.output(), u"校验结果：匹配\n哈希前缀：$2b\n成本因子：8"_s);
        QVERIFY(h.label("itToolRuns").contains(u"bcrypt-match  cost=8"_s));
        // A wrong password is a result and not an error: the run is recorded as a mismatch and the
        // error box stays hidden.
        setPlain(h, u"input"_s, u"other"_s);
        h.run(u"校验"_s);
        QTRY_COMPARE(h.label("itToolStatus"), u"校验不匹配"_s);
        QVERIFY(h.label("itToolRuns").contains(u"bcrypt-mismatch  cost=8"_s));
        QVERIFY(!h.errorShown());

        // A hash that lost or gained a character does not match; it is no reason to refuse.
        setPlain(h, u"input"_s, u"pw"_s);
        for (const QString& changed : {hash.chopped(1), hash + u"a"_s}) {
            // The matching hash is verified first in each round. The status before it reads 校验不匹配
            // already, so without this step the wait for the changed hash could pass on the old
            // status.
            setPlain(h, u"compare"_s, hash);
            h.run(u"校验"_s);
            QTRY_COMPARE(h.label("itToolStatus"), u"校验匹配"_s);
            setPlain(h, u"compare"_s, changed);
            h.run(u"校验"_s);
            QTRY_COMPARE(h.label("itToolStatus"), u"校验不匹配"_s);
            QVERIFY2(!h.errorShown(), qPrintable(h.label("itToolError")));
            // The prefix and the cost can still be read from a hash of 59 or 61 characters, so the
            // report names them with the mismatch.
            QCOMPARE(h.output(), u"校验结果：不匹配\n哈希前缀：$2b\n成本因子：8"_s);
        }
    }

    // Labels and messages as the JSON and URL tools word them.
    void jsonAndUrlWording() {
        test::WorkspaceFixture fx;
        fx.configureRoot();
        Harness h(fx);
        h.open(u"tool-json"_s);
        setPlain(h, u"input"_s, u"[1]"_s);
        h.run(u"校验"_s);
        QTRY_COMPARE(h.label("itToolStatus"), u"JSON 有效 · 数组 / 1 项"_s);
        // The toast gives the short form, while the status adds the kind and size of the value.
        // Validating writes no output, so the hint for the empty field still stands.
        QCOMPARE(h.toast(), u"JSON 有效"_s);
        QCOMPARE(h.field<QPlainTextEdit>(u"output"_s)->placeholderText(), u"格式化或压缩结果显示在这里"_s);

        h.open(u"tool-url-encode"_s);
        auto* input = h.field<QPlainTextEdit>(u"input"_s);
        QVERIFY(!input->placeholderText().isEmpty());  // the catalogue's sample
        // Blanks alone count as no input, and the run is refused with the same message as for an
        // empty field.
        setPlain(h, u"input"_s, u"  "_s);
        h.run(u"编码"_s);
        QTRY_VERIFY(h.errorShown());
        QCOMPARE(h.label("itToolError"), u"请输入需要处理的文本。"_s);
        QCOMPARE(h.card()->findChild<QLabel*>(u"itToolUrlStatus"_s)->text(), u"当前状态：输入为空"_s);
        QCOMPARE(h.card()->findChild<QLabel*>(u"itToolUrlMode"_s)->text(), u"当前模式：URL 组件"_s);
        setPlain(h, u"input"_s, u"a b"_s);
        QVERIFY(!h.errorShown());
        h.run(u"编码"_s);
        QTRY_COMPARE(h.card()->findChild<QLabel*>(u"itToolUrlStatus"_s)->text(), u"当前状态：编码完成"_s);
        // A failed decode's error goes once "交换" has put a new text in.
        setPlain(h, u"input"_s, u"%E4%A"_s);
        h.run(u"解码"_s);
        QTRY_VERIFY(h.errorShown());
        h.run(u"交换"_s);
        QVERIFY(!h.errorShown());
    }

    // A click on the chip of the tab already shown keeps that chip selected; the regex listing
    // shows the tab's last result while it is empty.
    void shownTabChipStaysSelected() {
        test::WorkspaceFixture fx;
        fx.configureRoot();
        Harness h(fx);
        h.open(u"tool-regex"_s);
        QCOMPARE(h.field<QPlainTextEdit>(u"input"_s)->placeholderText(), u"输入待匹配文本"_s);
        // The pattern is valid but matches nothing in the text, so the listing is empty and its
        // placeholder shows the count.
        setLine(h, u"pattern"_s, u"z"_s);
        setPlain(h, u"input"_s, u"caab"_s);
        QTRY_COMPARE(h.label("itToolStatus"), u"0 个命中"_s);
        QCOMPARE(h.field<QPlainTextEdit>(u"output"_s)->placeholderText(), u"0 个命中"_s);
        QPushButton* chip = nullptr;
        for (auto* b : h.page()->findChildren<QPushButton*>()) {
            // The shown tab is the one whose chip is checked. Its id is not needed, as the prefix
            // of the object name tells tab chips from other buttons.
            if (b->objectName().startsWith(u"itToolTab-"_s) && b->isChecked()) chip = b;
        }
        QVERIFY(chip);
        // A click on a checkable button can switch it off. The chip is checked before and after
        // the pending events have run, so a later change would be noticed too.
        chip->click();
        QTRY_VERIFY(chip->isChecked());
        QCoreApplication::processEvents();
        QVERIFY(chip->isChecked());
    }

    // The menu: the active row's highlight fades in over 140 ms, the old one fades out. Space
    // on the focused row chooses it too.
    void menuHighlightFollowsTheActiveTool() {
        test::WorkspaceFixture fx;
        fx.configureRoot();
        Harness h(fx);
        ItToolMenuList* json = h.menuListOf(u"tool-json"_s);
        ItToolMenuList* regex = h.menuListOf(u"tool-regex"_s);
        QVERIFY(json && regex);
        QCOMPARE(json->highlight(u"tool-json"_s), 1.0);
        QCOMPARE(regex->highlight(u"tool-regex"_s), 0.0);
        h.clickMenuRow(u"tool-regex"_s);
        QTRY_COMPARE(regex->activeTool(), u"tool-regex"_s);
        QCOMPARE(json->activeTool(), u"tool-regex"_s);
        // Read as soon as the new tool is active, well inside the fade, so a highlight that jumps
        // straight to 1.0 would fail here.
        QVERIFY(regex->highlight(u"tool-regex"_s) < 1.0);  // still fading in
        QTRY_COMPARE(regex->highlight(u"tool-regex"_s), 1.0);
        QTRY_COMPARE(json->highlight(u"tool-json"_s), 0.0);
        // The same rows stay: no rebuild on a change of selection.
        QCOMPARE(h.menuListOf(u"tool-regex"_s), regex);

        // Moving the current row does not choose its tool. Only the key press after it does, and
        // the state shows the result.
        json->setCurrentIndex(json->model()->index(json->rowOf(u"tool-json"_s), 0));
        QTest::keyClick(json, Qt::Key_Space);
        QTRY_COMPARE(h.controller->state().activeItToolId, u"tool-json"_s);
    }

    // The menu from the keyboard: Tab comes in at a list's first row and walks its rows before it
    // leaves the list, Backtab comes in at the last; the arrows, Home and End move between rows;
    // Return, Enter and Space choose the current row; the copy keys copy its title.
    void menuFromTheKeyboard() {
        test::WorkspaceFixture fx;
        fx.configureRoot();
        Harness h(fx);
        // Focus and key handling depend on the window being active, so the test activates it and
        // waits for that.
        h.shell->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(h.shell.get()));
        ItToolMenuList* list = h.menuListOf(u"tool-json"_s);
        QVERIFY(list);
        const int rows = list->model()->rowCount();
        // The steps below reach row 2, so the list needs at least three rows.
        QVERIFY(rows >= 3);
        const auto row = [&] { return list->currentIndex().row(); };
        const auto toolAt = [&](int at) { return list->model()->index(at, 0).data(ItToolMenuList::kToolIdRole).toString(); };

        // The reason for the focus decides where the list is entered: at the first row for Tab, at
        // the last for Backtab.
        list->setFocus(Qt::TabFocusReason);
        QCOMPARE(row(), 0);
        for (int next = 1; next < rows; ++next) {
            QTest::keyClick(list, Qt::Key_Tab);
            QCOMPARE(row(), next);
            QCOMPARE(h.shell->focusWidget(), list);
        }
        // From the last row Tab leaves the list, so the user is not caught in it.
        QTest::keyClick(list, Qt::Key_Tab);
        QVERIFY(h.shell->focusWidget() != list);
        list->setFocus(Qt::BacktabFocusReason);
        QCOMPARE(row(), rows - 1);
        QTest::keyClick(list, Qt::Key_Backtab);
        QCOMPARE(row(), rows - 2);
        QCOMPARE(h.shell->focusWidget(), list);

        // The steps form one chain: each begins at the row where the one before ended. Left and
        // Right act like Up and Down, and at both ends the row stays put and does not wrap round.
        const struct {
            Qt::Key key;
            int row;
        } moves[] = {{Qt::Key_Home, 0}, {Qt::Key_Up, 0}, {Qt::Key_Down, 1}, {Qt::Key_Right, 2},
                     {Qt::Key_Left, 1}, {Qt::Key_End, rows - 1}, {Qt::Key_Down, rows - 1}};
        for (const auto& move : moves) {
            QTest::keyClick(list, move.key);
            QVERIFY2(row() == move.row, qPrintable(QKeySequence(move.key).toString()));
        }

        int at = 0;
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
            // Each key gets a row other than the one chosen before it, so the state has to change
            // and a key without effect cannot pass. The remainder keeps the row inside a list of
            // just three.
            at = (at + 1) % rows;
            list->setCurrentIndex(list->model()->index(at, 0));
            QTest::keyClick(list, key);
            QTRY_COMPARE(h.controller->state().activeItToolId, toolAt(at));
        }

        QCOMPARE(h.menuListOf(toolAt(0)), list);  // choosing leaves the rows as they are
        list->setCurrentIndex(list->model()->index(0, 0));
        QGuiApplication::clipboard()->clear();
        // Straight to the list: the window's own copy shortcut would take it first.
        QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, u"c"_s);
        // Confirms that the hand-made event is the platform's copy shortcut, which the list then
        // has to recognise.
        QVERIFY(copy.matches(QKeySequence::Copy));
        QCoreApplication::sendEvent(list, &copy);
        QCOMPARE(QGuiApplication::clipboard()->text(), list->model()->index(0, 0).data().toString());
        QCOMPARE(h.controller->state().activeItToolId, toolAt(at));  // a copy chooses nothing
    }

    // A catalogue tool without a workbench: one tab named after it, its samples and a simulated run.
    void genericCardSimulatesARun() {
        test::WorkspaceFixture fx;
        fx.configureRoot();
        Harness h(fx);
        // The sample tool goes into a copy of the catalogue and then into the state. Its id has no
        // workbench of its own, which is what brings up the generic card.
        WorkspaceState state = h.controller->state();
        QList<ITToolCategory> catalogue = state.itToolCategories;
        ITToolItem sample;
        sample.id = u"tool-sample"_s;
        sample.title = u"示例工具"_s;
        sample.summary = u"只有模板"_s;
        sample.status = u"draft"_s;
        sample.tags = {u"A"_s, u"B"_s};
        sample.templateLabel = u"请求模板"_s;
        sample.templateText = u"GET /x"_s;
        sample.runMode = u"本地"_s;
        sample.outputPreview = u"200 OK"_s;
        sample.notes = {u"第一条"_s};
        catalogue[0].tools.append(sample);
        h.controller->setState(state.copyWith({.itToolCategories = catalogue}));
        // Selected through the controller and not through the menu, so the page has to follow the
        // state. The test first waits for the card to exist and then for it to be visible.
        h.controller->itTools().selectTool(u"tool-sample"_s);
        QTRY_VERIFY(h.page()->findChild<QWidget*>(u"itToolCard-generic"_s));
        QTRY_VERIFY(h.page()->findChild<QWidget*>(u"itToolCard-generic"_s)->isVisible());
        // The header is put together from the tool's title, the name of its category and its
        // summary.
        QCOMPARE(h.label("itToolHeader"), u"示例工具 | 通用 / 只有模板"_s);
        QCOMPARE(h.card()->findChild<QPlainTextEdit*>(u"itToolGenericTemplate"_s)->toPlainText(), u"GET /x"_s);
        QList<QPushButton*> chips;
        for (QPushButton* b : h.page()->findChildren<QPushButton*>()) {
            if (b->objectName().startsWith(u"itToolTab-"_s)) chips << b;
        }
        QCOMPARE(chips.size(), 1);
        QCOMPARE(chips.first()->text(), u"示例工具"_s);
        QVERIFY(!h.page()->findChild<QPushButton*>(u"itToolTabAdd"_s));
        h.run(u"复制模板"_s);
        QCOMPARE(QApplication::clipboard()->text(), u"GET /x"_s);
        QCOMPARE(h.toast(), u"工具模板已复制。"_s);
        h.run(u"模拟运行"_s);
        QCOMPARE(h.toast(), u"已模拟运行「示例工具」。"_s);
        const ITToolItem& tool = h.controller->state().itToolCategories[0].tools.last();
        QCOMPARE(tool.recentRuns.size(), 1);
        // The simulated run is built from the sample's own fields: the result begins with its
        // status "draft" and the detail with the label of its template. It is stored in the
        // controller's state, where the menu tools keep their runs.
        QCOMPARE(tool.recentRuns.first().result, u"draft run"_s);
        QCOMPARE(tool.recentRuns.first().detail, u"请求模板 · 本地工作台回放"_s);
    }

    // "+" sits after the chips while they fit and is pinned at the right once they do not.
    // At the smallest window every control of every card keeps the size it needs and stays
    // inside the card: rows wrap and a card too tall for the window scrolls.
    void narrowestWindowKeepsEveryControlWhole_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("chip");  // "key=value" picked first, or empty
        // One row for each of the 14 tools in the catalogue. The named rows after the loop add the
        // modes that show other controls than the card opens with.
        for (const char* tool : {"tool-json", "tool-url-encode", "tool-regex", "tool-time", "tool-cron", "tool-uuid",
                                 "tool-http", "tool-dns", "tool-port", "tool-local-port", "tool-password-generator",
                                 "tool-hash", "tool-base64", "tool-jwt"}) {
            QTest::newRow(tool) << QString::fromLatin1(tool) << QString();
        }
        QTest::newRow("bcrypt cost") << u"tool-hash"_s << u"mode=bcrypt-hash"_s;
        QTest::newRow("bcrypt verify") << u"tool-hash"_s << u"mode=bcrypt-verify"_s;
        QTest::newRow("jwt generate") << u"tool-jwt"_s << u"mode=generate"_s;
    }
    void narrowestWindowKeepsEveryControlWhole() {
        QFETCH(QString, tool);
        QFETCH(QString, chip);
        test::WorkspaceFixture fx;
        fx.configureRoot();
        Harness h(fx);
        // Resized before the tool is opened, so the card is laid out at the small size from the
        // start.
        h.shell->resize(960, 640);
        h.open(tool);
        if (!chip.isEmpty()) h.chip(chip.section(u'=', 0, 0), chip.section(u'=', 1));
        vantory::test::deliverPostedEvents();  // the card lays out the controls the chip shows
        QWidget* card = h.card();
        // A layout that needs more room can push its window larger. If the window has grown, the
        // checks below would prove nothing, so its size is confirmed first.
        QCOMPARE(h.shell->size(), QSize(960, 640));
        for (QWidget* w : card->findChildren<QWidget*>()) {
            // Visibility is asked relative to the card, so controls of another mode are skipped
            // and those scrolled out of view are still measured.
            if (!w->isVisibleTo(card)) continue;
            if (!qobject_cast<QAbstractButton*>(w) && !qobject_cast<QLineEdit*>(w) && !qobject_cast<QPlainTextEdit*>(w)) {
                continue;
            }
            const QString name = w->objectName() + u' ' + (qobject_cast<QAbstractButton*>(w)
                                                                ? qobject_cast<QAbstractButton*>(w)->text()
                                                                : QString());
            // What a layout may not go below: a size the code set, else the widget's own hint.
            QSize need = w->minimumSizeHint();
            if (w->minimumWidth() > 0) need.setWidth(w->minimumWidth());
            if (w->minimumHeight() > 0) need.setHeight(w->minimumHeight());
            const QRect onPage(w->mapTo(h.page(), QPoint(0, 0)), w->size());
            // QRect's right edge is the last pixel inside, so it has to be less than the page's
            // width. Just the width is tested here, because a tall card may scroll.
            QVERIFY2(onPage.right() < h.page()->width(), qPrintable(name + u" runs off the page"_s));
            QVERIFY2(w->height() >= need.height(), qPrintable(name + u" is crushed"_s));
            QVERIFY2(w->width() >= need.width(), qPrintable(name + u" is cut"_s));
        }
    }

    void addButtonPlacement() {
        test::WorkspaceFixture fx;
        fx.configureRoot();
        Harness h(fx);
        h.open(u"tool-base64"_s);
        auto* bar = h.page()->findChild<QWidget*>(u"itToolTabBar"_s);
        QPushButton* add = h.page()->findChild<QPushButton*>(u"itToolTabAdd"_s);
        QCOMPARE(add->parentWidget(), bar);
        QCOMPARE(add->minimumSize(), QSize(36, 36));
        for (int i = 0; i < 40; ++i) {
            // The button is looked up for each press, since it moves to another parent once the
            // chips no longer fit.
            h.page()->findChild<QPushButton*>(u"itToolTabAdd"_s)->click();
        }
        // Forty more tabs are far too many for the bar, so the button has to have left it for its
        // pinned place.
        QTRY_COMPARE(h.page()->findChild<QPushButton*>(u"itToolTabAdd"_s)->parentWidget() == bar, false);
        auto* chip = h.page()->findChild<QPushButton*>(u"itToolTab-it-tool-tab-2"_s);
        QVERIFY(chip);
        // The chip keeps the full width of its text plus 52 pixels. A crowded bar must not squeeze
        // the chips to make them fit.
        QCOMPARE(chip->width(), chip->fontMetrics().horizontalAdvance(chip->text()) + 52);
    }
};

QTEST_MAIN(TestItToolsPage)
#include "test_ittools_page.moc"
