/*
 * Frees documents handed over by an editor in short idle slices: retire() takes a document over,
 * queues it and starts the slices, and freeSlice() cuts blocks off the end of the oldest one until
 * little enough is left to delete whole.
 */
#include "features/notes/presentation/editor/note_document_disposal.h"

#include "features/notes/presentation/editor/note_document_layout.h"
#include "shell/kit/windowing.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace vantory {

NoteDocumentDisposal::NoteDocumentDisposal(QObject* parent)
    : QObject(parent),
      m_slices(new IdleSlices(this, kIdleSliceMs, [this](const QDeadlineTimer& deadline) { return freeSlice(deadline); })) {}

void NoteDocumentDisposal::retire(QTextDocument* document) {
    if (auto* layout = qobject_cast<NoteDocumentLayout*>(document->documentLayout())) {
        layout->retire();
    }
    document->setParent(this);
    // With undo on, the removals in freeSlice() would be kept as undo steps and the text held on
    // to.
    document->setUndoRedoEnabled(false);
    m_retired.append(document);
    m_slices->start();
}

bool NoteDocumentDisposal::freeSlice(const QDeadlineTimer& deadline) {
    // Stretches taken from the end: the blocks before them never move.
    constexpr int kBlocksAtOnce = 64;
    while (!m_retired.isEmpty()) {
        QTextDocument* old = m_retired.first();
        if (old->blockCount() <= kBlocksAtOnce) {
            m_retired.removeFirst();
            delete old;
        } else {
            // The block the selection starts in stays behind, emptied, so a pass takes 63 blocks:
            // 200 become 137, 74, then 11, which are deleted together.
            QTextCursor cursor(old);
            cursor.setPosition(old->findBlockByNumber(old->blockCount() - kBlocksAtOnce).position());
            cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
        if (deadline.hasExpired()) {
            break;
        }
    }
    return m_retired.isEmpty();
}

}  // namespace vantory
