#pragma once

#include <QObject>
#include <QTimer>

class QTextEdit;

namespace vantory {

// Fills the export memo of an editor's document (keepDeltaExportMemo) a few milliseconds at a
// time between events after a load, and exports it once from there, so that the first save of
// a big note need not export or even visit every line at once. It works on whatever document the editor shows when its turn comes.
class NoteExportWarmUp : public QObject {
    Q_OBJECT

public:
    explicit NoteExportWarmUp(QTextEdit& editor);

    // From the first block on, again.
    void start();
    bool isActive() const { return m_slices.isActive(); }

private:
    void slice();

    QTextEdit& m_editor;
    QTimer m_slices;
    int m_from = -1;
};

}  // namespace vantory
