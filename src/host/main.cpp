#include "app/desktop_app.h"
#include "app/dialog_service.h"
#include "app/theme.h"
#include "host/directory_picker_handler.h"
#include "host/main_host_window.h"
#include "host/single_instance.h"
#include "host/window_control_handler.h"
#include "platform/method_channel.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdio>

using namespace vantory;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantory"));
    // Closing the window only hides it; the program runs on until the user quits.
    QApplication::setQuitOnLastWindowClosed(false);

    SingleInstance instance(SingleInstance::defaultServerName());
    if (!instance.becomePrimary()) {
        // Already running: show that window instead of opening the same data root twice.
        if (instance.notifyPrimary()) {
            return 0;
        }
        std::fprintf(stderr, "Vantory is already running but does not answer.\n");
        return 1;
    }

    installClipboardErrorGuard();
    applyDesktopTheme(app);

    // The toolkit's own texts (standard dialogs, context menus) follow the supported locales
    // zh-CN, zh, en-US: an English system keeps English, any other gets Chinese like the rest.
    QTranslator toolkitTexts;
    if (QLocale::system().language() != QLocale::English &&
        toolkitTexts.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(&toolkitTexts);
    }

    MainHostWindow window;
    QtDialogService dialogs(&window);
    ChannelRegistry& channels = ChannelRegistry::instance();
    registerDirectoryPickerHandler(channels, dialogs);
    registerWindowControlHandler(channels, &window);
    QObject::connect(&instance, &SingleInstance::activationRequested, &window, &MainHostWindow::showAndRaise);

    window.setCentralWidget(new OrvaneBootstrap(&window));
    window.show();
    const int status = app.exec();

    // The registry outlives this function; its handlers must not reach the dialogs any more.
    channels.host().removeMethodCallHandler(QStringLiteral("orvane.directoryPicker"));
    channels.host().removeMethodCallHandler(QStringLiteral("orvane.windowControl"));
    return status;
}
