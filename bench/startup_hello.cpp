// The bare Qt Widgets program that bench_startup measures the real program against: an
// application and one empty window of the program's size. It prints "first-frame" once that
// window's first frame has been painted, then quits.
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

class HelloWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        if (!m_painted) {
            m_painted = true;
            // One more turn, so the frame has been flushed as in the real program.
            QTimer::singleShot(0, [] {
                std::fputs("first-frame\n", stdout);
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
    }

private:
    bool m_painted = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    HelloWindow window;
    window.setWindowTitle(QStringLiteral("hello"));
    window.resize(1280, 800);
    window.show();
    return app.exec();
}
