#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTimer>

#include <optional>

class QAbstractScrollArea;

namespace vantory {

// Scrolls a scroll area while a drag over it is held near one of its edges, so that a drag can
// reach what is out of view. The drag's own events stop when the pointer rests, so a timer keeps
// scrolling; it stops when the drag leaves a widget, drops, or the pointer moves off the band.
// The wheel scrolls the area during a drag over it too (the toolkit's drag swallows it).
class DragEdgeScroller : public QObject {
    Q_OBJECT

public:
    static constexpr int kBand = 48;     // px from an edge where scrolling starts
    static constexpr int kMaxStep = 24;  // px per tick at the very edge

    explicit DragEdgeScroller(QAbstractScrollArea* area);
    ~DragEdgeScroller() override;

    // The scroll step for a pointer at `pos` in a viewport of `size`: zero outside the bands,
    // growing towards each edge.
    static QPoint stepFor(const QPoint& pos, const QSize& size);

    bool isScrolling() const { return m_timer.isActive(); }
    // Tests run drags without a pointer; they say where it is.
    void setPointerForTesting(std::optional<QPoint> globalPos) { m_testPointer = globalPos; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPoint pointer() const;
    void tick();

    bool scrollByWheel(QEvent* event);

    QPointer<QAbstractScrollArea> m_area;
    QTimer m_timer;
    bool m_dragOver = false;
    std::optional<QPoint> m_testPointer;
};

}  // namespace vantory
