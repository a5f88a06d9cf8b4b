#include "host/main_host_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeySequence>
#include <QScreen>
#include <QTimer>

#include <utility>

namespace vantory {

MainHostWindow::MainHostWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Vantory"));
    setMinimumSize(960, 640);
    // The first frame fits the screen it opens on: a laptop's 768 lines cannot hold 800.
    QSize size(1280, 800);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        size = size.boundedTo(screen->availableGeometry().size()).expandedTo(minimumSize());
    }
    resize(size);

    m_quitAction = new QAction(QStringLiteral("退出"), this);
    m_quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    m_quitAction->setShortcutContext(Qt::ApplicationShortcut);
    connect(m_quitAction, &QAction::triggered, this, &MainHostWindow::requestQuit);
    addAction(m_quitAction);

    // Newer Qt versions ask every window to close before quitting: a quit, from wherever it
    // comes, must not be taken for the user closing the window (which would refuse it).
    QCoreApplication::instance()->installEventFilter(this);
}

bool MainHostWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit) {
        m_quitting = true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainHostWindow::showAndRaise() {
    if (isMinimized()) {
        showNormal();
    } else {
        show();
    }
    raise();
    activateWindow();
}

void MainHostWindow::requestQuit() {
    if (!m_beforeQuit) {
        QCoreApplication::quit();
        return;
    }
    if (std::exchange(m_quitRequested, true)) {
        return;
    }
    // What a page still holds goes first, but never keeps the program from ending.
    QTimer::singleShot(kBeforeQuitLimitMs, this, [] { QCoreApplication::quit(); });
    m_beforeQuit([] { QCoreApplication::quit(); });
}

void MainHostWindow::closeEvent(QCloseEvent* event) {
    if (m_quitting) {
        QMainWindow::closeEvent(event);
        return;
    }
    event->ignore();
    hide();
}

}  // namespace vantory
