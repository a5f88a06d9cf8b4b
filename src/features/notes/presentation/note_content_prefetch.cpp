/*
 * Makes a note's view on a worker before it is needed and hands it over when the note is opened.
 * start() fills m_held, take() gives out the view and moves its document fill to m_taken, and
 * takeDocument() gives out the document, so the calls belong in that order. Whatever is replaced,
 * outdated or expired is released on the thread pool.
 */
#include "features/notes/presentation/note_content_prefetch.h"

#include "core/storage/shared_storage_helpers.h"
#include "features/notes/presentation/editor/note_delta_document.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace vantory {

NoteContentPrefetch::NoteContentPrefetch(QObject* parent, int keptMs) : QObject(parent) {
    m_expiry.setSingleShot(true);
    m_expiry.setInterval(keptMs);
    connect(&m_expiry, &QTimer::timeout, this, &NoteContentPrefetch::drop);
}

void NoteContentPrefetch::start(const NoteEntry& note, const QString& root, bool keptUntilTaken, bool withDocument) {
    if (holds(note)) {
        return;
    }
    drop();
    if (keptUntilTaken) {
        // drop() leaves the timer alone, so one started for an earlier view would still fire and
        // let this one go.
        m_expiry.stop();
    } else {
        m_expiry.start();
    }
    m_held = Held{note.id, note.content, QtConcurrent::run([note, root] { return makeNoteContentView(note, root); }), {}};
    if (withDocument) {
        m_held->document = m_held->view.then(QtFuture::Launch::Async, [](std::shared_ptr<const NoteContentView> view) {
            // A note shown read-only, or not as lines, is filled where it is shown.
            const RichTextDelta& delta = view->editorDelta;
            // With the minimum of 300, a note of 299 lines gets a null document and one of 300 is
            // filled.
            if (!view->readProblem.isEmpty() || !view->unknownKinds.isEmpty() || view->lines < kDocumentAheadMinLines ||
                !isLoadableEditorDelta(delta)) {
                return FilledDocument();
            }
            // The pointer to the delta shares ownership of the whole view, so the delta stays
            // alive during the fill. The outer shared pointer is there because result() copies,
            // which a unique_ptr does not allow.
            return std::make_shared<std::unique_ptr<QTextDocument>>(
                filledDocumentAhead(std::shared_ptr<const RichTextDelta>(std::move(view), &delta)));
        });
    }
}

bool NoteContentPrefetch::holds(const NoteEntry& note) const {
    return m_held && m_held->noteId == note.id && m_held->content == note.content;
}

std::shared_ptr<const NoteContentView> NoteContentPrefetch::take(const NoteEntry& note, const QString& root) {
    std::shared_ptr<const NoteContentView> view;
    if (holds(note)) {
        const std::optional<StorageFs::Stamp> listed = note.content.listedStamp();
        if (!listed || StorageFs::stampOf(root + QLatin1Char('/') + note.id) == *listed) {
            view = m_held->view.result();  // waits for the rest of it, if any
        }
    }
    dropTaken();
    if (view && m_held->document.isValid()) {
        m_taken = Taken{view, std::exchange(m_held->document, {})};
    }
    drop();
    return view;
}

std::unique_ptr<QTextDocument> NoteContentPrefetch::takeDocument(const RichTextDelta& editorDelta) {
    std::unique_ptr<QTextDocument> document;
    // Not waited for: the editor fills the note itself rather than hold up this thread.
    if (m_taken && &m_taken->view->editorDelta == &editorDelta && m_taken->document.isFinished() &&
        !m_taken->document.isCanceled()) {
        if (const FilledDocument filled = m_taken->document.result(); filled && *filled) {
            document = std::move(*filled);
            document->moveToThread(thread());
        }
    }
    dropTaken();
    return document;
}

void NoteContentPrefetch::dropTaken() {
    if (m_taken) {
        // Nothing is cancelled here; a fill still running ends by itself.
        QThreadPool::globalInstance()->start([taken = std::move(*m_taken)]() mutable { taken = {}; });
        m_taken.reset();
    }
}

void NoteContentPrefetch::drop() {
    if (m_held) {
        QThreadPool::globalInstance()->start(
            [view = std::move(m_held->view), document = std::move(m_held->document)]() mutable {
                view = {};
                document = {};
            });
        m_held.reset();
    }
}

}  // namespace vantory
