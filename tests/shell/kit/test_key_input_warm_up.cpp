// ctest-labels: ui
// A single-line field that holds the focus before any key of the process gets one key press that
// types nothing (so the toolkit reads its compose table then, not in the first real key's frame):
// the field keeps its text, its undo history and the focus, and it happens once per process.
// Needs an X11 display: skipped without one.

#include "shell/kit/key_input_warm_up.h"
#include "support/waits.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QtTest>

using namespace vantory;

namespace {

// The key presses a widget is handed.
class KeyLog : public QObject {
public:
    QList<std::pair<int, QString>> presses;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            presses.append({key->key(), key->text()});
        }
        return false;
    }
};

}  // namespace

class TestKeyInputWarmUp : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            QSKIP("needs an X11 display");
        }
    }

    void aFocusedFieldGetsOneKeyThatTypesNothing() {
        installKeyInputWarmUp();
        installKeyInputWarmUp();  // a second shell of the process adds nothing
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* first = new QLineEdit(QStringLiteral("kept"), &window);
        auto* second = new QLineEdit(&window);
        layout->addWidget(first);
        layout->addWidget(second);
        KeyLog log;
        first->installEventFilter(&log);
        second->installEventFilter(&log);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        first->setFocus();
        QTRY_COMPARE_WITH_TIMEOUT(log.presses.size(), 1, 5000);
        QCOMPARE(log.presses.first().first, 0);
        QCOMPARE(log.presses.first().second, QString());
        QCOMPARE(first->text(), QStringLiteral("kept"));
        QVERIFY(!first->isUndoAvailable());
        QVERIFY(first->hasFocus());

        second->setFocus();
        vantory::test::waitPastDeadline(800, "nothing is due: the toolkit has met a key");
        QCOMPARE(log.presses.size(), 1);
        QCOMPARE(second->text(), QString());
    }
};

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    QApplication app(argc, argv);
    TestKeyInputWarmUp test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_key_input_warm_up.moc"
