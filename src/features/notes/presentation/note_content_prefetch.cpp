#include "features/notes/presentation/note_content_prefetch.h"

#include "core/storage/shared_storage_helpers.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace vantory {

NoteContentPrefetch::NoteContentPrefetch(QObject* parent, int keptMs) : QObject(parent) {
    m_expiry.setSingleShot(true);
    m_expiry.setInterval(keptMs);
    connect(&m_expiry, &QTimer::timeout, this, &NoteContentPrefetch::drop);
}

void NoteContentPrefetch::start(const NoteEntry& note, const QString& root, bool keptUntilTaken) {
    if (holds(note)) {
        return;
    }
    drop();
    if (keptUntilTaken) {
        m_expiry.stop();
    } else {
        m_expiry.start();
    }
    m_held = Held{note.id, note.content, QtConcurrent::run([note, root] { return makeNoteContentView(note, root); })};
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
    drop();
    return view;
}

void NoteContentPrefetch::drop() {
    if (m_held) {
        QThreadPool::globalInstance()->start([view = std::move(m_held->view)]() mutable { view = {}; });
        m_held.reset();
    }
}

}  // namespace vantory
