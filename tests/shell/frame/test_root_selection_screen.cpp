// ctest-labels: ui
#include "shell/kit/dialog_service.h"
#include "shell/frame/root_selection_screen.h"
#include "platform/method_channel.h"
#include "workspace/workspace_store.h"
#include "support/workspace_fixture.h"

#include <QtTest>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <optional>

using namespace vantory;

namespace {

// Tests the screen on which the user chooses a data root: which path it hands over, when a picked
// folder's bookmark goes along, and what a failed picker or a start-up message does to it.
// FakePicker plays the host on the picker channel and ScreenUnderTest records what the confirmed
// signal carries. Channel replies arrive later, so tests poll the path field, or wait for a
// sentinel call when nothing visible will change. One test leaves the channel aside and checks
// where QtDialogService places a real QFileDialog.
const QString kPicker = QStringLiteral("orvane.directoryPicker");
const QString kPicked = QStringLiteral("/data/picked");
const QString kBookmark = QStringLiteral("Qk1hcmtlZA==");
// Stands in an edit list for a click on the suggested-root button, since that path is known only
// at run time and cannot be written as a row's text.
const QString kSuggestedMarker = QStringLiteral("<suggested>");

// The host's folder picker, answering every call with `reply`.
struct FakePicker {
    QList<MethodCall> calls;
    // Read when a call arrives, so a test may replace it after construction, as long as it does so
    // before the picker is opened.
    MethodReply reply = MethodReply::success(QVariantMap{{"path", kPicked}, {"bookmarkBase64", kBookmark}});

    FakePicker() {
        // The handler keeps a pointer to this object, so a FakePicker has to stay where it was
        // built.
        ChannelRegistry::instance().host().setMethodCallHandler(kPicker, [this](const MethodCall& call, const MethodResponder& r) {
            calls.append(call);
            r.send(reply);
        });
    }
    // The registry is shared by the tests. A handler left behind would point at a destroyed object
    // and would also spoil the "no host" row.
    ~FakePicker() { ChannelRegistry::instance().host().removeMethodCallHandler(kPicker); }
};

struct Confirmed {
    QString path;
    // Empty means that no bookmark was sent, which is not the same as an empty string.
    std::optional<QString> bookmark;
};

// A screen whose confirmations are recorded.
struct ScreenUnderTest {
    // Declared before the screen and so destroyed after it: the list is still there for anything
    // the screen emits on its way out.
    QList<Confirmed> confirmed;
    RootSelectionScreen screen;

    explicit ScreenUnderTest(const QString& initialPath, const std::optional<QString>& message = std::nullopt)
        : screen(initialPath, message) {
        QObject::connect(&screen, &RootSelectionScreen::confirmed, &screen,
                         [this](const QString& path, const std::optional<QString>& bookmark) {
                             confirmed.append({path, bookmark});
                         });
    }

    // Sends the key straight to the field, so tests that don't show the screen can confirm as
    // well.
    void pressEnter() { QTest::keyClick(screen.pathField(), Qt::Key_Return); }
};

// Returns once every channel call made before it has been answered: calls and replies are
// delivered in order.
void waitForEarlierReplies() {
    // The content of the reply doesn't matter. Its arrival shows that earlier calls have been
    // answered, because the order of delivery is kept.
    bool answered = false;
    ChannelRegistry::instance().app().invokeMethod(QStringLiteral("test.sentinel"), QStringLiteral("ping"), {}, nullptr,
                                                   [&answered](const MethodReply&) { answered = true; });
    QTRY_VERIFY(answered);
}

}  // namespace

class TestRootSelectionScreen : public QObject {
    Q_OBJECT

private slots:
    // The bookmark of a picked folder travels only while the field names that folder.
    void bookmarkFollowsTheField_data() {
        QTest::addColumn<QStringList>("edits");  // texts the field takes after the pick, in order
        QTest::addColumn<QString>("path");
        QTest::addColumn<QVariant>("bookmark");  // null: none sent
        QTest::newRow("picked folder") << QStringList() << kPicked << QVariant(kBookmark);
        // The trailing blanks are trimmed before the text is compared with the picked path, so the
        // bookmark stays valid and the path goes out without them.
        QTest::newRow("blank added") << QStringList{kPicked + "  "} << kPicked << QVariant(kBookmark);
        QTest::newRow("another folder") << QStringList{"/data/other"} << "/data/other" << QVariant();
        // Typing another path doesn't discard the bookmark. The match is made against the current
        // text, so returning to the picked folder brings it back.
        QTest::newRow("edited back") << QStringList{"/data/other", kPicked} << kPicked << QVariant(kBookmark);
        // The empty path tells the test to expect WorkspaceStore::suggestedRootPath(), worked out
        // when the row runs.
        QTest::newRow("suggested root after pick") << QStringList{kSuggestedMarker} << QString() << QVariant();
    }

    void bookmarkFollowsTheField() {
        QFETCH(QStringList, edits);
        QFETCH(QString, path);
        QFETCH(QVariant, bookmark);
        test::WorkspaceFixture home;
        FakePicker picker;
        ScreenUnderTest ui(QStringLiteral("  /start/here  "));

        QTest::mouseClick(ui.screen.pickButton(), Qt::LeftButton);
        QTRY_COMPARE(ui.screen.pathField()->text(), kPicked);
        QCOMPARE(picker.calls.size(), 1);
        QCOMPARE(picker.calls[0].method, QStringLiteral("pickDirectory"));
        // The dialog opens at the trimmed field text.
        QCOMPARE(picker.calls[0].arguments.toMap().value("initialDirectory").toString(), QStringLiteral("/start/here"));
        // The cursor goes to the end of the inserted path, where typing would continue it.
        QCOMPARE(ui.screen.pathField()->cursorPosition(), int(kPicked.size()));

        for (const QString& edit : edits) {
            if (edit == kSuggestedMarker) {
                QTest::mouseClick(ui.screen.suggestedButton(), Qt::LeftButton);
            } else {
                ui.screen.pathField()->setText(edit);
            }
        }
        ui.pressEnter();

        QCOMPARE(ui.confirmed.size(), 1);
        const QString expectedPath = path.isEmpty() ? WorkspaceStore::suggestedRootPath() : path;
        QCOMPARE(ui.confirmed[0].path, expectedPath);
        // An invalid QVariant in the row becomes an empty optional, so "no bookmark" is compared
        // as absence and not as empty text.
        QCOMPARE(ui.confirmed[0].bookmark,
                 bookmark.isValid() ? std::optional<QString>(bookmark.toString()) : std::optional<QString>());
    }

    // A cancelled dialog, a host error or no host at all leave the screen as it was.
    void pickerWithoutResultChangesNothing_data() {
        QTest::addColumn<QVariant>("reply");  // "error", "none" (no host) or a channel value
        QTest::newRow("cancelled") << QVariant();
        // Without a usable path the whole answer counts as no choice, even though it carries a
        // bookmark.
        QTest::newRow("blank path") << QVariant(QVariantMap{{"path", "   "}, {"bookmarkBase64", kBookmark}});
        QTest::newRow("host error") << QVariant("error");
        QTest::newRow("no host") << QVariant("none");
    }

    void pickerWithoutResultChangesNothing() {
        QFETCH(QVariant, reply);
        // Optional so that the "no host" row can leave the channel without any handler;
        // constructing a FakePicker would already install one.
        std::optional<FakePicker> picker;
        if (reply != QVariant("none")) {
            picker.emplace();
            picker->reply = reply == QVariant("error") ? MethodReply::failure("bookmark_failed", "no bookmark")
                                                       : MethodReply::success(reply);
        }
        ScreenUnderTest ui(QStringLiteral("/start"));
        ui.screen.pickRootDirectory();
        // An unchanged field looks the same before and after the reply, so there is nothing to
        // poll. Without this wait the checks could pass before the answer had come.
        waitForEarlierReplies();
        if (picker) {
            QCOMPARE(picker->calls.size(), 1);
        }
        // The path is untouched and no bookmark goes along.
        QCOMPARE(ui.screen.pathField()->text(), QStringLiteral("/start"));
        ui.pressEnter();
        QCOMPARE(ui.confirmed.size(), 1);
        QCOMPARE(ui.confirmed[0].path, QStringLiteral("/start"));
        QVERIFY(!ui.confirmed[0].bookmark);
    }

    void noticeOnlyForAMessage_data() {
        QTest::addColumn<QVariant>("message");
        QTest::addColumn<bool>("shown");
        QTest::newRow("none") << QVariant() << false;
        QTest::newRow("empty") << QVariant(QString()) << false;
        // Whitespace and line breaks alone count as no message, so no empty notice box appears.
        QTest::newRow("blank") << QVariant(QStringLiteral("  \n ")) << false;
        QTest::newRow("text") << QVariant(QStringLiteral("当前配置的数据根目录不可用，请重新选择或修复。")) << true;
    }

    void noticeOnlyForAMessage() {
        QFETCH(QVariant, message);
        QFETCH(bool, shown);
        ScreenUnderTest ui(QStringLiteral("/x"),
                           message.isValid() ? std::optional<QString>(message.toString()) : std::nullopt);
        // The label is created only for a real message; otherwise the accessor gives null, and
        // code using it has to check.
        QCOMPARE(ui.screen.messageLabel() != nullptr, shown);
        if (shown) {
            QCOMPARE(ui.screen.messageLabel()->text(), message.toString());
        }
    }

    // Enter and the confirm button hand the path over once; the screen then takes no more input
    // while start-up opens the root. An empty field goes as it is (start-up opens the suggested root).
    void confirmsOnlyOnce() {
        // Braces are needed: with parentheses, C++ would read this line as the declaration of a
        // function named ui.
        ScreenUnderTest ui{QString()};
        ui.screen.show();
        // The focus check below needs an active window, as a widget in an inactive one does not
        // report focus.
        QVERIFY(QTest::qWaitForWindowActive(&ui.screen));
        QTRY_VERIFY(ui.screen.pathField()->hasFocus());

        ui.pressEnter();
        ui.pressEnter();
        QTest::mouseClick(ui.screen.confirmButton(), Qt::LeftButton);
        // Calls the method directly, past the disabled widgets, so the method itself must refuse a
        // second confirmation. Four attempts in total give one signal.
        ui.screen.confirmRootPath();

        QCOMPARE(ui.confirmed.size(), 1);
        QCOMPARE(ui.confirmed[0].path, QString());
        QVERIFY(!ui.confirmed[0].bookmark);
        QVERIFY(ui.screen.isSubmitting());
        QVERIFY(!ui.screen.confirmButton()->isEnabled());
        QVERIFY(!ui.screen.pathField()->isEnabled());
        QVERIFY(!ui.screen.pickButton()->isEnabled());
    }

    // A new initial path from start-up replaces the field's text and forgets a picked bookmark.
    void folderPickerLeavesTheCardInView() {
        // The card sits in the middle of the window; the picker must not open over it.
        QWidget window;
        window.resize(1400, 900);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QtDialogService dialogs(&window);
        // Two layers: the outer one tells whether the callback has run, the inner one whether a
        // path was chosen. A cancelled dialog sets the outer and leaves the inner empty.
        std::optional<std::optional<QString>> answer;
        dialogs.pickPath({FileDialogRequest::Kind::directory, QStringLiteral("选择文件夹"), std::nullopt},
                         [&](const std::optional<QString>& chosen) { answer = chosen; });
        QFileDialog* picker = nullptr;
        // pickPath returns no handle to its dialog, so the visible QFileDialog is searched for
        // among the application's top-level windows.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QFileDialog*>(top); dialog && dialog->isVisible()) {
                picker = dialog;
            }
        }
        QVERIFY(picker);
        QVERIFY(!picker->frameGeometry().contains(window.frameGeometry().center()));
        // Missing the centre alone would also hold for a dialog far outside the window, so its top
        // left corner must lie within the frame.
        QVERIFY(window.frameGeometry().contains(picker->frameGeometry().topLeft()));
        picker->reject();
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(*answer, std::nullopt);
    }

    void newInitialPathReplacesTheField() {
        FakePicker picker;
        ScreenUnderTest ui(QStringLiteral("/first"));
        // The pick comes first so that there is a bookmark for setInitialPath to make void.
        ui.screen.pickRootDirectory();
        QTRY_COMPARE(ui.screen.pathField()->text(), kPicked);
        ui.screen.setInitialPath(QStringLiteral("/second"));
        QCOMPARE(ui.screen.pathField()->text(), QStringLiteral("/second"));
        QVERIFY(!ui.screen.selectedBookmarkForCurrentInput());
    }
};

QTEST_MAIN(TestRootSelectionScreen)
#include "test_root_selection_screen.moc"
