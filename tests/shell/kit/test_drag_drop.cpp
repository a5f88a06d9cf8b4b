// ctest-labels: ui
#include "shell/kit/drag_drop.h"
#include "shell/kit/drag_edge_scroll.h"
#include "support/waits.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include <memory>

using namespace vantory;

namespace {

// Drives the kit's drag and drop helpers with events built by hand, so the tests need no real drag
// by the window system. Payloads and events go straight to a widget through sendEvent, which runs
// the handlers before it returns, so most checks follow at once; scrolling and deferred deletion
// happen later and are polled with the QTRY macros. Accept functions and signal handlers write
// into locals of each test, which are then compared. One test puts in its own drag runner and must
// clear it before its locals go away.
constexpr char kTakenType[] = "application/x-test-taken";

// The format name is what the accept functions look at; the single byte only makes the format
// present. The caller owns the result, and a drag event keeps just the bare pointer, so the
// payload has to outlive every event built on it.
std::unique_ptr<QMimeData> payload(const char* type) {
    auto data = std::make_unique<QMimeData>();
    data->setData(QString::fromLatin1(type), QByteArray("x"));
    return data;
}

void sendMouse(QWidget* widget, QEvent::Type type, QPoint pos, Qt::MouseButtons buttons) {
    // Qt expects NoButton as the cause of a move, with the held button given in `buttons`; press
    // and release name the left button. A release is sent with empty `buttons`, since the button
    // is already up by then.
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

}  // namespace

// Slots ending in _data fill the rows for the slot of the same name. Each test builds its own
// widgets, so a single one can be run alone.
class TestDragDrop : public QObject {
    Q_OBJECT

private slots:
    // A target takes only what it accepts; other payloads go on to the widget below it.
    void dropTargetTakesWhatItAcceptsAndPassesTheRest() {
        QWidget outer;
        outer.resize(200, 200);
        auto* inner = new QWidget(&outer);
        inner->setGeometry(50, 50, 100, 100);
        QStringList log;
        auto* innerTarget =
            new DropTarget(inner, [](const QMimeData* d) { return d->hasFormat(QString::fromLatin1(kTakenType)); });
        // Only y goes into the log: the events for the inner widget all have x = 10, and their
        // differing y values (20, 30, 40) tell which event led to which entry.
        QObject::connect(innerTarget, &DropTarget::hovered, innerTarget,
                         [&](const QMimeData*, const QPoint& p) { log << QStringLiteral("hover %1").arg(p.y()); });
        QObject::connect(innerTarget, &DropTarget::left, innerTarget, [&] { log << QStringLiteral("leave"); });
        QObject::connect(innerTarget, &DropTarget::dropped, innerTarget,
                         [&](const QMimeData*, const QPoint& p) { log << QStringLiteral("drop %1").arg(p.y()); });
        bool outerSaw = false;
        // The assignment is also the return value: being asked at all counts as seen, and the
        // outer target then accepts whatever reaches it.
        new DropTarget(&outer, [&](const QMimeData*) { return outerSaw = true; });
        outer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&outer));
        // The test never turns drops on itself; attaching a target has to do that, or Qt would
        // pass the widget by.
        QVERIFY(inner->acceptDrops());

        auto taken = payload(kTakenType);
        QDragEnterEvent enter(QPoint(10, 20), Qt::MoveAction, taken.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(inner, &enter);
        QVERIFY(enter.isAccepted());
        QDragMoveEvent move(QPoint(10, 30), Qt::MoveAction, taken.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(inner, &move);
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(inner, &leave);
        // A leave ends Qt's current drag target, so the drop needs a new enter before it. That is
        // why "hover 20" stands in the log a second time.
        QCoreApplication::sendEvent(inner, &enter);
        QDropEvent drop(QPointF(10, 40), Qt::MoveAction, taken.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(inner, &drop);
        QVERIFY(drop.isAccepted());
        QCOMPARE(log, (QStringList{"hover 20", "hover 30", "leave", "hover 20", "drop 40"}));
        QVERIFY(!outerSaw);

        auto other = payload("application/x-test-other");
        QDragEnterEvent enterOther(QPoint(10, 20), Qt::MoveAction, other.get(), Qt::LeftButton, Qt::NoModifier);
        // Qt offers an unaccepted enter to the parent widgets in turn, with the position mapped to
        // each. Had the inner target accepted it, or swallowed it, the outer one would never be
        // asked.
        QCoreApplication::sendEvent(inner, &enterOther);
        QVERIFY(outerSaw);  // went on to the widget below
        // Still the five entries from before: a refused payload must not make the inner target
        // report a hover.
        QCOMPARE(log.size(), 5);
    }

    // A drag held near an edge of a scroll area keeps scrolling it, though the pointer rests and
    // the drag sends nothing more; in the middle, after a leave or a drop it stops.
    void dragHeldAtAnEdgeScrolls() {
        QScrollArea area;
        area.resize(300, 200);
        auto* content = new QWidget;
        content->resize(3000, 2000);
        area.setWidget(content);
        auto* target = new QWidget(content);
        target->setGeometry(0, 0, 3000, 2000);
        new DropTarget(target, [](const QMimeData*) { return true; });
        auto* scroller = new DragEdgeScroller(&area);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        QWidget* viewport = area.viewport();
        auto data = payload(kTakenType);
        // Two things have to agree here: the pointer position the scroller is given, in global
        // coordinates, and the event position, in those of the target, which shifts as the content
        // scrolls. Mapping both from one viewport point keeps them together.
        const auto hold = [&](QPoint inViewport) {
            scroller->setPointerForTesting(viewport->mapToGlobal(inViewport));
            // An enter each time: moves go to the target the last enter chose, and a leave clears it.
            QDragEnterEvent enter(target->mapFrom(viewport, inViewport), Qt::MoveAction, data.get(), Qt::LeftButton,
                                  Qt::NoModifier);
            QCoreApplication::sendEvent(target, &enter);
        };

        // 5 px from the right edge but far from top and bottom, so only the horizontal bar may
        // move. One enter is sent and nothing after it; getting past 100 shows the scrolling
        // repeats by itself.
        hold(QPoint(viewport->width() - 5, 100));
        QTRY_VERIFY(area.horizontalScrollBar()->value() > 100);
        QCOMPARE(area.verticalScrollBar()->value(), 0);

        hold(QPoint(150, 100));
        QVERIFY(!scroller->isScrolling());
        const int stopped = area.horizontalScrollBar()->value();
        vantory::test::deliverPostedEvents();  // a scroll still running would have moved
        QCOMPARE(area.horizontalScrollBar()->value(), stopped);

        hold(QPoint(150, viewport->height() - 2));
        QTRY_VERIFY(area.verticalScrollBar()->value() > 50);
        QDragLeaveEvent leave;
        // The leave must stop the scrolling before sendEvent returns, as the next check does not
        // wait.
        QCoreApplication::sendEvent(target, &leave);
        QVERIFY(!scroller->isScrolling());

        hold(QPoint(3, 3));  // up and left, back to the start, where it ends by itself
        QTRY_COMPARE(area.horizontalScrollBar()->value(), 0);
        QTRY_COMPARE(area.verticalScrollBar()->value(), 0);
        QTRY_VERIFY(!scroller->isScrolling());
    }

    void edgeStepGrowsTowardsTheEdge_data() {
        QTest::addColumn<QPoint>("pos");
        QTest::addColumn<QPoint>("step");
        QTest::newRow("middle") << QPoint(150, 100) << QPoint(0, 0);
        // The band is 48 px deep. In a width of 300 it starts at x = 252, where the step is
        // already 1 and not 0, and it grows to kMaxStep at the last pixel, x = 299.
        QTest::newRow("band start right") << QPoint(300 - 48, 100) << QPoint(1, 0);
        QTest::newRow("right edge") << QPoint(299, 100) << QPoint(DragEdgeScroller::kMaxStep, 0);
        QTest::newRow("left edge") << QPoint(0, 100) << QPoint(-DragEdgeScroller::kMaxStep, 0);
        // The axes are worked out apart from each other, so a corner gives the full step in both.
        QTest::newRow("corner") << QPoint(299, 199) << QPoint(DragEdgeScroller::kMaxStep, DragEdgeScroller::kMaxStep);
        // Past the edge there is no step at all, rather than the largest one.
        QTest::newRow("outside") << QPoint(320, 100) << QPoint(0, 0);
    }
    void edgeStepGrowsTowardsTheEdge() {
        QFETCH(QPoint, pos);
        QFETCH(QPoint, step);
        QCOMPARE(DragEdgeScroller::stepFor(pos, QSize(300, 200)), step);
    }

    // Press and release is a tap; press and a move past the start distance starts one drag,
    // which runs through the runner put in for tests.
    void dragSourceTellsTapsFromDrags() {
        QWidget source;
        source.resize(100, 100);
        int taps = 0;
        QList<QPoint> starts;
        QPointer<QDrag> ran;
        auto* helper = new DragSource(&source);
        // The handler does what a user of the helper does: build the drag on the signal and hand
        // it to runDrag. QDrag takes ownership of the mime data.
        QObject::connect(helper, &DragSource::dragStarted, &source, [&](const QPoint& pressed) {
            starts << pressed;
            auto* drag = new QDrag(&source);
            drag->setMimeData(new QMimeData);
            runDrag(drag);
        });
        QObject::connect(helper, &DragSource::tapped, &source, [&] { ++taps; });
        // Stands in for a real drag, which would block in its own event loop until a drop. The
        // check inside shows that the helper counts as dragging while the drag runs; after the
        // release below it must not.
        setDragRunnerForTesting([&](QDrag* drag) {
            ran = drag;
            QVERIFY(helper->isDragging());
        });

        sendMouse(&source, QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton);
        sendMouse(&source, QEvent::MouseButtonRelease, QPoint(11, 10), Qt::NoButton);
        QCOMPARE(taps, 1);
        QVERIFY(starts.isEmpty());

        // Taken from the application's setting, not a fixed number, so the move is past the start
        // distance whatever that is.
        const int far = QApplication::startDragDistance() + 2;
        sendMouse(&source, QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton);
        sendMouse(&source, QEvent::MouseMove, QPoint(10, 10 + far), Qt::LeftButton);
        sendMouse(&source, QEvent::MouseMove, QPoint(10, 20 + far), Qt::LeftButton);  // no second drag
        sendMouse(&source, QEvent::MouseButtonRelease, QPoint(10, 20 + far), Qt::NoButton);
        // The signal carries the point of the press, not the one where the move crossed the
        // distance. The release that ends a drag adds no tap.
        QCOMPARE(starts, QList<QPoint>{QPoint(10, 10)});
        QCOMPARE(taps, 1);
        QVERIFY(!helper->isDragging());
        QTRY_VERIFY(!ran);  // the drag object is disposed of afterwards
        // The runner holds references to locals of this test, so it must not stay in place after
        // the test returns.
        setDragRunnerForTesting({});
    }

    // A source that asks for it taps on Return, Enter and Space while it has the keyboard focus,
    // once per press; keys it does not hold the focus for (a child's, say) pass by.
    void dragSourceTapsFromTheKeyboard_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("repeat");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<bool>("onKeys");
        QTest::addColumn<int>("taps");
        QTest::newRow("return") << int(Qt::Key_Return) << int(Qt::NoModifier) << false << true << true << 1;
        // The keypad's Enter comes with KeypadModifier set, so a check for "no modifiers" has to
        // let that one through while still refusing Ctrl.
        QTest::newRow("keypad enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << false << true << true << 1;
        QTest::newRow("space") << int(Qt::Key_Space) << int(Qt::NoModifier) << false << true << true << 1;
        QTest::newRow("held key") << int(Qt::Key_Return) << int(Qt::NoModifier) << true << true << true << 0;
        QTest::newRow("with ctrl") << int(Qt::Key_Return) << int(Qt::ControlModifier) << false << true << true << 0;
        QTest::newRow("other key") << int(Qt::Key_A) << int(Qt::NoModifier) << false << true << true << 0;
        QTest::newRow("not asked for") << int(Qt::Key_Return) << int(Qt::NoModifier) << false << true << false << 0;
        // A line edit lets Return travel on to its parent, so the source does receive this key. It
        // has to look at its own focus to tell it from a key of its own.
        QTest::newRow("child focused") << int(Qt::Key_Return) << int(Qt::NoModifier) << false << false << true << 0;
    }
    void dragSourceTapsFromTheKeyboard() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, repeat);
        QFETCH(bool, focused);
        QFETCH(bool, onKeys);
        QFETCH(int, taps);
        QWidget window;
        auto* source = new QWidget(&window);
        source->setFocusPolicy(Qt::TabFocus);
        auto* child = new QLineEdit(source);
        int tapped = 0;
        auto* helper = new DragSource(source);
        helper->setTapsOnKeys(onKeys);
        QObject::connect(helper, &DragSource::tapped, source, [&] { ++tapped; });
        window.show();
        window.activateWindow();
        // hasFocus() is true only within the active window, so focus can be checked only after
        // this wait.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QWidget* focus = focused ? source : static_cast<QWidget*>(child);
        focus->setFocus(Qt::TabFocusReason);
        QVERIFY(focus->hasFocus());
        QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), QString(), repeat);
        QCoreApplication::sendEvent(focus, &press);
        QCOMPARE(tapped, taps);
    }
};

QTEST_MAIN(TestDragDrop)
#include "test_drag_drop.moc"
