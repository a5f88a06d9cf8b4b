#include "app/app_root.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantory"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Vantory"));
    window.setCentralWidget(vantory::createAppRoot(&window));
    window.resize(1280, 800);
    window.show();
    return app.exec();
}
