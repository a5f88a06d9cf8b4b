#include "shell/frame/desktop_app.h"
#include "shell/frame/desktop_shell.h"
#include "shell/kit/desktop_shell_state.h"
#include "shell/kit/dialog_service.h"
#include "shell/kit/theme.h"
#include "host/canvas_process_view.h"
#include "host/directory_picker_handler.h"
#include "host/main_host_window.h"
#include "host/password_secure_store_handler.h"
#include "host/single_instance.h"
#include "host/startup_warmup.h"
#include "host/system_notifications_handler.h"
#include "host/window_control_handler.h"
#include "platform/method_channel.h"

#include <QApplication>
#include <QTranslator>

#include <cstdio>
#include <functional>
#include <optional>

#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace vantory;

int main(int argc, char** argv) {
    // The web engine's sandbox refuses to start for root (containers, CI); elsewhere it stays on.
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    useChineseLocale();
    // The start-up tricks that pay for themselves are all in startup_warmup.h.
    FontConfigPreload fontConfig;
    // The first program reads its data root while the toolkit starts; a later one only asks the
    // first to show itself, and must not touch the root.
    SingleInstance instance(SingleInstance::defaultServerName());
    std::optional<BootstrapReadAhead> readAhead;
    if (instance.holdLock()) {
        readAhead.emplace();
    }
    QApplication app(argc, argv);
    fontConfig.wait();
    installCanvasProcessViewFactory();
    QApplication::setApplicationName(QStringLiteral("Vantory"));
    // Closing the window only hides it; the program runs on until the user quits.
    QApplication::setQuitOnLastWindowClosed(false);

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
    SystemNotificationsHandler notifications(channels);
    QObject::connect(&notifications, &SystemNotificationsHandler::raiseRequested, &window, &MainHostWindow::showAndRaise);
    registerPasswordSecureStoreHandler(channels);
    QObject::connect(&instance, &SingleInstance::activationRequested, &window, &MainHostWindow::showAndRaise);

    auto* bootstrap = new OrvaneBootstrap(&window);
    window.setCentralWidget(bootstrap);
    // A quit lets the pages hand over what only the event loop can still bring (the drawing
    // editor's held-back stroke where it runs inside this process).
    window.setBeforeQuit([bootstrap](std::function<void()> proceed) {
        if (auto* shell = qobject_cast<DesktopShell*>(bootstrap->content())) {
            shell->shellState().flushPendingEditsThen(std::move(proceed));
        } else {
            proceed();
        }
    });
#if defined(__GLIBC__)
    // Left to itself, glibc raises its mmap threshold to the size of each big block freed (a long
    // note's text is megabytes) and its trim threshold to twice that; a worker thread's heap then
    // keeps up to that much free at its top, which malloc_trim does not give back: several MiB
    // per worker after the notes search's texts are let go. Both fixed at the allocator's
    // defaults once the root is read (the read runs faster as it is), big blocks are mapped and
    // unmapped, and freed heap tops go back.
    QObject::connect(&bootstrap->state(), &OrvaneBootstrapState::stageShown, bootstrap, [bootstrap] {
        if (bootstrap->state().stage() != BootstrapStage::loading) {
            mallopt(M_MMAP_THRESHOLD, 128 * 1024);
            mallopt(M_TRIM_THRESHOLD, 128 * 1024);
        }
    });
#endif
    bootstrap->showWindowWhenSettled(window);
    const int status = app.exec();

    // The registry outlives this function; its handlers must not reach the dialogs any more.
    channels.host().removeMethodCallHandler(QStringLiteral("orvane.directoryPicker"));
    channels.host().removeMethodCallHandler(QStringLiteral("orvane.windowControl"));
    channels.host().removeMethodCallHandler(QStringLiteral("orvane.passwordSecureStore"));
    return status;
}
