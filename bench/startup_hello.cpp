// The plain Qt Widgets program that bench_startup measures the real program against: one window
// of the program's size that draws the same fonts as its first frame (the rail's icon font and
// 40 lines of CJK and Latin text in the program's families, in two weights). It prints
// "first-frame" once that frame has been painted, then quits.
#include <QApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

QFont textFont(int pixelSize, QFont::Weight weight) {
    QFont font;
    font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans"),
                      QStringLiteral("sans-serif")});
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// Loaded from its TTF file as the program does.
QFont iconFont(int pixelSize) {
    const QStringList files = QStandardPaths::locateAll(
        QStandardPaths::GenericDataLocation,
        QStringLiteral("fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"));
    for (const QString& file : files) {
        if (QFontDatabase::addApplicationFont(file) >= 0) {
            break;
        }
    }
    QFont font(QStringLiteral("Material Icons"));
    font.setPixelSize(pixelSize);
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

class HelloWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), palette().window());
        painter.setPen(palette().windowText().color());
        painter.setFont(iconFont(22));
        const QStringList icons = {"dashboard", "view_kanban", "calendar_month", "description",
                                   "key",       "explore",     "build",          "draw"};
        for (int i = 0; i < icons.size(); ++i) {
            painter.drawText(QRect(20, 24 + i * 56, 32, 32), Qt::AlignCenter, icons[i]);
        }
        for (int line = 0; line < 40; ++line) {
            painter.setFont(textFont(line % 8 == 0 ? 18 : 14, line % 8 == 0 ? QFont::DemiBold : QFont::Normal));
            painter.drawText(96, 30 + line * 19,
                             QStringLiteral("第 %1 行：今日概览、任务看板与日程 — Overview, boards and schedule %1")
                                 .arg(line + 1));
        }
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
