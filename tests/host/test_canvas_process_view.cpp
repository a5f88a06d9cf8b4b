// ctest-labels: host
// The drawing editor in a process of its own: the frames the program and that process exchange,
// and the program's side of a process that answers, posts, and dies. This executable stands in
// for the editor process when started with --server (no web engine, no display).
#include "host/canvas_host_protocol.h"
#include "host/canvas_process_view.h"
#include "support/waits.h"

#include <QApplication>
#include <QFile>
#include <QProcessEnvironment>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>
#include <optional>

#include <unistd.h>

using namespace vantory;

Q_DECLARE_METATYPE(vantory::CanvasHostOp)

namespace {

// The stand-in editor process: "hostLoaded" for a load, then what the page would post; a scene
// named "bad" fails; a flush hands over "pending"; opening the drawing "die" ends the process,
// opening "mute" leaves every later flush unanswered.
int runFakeHost(const QString& server) {
    QLocalSocket socket;
    socket.connectToServer(server);
    if (!socket.waitForConnected(5000)) {
        return 1;
    }
    CanvasHostFrameReader reader;
    // The flush hands the bytes to the system at once, since no event loop runs here to write them
    // later.
    const auto send = [&socket](const QJsonObject& message) {
        socket.write(encodeCanvasHostFrame(message));
        socket.flush();
    };
    // A page message travels as JSON text inside the frame's own JSON, for example
    // {"op":"message","text":"{\"type\":\"hostLoaded\"}"}, so the tests parse the text a second
    // time to get at its type.
    const auto post = [&send](const QJsonObject& pageMessage) {
        send({{"op", "message"},
              {"text", QString::fromUtf8(QJsonDocument(pageMessage).toJson(QJsonDocument::Compact))}});
    };
    bool mute = false;
    while (socket.waitForReadyRead(-1) || socket.bytesAvailable() > 0) {
        reader.append(socket.readAll());
        // One read may hold several frames or only part of one. The inner loop takes out what is
        // whole, and the rest stays in the reader for the next append.
        while (const std::optional<QJsonObject> message = reader.next()) {
            const QString op = message->value(QStringLiteral("op")).toString();
            const QJsonValue call = message->value(QStringLiteral("call"));
            if (op == QLatin1String("reload")) {
                post({{"type", "hostLoaded"}});
                // The html is echoed back so that a test can check that it crossed the socket
                // unchanged.
                post({{"type", "html"}, {"text", message->value(QStringLiteral("html"))}});
            } else if (op == QLatin1String("setScene") || op == QLatin1String("openScene")) {
                // Ends before the reply is sent, so the caller's openScene is left in the middle
                // of a call. _exit skips destructors and exit handlers, which makes the end as
                // abrupt as a crash.
                if (message->value(QStringLiteral("canvasId")) == QStringLiteral("die")) {
                    ::_exit(3);
                }
                // Once set, this stays set for the life of the process, whatever drawing is opened
                // later. The scene itself still gets its reply and its change below.
                mute = mute || message->value(QStringLiteral("canvasId")) == QStringLiteral("mute");
                const QString scene = message->value(QStringLiteral("scene")).toString();
                // The call number is sent back as it came, which is how the program matches a
                // reply to its call. A null error means success.
                send({{"op", "reply"},
                      {"call", call},
                      {"error", scene == QLatin1String("bad") ? QJsonValue(QStringLiteral("bad scene")) : QJsonValue()}});
                // Posted after the reply, and for a "bad" scene too. Tests that look at the order
                // or at the last message rely on this.
                post({{"type", "sceneChanged"}, {"scene", scene}});
            } else if (op == QLatin1String("flush") && !mute) {
                send({{"op", "flushed"}, {"call", call}, {"message", QStringLiteral("pending")}});
            }
        }
        // Reading cannot go on after a broken frame, and a closed connection has nobody left to
        // answer. Either one ends the process with code 0.
        if (reader.broken() || socket.state() != QLocalSocket::ConnectedState) {
            break;
        }
    }
    return 0;
}

// Gives an empty string when the text is not a JSON object or has no type, so a malformed message
// fails the comparison instead of stopping the test.
QString pageMessageType(const QString& text) {
    return QJsonDocument::fromJson(text.toUtf8()).object().value(QStringLiteral("type")).toString();
}

}  // namespace

class CanvasProcessViewTest : public QObject {
    Q_OBJECT

private slots:
    void framesComeBackWholeHoweverTheBytesArrive();
    void aBrokenStreamIsNotReadOn();
    void everyMessageGoesByItsNameInTheTable_data();
    void everyMessageGoesByItsNameInTheTable();
    void callsAndRepliesGoBetweenTheProcesses();
    void aProcessThatDiesShowsAsAFailedPageAndReloadsAnew();
    void aDiscardedPageEndsItsProcess();
    void aFlushAtTheEndIsReadWithoutTheEventLoop();
    void aSpareProcessIsTakenOverByTheNextView_data();
    void aSpareProcessIsTakenOverByTheNextView();
    void aSpareNobodyTakesEnds();
    void theProcessHeapGrowsInHugePagesUnlessTheUserSaysOtherwise_data();
    void theProcessHeapGrowsInHugePagesUnlessTheUserSaysOtherwise();
    void aStartedProcessHasTheHeapSetting();

private:
    // The view is given this executable as its editor program, so the tests need neither an
    // installed editor nor a web engine.
    QString program() const { return QCoreApplication::applicationFilePath(); }
};

void CanvasProcessViewTest::framesComeBackWholeHoweverTheBytesArrive() {
    // Each of the 300,000 characters takes three bytes in UTF-8, so the text is over 900,000 bytes
    // and its length in characters differs from its length in bytes. The tail adds characters that
    // JSON has to escape, and a line separator outside ASCII.
    const QString large = QString(300'000, QChar(u'画')) + QStringLiteral("\"\\\n\u2028");
    const QList<QJsonObject> messages{
        {{"op", "reload"}, {"html", large}},
        {},
        {{"op", "reply"}, {"call", 7}, {"error", QJsonValue()}},
        {{"op", "prepareScene"}, {"keep", QJsonArray{"a", "b"}}},
        // Two long texts after the JSON, one long text left inside a list, a short one.
        {{"op", "openScene"},
         {"scene", QString(5000, QChar(u'"'))},
         {"canvasId", QStringLiteral("c1")},
         {"html", large.left(4096)},
         {"keep", QJsonArray{large}}},
    };
    QByteArray stream;
    for (const QJsonObject& message : messages) {
        stream += encodeCanvasHostFrame(message);
    }
    // Pieces of 1 and 3 bytes cut through the four bytes ahead of the JSON and through multi-byte
    // characters. The last size delivers the whole stream in one append, so next() must give
    // several messages in a row.
    for (const int chunk : {1, 3, 4096, int(stream.size())}) {
        CanvasHostFrameReader reader;
        QList<QJsonObject> read;
        for (qsizetype at = 0; at < stream.size(); at += chunk) {
            reader.append(stream.mid(at, chunk));
            while (const std::optional<QJsonObject> message = reader.next()) {
                read << *message;
            }
        }
        QCOMPARE(read, messages);
        QVERIFY(!reader.broken());
    }

    // Texts given apart go as bytes whatever their size, an empty one too. Read with a map they
    // stay bytes there, and the map holds only the last message's.
    const QByteArray apart =
        encodeCanvasHostFrame({{"op", "reload"}, {"call", 2}}, {{QStringLiteral("scene"), QStringLiteral("{\"a\":\"画\"}")},
                                                                {QStringLiteral("html"), large},
                                                                {QStringLiteral("text"), QString()}}) +
        encodeCanvasHostFrame({{"op", "focus"}});
    // Without a map, the texts given apart are put back into the object as strings, so a caller
    // cannot tell how they travelled.
    CanvasHostFrameReader asText;
    asText.append(apart);
    QCOMPARE(asText.next(), (QJsonObject{{"op", "reload"},
                                         {"call", 2},
                                         {"scene", QStringLiteral("{\"a\":\"画\"}")},
                                         {"html", large},
                                         {"text", QString()}}));
    CanvasHostFrameReader asBytes;
    asBytes.append(apart);
    QHash<QString, QByteArray> bytes;
    // With a map, the object keeps only the plain fields, and the texts come out as undecoded
    // UTF-8 under their names.
    QCOMPARE(asBytes.next(&bytes), (QJsonObject{{"op", "reload"}, {"call", 2}}));
    QCOMPARE(bytes, (QHash<QString, QByteArray>{{QStringLiteral("scene"), QStringLiteral("{\"a\":\"画\"}").toUtf8()},
                                                {QStringLiteral("html"), large.toUtf8()},
                                                {QStringLiteral("text"), QByteArray()}}));
    // The same map is passed again on purpose: a message without texts must empty it, or the scene
    // of the reload would seem to belong to this one.
    QCOMPARE(asBytes.next(&bytes), (QJsonObject{{"op", "focus"}}));
    QVERIFY(bytes.isEmpty());
}

// Each bad frame is followed by a good one in the same append. A reader that skipped ahead would
// return the good one, so the second next() must be empty as well.
void CanvasProcessViewTest::aBrokenStreamIsNotReadOn() {
    const QByteArray good = encodeCanvasHostFrame({{"op", "focus"}});
    // The four bytes ahead of the JSON announce far more than the two bytes that follow.
    const QByteArray tooLong = QByteArray::fromHex("7fffffff") + "{}";
    QByteArray notAnObject = encodeCanvasHostFrame({});
    // The JSON starts at offset 4, after the length. "[]" is as long as "{}", so the length stays
    // right and only the kind of value is wrong.
    notAnObject.replace(4, 2, "[]");
    // A frame whose texts do not fill it exactly.
    const QByteArray withText = encodeCanvasHostFrame({{"op", "reload"}, {"html", QString(5000, QChar(u'x'))}});
    QByteArray textTooShort = withText;
    // The text is 5000 characters of x sent after the JSON, which states its size. 4999 leaves one
    // byte of the frame over, and 5001 below asks for one more than it holds. Both keep four
    // digits, so the length of the frame itself still fits.
    textTooShort.replace(textTooShort.indexOf("5000"), 4, "4999");
    QByteArray textTooLong = withText;
    textTooLong.replace(textTooLong.indexOf("5000"), 4, "5001");
    for (const QByteArray& bad : {tooLong, notAnObject, textTooShort, textTooLong}) {
        CanvasHostFrameReader reader;
        reader.append(bad + good);
        QVERIFY(!reader.next());
        QVERIFY(reader.broken());
        QVERIFY(!reader.next());
    }
}

void CanvasProcessViewTest::everyMessageGoesByItsNameInTheTable_data() {
    QTest::addColumn<CanvasHostOp>("op");
    QTest::addColumn<QString>("name");  // on the wire, as an editor process of another build reads it
    const std::pair<CanvasHostOp, const char*> rows[] = {
        {CanvasHostOp::embedded, "embedded"}, {CanvasHostOp::size, "size"},
        {CanvasHostOp::reload, "reload"},     {CanvasHostOp::setScene, "setScene"},
        {CanvasHostOp::openScene, "openScene"}, {CanvasHostOp::prepareScene, "prepareScene"},
        {CanvasHostOp::flush, "flush"},       {CanvasHostOp::lifecycle, "lifecycle"},
        {CanvasHostOp::focus, "focus"},       {CanvasHostOp::window, "window"},
        {CanvasHostOp::message, "message"},   {CanvasHostOp::reply, "reply"},
        {CanvasHostOp::flushed, "flushed"},   {CanvasHostOp::key, "key"},
    };
    // Catches an op added to the table of names without a row here. The count alone does not show
    // which one.
    QCOMPARE(std::size(rows), std::size(kCanvasHostOpNames));
    for (const auto& [op, name] : rows) {
        QTest::newRow(name) << op << QString::fromLatin1(name);
    }
}

void CanvasProcessViewTest::everyMessageGoesByItsNameInTheTable() {
    QFETCH(CanvasHostOp, op);
    QFETCH(QString, name);
    // The op's name is added to the fields given, and reading the message back must give the same
    // op.
    const QJsonObject message = canvasHostMessage(op, {{"call", 3}});
    QCOMPARE(message, (QJsonObject{{"op", name}, {"call", 3}}));
    QCOMPARE(canvasHostOp(message), std::optional<CanvasHostOp>(op));
    // A name outside the table (one nothing sends, a misspelt one, none) is no message.
    for (const QJsonObject& unknown : {QJsonObject{{"op", "pressed"}}, QJsonObject{{"op", name.toUpper()}},
                                       QJsonObject{{"op", 1}}, QJsonObject{}}) {
        QCOMPARE(canvasHostOp(unknown), std::nullopt);
    }
}

void CanvasProcessViewTest::callsAndRepliesGoBetweenTheProcesses() {
    CanvasProcessView view(QStringLiteral("<p>页面</p>"), program());
    QSignalSpy messages(&view, &CanvasHostView::message);
    view.reload();
    // Two messages are expected from a reload: "hostLoaded" and the echo of the html.
    QVERIFY(QTest::qWaitFor([&] { return messages.size() >= 2; }, 10000));
    QCOMPARE(pageMessageType(messages.at(0).at(0).toString()), QStringLiteral("hostLoaded"));
    QCOMPARE(QJsonDocument::fromJson(messages.at(1).at(0).toString().toUtf8()).object().value(QStringLiteral("text")),
             QStringLiteral("<p>页面</p>"));
    QVERIFY(view.processId() > 0);

    // Each reply reaches the call it answers, in the order the calls went.
    QList<std::optional<QString>> replies;
    // The three calls go out without waiting for one another, so replies can only be told apart by
    // their call numbers and order.
    view.setScene(QStringLiteral("{}"), [&](const std::optional<QString>& error) { replies << error; });
    view.openScene(QStringLiteral("c2"), QStringLiteral("bad"), [&](const std::optional<QString>& error) { replies << error; });
    // The outer optional says whether the callback ran at all, the inner one is what it was given.
    // A single optional could not tell "not answered yet" from "nothing pending".
    std::optional<std::optional<QString>> flushed;
    view.flush([&](const std::optional<QString>& message) { flushed = message; });
    QVERIFY(QTest::qWaitFor([&] { return flushed.has_value(); }, 10000));
    QCOMPARE(replies, (QList<std::optional<QString>>{std::nullopt, QStringLiteral("bad scene")}));
    QCOMPARE(*flushed, std::optional<QString>(QStringLiteral("pending")));
    QCOMPARE(pageMessageType(messages.last().at(0).toString()), QStringLiteral("sceneChanged"));
}

void CanvasProcessViewTest::aProcessThatDiesShowsAsAFailedPageAndReloadsAnew() {
    CanvasProcessView view(QStringLiteral("<p></p>"), program());
    QSignalSpy messages(&view, &CanvasHostView::message);
    view.reload();
    QVERIFY(QTest::qWaitFor([&] { return !messages.isEmpty(); }, 10000));
    const qint64 first = view.processId();

    // Killed from outside, with a flush waiting: the flush is answered, and the page reports
    // an error the editor offers to reload.
    int flushes = 0;
    // Counted rather than flagged, so that a second answer to the same flush would show.
    view.flush([&](const std::optional<QString>&) { ++flushes; });
    ::kill(pid_t(first), SIGKILL);
    // The end of the process is noticed by the event loop, which qWaitFor keeps turning.
    QVERIFY(QTest::qWaitFor([&] { return view.lifecycle() == CanvasHostView::Lifecycle::discarded; }, 10000));
    QCOMPARE(flushes, 1);
    QCOMPARE(pageMessageType(messages.last().at(0).toString()), QStringLiteral("error"));
    QVERIFY(messages.last().at(0).toString().contains(QString::fromUtf16(CanvasProcessView::kStoppedText)));
    QCOMPARE(view.processId(), 0);

    // Dying on its own, in the middle of a call, reads the same.
    messages.clear();
    view.reload();
    QVERIFY(QTest::qWaitFor([&] { return !messages.isEmpty(); }, 10000));
    QVERIFY(view.processId() != first);
    bool answered = false;
    // Unlike the waiting flush above, a scene's callback is not run when its process dies. The
    // failure reaches the editor only as the posted error, as the last check here shows.
    view.openScene(QStringLiteral("die"), QStringLiteral("{}"), [&](const std::optional<QString>&) { answered = true; });
    QVERIFY(QTest::qWaitFor([&] { return view.lifecycle() == CanvasHostView::Lifecycle::discarded; }, 10000));
    QCOMPARE(pageMessageType(messages.last().at(0).toString()), QStringLiteral("error"));
    QVERIFY(!answered);
}

void CanvasProcessViewTest::aDiscardedPageEndsItsProcess() {
    CanvasProcessView view(QStringLiteral("<p></p>"), program());
    QSignalSpy messages(&view, &CanvasHostView::message);
    view.reload();
    QVERIFY(QTest::qWaitFor([&] { return !messages.isEmpty(); }, 10000));
    // Taken now, because the view reports 0 as soon as the page is discarded, while the test still
    // has to see this process end.
    const pid_t pid = pid_t(view.processId());

    view.setLifecycle(CanvasHostView::Lifecycle::frozen);
    QCOMPARE(view.lifecycle(), CanvasHostView::Lifecycle::frozen);
    // Starts as a value, so that nullopt afterwards proves the callback ran. It is checked with no
    // wait between, so a frozen page must answer inside the flush() call itself.
    std::optional<QString> flushed = QStringLiteral("unset");
    view.flush([&](const std::optional<QString>& message) { flushed = message; });
    QCOMPARE(flushed, std::nullopt);  // a page at rest has nothing pending

    view.setLifecycle(CanvasHostView::Lifecycle::discarded);
    QCOMPARE(view.lifecycle(), CanvasHostView::Lifecycle::discarded);
    QCOMPARE(view.processId(), 0);
    // Gone by itself, without an error: leaving is no failure.
    QVERIFY(QTest::qWaitFor([&] { return ::kill(pid, 0) != 0; }, 10000));
    for (const QList<QVariant>& message : messages) {
        QVERIFY(pageMessageType(message.at(0).toString()) != QLatin1String("error"));
    }
    messages.clear();
    // A discarded view is not finished: reload() starts a process again and makes the view active.
    view.reload();
    QVERIFY(QTest::qWaitFor([&] { return !messages.isEmpty(); }, 10000));
    QCOMPARE(view.lifecycle(), CanvasHostView::Lifecycle::active);
    QVERIFY(view.processId() > 0);
}

// As the program ends its event loop turns no more: the page's pending edit is read from the
// process all the same, after everything the process said before it (a scene's reply and the
// change the page then posted, the answer to a flush asked for as the window hid); a page that
// never answers holds the end up no longer than the flush limit.
void CanvasProcessViewTest::aFlushAtTheEndIsReadWithoutTheEventLoop() {
    CanvasProcessView view(QStringLiteral("<p></p>"), program());
    // Page messages and callbacks write to this one list, so the order between the two kinds can
    // be checked and not just the order within each.
    QStringList heard;
    connect(&view, &CanvasHostView::message, this, [&](const QString& text) { heard << pageMessageType(text); });
    view.reload();
    // Waits for both messages of the load. A late second one would otherwise land in the list
    // after the clear and upset the order checked below.
    QVERIFY(QTest::qWaitFor([&] { return heard.size() >= 2; }, 10000));  // "hostLoaded" and the page
    heard.clear();

    view.setScene(QStringLiteral("{\"edited\":true}"), [&](const std::optional<QString>& error) {
        heard << (error ? *error : QStringLiteral("reply"));
    });
    view.flush([&](const std::optional<QString>& message) {
        heard << QStringLiteral("flushed ") + message.value_or(QStringLiteral("none"));
    });
    // Nothing turns the event loop between the calls above and this one, so flushNow() itself must
    // send, read and deliver what is outstanding. Its own answer is the return value and does not
    // appear in the list.
    QCOMPARE(view.flushNow(), std::optional<QString>(QStringLiteral("pending")));
    QCOMPARE(heard, (QStringList{"reply", "sceneChanged", "flushed pending"}));

    heard.clear();
    // The scene's callback writes nothing to the list, which is why only the posted change is
    // expected below.
    view.openScene(QStringLiteral("mute"), QStringLiteral("{}"), [](const std::optional<QString>&) {});
    // The change posted before the silence is still delivered. Running out of time gives nullopt
    // and leaves the view active, not failed.
    QCOMPARE(view.flushNow(), std::nullopt);
    QCOMPARE(heard, QStringList{"sceneChanged"});
    QCOMPARE(view.lifecycle(), CanvasHostView::Lifecycle::active);
}

void CanvasProcessViewTest::aSpareProcessIsTakenOverByTheNextView_data() {
    QTest::addColumn<int>("takenAfterMs");
    QTest::newRow("before it connects") << 0;
    QTest::newRow("after it connected") << 1000;
}

void CanvasProcessViewTest::aSpareProcessIsTakenOverByTheNextView() {
    QFETCH(int, takenAfterMs);
    // The spare belongs to no view: it is started and asked about through static functions, so it
    // must be taken or have ended before another test counts on there being none.
    CanvasProcessView::startSpare(program());
    const qint64 spare = CanvasProcessView::spareProcessId();
    QVERIFY(spare > 0);
    CanvasProcessView::startSpare(program());
    QCOMPARE(CanvasProcessView::spareProcessId(), spare);  // one at a time
    vantory::test::waitPastDeadline(takenAfterMs, "the spare connects meanwhile, or is taken before");

    CanvasProcessView view(QStringLiteral("<p>先开</p>"), program());
    QSignalSpy messages(&view, &CanvasHostView::message);
    view.reload();
    // The process is taken over during reload() itself, with no waiting, and from then on it is no
    // longer counted as spare.
    QCOMPARE(view.processId(), spare);
    QCOMPARE(CanvasProcessView::spareProcessId(), 0);
    QVERIFY(QTest::qWaitFor([&] { return messages.size() >= 2; }, 10000));
    QCOMPARE(pageMessageType(messages.at(0).at(0).toString()), QStringLiteral("hostLoaded"));
    QCOMPARE(QJsonDocument::fromJson(messages.at(1).at(0).toString().toUtf8()).object().value(QStringLiteral("text")),
             QStringLiteral("<p>先开</p>"));
    // Kept past the time a spare waits: it is the view's now.
    vantory::test::waitPastDeadline(CanvasProcessView::kSpareKeptMs + 200, "past when a spare not taken would end");
    // Fails if the time limit of the spare were still running after the takeover, since the view
    // would then lose a process in use.
    QCOMPARE(view.processId(), spare);
    QVERIFY(::kill(pid_t(spare), 0) == 0);

    // Discarded, it ends as a process the view started would.
    view.setLifecycle(CanvasHostView::Lifecycle::discarded);
    QVERIFY(QTest::qWaitFor([&] { return ::kill(pid_t(spare), 0) != 0; }, 10000));
}

void CanvasProcessViewTest::aSpareNobodyTakesEnds() {
    CanvasProcessView::startSpare(program());
    const qint64 spare = CanvasProcessView::spareProcessId();
    QVERIFY(spare > 0);
    // Allows five seconds beyond the time a spare is kept, for the process to close down and be
    // collected.
    QVERIFY(QTest::qWaitFor([&] { return ::kill(pid_t(spare), 0) != 0; }, CanvasProcessView::kSpareKeptMs + 5000));
    QCOMPARE(CanvasProcessView::spareProcessId(), 0);

    // The next view starts one of its own.
    CanvasProcessView view(QStringLiteral("<p></p>"), program());
    QSignalSpy messages(&view, &CanvasHostView::message);
    view.reload();
    QVERIFY(QTest::qWaitFor([&] { return !messages.isEmpty(); }, 10000));
    QVERIFY(view.processId() > 0);
    // Shows that the view did not hold on to the number of the spare that has ended.
    QVERIFY(view.processId() != spare);
}

void CanvasProcessViewTest::theProcessHeapGrowsInHugePagesUnlessTheUserSaysOtherwise_data() {
    QTest::addColumn<QString>("given");  // null: not set
    QTest::addColumn<QString>("expected");
    QTest::newRow("not set") << QString() << QStringLiteral("glibc.malloc.hugetlb=1");
    QTest::newRow("empty") << QStringLiteral("") << QStringLiteral("glibc.malloc.hugetlb=1");
    // The setting is appended after a colon, the separator of GLIBC_TUNABLES, so the value already
    // there keeps its place in front.
    QTest::newRow("others kept") << QStringLiteral("glibc.malloc.arena_max=2")
                                 << QStringLiteral("glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1");
    // A value that already names hugetlb is passed on whole, even when it is 0. Appending a second
    // entry would put the user's choice in doubt.
    QTest::newRow("the user's own") << QStringLiteral("glibc.malloc.hugetlb=0:glibc.malloc.arena_max=2")
                                    << QStringLiteral("glibc.malloc.hugetlb=0:glibc.malloc.arena_max=2");
}

void CanvasProcessViewTest::theProcessHeapGrowsInHugePagesUnlessTheUserSaysOtherwise() {
    QFETCH(QString, given);
    QFETCH(QString, expected);
    QProcessEnvironment base;
    base.insert(QStringLiteral("HOME"), QStringLiteral("/home/u"));
    // A null value leaves the variable out of the environment altogether, which is a different
    // case from setting it to an empty one.
    if (!given.isNull()) {
        base.insert(QStringLiteral("GLIBC_TUNABLES"), given);
    }
    const QProcessEnvironment made = canvasProcessEnvironment(base);
    QCOMPARE(made.value(QStringLiteral("GLIBC_TUNABLES")), expected);
    QCOMPARE(made.value(QStringLiteral("HOME")), QStringLiteral("/home/u"));
    // Only HOME and GLIBC_TUNABLES may be there: the function adds or changes its one variable and
    // brings in nothing else from the environment of the test.
    QCOMPARE(made.keys().size(), 2);
}

void CanvasProcessViewTest::aStartedProcessHasTheHeapSetting() {
    CanvasProcessView view(QStringLiteral("<p></p>"), program());
    QSignalSpy messages(&view, &CanvasHostView::message);
    view.reload();
    QVERIFY(QTest::qWaitFor([&] { return !messages.isEmpty(); }, 10000));
    // Linux shows here the environment a process was started with, as NAME=value entries separated
    // by zero bytes. The process must still be running, so the view stays alive until the end of
    // the test.
    QFile environ(QStringLiteral("/proc/%1/environ").arg(view.processId()));
    QVERIFY(environ.open(QIODevice::ReadOnly));
    const QList<QByteArray> variables = environ.readAll().split('\0');
    // The expected value is worked out from the environment of the test run, so the check also
    // holds for someone who has GLIBC_TUNABLES set.
    const qsizetype at = variables.indexOf(QByteArray("GLIBC_TUNABLES=") +
                                           canvasProcessEnvironment(QProcessEnvironment::systemEnvironment())
                                               .value(QStringLiteral("GLIBC_TUNABLES"))
                                               .toLocal8Bit());
    QVERIFY(at >= 0);
    // The rest of the environment must be inherited too, not replaced by the one setting.
    QVERIFY(variables.contains(QByteArray("HOME=") + qgetenv("HOME")));
}

int main(int argc, char** argv) {
    // Checked before the test library sees the arguments, which would not know --server. The bound
    // i + 1 < argc makes sure a server name follows it.
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--server") == 0) {
            // A core application is enough for the socket and needs no display.
            QCoreApplication app(argc, argv);
            return runFakeHost(QString::fromLocal8Bit(argv[i + 1]));
        }
    }
    // Must exist before the tests run: program() asks it for the path of the executable, and the
    // views depend on its event handling.
    QApplication app(argc, argv);
    CanvasProcessViewTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_canvas_process_view.moc"
