#pragma once

#include <QObject>
#include <QTimer>

#include <memory>

namespace vantory {

class DeltaDocumentFill;

// The rest of a long note's load after its first screen: its lines go in a few milliseconds at a
// time between events, or all at once when something is about to read or edit the note. The
// view showing the document stays quiet meanwhile: its signals tell nothing of the lines going in.
class NoteSlicedFill : public QObject {
    Q_OBJECT

public:
    explicit NoteSlicedFill(QObject& view);
    ~NoteSlicedFill() override;

    // Fills in the rest of the load from the next turn on; a fill held before is dropped.
    void hold(std::unique_ptr<DeltaDocumentFill> fill);
    // Drops the rest, unfilled.
    void drop();
    // Fills in the rest now; nothing when none is held.
    void finish();
    // Whether lines of the load are still to go in.
    bool isFilling() const { return m_fill != nullptr; }
    // Whether lines are going in now: the changes they make are no edits.
    bool isFillingNow() const { return m_fillingNow; }

signals:
    // The last line is in (by a slice or by finish()).
    void filled();

private:
    void slice();
    void end();

    QObject& m_view;
    std::unique_ptr<DeltaDocumentFill> m_fill;
    QTimer m_slices;
    bool m_fillingNow = false;
};

}  // namespace vantory
