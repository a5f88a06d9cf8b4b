#pragma once

#include "features/notes/presentation/editor/note_block_heights.h"
#include "features/notes/presentation/editor/note_block_measurer.h"

#include <QAbstractTextDocumentLayout>
#include <QDeadlineTimer>
#include <QFont>
#include <QElapsedTimer>
#include <QTextLayout>
#include <QTextOption>
#include <QTimer>

#include <optional>
#include <memory>
#include <utility>
#include <vector>

class QTextBlock;
class QTextBlockFormat;
class QTextLayout;

namespace vantory {

class IdleSlices;

// The note editor's document layout: blocks stacked top to bottom, each wrapped to the page
// width, with margins, list markers (bullets, numbers, check boxes), backgrounds, selections,
// the caret and inline objects drawn as the text control expects.
//
// What it keeps is one height per block and the running tops over them (NoteBlockHeights), so a
// change lays out only the blocks it touched: the blocks after it move by arithmetic, never by
// visiting them. Blocks are laid out top down up to a frontier; what is asked for (painted, hit,
// measured) is laid out at once up to there, the rest in short idle slices. Heights past the
// frontier are estimated from the text length (scaled by what the first screen of a load gave), and
// after a load of a long note measured on a thread of its own (NoteBlockMeasurer). Once every
// height past the frontier is measured, nothing more is laid out in the background: a block there
// gets its lines when it is first painted, hit or asked for, and its height is already right. What
// the background finds is shown when the user next scrolls or edits, never on its own: the page
// does not move meanwhile, and the blocks above the view are always laid out or measured, so none
// of them shifts when the range is put right.
class NoteDocumentLayout : public QAbstractTextDocumentLayout {
    Q_OBJECT

public:
    explicit NoteDocumentLayout(QTextDocument* document);
    ~NoteDocumentLayout() override;

    void draw(QPainter* painter, const PaintContext& context) override;
    int hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const override;
    int pageCount() const override { return 1; }
    QSizeF documentSize() const override;
    QRectF frameBoundingRect(QTextFrame* frame) const override;
    QRectF blockBoundingRect(const QTextBlock& block) const override;

    // Lays out every block now.
    void finishLayout();
    // Stops all work in the background (slices, measures, the size report) for good, and
    // follows no more changes: the document is no longer shown and is being emptied to be freed.
    void retire();
    // Heights found in the background (laid out or measured) reach the reported size only when
    // the user looks: the scroll bar of a note just opened stays as it was while nobody scrolls
    // or types. Reports what was held back; the editor calls it as the user scrolls.
    void showHeldSize();
    // Whether the background is done: every block's height is the one its lines give, whether
    // they are laid out already or will be when first asked for.
    bool isSettled() const {
        return m_expectedLines.empty() && (m_frontier >= m_heights.count() || m_measuredPastFrontier);
    }
    // A load filled a stretch of lines at a time: the length of every line of the note, told
    // once the first stretch is in (laid out as any load). The lines still to come count in the size as blocks
    // of their length are estimated, so the scroll range of the whole note holds from its
    // first screen on and each stretch added at the end moves nothing; the background layout
    // waits for the last. Empty: the load is whole.
    void expectLines(std::vector<int> lengths);
    // Whether blocks past the frontier are still being measured.
    bool isMeasuring() const { return m_measurer->isMeasuring(); }
    // The heights of blocks [from, to) as the measuring thread finds them, found here; a block
    // holding an embed is laid out instead.
    std::vector<double> measuredHeights(int from, int to) const;

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    // What the lines of every block depend on beside their own text and formats.
    struct Settings {
        double width = -1;
        QFont font;
        double margin = 0;
        double indentWidth = 0;
        Qt::Alignment alignment;
        QTextOption::WrapMode wrapMode = QTextOption::WordWrap;
        QTextOption::Flags flags;
        double tabStopDistance = 0;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        bool operator==(const Settings&) const = default;
    };
    Settings currentSettings() const;

    int blockCount() const { return m_heights.count(); }
    NoteLineGeometry geometryOf(const QTextBlock& block, int number) const;
    // Measures the blocks past the frontier in the background, when there are enough of them.
    void startMeasuring();
    void stopMeasuring();
    // Heights the measurer found: taken, unless laid out since or gone.
    void adoptMeasured(const NoteBlockMeasurer::Heights& measured);
    // Once the frontier reaches the measured blocks every height is known: measuring stops
    // and the size is reported. True then.
    bool frontierMetMeasures();
    double contentWidth() const;
    // Lays out the block and returns its height with its top margin.
    double layOutBlock(const QTextBlock& block, int number) const;
    double estimateHeight(const QTextBlock& block) const;
    double estimateHeightOf(int characters) const;
    // The estimated height of the lines expected past the document's last block.
    double expectedHeight() const;
    // Blocks added at the end while lines are expected; false when the change is not that.
    bool appendExpected(int firstNumber, int total, int oldTotal);
    // Lays out the first blocks of a load (about a screen) and scales the estimates of the
    // rest by how far off they were there.
    void calibrateEstimates();
    double blockIndent(const QTextBlockFormat& format) const;
    double topMarginOf(const QTextBlockFormat& format, int number) const { return number > 0 ? format.topMargin() : 0; }
    // The top of block `number` (its margin included), from the document's top edge.
    double topOf(int number) const;
    int blockAtY(double y) const;
    void advanceFrontierTo(int number) const;
    void advanceFrontierToY(double y) const;
    // A block past the frontier, its height measured, gets its lines when first asked for.
    void layOutMeasured(const QTextBlock& block, int number) const;
    // Places the block's text layout where it stands now; its position.
    QPointF place(const QTextBlock& block, int number) const;
    void drawBlock(QPainter* painter, const PaintContext& context, const QTextBlock& block, int number) const;
    void drawListMarker(QPainter* painter, const PaintContext& context, const QTextBlock& block,
                        const QTextBlockFormat& format, const QTextLayout& layout) const;
    void resetAll();
    void reportSizeLater() const;
    void reportSize();
    bool layOutSlice(const QDeadlineTimer& deadline);

    mutable NoteBlockHeights m_heights;  // per block number, top margin included
    mutable int m_frontier = 0;          // blocks [0, frontier) are laid out
    // The heights of blocks [frontier, end) are measured: they are laid out when asked for.
    bool m_measuredPastFrontier = false;
    double m_width = -1;
    Settings m_settings;
    mutable double m_estimatedLine = 0;
    mutable double m_estimatedCharacter = 0;
    double m_estimateScale = 1;
    mutable QSizeF m_reportedSize;
    std::vector<int> m_expectedLines;
    mutable std::optional<std::pair<int, double>> m_expectedHeight;  // from block count, height
    IdleSlices* m_idle;
    mutable QTimer m_sizeReport;
    // A load, a new width or a change in the number of blocks starts it again.
    NoteBlockMeasurer* m_measurer;
    bool m_retired = false;
};

}  // namespace vantory
