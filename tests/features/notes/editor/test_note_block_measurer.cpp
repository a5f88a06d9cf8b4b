// ctest-labels: ui
#include "features/notes/presentation/editor/note_block_measurer.h"

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <map>
#include <set>

using namespace vantory;

namespace {

constexpr double kWidth = 220;

// Lines long enough to wrap at kWidth, some bold, one holding an embed when asked.
void fill(QTextDocument& document, int lines, int embedLine = -1) {
    QTextCursor cursor(&document);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    for (int i = 0; i < lines; ++i) {
        if (i > 0) {
            cursor.insertBlock();
        }
        cursor.insertText(QStringLiteral("line %1 ").arg(i) + QString(i % 90, QLatin1Char('w')) + QStringLiteral(" 很长的一行 "));
        cursor.insertText(QStringLiteral("bold %1").arg(i), i % 3 ? QTextCharFormat() : bold);
        if (i == embedLine) {
            cursor.insertText(QString(QChar::ObjectReplacementCharacter));
        }
    }
}

NoteLineGeometry geometryOf(const QTextBlock& block, int number) {
    NoteLineGeometry geometry;
    geometry.option.setWrapMode(QTextOption::WordWrap);
    geometry.left = block.blockNumber() % 2 ? 12 : 0;
    geometry.lineWidth = kWidth - geometry.left;
    geometry.topMargin = number > 0 ? 4 : 0;
    geometry.bottomMargin = 2;
    return geometry;
}

// The height laying the block out on this thread gives.
double laidOut(const QTextBlock& block) {
    const NoteLineGeometry geometry = geometryOf(block, block.blockNumber());
    block.layout()->setTextOption(geometry.option);
    return layOutNoteLines(*block.layout(), geometry);
}

struct Fixture {
    QTextDocument document;
    std::vector<int> laidOutHere;
    NoteBlockMeasurer measurer{document, geometryOf,
                               [this](const QTextBlock&, int number) { laidOutHere.push_back(number); }};
    // Every height told, by block number, and how often.
    std::map<int, double> heights;
    std::map<int, int> told;
    Fixture() {
        QObject::connect(&measurer, &NoteBlockMeasurer::measured, &measurer,
                         [this](const NoteBlockMeasurer::Heights& measured) {
                             for (const auto& [number, height] : measured) {
                                 heights[number] = height;
                                 ++told[number];
                             }
                         });
    }
    // Hands every block down to `lowest` over, a short slice at a time.
    void handOverAll(int lowest = 0) {
        while (measurer.hasNext()) {
            measurer.handOver(lowest, document.blockCount(), QDeadlineTimer(1));
        }
    }
};

}  // namespace

class TestNoteBlockMeasurer : public QObject {
    Q_OBJECT

private slots:
    // Every block is measured once, from the last one up, to the height laying it out here
    // gives; the measured range grows down to the block asked for and no further.
    void measuresEachBlockAsLaidOut() {
        Fixture f;
        fill(f.document, 600);
        f.measurer.start(f.document.blockCount());
        QVERIFY(f.measurer.isMeasuring());
        QCOMPARE(f.measurer.measuredFrom(), 600);
        f.handOverAll(100);
        QTRY_COMPARE(f.measurer.measuredFrom(), 100);
        QVERIFY(!f.measurer.hasBatchesOut());
        QCOMPARE(int(f.heights.size()), 500);
        QCOMPARE(f.heights.begin()->first, 100);
        for (const auto& [number, times] : f.told) {
            QCOMPARE(times, 1);
        }
        for (QTextBlock block = f.document.findBlockByNumber(100); block.isValid(); block = block.next()) {
            const int number = block.blockNumber();
            QCOMPARE(*f.measurer.measureHere(block, number), f.heights.at(number));
            QCOMPARE(f.heights.at(number), laidOut(block));
        }
        QVERIFY(f.laidOutHere.empty());
    }

    // A block holding an embed is laid out here, not measured: its size comes from a handler
    // on this thread.
    void aBlockWithAnEmbedIsLaidOutHere() {
        Fixture f;
        fill(f.document, 400, 250);
        const QTextBlock embed = f.document.findBlockByNumber(250);
        QVERIFY(!f.measurer.measureHere(embed, 250));
        f.measurer.start(f.document.blockCount());
        f.handOverAll();
        QTRY_COMPARE(f.measurer.measuredFrom(), 0);
        QCOMPARE(f.laidOutHere, std::vector<int>{250});
        QVERIFY(!f.heights.contains(250));
        QCOMPARE(int(f.heights.size()), 399);
    }

    // Blocks changed while their batch was out are not told (their text is no longer what was
    // measured); a stop or a new start drops whatever was out, so nothing is told twice.
    void staleMeasuresAreDropped() {
        Fixture f;
        fill(f.document, 500);
        f.measurer.start(f.document.blockCount());
        f.measurer.handOver(0, f.document.blockCount(), QDeadlineTimer(QDeadlineTimer::Forever));
        QVERIFY(f.measurer.hasBatchesOut());
        f.measurer.blocksChanged(40, 45);
        QTRY_COMPARE(f.measurer.measuredFrom(), 0);
        QCOMPARE(int(f.heights.size()), 495);
        for (int number = 40; number < 45; ++number) {
            QVERIFY(!f.heights.contains(number));
        }

        f.heights.clear();
        f.told.clear();
        f.measurer.start(f.document.blockCount());
        f.measurer.handOver(0, f.document.blockCount(), QDeadlineTimer(QDeadlineTimer::Forever));
        f.measurer.stop();
        QVERIFY(!f.measurer.isMeasuring());
        f.measurer.start(f.document.blockCount());
        f.handOverAll();
        QTRY_COMPARE(f.measurer.measuredFrom(), 0);
        QCOMPARE(int(f.heights.size()), 500);
        for (const auto& [number, times] : f.told) {
            QCOMPARE(times, 1);
        }
    }

    // Going with batches out waits for nothing but the one running, and tells nothing.
    void goesWithBatchesOut() {
        auto f = std::make_unique<Fixture>();
        fill(f->document, 3000);
        f->measurer.start(f->document.blockCount());
        f->handOverAll();
        QVERIFY(f->measurer.hasBatchesOut());
        f.reset();
        QCoreApplication::processEvents();
    }
};

QTEST_MAIN(TestNoteBlockMeasurer)
#include "test_note_block_measurer.moc"
