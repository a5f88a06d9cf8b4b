#pragma once

#include <QAbstractTextDocumentLayout>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTimer>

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
// What it keeps is one height per block and the running tops over them, so a change lays out
// only the blocks it touched: the blocks after it move by arithmetic, never by visiting them.
// Blocks are laid out top down up to a frontier; what is asked for (painted, hit, measured) is
// laid out at once up to there, the rest in short idle slices. Heights past the frontier are
// estimated from the text length.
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
    bool isLaidOut() const { return m_frontier >= int(m_heights.size()); }

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    int blockCount() const { return int(m_heights.size()); }
    double contentWidth() const;
    // Lays out the block and returns its height with its top margin.
    double layOutBlock(const QTextBlock& block, int number) const;
    double estimateHeight(const QTextBlock& block) const;
    double blockIndent(const QTextBlockFormat& format) const;
    double topMarginOf(const QTextBlockFormat& format, int number) const { return number > 0 ? format.topMargin() : 0; }
    // The top of block `number` (its margin included), from the document's top edge.
    double topOf(int number) const;
    int blockAtY(double y) const;
    void advanceFrontierTo(int number) const;
    void advanceFrontierToY(double y) const;
    // Places the block's text layout where it stands now; its position.
    QPointF place(const QTextBlock& block, int number) const;
    void drawBlock(QPainter* painter, const PaintContext& context, const QTextBlock& block, int number) const;
    void drawListMarker(QPainter* painter, const PaintContext& context, const QTextBlock& block,
                        const QTextBlockFormat& format, const QTextLayout& layout) const;
    void resetAll();
    void reportSizeLater() const;
    void reportSize();
    bool layOutSlice(const QDeadlineTimer& deadline);

    mutable std::vector<double> m_heights;  // per block number, top margin included
    mutable std::vector<double> m_tops;     // m_tops[i]: sum of the heights before block i
    mutable int m_topsValid = 0;            // entries of m_tops that hold
    mutable int m_frontier = 0;             // blocks [0, frontier) are laid out
    double m_width = -1;
    mutable double m_estimatedLine = 0;
    mutable double m_estimatedCharacter = 0;
    mutable QSizeF m_reportedSize;
    IdleSlices* m_idle;
    QElapsedTimer m_sliceReport;
    mutable QTimer m_sizeReport;
};

}  // namespace vantory
