#pragma once

#include <QList>
#include <QObject>

class QDeadlineTimer;
class QTextDocument;

namespace vantory {

class IdleSlices;

// Frees the documents an editor no longer shows. Freeing a long note's blocks, layouts and
// export memo at once would hold the window, so each is emptied a stretch of blocks at a time
// from its end between events, and deleted once empty; the oldest goes first.
class NoteDocumentDisposal : public QObject {
    Q_OBJECT

public:
    // What is still held when this object goes is deleted with it.
    explicit NoteDocumentDisposal(QObject* parent = nullptr);

    // Takes the document over, to be freed: it becomes this object's, so call it before the
    // text control lets the document go (the control deletes a document of its own on the
    // spot). Its layout stops all work, and its undo steps go.
    void retire(QTextDocument* document);
    // How many documents are still to be freed.
    int held() const { return int(m_retired.size()); }

private:
    bool freeSlice(const QDeadlineTimer& deadline);

    QList<QTextDocument*> m_retired;
    IdleSlices* m_slices;
};

}  // namespace vantory
