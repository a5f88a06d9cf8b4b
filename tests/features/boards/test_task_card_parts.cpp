// ctest-labels: ui
#include "features/boards/presentation/task_card.h"
#include "features/boards/presentation/task_card_controls.h"
#include "features/boards/presentation/task_card_measure.h"
#include "features/boards/presentation/task_card_painter.h"
#include "features/boards/presentation/task_card_samples.h"
#include "features/boards/presentation/task_card_shapes.h"
#include "features/boards/presentation/task_title_lines.h"
#include "shell/kit/theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

using namespace vantory;

namespace {

// A left click at `at` on `receiver`, its press handed to `press` and its release to `rest`;
// `taken` says whether both took their event.
void click(QWidget* receiver, QPoint at, const std::function<bool(QMouseEvent*)>& press,
           const std::function<bool(QMouseEvent*)>& rest, bool* taken = nullptr) {
    const QPoint global = receiver->mapToGlobal(at);
    QMouseEvent down(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent up(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    const bool pressed = press(&down);
    const bool released = rest(&up);
    if (taken) {
        *taken = pressed && released;
    }
}

// The next widget after `widget` in the focus chain that Tab stops at.
QWidget* nextTabStop(QWidget* widget) {
    for (QWidget* at = widget->nextInFocusChain(); at && at != widget; at = at->nextInFocusChain()) {
        if ((at->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) {
            return at;
        }
    }
    return nullptr;
}

// The colours of the pixels of `image` in `rect`.
QList<QRgb> pixelsIn(const QImage& image, const QRect& rect) {
    QList<QRgb> pixels;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            pixels << image.pixel(x, y);
        }
    }
    return pixels;
}

}  // namespace

class TestTaskCardParts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { applyDesktopTheme(*qApp); }

    // Drawn until used: a press on the drawn check box makes the controls, and the click lands
    // on the real one (reported once); a press elsewhere makes nothing; a press on the drawn menu
    // button opens the menu the card gives; a changed task is followed without a report.
    void controlsAreMadeWhenPressed() {
        QWidget frame;
        frame.setFocusPolicy(Qt::TabFocus);
        auto* card = new QWidget(&frame);
        card->resize(260, 60);
        int menusAsked = 0;
        TaskCardControls controls(card, [&] {
            ++menusAsked;
            return static_cast<QMenu*>(nullptr);
        });
        QSignalSpy toggled(&controls, &TaskCardControls::completionToggled);
        const QRect check(8, 10, 20, 20);
        const QRect menuPlace(226, 8, 26, 26);
        const auto press = [&](QMouseEvent* event) { return controls.press(event, false, false, check, menuPlace); };
        const auto rest = [&](QMouseEvent* event) { return controls.forward(event); };

        bool taken = true;
        click(card, QPoint(120, 30), press, rest, &taken);
        QVERIFY(!taken);
        QVERIFY(!controls.isMade());

        click(card, check.center(), press, rest, &taken);
        QVERIFY(taken);
        QVERIFY(controls.isMade());
        QCOMPARE(controls.checkBox()->geometry(), check);
        QCOMPARE(controls.menuButton()->geometry(), menuPlace);
        QCOMPARE(toggled.size(), 1);
        QCOMPARE(toggled.first().first().toBool(), true);
        QVERIFY(controls.checkBox()->isChecked());
        // In the Tab order right after the card's frame.
        QCOMPARE(nextTabStop(&frame), static_cast<QWidget*>(controls.checkBox()));
        QCOMPARE(nextTabStop(controls.checkBox()), static_cast<QWidget*>(controls.menuButton()));

        click(card, menuPlace.center(), press, rest, &taken);
        QVERIFY(taken);
        QCOMPARE(menusAsked, 1);
        QCOMPARE(toggled.size(), 1);

        controls.setState(false, true);
        QVERIFY(!controls.checkBox()->isChecked());
        QCOMPARE(controls.menuButton()->property("tinted").toBool(), true);
        QCOMPARE(toggled.size(), 1);
    }

    // The title's lines for a width are the measure's, kept for that width until forgotten.
    void titleLinesAreKeptPerWidth() {
        QWidget host;
        TaskCardMeasure measure(&host);
        const QString pill = taskPriorityLabel(QStringLiteral("high"));
        const QString title = QStringLiteral("A title long enough to wrap onto a second line on a narrow card, and longer");
        TaskTitleLines lines;
        const QStringList narrow = lines.at(measure, title, pill, 220);
        QCOMPARE(narrow, measure.titleLinesFor(title, measure.titleWidthFor(pill, 220)));
        QCOMPARE(narrow.size(), 2);
        QVERIFY(narrow.last().endsWith(QChar(0x2026)));
        const QStringList wide = lines.at(measure, title, pill, 2000);
        QCOMPARE(wide, QStringList{title});

        // Kept: asked again at the same width, the lines are those of the title they were made
        // for, until forgotten.
        QCOMPARE(lines.at(measure, QStringLiteral("Other"), pill, 2000), QStringList{title});
        lines.forget();
        QCOMPARE(lines.at(measure, QStringLiteral("Other"), pill, 2000), QStringList{QStringLiteral("Other")});
    }

    void washLiesOverWhite_data() {
        QTest::addColumn<QColor>("wash");
        QTest::addColumn<QColor>("fill");
        QTest::newRow("opaque") << QColor(10, 20, 30) << QColor(10, 20, 30);
        QTest::newRow("clear") << QColor(10, 20, 30, 0) << QColor::fromRgba(themecolor::kCard);
        const QColor white = QColor::fromRgba(themecolor::kCard);
        QTest::newRow("half") << QColor(0, 0, 0, 128)
                              << QColor(qRound(white.red() * (1 - 128 / 255.0)), qRound(white.green() * (1 - 128 / 255.0)),
                                        qRound(white.blue() * (1 - 128 / 255.0)));
    }
    void washLiesOverWhite() {
        QFETCH(QColor, wash);
        QFETCH(QColor, fill);
        QCOMPARE(TaskCardPainter::washOverWhite(wash), fill);
    }

    // The painter fills the box with the wash over white and draws the controls' images in
    // their places, or leaves those places to the widgets once they are made.
    void painterDrawsTheCardAndItsControlImages() {
        QWidget host;
        TaskCardMeasure measure(&host);
        const QSize size(260, 64);
        const TaskCardLook look{.wash = QColor(200, 40, 40, 20),
                                .border = QColor(Qt::gray),
                                .titleColor = QColor(Qt::black),
                                .completed = false,
                                .titleLines = {QStringLiteral("Title")},
                                .pillText = taskPriorityLabel(QStringLiteral("high")),
                                .pillColor = QColor(Qt::red),
                                .drawControls = true,
                                .menuTinted = false};
        const auto paint = [&](const TaskCardLook& what) {
            QImage image(size, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            TaskCardPainter(measure).paint(painter, QRect(QPoint(), size), what, 1.0);
            painter.end();
            return image;
        };
        const QImage drawn = paint(look);
        const QColor fill = TaskCardPainter::washOverWhite(look.wash);
        QCOMPARE(QColor(drawn.pixel(size.width() / 2, size.height() - 4)), fill);
        const TaskCardMeasure::Places places = measure.placesFor(look.pillText, 1, size.width());
        TaskCardLook bare = look;
        bare.drawControls = false;
        const QImage without = paint(bare);
        QVERIFY(pixelsIn(drawn, places.check) != pixelsIn(without, places.check));
        QVERIFY(pixelsIn(drawn, places.menu) != pixelsIn(without, places.menu));
        const QList<QRgb> plain = pixelsIn(without, places.check);
        QVERIFY(std::ranges::all_of(plain, [&](QRgb pixel) { return QColor(pixel) == fill; }));
    }

    // Each image is painted once per state and pixel ratio, at the widget's size, and the states
    // look different.
    void samplesArePaintedOncePerState() {
        QWidget host;
        host.setAttribute(Qt::WA_DontShowOnScreen);
        auto* check = new QCheckBox(&host);
        auto* menu = makeCardMenuButton(QString(), [] { return nullptr; }, &host);
        check->resize(check->sizeHint());
        TaskCardSamples samples(check, menu);
        const QPixmap off = samples.check(false, 1.0);
        QCOMPARE(off.size(), check->size());
        QCOMPARE(samples.check(false, 1.0).cacheKey(), off.cacheKey());
        const QPixmap on = samples.check(true, 1.0);
        QVERIFY(on.toImage() != off.toImage());
        const QPixmap sharp = samples.check(false, 2.0);
        QCOMPARE(sharp.cacheKey(), samples.check(false, 2.0).cacheKey());
        QVERIFY(sharp.cacheKey() != off.cacheKey());
        // The tint comes from the page's style sheet: here both are painted, each once.
        QCOMPARE(samples.menu(false, 1.0).size(), menu->size());
        QCOMPARE(samples.menu(true, 1.0).cacheKey(), samples.menu(true, 1.0).cacheKey());
        QVERIFY(samples.menu(true, 1.0).cacheKey() != samples.menu(false, 1.0).cacheKey());
    }

    // A box is its fill inside its border with clear corners, the same image while kept; other
    // colours or sizes make other images, and a pill is its wash to its edge.
    void shapesAreDrawnOnceAndKept() {
        TaskCardShapes shapes;
        const QColor fill(240, 250, 255);
        const QColor border(120, 130, 140);
        const QPixmap box = shapes.box(QSize(200, 50), fill, border, 10, 1.0);
        QCOMPARE(box.size(), QSize(200, 50));
        const QImage image = box.toImage();
        QCOMPARE(QColor(image.pixel(100, 25)), fill);
        QCOMPARE(QColor(image.pixel(100, 0)), border);
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        QCOMPARE(shapes.box(QSize(200, 50), fill, border, 10, 1.0).cacheKey(), box.cacheKey());
        QVERIFY(shapes.box(QSize(200, 51), fill, border, 10, 1.0).cacheKey() != box.cacheKey());
        QVERIFY(shapes.box(QSize(200, 50), border, fill, 10, 1.0).cacheKey() != box.cacheKey());
        QCOMPARE(shapes.box(QSize(200, 50), fill, border, 10, 2.0).size(), QSize(400, 100));

        const QColor wash(255, 0, 0, 30);
        const QImage pill = shapes.pill(QSize(40, 18), wash, 9, 1.0).toImage();
        QCOMPARE(QColor::fromRgba(pill.pixel(20, 9)).alpha(), 30);
        QCOMPARE(qAlpha(pill.pixel(0, 0)), 0);

        // However many sizes come, what is asked for is drawn right.
        for (int h = 10; h < 200; ++h) {
            shapes.box(QSize(100, h), fill, border, 10, 1.0);
        }
        QCOMPARE(QColor(shapes.box(QSize(200, 50), fill, border, 10, 1.0).toImage().pixel(100, 25)), fill);
    }
};

QTEST_MAIN(TestTaskCardParts)
#include "test_task_card_parts.moc"
