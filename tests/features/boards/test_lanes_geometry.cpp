// ctest-labels: ui
#include "features/boards/presentation/board_lane.h"
#include "features/boards/presentation/lanes_geometry.h"
#include "features/boards/presentation/quadrant_view.h"
#include "features/boards/presentation/task_card.h"
#include "features/boards/presentation/task_card_measure.h"
#include "shell/kit/theme.h"
#include "support/task_builders.h"

#include <QApplication>
#include <QScrollBar>
#include <QtTest>

#include <memory>

using namespace vantory;

using Span = std::pair<int, int>;
using Spans = QList<Span>;

namespace {

// A board of `count` tasks whose titles wrap at different lengths, some with tags.
TaskBoard boardOf(const QString& id, int count) {
    QList<TaskItem> tasks;
    for (int i = 0; i < count; ++i) {
        TaskItem task = test::makeTask(QStringLiteral("%1-t%2").arg(id).arg(i),
                                       i % 3 == 0 ? QStringLiteral("A task whose title is long enough to wrap onto a second line %1").arg(i)
                                                  : QStringLiteral("Task %1").arg(i));
        if (i % 4 == 0) {
            task.tags = {QStringLiteral("tag")};
        }
        tasks << task;
    }
    return test::makeBoard(id, tasks);
}

BoardWorkspaceCard::Data cardData(const TaskBoard& board, std::optional<QString> focus = std::nullopt) {
    return {.spaceId = QStringLiteral("space"), .board = board, .metaLine = QStringLiteral("meta"), .focusText = focus};
}

// Where the widget is in `ancestor`, as laid out.
QRect placeIn(const QWidget* widget, const QWidget* ancestor) {
    return {widget->mapTo(ancestor, QPoint()), widget->size()};
}

// What the view draws there: the lanes near the view, each card's task cards near the view.
struct LanesFixture {
    BoardsPageActions actions;
    std::unique_ptr<LanesView> view;

    LanesFixture(int lanes, int tasks, QSize size) {
        view = std::make_unique<LanesView>(actions, nullptr);
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->resize(size);
        view->show();
        QList<QList<BoardWorkspaceCard::Data>> data;
        for (int i = 0; i < lanes; ++i) {
            data << QList<BoardWorkspaceCard::Data>{cardData(boardOf(QStringLiteral("b%1").arg(i), tasks))};
        }
        view->setLanes(data);
    }

    // The shown task cards of every built board cover the view from its top to its bottom and
    // none lies outside it; the lanes with cards are those on screen.
    void verifyViewCovered(const QString& where) const {
        QWidget* viewport = view->viewport();
        const QRect screen = viewport->rect();
        int lanesWithCards = 0;
        for (BoardLaneWidget* lane : view->lanes()) {
            const QRect slot = placeIn(lane, viewport);
            // On screen: built; built: near the screen (a quarter view either side).
            const QRect nearAcross = screen.adjusted(-screen.width() / 4, 0, screen.width() / 4, 0);
            QVERIFY2(slot.intersects(screen) ? !lane->cards().isEmpty() : lane->cards().isEmpty() || slot.intersects(nearAcross),
                     qPrintable(where + QStringLiteral(": lane %1 at %2,%3 %4x%5, %6 cards")
                                            .arg(lane->laneIndex()).arg(slot.x()).arg(slot.y()).arg(slot.width())
                                            .arg(slot.height()).arg(lane->cards().size())));
            if (!slot.intersects(screen)) {
                continue;  // beside the view: its task cards wait for it
            }
            for (BoardWorkspaceCard* card : lane->cards()) {
                ++lanesWithCards;
                // The task list from where the card's parts leave it to its last task's end.
                const QRect list = card->taskListPlace(card->width());
                const int listTop = placeIn(card, viewport).top() + list.top();
                const int listBottom = listTop + card->taskBox()->heightForWidth(list.width()) - 1;
                const QList<TaskCardDropFrame*> frames = card->taskFrames();
                QVERIFY2(!frames.isEmpty(), qPrintable(where));
                const QRect nearDown = screen.adjusted(0, -screen.height() / 4, 0, screen.height() / 4);
                for (TaskCardDropFrame* frame : frames) {
                    QVERIFY2(placeIn(frame, viewport).intersects(nearDown),
                             qPrintable(where + QStringLiteral(": ") + frame->payload().taskId));
                }
                // The view's top and bottom may fall in the gap between two task cards.
                constexpr int kTaskGap = 6;
                QVERIFY2(placeIn(frames.first(), viewport).top() <= std::max(screen.top() + kTaskGap, listTop),
                         qPrintable(where + QStringLiteral(": first at %1, list at %2")
                                                .arg(placeIn(frames.first(), viewport).top()).arg(listTop)));
                QVERIFY2(placeIn(frames.last(), viewport).bottom() >= std::min(screen.bottom() - kTaskGap, listBottom),
                         qPrintable(where + QStringLiteral(": last ends at %1, list at %2")
                                                .arg(placeIn(frames.last(), viewport).bottom()).arg(listBottom)));
            }
        }
        QVERIFY2(lanesWithCards > 0, qPrintable(where));
    }
};

}  // namespace

class TestLanesGeometry : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { applyDesktopTheme(*qApp); }

    // Slots, their places, the row and the bars, worked out from the body's size and the lanes'
    // heights alone; the same lanes again after a resize.
    void lanesArePlacedFromTheirHeights_data() {
        QTest::addColumn<QSize>("whole");
        QTest::addColumn<QList<int>>("contents");
        QTest::addColumn<QList<int>>("lefts");
        QTest::addColumn<int>("slotWidth");
        QTest::addColumn<QSize>("row");
        QTest::addColumn<int>("laneHeight");
        QTest::addColumn<bool>("horizontal");
        QTest::addColumn<bool>("vertical");
        QTest::newRow("wide, three lanes") << QSize(1200, 600) << QList<int>{500, 0, 300}
                                           << QList<int>{0, 301, 601, 902} << 290 << QSize(1192, 596) << 596
                                           << false << false;
        QTest::newRow("a lane as tall as the lane height") << QSize(1200, 600) << QList<int>{596}
                                                           << QList<int>{0, 301, 601, 902} << 290 << QSize(1192, 596)
                                                           << 596 << false << false;
        // Taller: the vertical bar leaves the row 8 px too narrow, so the other one comes too.
        QTest::newRow("a lane taller than the view") << QSize(1200, 600) << QList<int>{900, 40}
                                                     << QList<int>{0, 301, 601, 902} << 290 << QSize(1192, 900)
                                                     << 596 << true << true;
        QTest::newRow("narrow: the row scrolls across") << QSize(500, 400) << QList<int>{100, 0}
                                                        << QList<int>{0, 298, 596} << 288 << QSize(884, 386) << 386
                                                        << true << false;
        QTest::newRow("narrow and tall") << QSize(500, 400) << QList<int>{100, 387} << QList<int>{0, 298, 596}
                                         << 288 << QSize(884, 387) << 386 << true << true;
        QTest::newRow("resized to 900 wide") << QSize(900, 600) << QList<int>{100, 0} << QList<int>{0, 301, 601}
                                             << 290 << QSize(892, 596) << 596 << false << false;
    }
    void lanesArePlacedFromTheirHeights() {
        QFETCH(QSize, whole);
        QFETCH(QList<int>, contents);
        QFETCH(QList<int>, lefts);
        QFETCH(int, slotWidth);
        QFETCH(QSize, row);
        QFETCH(int, laneHeight);
        QFETCH(bool, horizontal);
        QFETCH(bool, vertical);
        const LanesPlacement placement =
            placeLanes(static_cast<int>(contents.size()), whole, 14, 14, [&](int lane, int width) {
                [&] { QCOMPARE(width, slotWidth); }();
                return contents[lane];
            });
        QCOMPARE(placement.metrics.slotCount, lefts.size());
        QList<int> placed;
        for (int i = 0; i < placement.metrics.slotCount; ++i) {
            placed << placement.slotLeft(i);
            QCOMPARE(placement.slotSpan(i), Span(lefts[i], lefts[i] + slotWidth - 1));
        }
        QCOMPARE(placed, lefts);
        QCOMPARE(placement.slotWidth, slotWidth);
        QCOMPARE(placement.row, row);
        QCOMPARE(placement.metrics.laneHeight, laneHeight);
        QCOMPARE(placement.bars.horizontal, horizontal);
        QCOMPARE(placement.bars.vertical, vertical);
    }

    // A lane's cards one below the other 8 apart, under the slot a drag opens above the first.
    void boardCardsStackInTheirLane_data() {
        QTest::addColumn<QList<int>>("heights");
        QTest::addColumn<int>("topSlot");
        QTest::addColumn<Spans>("spans");
        QTest::addColumn<int>("content");
        QTest::newRow("none") << QList<int>{} << 0 << Spans{} << 0;
        QTest::newRow("none, slot open") << QList<int>{} << 28 << Spans{} << 28;
        QTest::newRow("two") << QList<int>{120, 80} << 0 << Spans{{0, 119}, {128, 207}} << 208;
        QTest::newRow("two, slot open") << QList<int>{120, 80} << 28 << Spans{{28, 147}, {156, 235}} << 236;
    }
    void boardCardsStackInTheirLane() {
        QFETCH(QList<int>, heights);
        QFETCH(int, topSlot);
        QFETCH(Spans, spans);
        QFETCH(int, content);
        const StackOffsets places = boardCardPlaces(heights, topSlot);
        Spans placed;
        for (int i = 0; i < places.count(); ++i) {
            placed << places.span(i);
        }
        QCOMPARE(placed, spans);
        QCOMPARE(laneContentHeight(places), content);
    }

    // Where a board card's task list starts, told from the card's parts, is where the card's
    // layout puts it: with and without a focus line (wrapping or not), wide and narrow.
    void taskListPlaceIsWhereTheCardPutsIt_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("focus");
        QTest::newRow("no focus line") << 300 << QString();
        QTest::newRow("a focus line") << 300 << QStringLiteral("Ship the release");
        QTest::newRow("a focus line wrapping, narrow") << 200
                                                       << QStringLiteral("A focus line long enough to wrap onto more lines");
    }
    void taskListPlaceIsWhereTheCardPutsIt() {
        QFETCH(int, width);
        QFETCH(QString, focus);
        BoardsPageActions actions;
        QWidget holder;
        holder.setAttribute(Qt::WA_DontShowOnScreen);
        TaskCardMeasure measure(&holder);
        auto* card = new BoardWorkspaceCard(actions, nullptr, &holder);
        card->setMeasure(&measure);
        card->setData(cardData(boardOf(QStringLiteral("b"), 3),
                               focus.isEmpty() ? std::nullopt : std::optional<QString>(focus)));
        const QRect told = card->taskListPlace(width);
        holder.show();
        card->setGeometry(0, 0, width, card->heightForWidth(width));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const QRect box = placeIn(card->taskBox(), card);
        QCOMPARE(told.topLeft(), box.topLeft());
        QCOMPARE(told.width(), box.width());
        // Its task cards are where the list's offsets put them, inside the card.
        card->setTaskWindow(QRect(0, 0, told.width(), 2000), told.width());
        QCOMPARE(card->taskFrames().size(), 3);
        for (TaskCardDropFrame* frame : card->taskFrames()) {
            QCOMPARE(frame->width(), told.width());
            QVERIFY(placeIn(frame, card).bottom() < card->height());
        }
    }

    // The same for a quadrant section's card list, wide (count beside the title) and narrow
    // (count below it).
    void cardListPlaceIsWhereTheSectionPutsIt_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("compact");
        QTest::newRow("wide") << 320 << false;
        QTest::newRow("narrow, compact") << 150 << true;
    }
    void cardListPlaceIsWhereTheSectionPutsIt() {
        QFETCH(int, width);
        QFETCH(bool, compact);
        BoardsPageActions actions;
        QWidget holder;
        holder.setAttribute(Qt::WA_DontShowOnScreen);
        QuadrantCardMeasure measure(actions, &holder);
        auto* section = new QuadrantSectionCard(quadrantLooks()[0], actions, nullptr, &holder);
        section->setMeasure(&measure);
        QList<QuadrantTaskEntry> entries;
        for (const TaskItem& task : boardOf(QStringLiteral("b"), 4).tasks) {
            entries << QuadrantTaskEntry{.spaceId = QStringLiteral("space"), .spaceName = QStringLiteral("Space"),
                                         .boardId = QStringLiteral("b"), .boardName = QStringLiteral("Board"),
                                         .task = task};
        }
        section->setEntries(entries, compact, compact);
        holder.show();
        section->setGeometry(0, 0, width, section->heightForWidth(width));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const QRect told = section->cardListPlace(width);
        const QRect box = placeIn(section->cardBox(), section);
        QCOMPARE(told.topLeft(), box.topLeft());
        QCOMPARE(told.width(), box.width());
    }

    // The view builds what it shows from its own places, before any layout request is handled:
    // at the top, scrolled to the middle and to the bottom, after a resize (more lanes show) and
    // after a board's tasks change height.
    void lanesViewShowsWhatItsPlacesSay() {
        LanesFixture f(12, 150, QSize(900, 500));
        f.verifyViewCovered(QStringLiteral("top"));
        QScrollBar* down = f.view->verticalScrollBar();
        QVERIFY(down->isVisible());
        QVERIFY(down->maximum() > 0);
        down->setValue(down->maximum() / 2);
        f.verifyViewCovered(QStringLiteral("middle"));
        down->setValue(down->maximum());
        f.verifyViewCovered(QStringLiteral("bottom"));

        const int lanesBefore = static_cast<int>(std::ranges::count_if(
            f.view->lanes(), [](BoardLaneWidget* lane) { return !lane->cards().isEmpty(); }));
        f.view->resize(1500, 500);
        f.verifyViewCovered(QStringLiteral("resized"));
        const int lanesAfter = static_cast<int>(std::ranges::count_if(
            f.view->lanes(), [](BoardLaneWidget* lane) { return !lane->cards().isEmpty(); }));
        QVERIFY(lanesAfter > lanesBefore);

        // Every task's title now wraps: cards grow, those below move, the view is covered again.
        down->setValue(0);
        QList<QList<BoardWorkspaceCard::Data>> data;
        for (int i = 0; i < 12; ++i) {
            TaskBoard board = boardOf(QStringLiteral("b%1").arg(i), 150);
            for (TaskItem& task : board.tasks) {
                task.title = QStringLiteral("Every title is now long enough to take a second line ") + task.id;
            }
            data << QList<BoardWorkspaceCard::Data>{cardData(board)};
        }
        f.view->setLanes(data);
        f.verifyViewCovered(QStringLiteral("taller cards"));
        BoardWorkspaceCard* first = f.view->boardCard(QStringLiteral("b0"));
        QVERIFY(first);
        const QList<TaskCardDropFrame*> frames = first->taskFrames();
        for (qsizetype i = 1; i < frames.size(); ++i) {
            QCOMPARE(frames[i]->y(), frames[i - 1]->geometry().bottom() + 1 + 6);
        }
    }
};

QTEST_MAIN(TestLanesGeometry)
#include "test_lanes_geometry.moc"
