#pragma once

#include "features/notes/domain/delta_lines.h"

#include <QObject>
#include <QTimer>

#include <memory>

class QTextDocument;

namespace vantory {

class DeltaDocumentFill;

// A long note's load in slices: its first screen goes in with the load, the rest a few
// milliseconds at a time between events, or all at once when something is about to read or
// edit the note. The view showing the document stays quiet meanwhile: its signals tell nothing
// of the lines going in.
class NoteSlicedFill : public QObject {
    Q_OBJECT

public:
    explicit NoteSlicedFill(QObject& view);
    ~NoteSlicedFill() override;

    // Replaces the document's content with the normalised delta. A note longer than about a
    // screen, when `sliced`, gets its first lines now (as far as `keptOffset` at least), the rest
    // from the next turn on, and the document's note layout is told the lengths of the lines to
    // come; anything else goes in whole now. A fill held before is dropped.
    void load(QTextDocument& document, std::shared_ptr<const RichTextDelta> normal, bool sliced, int keptOffset);
    // Fills in the rest of a fill begun from the next turn on; a fill held before is dropped.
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
