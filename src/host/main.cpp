#include "shell/frame/desktop_app.h"
#include "shell/frame/desktop_shell.h"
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
#include <QTimer>
#include <QTranslator>

#include <cstdio>

#include <unistd.h>

using namespace vantory;

namespace {

// For start-up measurements (bench/bench_startup): with VANTORY_EXIT_AFTER_FIRST_FRAME set, the
// program prints "first-frame" and its resident memory in KiB once the desktop shell's first
// frame has been painted, and quits.
class FirstFrameReporter : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!m_seen && event->type() == QEvent::Paint && qobject_cast<DesktopShell*>(watched)) {
            m_seen = true;
            QTimer::singleShot(0, qApp, [] {
                long pages = 0;
                if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
                    std::fscanf(statm, "%*ld %ld", &pages);
                    std::fclose(statm);
                }
                std::printf("first-frame %ld\n", pages * (::sysconf(_SC_PAGESIZE) / 1024));
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return false;
    }

private:
    bool m_seen = false;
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

    installClipboardErrorGuard();
    applyDesktopTheme(app);

    QTranslator toolkitTexts;
    useChineseToolkitTexts(toolkitTexts);

    FirstFrameReporter firstFrameReporter;
    if (qEnvironmentVariableIsSet("VANTORY_EXIT_AFTER_FIRST_FRAME")) {
        app.installEventFilter(&firstFrameReporter);
    }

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
    bootstrap->showWindowWhenSettled(window);
    const int status = app.exec();

    // The registry outlives this function; its handlers must not reach the dialogs any more.
    channels.host().removeMethodCallHandler(QStringLiteral("orvane.directoryPicker"));
    channels.host().removeMethodCallHandler(QStringLiteral("orvane.windowControl"));
    channels.host().removeMethodCallHandler(QStringLiteral("orvane.passwordSecureStore"));
    return status;
}
