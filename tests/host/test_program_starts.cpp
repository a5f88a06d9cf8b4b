// ctest-labels: host
#include "host/main_host_window.h"
#include "host/single_instance.h"
#include "support/workspace_fixture.h"

#include <QtTest>
#include <QAction>
#include <QApplication>
#include <QLocalServer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

using namespace vantory;

namespace {

// The program beside the tests in the build tree: build/tests/… → build/src/vantory.
QString programPath() {
    QDir dir(QCoreApplication::applicationDirPath());
    for (int up = 0; up < 4; ++up) {
        const QString candidate = dir.filePath(QStringLiteral("src/vantory"));
        if (QFileInfo(candidate).isExecutable()) {
            return candidate;
        }
        if (!dir.cdUp()) {
            break;
        }
    }
    return {};
}

QProcessEnvironment programEnvironment(const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.remove(QStringLiteral("USERPROFILE"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return env;
}

QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// Whether a viewable window with exactly this title is on the display. Qt also names a small
// helper window after the program, so every match is looked at.
bool windowIsShown(const QString& title) {
    const QString xwininfo = QStandardPaths::findExecutable(QStringLiteral("xwininfo"));
    const QString tree = run(xwininfo, {QStringLiteral("-root"), QStringLiteral("-tree")});
    const QRegularExpression line(QStringLiteral("^\\s*(0x[0-9a-f]+) \"%1\":").arg(QRegularExpression::escape(title)),
                                  QRegularExpression::MultilineOption);
    for (auto match = line.globalMatch(tree); match.hasNext();) {
        const QString id = match.next().captured(1);
        if (run(xwininfo, {QStringLiteral("-id"), id}).contains(u"IsViewable")) {
            return true;
        }
    }
    return false;
}

// The shared libraries mapped into a running process.
QStringList loadedLibraries(qint64 pid) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly)) {
        return {};
    }
    QStringList libraries;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const int at = line.indexOf('/');
        if (at >= 0 && line.contains(".so")) {
            libraries.append(QString::fromLocal8Bit(line.mid(at)));
        }
    }
    libraries.removeDuplicates();
    return libraries;
}

}  // namespace

class TestProgramStarts : public QObject {
    Q_OBJECT

private slots:
    // Closing only hides the window; it comes back as it was, and quitting really ends the program.
    void closeHidesAndQuitEnds() {
        QApplication::setQuitOnLastWindowClosed(false);
        MainHostWindow window;
        QCOMPARE(window.windowTitle(), QStringLiteral("Vantory"));
        auto* content = new QWidget;
        window.setCentralWidget(content);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QVERIFY(!window.close());
        QVERIFY(window.isHidden());
        window.showAndRaise();
        QVERIFY(window.isVisible());
        QCOMPARE(window.centralWidget(), content);

        QCOMPARE(window.quitAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
        QTimer::singleShot(0, window.quitAction(), &QAction::trigger);
        QTimer::singleShot(30000, qApp, [] { QCoreApplication::exit(2); });  // a quit that was refused
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(window.isHidden());
    }

    // A step set to run before the quit runs first; one that never finishes holds the quit up
    // only for a while.
    void aQuitWaitsForItsStepButNotForever_data() {
        QTest::addColumn<int>("stepMs");  // -1: never proceeds
        QTest::newRow("proceeds") << 100;
        QTest::newRow("never proceeds") << -1;
    }
    void aQuitWaitsForItsStepButNotForever() {
        QFETCH(int, stepMs);
        QApplication::setQuitOnLastWindowClosed(false);
        MainHostWindow window;
        bool stepDone = false;
        window.setBeforeQuit([&stepDone, stepMs](std::function<void()> proceed) {
            if (stepMs >= 0) {
                QTimer::singleShot(stepMs, [&stepDone, proceed] {
                    stepDone = true;
                    proceed();
                });
            }
        });
        QElapsedTimer clock;
        clock.start();
        QTimer::singleShot(0, window.quitAction(), &QAction::trigger);
        QTimer::singleShot(30000, qApp, [] { QCoreApplication::exit(2); });
        QCOMPARE(QApplication::exec(), 0);
        if (stepMs >= 0) {
            QVERIFY(stepDone);
            QVERIFY(clock.elapsed() < MainHostWindow::kBeforeQuitLimitMs);
        } else {
            // A coarse timer of that length may fire up to 5 % early.
            QVERIFY2(clock.elapsed() >= MainHostWindow::kBeforeQuitLimitMs * 9 / 10,
                     qPrintable(QString::number(clock.elapsed())));
        }
    }

    // Only one holder at a time; the lock goes with its holder, and a lock file left behind by a
    // program that was killed does not keep the next start out.
    void oneInstanceHoldsTheLock() {
        const QString name = QStringLiteral("vantory-test-%1").arg(QCoreApplication::applicationPid());
        const QString lockFile = QDir(QDir::tempPath()).filePath(name + QStringLiteral(".lock"));
        auto cleanup = qScopeGuard([&] {
            QFile::remove(lockFile);
            QLocalServer::removeServer(name);
        });
        {
            QFile leftBehind(lockFile);
            QVERIFY(leftBehind.open(QIODevice::WriteOnly));
            leftBehind.write("12345\nvantory\n");
        }
        {
            SingleInstance first(name);
            QVERIFY(first.becomePrimary());
            QVERIFY(first.isPrimary());
            SingleInstance second(name);
            QVERIFY(!second.becomePrimary());
            QVERIFY(!second.isPrimary());
        }
        SingleInstance after(name);
        QVERIFY(after.becomePrimary());
    }

    // The real program opens its window; a second start hands over to it and ends.
    void secondStartShowsTheRunningProgram() {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            QSKIP("needs an X display (scripts/test runs the tests under xvfb-run)");
        }
        if (QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty()) {
            QSKIP("needs xwininfo (x11-utils) to see the window");
        }
        const QString program = programPath();
        QVERIFY2(!program.isEmpty(), "the vantory program is not built beside the tests");
        test::WorkspaceFixture home;  // the program's HOME; the instance name follows from it
        const QString instance = SingleInstance::defaultServerName();

        QProcess first;
        first.setProcessEnvironment(programEnvironment(home.home()));
        first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        first.start(program, {});
        QVERIFY(first.waitForStarted());
        auto stopFirst = qScopeGuard([&first, instance] {
            first.kill();
            first.waitForFinished();
            // What a killed program leaves behind.
            QFile::remove(QDir(QDir::tempPath()).filePath(instance + QStringLiteral(".lock")));
            QLocalServer::removeServer(instance);
        });
        QTRY_VERIFY_WITH_TIMEOUT(first.state() != QProcess::Running || windowIsShown(QStringLiteral("Vantory")), 60000);
        QCOMPARE(first.state(), QProcess::Running);
        // What only a later action needs is loaded then, not on the way to the first window: the
        // drawing editor's web engine and the HTTP tool's client library.
        const QStringList loaded = loadedLibraries(first.processId());
        QVERIFY(!loaded.isEmpty());
        for (const QString& library : loaded) {
            QVERIFY2(!library.contains(u"libQt6WebEngine") && !library.contains(u"libcurl"), qPrintable(library));
        }

        QProcess second;
        second.setProcessEnvironment(programEnvironment(home.home()));
        second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        second.start(program, {});
        QVERIFY(second.waitForStarted());
        QVERIFY2(second.waitForFinished(30000), "the second start kept running");
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);

        QCOMPARE(first.state(), QProcess::Running);
        QVERIFY(windowIsShown(QStringLiteral("Vantory")));
    }
};

QTEST_MAIN(TestProgramStarts)
#include "test_program_starts.moc"
