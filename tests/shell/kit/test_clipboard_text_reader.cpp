// ctest-labels: ui
// A paste of another program's text under X11 is read off the UI thread, whole (megabytes come
// in parts), as the owner wrote it; with nothing to read it gives nothing, and a tool's field
// takes the text where its caret was. Needs a display: skipped without one.

#include "features/ittools/presentation/it_tool_text_area.h"
#include "shell/kit/clipboard_text_reader.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

#include <xcb/xcb.h>

#include <poll.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

using namespace vantory;

namespace {

// Text of one-, two-, three- and four-byte characters, `size` units or a little more.
QString mixedText(qsizetype size) {
    const QString piece = QStringLiteral("line ä 中文 😀 %1\n");
    QString text;
    text.reserve(size + 64);
    for (int i = 0; text.size() < size; ++i) {
        text += piece.arg(i);
    }
    return text;
}

// Reads the clipboard on a worker while this thread, perhaps its owner, answers.
std::optional<QByteArray> readOffThread() {
    QFuture<std::optional<QByteArray>> read = QtConcurrent::run([] { return readX11ClipboardUtf8(5000); });
    while (!read.isFinished()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return read.result();
}

// Another program holding the clipboard: this test's binary, asked to own a file's text.
struct OtherOwner {
    explicit OtherOwner(const QString& text) {
        QFile file(dir.filePath(QStringLiteral("text")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        file.close();
        process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--own-clipboard"), file.fileName()});
        QVERIFY(process.waitForReadyRead(15000));
        QCOMPARE(process.readAll().trimmed(), QByteArray("owning"));
    }
    ~OtherOwner() {
        process.kill();
        process.waitForFinished();
    }
    QTemporaryDir dir;
    QProcess process;
};

// An owner that hands its text over in parts of `part` bytes (as some toolkits do for anything
// above a few hundred KB), over a connection of its own on a thread of its own; it answers one
// request for UTF-8 text and refuses every other.
struct IncrementalOwner {
    IncrementalOwner(QByteArray text, int part) : bytes(std::move(text)), partSize(part) {
        c = xcb_connect(nullptr, nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        window = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          screen->root_visual, 0, nullptr);
        clipboard = atom("CLIPBOARD");
        utf8 = atom("UTF8_STRING");
        incremental = atom("INCR");
        xcb_set_selection_owner(c, window, clipboard, XCB_CURRENT_TIME);
        xcb_flush(c);
        serving = std::thread([this] { serve(); });
    }
    ~IncrementalOwner() {
        stop = true;
        serving.join();
        xcb_disconnect(c);
    }
    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = reply->atom;
        std::free(reply);
        return a;
    }
    xcb_generic_event_t* next() {
        while (!stop) {
            if (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
                return e;
            }
            pollfd ready{xcb_get_file_descriptor(c), POLLIN, 0};
            ::poll(&ready, 1, 20);
        }
        return nullptr;
    }
    void notify(const xcb_selection_request_event_t& request, xcb_atom_t property) {
        xcb_selection_notify_event_t n{};
        n.response_type = XCB_SELECTION_NOTIFY;
        n.time = request.time;
        n.requestor = request.requestor;
        n.selection = request.selection;
        n.target = request.target;
        n.property = property;
        xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n));
        xcb_flush(c);
    }
    void serve() {
        xcb_selection_request_event_t request{};
        while (xcb_generic_event_t* e = next()) {
            const bool asked = (e->response_type & 0x7f) == XCB_SELECTION_REQUEST;
            if (asked) {
                request = *reinterpret_cast<xcb_selection_request_event_t*>(e);
            }
            std::free(e);
            if (!asked) {
                continue;
            }
            if (request.target != utf8) {
                notify(request, XCB_NONE);
                continue;
            }
            const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_change_window_attributes(c, request.requestor, XCB_CW_EVENT_MASK, &events);
            const uint32_t size = uint32_t(bytes.size());
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, request.property, incremental, 32, 1, &size);
            notify(request, request.property);
            break;
        }
        // Each part once the last was taken; an empty one ends.
        qsizetype at = 0;
        while (xcb_generic_event_t* e = next()) {
            const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(e);
            const bool taken = (e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY && p->window == request.requestor &&
                               p->atom == request.property && p->state == XCB_PROPERTY_DELETE;
            std::free(e);
            if (!taken) {
                continue;
            }
            const qsizetype length = std::min<qsizetype>(partSize, bytes.size() - at);
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, request.property, utf8, 8,
                                uint32_t(length), bytes.constData() + at);
            xcb_flush(c);
            ++parts;
            at += length;
            if (length == 0) {
                break;
            }
        }
    }

    QByteArray bytes;
    int partSize;
    xcb_connection_t* c = nullptr;
    xcb_window_t window = 0;
    xcb_atom_t clipboard = 0, utf8 = 0, incremental = 0;
    std::atomic<bool> stop = false;
    std::atomic<int> parts = 0;
    std::thread serving;
};

}  // namespace

class TestClipboardTextReader : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            QSKIP("needs an X11 display");
        }
    }

    void readsTheOwnersTextWhole_data() {
        QTest::addColumn<qsizetype>("size");
        QTest::newRow("a line") << qsizetype(20);
        QTest::newRow("megabytes") << qsizetype(6'000'000);
    }
    void readsTheOwnersTextWhole() {
        QFETCH(qsizetype, size);
        const QString text = mixedText(size);
        QGuiApplication::clipboard()->setText(text);
        const std::optional<QByteArray> read = readOffThread();
        QVERIFY(read);
        QCOMPARE(read->size(), text.toUtf8().size());
        QVERIFY(*read == text.toUtf8());
    }

    // Text too big for one property comes in parts; each is put together in order, whatever
    // characters a part boundary cuts through.
    void readsTextHandedOverInParts() {
        const QByteArray text = mixedText(300'000).toUtf8();
        IncrementalOwner owner(text, 65'537);
        QTRY_VERIFY(!QGuiApplication::clipboard()->ownsClipboard());
        const std::optional<QByteArray> read = readOffThread();
        QVERIFY(read);
        QCOMPARE(read->size(), text.size());
        QVERIFY(*read == text);
        QCOMPARE(owner.parts.load(), int(text.size() / 65'537) + 2);  // the last one empty
    }

    void nothingToReadGivesNothing() {
        QGuiApplication::clipboard()->clear();
        QTRY_VERIFY(!QGuiApplication::clipboard()->ownsClipboard());
        QCOMPARE(readOffThread(), std::nullopt);
        bool called = false;
        readClipboardText(this, [&called](std::optional<QString> text) {
            called = true;
            QCOMPARE(text, std::nullopt);
        });
        QTRY_VERIFY(called);
    }

    // A tool's field pastes another program's megabytes and a line into its text where the
    // caret was; the second goes between what was there.
    void aToolFieldPastesAnotherProgramsText() {
        ItToolTextArea area;
        area.resize(400, 300);
        area.show();
        area.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&area));
        const QString big = mixedText(2'000'000);
        {
            OtherOwner owner(big);
            QVERIFY(!QGuiApplication::clipboard()->ownsClipboard());
            QTest::keyClick(&area, Qt::Key_V, Qt::ControlModifier);
            QTRY_COMPARE_WITH_TIMEOUT(area.fullText().size(), big.size(), 15000);
            QVERIFY(area.fullText() == big);
            QVERIFY(area.isPreview());
        }
        area.setFullText(QStringLiteral("ab"));
        QTextCursor cursor = area.textCursor();
        cursor.setPosition(1);
        area.setTextCursor(cursor);
        OtherOwner owner(QStringLiteral("中😀"));
        QTest::keyClick(&area, Qt::Key_V, Qt::ControlModifier);
        QTRY_COMPARE_WITH_TIMEOUT(area.fullText(), QStringLiteral("a中😀b"), 15000);
    }
};

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--own-clipboard") == 0) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        QGuiApplication app(argc, argv);
        QFile file(QString::fromLocal8Bit(argv[2]));
        if (!file.open(QIODevice::ReadOnly)) {
            return 1;
        }
        QGuiApplication::clipboard()->setText(QString::fromUtf8(file.readAll()));
        std::printf("owning\n");
        std::fflush(stdout);
        return QGuiApplication::exec();
    }
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    QApplication app(argc, argv);
    TestClipboardTextReader test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_clipboard_text_reader.moc"
