#include "shell/frame/desktop_app.h"
#include "shell/frame/desktop_shell.h"
#include "workspace/workspace_controller.h"
#include "shell/kit/dialog_service.h"
#include "shell/kit/theme.h"
#include "host/canvas_web_loader.h"
#include "host/directory_picker_handler.h"
#include "host/main_host_window.h"
#include "host/password_secure_store_handler.h"
#include "host/single_instance.h"
#include "host/startup_warmup.h"
#include "host/system_notifications_handler.h"
#include "host/window_control_handler.h"
#include "platform/method_channel.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QTranslator>

#include <cstdio>

#include <unistd.h>

using namespace vantory;

namespace {

long residentKiB() {
    long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        std::fscanf(statm, "%*s %ld", &pages);
        std::fclose(statm);
    }
    return pages * (::sysconf(_SC_PAGESIZE) / 1024);
}

// For start-up measurements (bench/bench_startup): with VANTORY_EXIT_AFTER_FIRST_FRAME set, the
// program prints "first-frame" and its resident memory in KiB once the desktop shell's first
// frame has been painted, and quits. With VANTORY_VISIT_PAGES_BEFORE_EXIT set as well, it then
// opens every page but the canvases one by one, as a user looking around would, prints
// "page <route> <KiB>" once each page has had its time, and "visited-pages" with its resident
// memory before it quits.
class FirstFrameReporter : public QObject {
public:
    explicit FirstFrameReporter(OrvaneBootstrap* bootstrap) : m_bootstrap(bootstrap) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!m_seen && event->type() == QEvent::Paint && qobject_cast<DesktopShell*>(watched)) {
            m_seen = true;
            QTimer::singleShot(0, qApp, [this] {
                std::printf("first-frame %ld\n", residentKiB());
                std::fflush(stdout);
                if (qEnvironmentVariableIsSet("VANTORY_VISIT_PAGES_BEFORE_EXIT")) {
                    visitNext();
                } else {
                    QCoreApplication::quit();
                }
            });
        }
        return false;
    }

private:
    // Each page gets time for what it does after its first frame (search warm-up, site icons).
    void visitNext() {
        static constexpr WorkspaceRoute kVisited[] = {
            WorkspaceRoute::boards,    WorkspaceRoute::notes,     WorkspaceRoute::schedule,
            WorkspaceRoute::navigator, WorkspaceRoute::itTools,   WorkspaceRoute::passwords,
            WorkspaceRoute::settings,  WorkspaceRoute::overview,
        };
        constexpr int kSettleMs = 1500;
        WorkspaceController* controller = m_bootstrap ? m_bootstrap->state().controller() : nullptr;
        if (m_next > 0) {
            std::printf("page %s %ld\n", qPrintable(routeName(kVisited[m_next - 1])), residentKiB());
        }
        if (!controller || m_next == std::size(kVisited)) {
            std::printf("visited-pages %ld\n", residentKiB());
            std::fflush(stdout);
            QCoreApplication::quit();
            return;
        }
        controller->setRoute(kVisited[m_next++]);
        QTimer::singleShot(kSettleMs, qApp, [this] { visitNext(); });
    }

    QPointer<OrvaneBootstrap> m_bootstrap;
    bool m_seen = false;
    std::size_t m_next = 0;
};

}  // namespace

int main(int argc, char** argv) {
    // The web engine's sandbox refuses to start for root (containers, CI); elsewhere it stays on.
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    // The start-up tricks that pay for themselves are all in startup_warmup.h.
    FontConfigPreload fontConfig;
    QApplication app(argc, argv);
    fontConfig.wait();
    installCanvasWebViewLoader();
    QApplication::setApplicationName(QStringLiteral("Vantory"));
    // Closing the window only hides it; the program runs on until the user quits.
    QApplication::setQuitOnLastWindowClosed(false);

    SingleInstance instance(SingleInstance::defaultServerName());
    const bool primaryNow = instance.becomePrimary();
    if (!primaryNow) {
        // Already running: show that window instead of opening the same data root twice.
        if (instance.notifyPrimary()) {
            return 0;
        }
        std::fprintf(stderr, "Vantory is already running but does not answer.\n");
        return 1;
    }
    SessionBusPreconnect sessionBus;

    installClipboardErrorGuard();
    applyDesktopTheme(app);

    QTranslator toolkitTexts;
    useChineseToolkitTexts(toolkitTexts);

    MainHostWindow window;
    QtDialogService dialogs(&window);
    ChannelRegistry& channels = ChannelRegistry::instance();
    registerDirectoryPickerHandler(channels, dialogs);
    registerWindowControlHandler(channels, &window);
    SystemNotificationsHandler notifications(channels, [&window] { window.showAndRaise(); });
    registerPasswordSecureStoreHandler(channels);
    QObject::connect(&instance, &SingleInstance::activationRequested, &window, &MainHostWindow::showAndRaise);

    auto* bootstrap = new OrvaneBootstrap(&window);
    window.setCentralWidget(bootstrap);
    FirstFrameReporter firstFrameReporter(bootstrap);
    if (qEnvironmentVariableIsSet("VANTORY_EXIT_AFTER_FIRST_FRAME")) {
        app.installEventFilter(&firstFrameReporter);
    }
    bootstrap->showWindowWhenSettled(window);
    const int status = app.exec();

    // The registry outlives this function; its handlers must not reach the dialogs any more.
    channels.host().removeMethodCallHandler(QStringLiteral("orvane.directoryPicker"));
    channels.host().removeMethodCallHandler(QStringLiteral("orvane.windowControl"));
    channels.host().removeMethodCallHandler(QStringLiteral("orvane.passwordSecureStore"));
    return status;
}
