// ctest-labels: ui
#include "shell/kit/drag_drop.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QtTest>

#include <memory>

using namespace vantory;

namespace {

constexpr char kTakenType[] = "application/x-test-taken";

std::unique_ptr<QMimeData> payload(const char* type) {
    auto data = std::make_unique<QMimeData>();
    data->setData(QString::fromLatin1(type), QByteArray("x"));
    return data;
}

void sendMouse(QWidget* widget, QEvent::Type type, QPoint pos, Qt::MouseButtons buttons) {
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

}  // namespace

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
        new DropTarget(inner, {.accepts = [](const QMimeData* d) { return d->hasFormat(QString::fromLatin1(kTakenType)); },
                               .hover = [&](const QMimeData*, const QPoint& p) { log << QStringLiteral("hover %1").arg(p.y()); },
                               .leave = [&] { log << QStringLiteral("leave"); },
                               .drop = [&](const QMimeData*, const QPoint& p) { log << QStringLiteral("drop %1").arg(p.y()); }});
        bool outerSaw = false;
        new DropTarget(&outer, {.accepts = [&](const QMimeData*) { return outerSaw = true; },
                                .hover = {},
                                .leave = {},
                                .drop = [](const QMimeData*, const QPoint&) {}});
        outer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&outer));
        QVERIFY(inner->acceptDrops());

        auto taken = payload(kTakenType);
        QDragEnterEvent enter(QPoint(10, 20), Qt::MoveAction, taken.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(inner, &enter);
        QVERIFY(enter.isAccepted());
        QDragMoveEvent move(QPoint(10, 30), Qt::MoveAction, taken.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(inner, &move);
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(inner, &leave);
        QCoreApplication::sendEvent(inner, &enter);
        QDropEvent drop(QPointF(10, 40), Qt::MoveAction, taken.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(inner, &drop);
        QVERIFY(drop.isAccepted());
        QCOMPARE(log, (QStringList{"hover 20", "hover 30", "leave", "hover 20", "drop 40"}));
        QVERIFY(!outerSaw);

        auto other = payload("application/x-test-other");
        QDragEnterEvent enterOther(QPoint(10, 20), Qt::MoveAction, other.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(inner, &enterOther);
        QVERIFY(outerSaw);  // went on to the widget below
        QCOMPARE(log.size(), 5);
    }

    // Press and release is a tap; press and a move past the start distance starts one drag,
    // which runs through the runner put in for tests.
    void dragSourceTellsTapsFromDrags() {
        QWidget source;
        source.resize(100, 100);
        int taps = 0;
        QList<QPoint> starts;
        QPointer<QDrag> ran;
        auto* helper = new DragSource(&source, [&](const QPoint& pressed) {
            starts << pressed;
            auto* drag = new QDrag(&source);
            drag->setMimeData(new QMimeData);
            runDrag(drag);
        });
        helper->setOnTap([&] { ++taps; });
        setDragRunnerForTesting([&](QDrag* drag) {
            ran = drag;
            QVERIFY(helper->isDragging());
        });

        sendMouse(&source, QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton);
        sendMouse(&source, QEvent::MouseButtonRelease, QPoint(11, 10), Qt::NoButton);
        QCOMPARE(taps, 1);
        QVERIFY(starts.isEmpty());

        const int far = QApplication::startDragDistance() + 2;
        sendMouse(&source, QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton);
        sendMouse(&source, QEvent::MouseMove, QPoint(10, 10 + far), Qt::LeftButton);
        sendMouse(&source, QEvent::MouseMove, QPoint(10, 20 + far), Qt::LeftButton);  // no second drag
        sendMouse(&source, QEvent::MouseButtonRelease, QPoint(10, 20 + far), Qt::NoButton);
        QCOMPARE(starts, QList<QPoint>{QPoint(10, 10)});
        QCOMPARE(taps, 1);
        QVERIFY(!helper->isDragging());
        QTRY_VERIFY(!ran);  // the drag object is disposed of afterwards
        setDragRunnerForTesting({});
    }
};

QTEST_MAIN(TestDragDrop)
#include "test_drag_drop.moc"
