#pragma once

#include "features/notes/presentation/note_content_prefetch.h"
#include "features/notes/presentation/note_content_view.h"

#include <memory>

namespace vantory {

// The view of the note's content last shown or saved, kept: showing a note again, or after
// its own save, reads and parses nothing. A view made ahead (NoteContentPrefetch) is taken
// when the note it was made for is shown as it was then. A view let go goes on a worker when
// it was the last hold on it, as freeing a big note's document and delta would hold up this
// thread.
class NoteContentCache {
public:
    // The view of the note under the data root `root` as the state lists it.
    std::shared_ptr<const NoteContentView> view(const NoteEntry& note, const QString& root);
    // Whether the view kept is of the note with this content.
    bool holds(const NoteEntry& note) const;
    // Keeps a view made here (what a save wrote) in place of the one kept; that view.
    std::shared_ptr<const NoteContentView> keep(NoteContentView view);
    // Starts making the view of a note about to be shown, unless it is the one kept or being
    // made already; `keptUntilShown`: it does not expire.
    void prefetch(const NoteEntry& note, const QString& root, bool keptUntilShown);
    const NoteContentPrefetch& ahead() const { return m_ahead; }
    // The editor document filled ahead with this editor delta of the view kept (see
    // NoteContentPrefetch::takeDocument).
    std::unique_ptr<QTextDocument> takeDocumentAhead(const RichTextDelta& editorDelta) {
        return m_ahead.takeDocument(editorDelta);
    }

private:
    std::shared_ptr<const NoteContentView> m_kept = std::make_shared<NoteContentView>();
    NoteContentPrefetch m_ahead;
};

}  // namespace vantory
