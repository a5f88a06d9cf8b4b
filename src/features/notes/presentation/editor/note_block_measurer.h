#pragma once

#include <QObject>
#include <QTextLayout>
#include <QTextOption>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QDeadlineTimer;
class QTextBlock;
class QTextDocument;

namespace vantory {

// How a block's lines are laid out, beside its own text and formats.
struct NoteLineGeometry {
    QTextOption option;
    double left = 0;
    double lineWidth = 0;
    double topMargin = 0;
    double bottomMargin = 0;
};

// Lays the lines out one under the other; the block's height with its margins.
double layOutNoteLines(QTextLayout& layout, const NoteLineGeometry& geometry);

// Measures the heights of a document's blocks on a thread of its own, from the last block up,
// so that a long note's scroll range is right long before the layout reaches its end. Blocks
// are handed over in batches (copies only: their text, formats and geometry), a slice at a
// time on the UI thread; a block holding an embed is laid out on the UI thread instead, as its
// size comes from a handler living there. What comes back is told by `measured`, less the
// blocks that changed while their batch was out; a new start or a stop drops whatever is out.
class NoteBlockMeasurer : public QObject {
    Q_OBJECT

public:
    // Block number and height, its margins included.
    using Heights = std::vector<std::pair<int, double>>;
    using GeometryOf = std::function<NoteLineGeometry(const QTextBlock& block, int number)>;
    using LayOutHere = std::function<void(const QTextBlock& block, int number)>;

    NoteBlockMeasurer(QTextDocument& document, GeometryOf geometryOf, LayOutHere layOutHere, QObject* parent = nullptr);
    // Batches still queued return at once; only the one running is waited for.
    ~NoteBlockMeasurer() override;

    // Measures blocks [0, blockCount) from the last one up; what was out is dropped.
    void start(int blockCount);
    void stop();
    bool isMeasuring() const { return m_measuredFrom >= 0; }
    // Blocks from here on are measured; -1 while not measuring.
    int measuredFrom() const { return m_measuredFrom; }
    // Whether blocks are left to hand over.
    bool hasNext() const { return m_next >= 0; }
    bool hasBatchesOut() const { return m_inFlight > 0; }
    // Blocks [from, to) changed, their numbers kept: what is out for them is stale.
    void blocksChanged(int from, int to);
    // Hands blocks over from the next one down to `lowest` until the deadline. True when none
    // went to the thread (all were laid out here, or none was left): `measuredFrom` has moved.
    bool handOver(int lowest, int blockCount, const QDeadlineTimer& deadline);
    // The height the thread would find for the block, found here; none for a block holding an
    // embed.
    std::optional<double> measureHere(const QTextBlock& block, int number) const;

signals:
    // Heights come back in the order their batches went out; `measuredFrom` counts them already.
    void measured(const vantory::NoteBlockMeasurer::Heights& heights);

private:
    // A block as the thread gets it: copies only, nothing of the document.
    struct Input {
        int number = 0;
        QString text;
        QList<QTextLayout::FormatRange> formats;
        NoteLineGeometry geometry;
    };
    using FormatCopies = std::vector<std::pair<QTextCharFormat, QTextCharFormat>>;
    std::optional<Input> inputOf(const QTextBlock& block, int number, FormatCopies& copies) const;
    static Heights measure(const std::vector<Input>& inputs, const QFont& font, const std::atomic<bool>& cancelled);
    void adopt(int generation, int lowest, Heights heights);

    QTextDocument& m_document;
    GeometryOf m_geometryOf;
    LayOutHere m_layOutHere;
    // The next block to hand over (-1: none), the batches out, and the generation they belong to.
    int m_next = -1;
    int m_inFlight = 0;
    int m_measuredFrom = -1;
    int m_generation = 0;
    std::shared_ptr<std::atomic<bool>> m_cancelled;
    std::vector<std::pair<int, int>> m_changedWhileOut;
    QThreadPool m_pool;
};

}  // namespace vantory
