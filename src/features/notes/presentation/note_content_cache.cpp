#include "features/notes/presentation/note_content_cache.h"

#include <QThreadPool>

#include <utility>

namespace vantory {

namespace {

// Freeing a big note's values (its document and delta) is thousands of small frees, which the
// UI thread would feel after each autosave.
void releaseOffUiThread(std::shared_ptr<const NoteContentView> view) {
    if (view && view.use_count() == 1) {
        QThreadPool::globalInstance()->start([view = std::move(view)]() mutable { view.reset(); });
    }
}

}  // namespace

std::shared_ptr<const NoteContentView> NoteContentCache::view(const NoteEntry& note, const QString& root) {
    if (holds(note)) {
        return m_kept;
    }
    std::shared_ptr<const NoteContentView> view = m_ahead.take(note, root);
    if (!view) {
        view = makeNoteContentView(note, root);
    }
    releaseOffUiThread(std::exchange(m_kept, std::move(view)));
    return m_kept;
}

bool NoteContentCache::holds(const NoteEntry& note) const {
    return m_kept->noteId == note.id && m_kept->content == note.content;
}

std::shared_ptr<const NoteContentView> NoteContentCache::keep(NoteContentView view) {
    releaseOffUiThread(std::exchange(m_kept, std::make_shared<const NoteContentView>(std::move(view))));
    return m_kept;
}

void NoteContentCache::prefetch(const NoteEntry& note, const QString& root, bool keptUntilShown) {
    if (note.kind != NoteEntryKind::nativeNote || holds(note)) {
        return;
    }
    // A note kept until shown is the one the page opens first: its editor document is filled
    // ahead as well.
    m_ahead.start(note, root, keptUntilShown, keptUntilShown);
}

}  // namespace vantory
