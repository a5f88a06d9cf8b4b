#pragma once

#include "features/notes/presentation/note_content_view.h"

#include <QFuture>
#include <QTextDocument>
#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>

namespace vantory {

// The view of one note's content made ahead on a worker thread, so that a big note's read and
// parse overlap what comes before its opening (the pointer resting on it, the idle time after
// start) instead of following the click. It is taken when the note is opened as it was then;
// anything else lets it go. A view not taken is let go after a while (a big note's parse is tens
// of MiB), unless it is kept until taken. A long note's editor document can be filled ahead too,
// on a worker once the view is made: the editor taking the view takes it with it.
class NoteContentPrefetch : public QObject {
    Q_OBJECT

public:
    static constexpr int kKeptMs = 3'000;

    explicit NoteContentPrefetch(QObject* parent = nullptr, int keptMs = kKeptMs);

    // Starts making the view of the note under the data root `root`, unless it is held already;
    // one held for another note is let go. `withDocument`: a long note's document is filled too.
    void start(const NoteEntry& note, const QString& root, bool keptUntilTaken = false, bool withDocument = false);
    // Whether a view of the note with this content is held (made, or being made).
    bool holds(const NoteEntry& note) const;
    // The view held, the rest of its making waited for, when it is of the note as it is now:
    // the same content, and a text left in its file still the version listed (another program
    // may have written the file since). None otherwise. What was held is let go either way.
    std::shared_ptr<const NoteContentView> take(const NoteEntry& note, const QString& root);
    // The document filled ahead with the editor delta of the view taken last, when this is that
    // delta and the fill is done; it now belongs to this thread. None otherwise: a fill not
    // taken is let go either way.
    std::unique_ptr<QTextDocument> takeDocument(const RichTextDelta& editorDelta);
    // Lets go of what is held; the last hold on it goes on a worker, as freeing a big note's
    // view would hold up this thread.
    void drop();

    // Fewer lines than this fill fast enough where they are shown.
    static constexpr qsizetype kDocumentAheadMinLines = 300;

private:
    using FilledDocument = std::shared_ptr<std::unique_ptr<QTextDocument>>;
    struct Held {
        QString noteId;
        NoteText content;
        QFuture<std::shared_ptr<const NoteContentView>> view;
        QFuture<FilledDocument> document;
    };
    struct Taken {
        std::shared_ptr<const NoteContentView> view;
        QFuture<FilledDocument> document;
    };
    void dropTaken();

    std::optional<Held> m_held;
    std::optional<Taken> m_taken;
    QTimer m_expiry;
};

}  // namespace vantory
