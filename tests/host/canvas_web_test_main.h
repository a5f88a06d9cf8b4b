#pragma once

// main() for tests that run the web engine: the page's scheme must be registered before the
// application exists, Chromium refuses to run as root with its sandbox, and the engine needs a
// real display (xvfb-run) where one is given.
#include "host/canvas_web_view.h"

#include <QApplication>
#include <QtTest>

#include <unistd.h>

#define VANTORY_CANVAS_WEB_TEST_MAIN(TestClass)                                  \
    int main(int argc, char** argv) {                                            \
        if (::geteuid() == 0) {                                                  \
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");                         \
        }                                                                        \
        if (qEnvironmentVariableIsSet("DISPLAY")) {                              \
            qputenv("QT_QPA_PLATFORM", "xcb");                                   \
        }                                                                        \
        vantory::prepareCanvasWebEngine();                                       \
        QApplication app(argc, argv);                                            \
        vantory::installCanvasWebViewFactory();                                  \
        TestClass test;                                                          \
        return QTest::qExec(&test, argc, argv);                                  \
    }
