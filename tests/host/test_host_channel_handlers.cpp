// ctest-labels: host
#include "shell/kit/dialog_service.h"
#include "shell/kit/directory_picker.h"
#include "shell/kit/theme.h"
#include "host/directory_picker_handler.h"
#include "host/window_control_handler.h"

#include <QtTest>
#include <QFileDialog>
#include <QSettings>
#include <QStandardPaths>
#include <QHeaderView>
#include <QTreeView>
#include <QWidget>

#include <optional>

using namespace vantory;

namespace {

// Drives the picker and window-control channel handlers by method name and checks their replies
// and side effects. The table-driven tests and the window test send requests through call, which
// waits for the reply, while ScriptedDialogs plays the user and records what the handler asked
// for. One test goes through the client functions instead; these take no registry, so it registers
// its handler in the shared ChannelRegistry::instance() and must take it off again. Another leaves
// the channels out and works QtDialogService with real QFileDialog widgets.
const QString kPicker = QStringLiteral("orvane.directoryPicker");

// Answers each dialog at once with the next scripted answer (none: cancelled).
class ScriptedDialogs : public DialogService {
public:
    QList<FileDialogRequest> requests;
    std::optional<QString> nextAnswer;

    // Records the request before answering, and runs done before returning, so a handler under
    // test gets its answer while it is still inside pickPath.
    void pickPath(const FileDialogRequest& request, std::function<void(const std::optional<QString>&)> done) override {
        requests.append(request);
        done(nextAnswer);
    }
};

// Runs the event loop until the reply callback has filled the optional, so a reply that is posted
// rather than given at once is also seen. With no reply in time it returns a "test_timeout"
// failure, which makes the caller's checks fail with a readable code instead of reading an empty
// optional.
MethodReply call(ChannelRegistry& registry, const QString& channel, const QString& method, const QVariant& arguments = {}) {
    std::optional<MethodReply> reply;
    registry.app().invokeMethod(channel, method, arguments, nullptr, [&](const MethodReply& r) { reply = r; });
    if (!QTest::qWaitFor([&] { return reply.has_value(); })) {
        return MethodReply::failure("test_timeout", "no reply");
    }
    return *reply;
}

}  // namespace

class TestHostChannelHandlers : public QObject {
    Q_OBJECT

private slots:
    void pickers_data() {
        const QString existing = QDir::tempPath();
        QTest::addColumn<QString>("method");
        QTest::addColumn<QVariant>("arguments");
        QTest::addColumn<QVariant>("answer");  // QString, or null for a cancelled dialog
        QTest::addColumn<bool>("directory");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QVariant>("start");
        QTest::addColumn<QVariant>("reply");
        // With a temp folder of /tmp, the prompt "  " counts as missing and gives the default
        // title, " /tmp " is trimmed to /tmp and kept because the folder exists, and the answer
        // "/tmp/sub/" is replied as "/tmp/sub".
        QTest::newRow("blank prompt, padded start")
            << "pickDirectory" << QVariant(QVariantMap{{"prompt", "  "}, {"initialDirectory", " " + existing + " "}})
            << QVariant(existing + "/sub/") << true << "选择文件夹" << QVariant(existing)
            << QVariant(QVariantMap{{"path", existing + "/sub"}});
        // A start folder that does not exist is left out of the request rather than passed on.
        // Cancelling gives a null value, not an error.
        QTest::newRow("cancelled, missing start")
            << "pickDirectory" << QVariant(QVariantMap{{"prompt", " 打开 "}, {"initialDirectory", "/no/such/folder"}})
            << QVariant() << true << "打开" << QVariant() << QVariant();
        // Dropping the trailing slash must spare the root: "/" has to stay "/" and not become an
        // empty path.
        QTest::newRow("root folder") << "pickDirectory" << QVariant() << QVariant("/") << true << "选择文件夹" << QVariant()
                                     << QVariant(QVariantMap{{"path", "/"}});
        QTest::newRow("file without arguments") << "pickFile" << QVariant() << QVariant("/v/a.kdbx") << false << "选择文件"
                                                << QVariant() << QVariant(QVariantMap{{"path", "/v/a.kdbx"}});
        // Arguments that are not a map count as none for the pickers, so the dialog still opens
        // with its default prompt. The bookmark call below answers the same kind of input with an
        // error.
        QTest::newRow("file with list arguments") << "pickFile" << QVariant(QVariantList{"x"}) << QVariant() << false
                                                  << "选择文件" << QVariant() << QVariant();
    }

    void pickers() {
        QFETCH(QString, method);
        QFETCH(QVariant, arguments);
        QFETCH(QVariant, answer);
        QFETCH(bool, directory);
        QFETCH(QString, prompt);
        QFETCH(QVariant, start);
        QFETCH(QVariant, reply);
        ChannelRegistry registry;
        ScriptedDialogs dialogs;
        // An invalid QVariant leaves nextAnswer empty, which the scripted dialog reports as a
        // cancellation.
        if (answer.isValid()) {
            dialogs.nextAnswer = answer.toString();
        }
        registerDirectoryPickerHandler(registry, dialogs);

        const MethodReply got = call(registry, kPicker, method, arguments);
        // This holds for cancelled rows too, since they reply with a null value.
        QVERIFY(got.isValue());
        QCOMPARE(got.value(), reply);
        QCOMPARE(dialogs.requests.size(), 1);
        const FileDialogRequest& request = dialogs.requests.first();
        QCOMPARE(request.kind == FileDialogRequest::Kind::directory, directory);
        QCOMPARE(request.prompt, prompt);
        // The "start" column doubles as a flag: an invalid QVariant means the request must carry
        // no start folder. Comparing presence first keeps the dereference below from touching an
        // empty optional.
        QCOMPARE(request.initialDirectory.has_value(), start.isValid());
        if (start.isValid()) {
            QCOMPARE(*request.initialDirectory, start.toString());
        }
    }

    void bookmarksAndOtherCalls_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QVariant>("arguments");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        const int value = int(MethodReply::Kind::value);
        const int error = int(MethodReply::Kind::error);
        // A wrong argument shape is an error, whereas a map whose bookmark is blank, undecodable
        // or not text gives a null value, as the next rows show.
        QTest::newRow("list") << "activateDirectoryBookmark" << QVariant(QVariantList{"Ym9v"}) << error << "invalid_args"
                              << "Expected bookmark arguments.";
        QTest::newRow("no arguments") << "activateDirectoryBookmark" << QVariant() << error << "invalid_args"
                                      << "Expected bookmark arguments.";
        QTest::newRow("blank") << "activateDirectoryBookmark" << QVariant(QVariantMap{{"bookmarkBase64", "  \n"}}) << value
                               << "" << "";
        QTest::newRow("not base64") << "activateDirectoryBookmark"
                                    << QVariant(QVariantMap{{"bookmarkBase64", "%% not base64 %%"}}) << value << "" << "";
        QTest::newRow("not text") << "activateDirectoryBookmark" << QVariant(QVariantMap{{"bookmarkBase64", 7}}) << value
                                  << "" << "";
        // The padding is trimmed before decoding, so this counts as a real bookmark and reaches
        // the failure reply instead of the null value that undecodable text gets.
        QTest::newRow("stored bookmark") << "activateDirectoryBookmark"
                                         << QVariant(QVariantMap{{"bookmarkBase64", " Ym9va21hcms= "}}) << error
                                         << "bookmark_resolve_failed" << "Failed to resolve a security-scoped bookmark.";
        QTest::newRow("clear access") << "clearActiveDirectoryAccess" << QVariant() << value << "" << "";
        QTest::newRow("unknown") << "pickFolders" << QVariant() << int(MethodReply::Kind::notImplemented) << "" << "";
    }

    void bookmarksAndOtherCalls() {
        QFETCH(QString, method);
        QFETCH(QVariant, arguments);
        QFETCH(int, kind);
        QFETCH(QString, code);
        QFETCH(QString, message);
        ChannelRegistry registry;
        ScriptedDialogs dialogs;
        registerDirectoryPickerHandler(registry, dialogs);
        const MethodReply got = call(registry, kPicker, method, arguments);
        QCOMPARE(int(got.kind()), kind);
        // The value must be null for errors and unknown methods as well, and the error fields must
        // be empty for plain values, so each row checks the whole reply and not just its kind.
        QVERIFY(isChannelNull(got.value()));
        QCOMPARE(got.error().code, code);
        QCOMPARE(got.error().message, message);
        QVERIFY(dialogs.requests.isEmpty());
    }

    void clientsAgainstTheRealHandler() {
        ChannelRegistry& registry = ChannelRegistry::instance();
        ScriptedDialogs dialogs;
        dialogs.nextAnswer = QStringLiteral("/data/root");
        registerDirectoryPickerHandler(registry, dialogs);

        std::optional<PickedPathOutcome> picked;
        pickDirectorySelection(std::nullopt, nullptr, [&](const PickedPathOutcome& o) { picked = o; });
        QTRY_VERIFY(picked.has_value());
        // The second member stays empty: the handler's reply carries a path and no bookmark.
        QCOMPARE(picked->value(), std::optional(PickedFileSystemPath{"/data/root", std::nullopt}));

        // A bookmark stored elsewhere cannot be used here; start-up carries on without it.
        std::optional<PickedPathOutcome> restored;
        activateMacOSDirectoryBookmark(QStringLiteral("Ym9va21hcms="), nullptr, [&](const PickedPathOutcome& o) { restored = o; });
        QTRY_VERIFY(restored.has_value());
        // The handler answers this bookmark with bookmark_resolve_failed, as the table above
        // shows; the client turns that error into a successful outcome holding no path.
        QVERIFY(restored->isOk() && !restored->value());
        // The registry outlives this test but the scripted dialogs do not, so the handler
        // registered with them must not stay behind.
        registry.host().removeMethodCallHandler(kPicker);
    }

    void realDialogsAnswerWithoutBlocking() {
        // As the program runs: Chinese dates, in the program's fonts.
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
        applyDesktopTheme(*qApp);
        QTemporaryDir folder;
        QtDialogService dialogs;
        QList<std::optional<QString>> answers;
        const auto keep = [&](const std::optional<QString>& path) { answers.append(path); };
        // Finds the dialog among the top-level widgets because pickPath does not return it. The
        // visibility check passes over dialogs that are already closed but not yet destroyed. It
        // returns null when none is open.
        const auto openDialog = [] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) {
                    return dialog;
                }
            }
            return static_cast<QFileDialog*>(nullptr);
        };

        dialogs.pickPath({FileDialogRequest::Kind::directory, QStringLiteral("选择文件夹"), folder.path()}, keep);
        QFileDialog* dialog = openDialog();
        QVERIFY(dialog);
        // pickPath has returned with the dialog still open and no answer given, which is what not
        // blocking means here.
        QVERIFY(answers.isEmpty());
        QCOMPARE(dialog->labelText(QFileDialog::Accept), QStringLiteral("选择文件夹"));
        QCOMPARE(dialog->directory().absolutePath(), QDir(folder.path()).absolutePath());
        dialog->reject();
        QCOMPARE(answers, (QList<std::optional<QString>>{std::nullopt}));

        dialogs.pickPath({FileDialogRequest::Kind::directory, QStringLiteral("选择文件夹"), folder.path()}, keep);
        dialog = openDialog();
        QVERIFY(dialog);
        // Nothing was selected, so accepting picks the folder the dialog started in.
        static_cast<QDialog*>(dialog)->accept();  // QFileDialog hides it; it is a public slot of QDialog
        QCOMPARE(answers.size(), 2);
        QCOMPARE(answers.last(), std::optional(QDir(folder.path()).absolutePath()));

        // Over the program's window, its date column holds the dates it writes, whole (the
        // toolkit's own column widths, not ones a picker of an earlier run left behind).
        QStandardPaths::setTestModeEnabled(true);
        // QFileDialog restores its saved column state from this group, so it has to be cleared
        // before the next dialog is created.
        QSettings(QSettings::UserScope, QStringLiteral("QtProject")).remove(QStringLiteral("FileDialog"));
        QWidget window;
        window.resize(1440, 900);
        window.show();
        QtDialogService overWindow(&window);
        overWindow.pickPath({FileDialogRequest::Kind::directory, QStringLiteral("选择文件夹"), folder.path()}, keep);
        dialog = openDialog();
        QVERIFY(dialog);
        auto* details = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        QVERIFY(details);
        // Month, day and hour all have two digits, so the text is about as long as a short date
        // gets. QLocale() is the Chinese default set at the top of this test.
        const QString date = QLocale().toString(QDateTime(QDate(2026, 12, 17), QTime(14, 58)), QLocale::ShortFormat);
        // Section 3 is the modification date, after name, size and type. The 8 px leave room for
        // the cell's margins.
        QVERIFY2(details->header()->sectionSize(3) > details->fontMetrics().horizontalAdvance(date) + 8,
                 qPrintable(QStringLiteral("%1 px for %2").arg(details->header()->sectionSize(3)).arg(date)));
        dialog->reject();
    }

    void windowControl() {
        const QString channel = QStringLiteral("orvane.windowControl");
        ChannelRegistry registry;
        // Allocated on the heap so that the test can destroy it below while the handler is still
        // registered.
        auto* window = new QWidget;
        window->show();
        registerWindowControlHandler(registry, window);

        QVERIFY(call(registry, channel, "closeMainWindow", QVariantMap{{"ignored", true}}).isValue());
        QVERIFY(window->isHidden());
        // Closing a window that is already hidden succeeds again and changes nothing.
        QVERIFY(call(registry, channel, "closeMainWindow").isValue());
        QVERIFY(window->isHidden());
        window->show();
        QVERIFY(call(registry, channel, "minimize").isNotImplemented());
        QVERIFY(window->isVisible());

        delete window;
        // The handler outlives its window here; it must notice that the window is gone and still
        // reply with a null value.
        const MethodReply afterWindow = call(registry, channel, "closeMainWindow");
        QVERIFY(afterWindow.isValue() && isChannelNull(afterWindow.value()));
    }
};

QTEST_MAIN(TestHostChannelHandlers)
#include "test_host_channel_handlers.moc"
