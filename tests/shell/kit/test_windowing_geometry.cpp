// ctest-labels: ui
#include "shell/kit/windowing.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using namespace vantory;

using Span = std::pair<int, int>;
using Spans = QList<Span>;

namespace {

Spans spansOf(const StackOffsets& offsets) {
    Spans spans;
    for (int i = 0; i < offsets.count(); ++i) {
        spans << offsets.span(i);
    }
    return spans;
}

// A widget that asks for a height of its own.
class Block : public QWidget {
public:
    using QWidget::QWidget;
    int wanted = 0;
    QSize sizeHint() const override { return {10, wanted}; }
};

// A column of blocks of given heights, windowed: the estimate is the height the block will ask
// for, so built widgets and estimates agree.
class FixedColumn final : public WindowedColumn {
public:
    FixedColumn(QWidget* box, QList<int> heights) : WindowedColumn(box, 4), m_heights(std::move(heights)) {}
    void setHeight(int index, int height) { m_heights[index] = height; }

protected:
    QWidget* make(QWidget* box) override { return new Block(box); }
    void fill(QWidget* widget, int index) override {
        widget->setObjectName(QString::number(index));
        static_cast<Block*>(widget)->wanted = m_heights[index];
        widget->updateGeometry();
    }
    int estimate(int index, int) const override { return m_heights[index]; }

private:
    QList<int> m_heights;
};

QStringList builtNames(const WindowedColumn& column) {
    QStringList names;
    for (QWidget* widget : column.widgets()) {
        names << widget->objectName();
    }
    return names;
}

}  // namespace

class TestWindowingGeometry : public QObject {
    Q_OBJECT

private slots:
    // Each item starts where the one before it ends plus the gap; the lead comes first.
    void offsetsStackTheItems_data() {
        QTest::addColumn<QList<int>>("extents");
        QTest::addColumn<int>("gap");
        QTest::addColumn<int>("lead");
        QTest::addColumn<Spans>("spans");
        QTest::addColumn<int>("total");
        QTest::newRow("none") << QList<int>{} << 6 << 0 << Spans{} << 0;
        QTest::newRow("none, a lead") << QList<int>{} << 6 << 28 << Spans{} << 28;
        QTest::newRow("one") << QList<int>{40} << 6 << 0 << Spans{{0, 39}} << 40;
        QTest::newRow("three, gaps") << QList<int>{40, 10, 25} << 6 << 0 << Spans{{0, 39}, {46, 55}, {62, 86}} << 87;
        QTest::newRow("three, a lead") << QList<int>{40, 10, 25} << 8 << 28
                                       << Spans{{28, 67}, {76, 85}, {94, 118}} << 119;
        QTest::newRow("an empty item keeps its gap") << QList<int>{10, 0, 10} << 5 << 0
                                                     << Spans{{0, 9}, {15, 14}, {20, 29}} << 30;
    }
    void offsetsStackTheItems() {
        QFETCH(QList<int>, extents);
        QFETCH(int, gap);
        QFETCH(int, lead);
        QFETCH(Spans, spans);
        QFETCH(int, total);
        const StackOffsets offsets(extents, gap, lead);
        QCOMPARE(spansOf(offsets), spans);
        QCOMPARE(offsets.total(), total);
    }

    // The items with a pixel in a band: at the top, in the middle, at the end, between two
    // items, past the end; and after one item grew or shrank, those after it moved with it.
    void indexesInABand_data() {
        QTest::addColumn<int>("changed");  // -1: none
        QTest::addColumn<int>("newExtent");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<Span>("indexes");
        // Ten items of 30, 10 apart: item i covers [40 i, 40 i + 29].
        QTest::newRow("top") << -1 << 0 << 0 << 99 << Span{0, 2};
        QTest::newRow("middle") << -1 << 0 << 130 << 245 << Span{3, 6};
        QTest::newRow("bottom") << -1 << 0 << 300 << 399 << Span{7, 9};
        QTest::newRow("past the end") << -1 << 0 << 390 << 600 << Span{0, -1};
        QTest::newRow("in a gap only") << -1 << 0 << 31 << 39 << Span{0, -1};
        QTest::newRow("a gap to a gap") << -1 << 0 << 31 << 71 << Span{1, 1};
        QTest::newRow("last pixel of one") << -1 << 0 << 69 << 69 << Span{1, 1};
        QTest::newRow("first pixel of one") << -1 << 0 << 80 << 80 << Span{2, 2};
        QTest::newRow("above the start") << -1 << 0 << -50 << 10 << Span{0, 0};
        // Item 2 grows by 100: item 3 now covers [220, 249].
        QTest::newRow("grown, below it") << 2 << 130 << 200 << 230 << Span{2, 3};
        QTest::newRow("grown, the rest moved") << 2 << 130 << 480 << 499 << Span{9, 9};
        // Item 0 shrinks to 0: item 1 covers [10, 39].
        QTest::newRow("shrunk to nothing") << 0 << 0 << 0 << 20 << Span{1, 1};
    }
    void indexesInABand() {
        QFETCH(int, changed);
        QFETCH(int, newExtent);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(Span, indexes);
        StackOffsets offsets(QList<int>(10, 30), 10);
        if (changed >= 0) {
            offsets.setExtent(changed, newExtent);
            QCOMPARE(offsets.extent(changed), newExtent);
        }
        QCOMPARE(offsets.indexesIn(from, to), indexes);
        // The same as walking every item.
        Span walked{0, -1};
        for (int i = 0; i < offsets.count(); ++i) {
            const Span span = offsets.span(i);
            if (span.second >= from && span.first <= to) {
                walked = {walked.second < 0 ? i : walked.first, i};
            }
        }
        QCOMPARE(indexes, walked);
    }

    // Bars shown as needed: each only when its direction overflows, counting what the other
    // takes off.
    void scrollBarsFollowTheContent_data() {
        QTest::addColumn<QSize>("content");
        QTest::addColumn<bool>("horizontal");
        QTest::addColumn<bool>("vertical");
        // An area of 400 × 300 with bars 14 wide.
        QTest::newRow("fits") << QSize(400, 300) << false << false;
        QTest::newRow("too wide") << QSize(401, 286) << true << false;
        QTest::newRow("too wide, then too tall for what is left") << QSize(401, 287) << true << true;
        QTest::newRow("too tall") << QSize(386, 301) << false << true;
        QTest::newRow("too tall, then too wide for what is left") << QSize(387, 301) << true << true;
        QTest::newRow("both") << QSize(900, 900) << true << true;
        QTest::newRow("empty") << QSize(0, 0) << false << false;
    }
    void scrollBarsFollowTheContent() {
        QFETCH(QSize, content);
        QFETCH(bool, horizontal);
        QFETCH(bool, vertical);
        const ScrollBarsShown bars = scrollBarsFor(content, QSize(400, 300), 14, 14);
        QCOMPARE(bars.horizontal, horizontal);
        QCOMPARE(bars.vertical, vertical);
    }

    // Where an item of a column starts, told before the column is laid out, is where the column
    // puts it once laid out: margins, gaps, a hidden item (no room, no gap), a wrapped label, a
    // nested row.
    void stackedItemTopIsWhereTheColumnPutsIt_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("noteShown");
        QTest::newRow("wide, with the note") << 400 << true;
        QTest::newRow("narrow, with the note") << 120 << true;
        QTest::newRow("without the note") << 300 << false;
    }
    void stackedItemTopIsWhereTheColumnPutsIt() {
        QFETCH(int, width);
        QWidget holder;
        auto* column = new QVBoxLayout(&holder);
        column->setContentsMargins(7, 11, 5, 3);
        column->setSpacing(9);
        auto* header = new QLabel(QStringLiteral("Header"), &holder);
        auto* note = new QLabel(QStringLiteral("A note long enough to wrap onto more lines when narrow"), &holder);
        note->setWordWrap(true);
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("left"), &holder));
        row->addWidget(new QLabel(QStringLiteral("right"), &holder));
        auto* target = new QWidget(&holder);
        target->setMinimumHeight(20);
        column->addWidget(header);
        column->addWidget(note);
        column->addLayout(row);
        column->addWidget(target);
        column->addStretch(1);
        QFETCH(bool, noteShown);
        note->setVisible(noteShown);
        const int told = stackedItemTop(column, target, width);
        const int rowTold = stackedItemTop(column, column->itemAt(2), width);

        holder.resize(width, column->hasHeightForWidth() ? column->totalHeightForWidth(width)
                                                         : column->totalSizeHint().height());
        holder.setAttribute(Qt::WA_DontShowOnScreen);
        holder.show();
        column->activate();
        QCOMPARE(told, target->y());
        QCOMPARE(rowTold, row->geometry().top());
        QCOMPARE(stackedItemTop(column, header, width), column->contentsMargins().top());
    }

    // A windowed column builds the items a window covers, a quarter window either side while
    // idle, and places them where its offsets say before anything lays the box out; a height
    // change moves those below; a narrower box measures again.
    void columnBuildsAndPlacesByItsOffsets() {
        QWidget box;
        box.setAttribute(Qt::WA_DontShowOnScreen);
        QList<int> heights(40, 30);
        heights[3] = 70;
        FixedColumn column(&box, heights);
        QStringList keys;
        for (int i = 0; i < 40; ++i) keys << QStringLiteral("k%1").arg(i);
        column.sync(keys, true);
        QVERIFY(column.widgets().isEmpty());  // no window yet

        // Items 0..2 at 0, 34, 68; item 3 (70 tall) at 102; item 4 at 176; item 5 at 210.
        column.setWindow(QRect(0, 0, 200, 180), 200);
        QCOMPARE(builtNames(column), (QStringList{"0", "1", "2", "3", "4"}));
        const QList<int> tops{0, 34, 68, 102, 176};
        for (int i = 0; i < tops.size(); ++i) {
            QCOMPARE(column.widgets()[i]->geometry(), QRect(0, tops[i], 200, heights[i]));
        }
        // Ahead, a quarter window (45 px) below: item 5 at [210, 239] starts before 224, item 6
        // at 244 does not.
        QVERIFY(column.buildAhead(QDeadlineTimer(QDeadlineTimer::Forever)));
        QCOMPARE(builtNames(column), (QStringList{"0", "1", "2", "3", "4", "5"}));

        // Scrolled to the middle: only the items there (and their quarter) stay.
        column.setWindow(QRect(0, 600, 200, 100), 200);
        const QStringList middle = builtNames(column);
        QCOMPARE(middle.first(), QStringLiteral("16"));  // item 16 at [584, 613]
        QCOMPARE(middle.last(), QStringLiteral("19"));   // item 19 at [686, 715]
        QVERIFY(column.buildAhead(QDeadlineTimer(QDeadlineTimer::Forever)));
        QCOMPARE(builtNames(column).first(), QStringLiteral("15"));  // down to 600 - 25
        QCOMPARE(builtNames(column).last(), QStringLiteral("20"));   // up to 699 + 25

        // The bottom: the last items, the column's end at 40 items.
        column.setWindow(QRect(0, 1300, 200, 100), 200);
        QCOMPARE(builtNames(column).last(), QStringLiteral("39"));
        QCOMPARE(column.widgets().last()->geometry().bottom(), 39 * 34 + 40 + 30 - 1);

        // Item 3 shrinks back to 30: everything below moves up by 40, built ones too.
        column.setHeight(3, 30);
        column.sync(keys, true);
        QCOMPARE(column.widgets().last()->geometry().top(), 39 * 34);
        column.setWindow(QRect(0, 0, 200, 180), 200);
        QCOMPARE(builtNames(column), (QStringList{"0", "1", "2", "3", "4", "5"}));
        QCOMPARE(column.widget(QStringLiteral("k5"))->y(), 5 * 34);

        // A narrower box: the built ones take its width.
        column.setWindow(QRect(0, 0, 120, 180), 120);
        QCOMPARE(column.widget(QStringLiteral("k1"))->geometry(), QRect(0, 34, 120, 30));
    }
};

QTEST_MAIN(TestWindowingGeometry)
#include "test_windowing_geometry.moc"
