#include "features/notes/presentation/editor/note_sliced_fill.h"

#include "features/notes/presentation/editor/note_delta_document.h"
#include "features/notes/presentation/editor/note_document_layout.h"

#include <QScopedValueRollback>
#include <QSignalBlocker>

#include <utility>

namespace vantory {

namespace {
constexpr int kSliceMs = 6;
// What a sliced load fills before its first frame: more than the layout lays out at once to
// estimate the rest by (about a screen), so the estimates are those of the whole note.
constexpr qsizetype kFirstFillLines = 300;
}  // namespace

NoteSlicedFill::NoteSlicedFill(QObject& view) : QObject(&view), m_view(view) {
    m_slices.setInterval(0);
    connect(&m_slices, &QTimer::timeout, this, &NoteSlicedFill::slice);
}

NoteSlicedFill::~NoteSlicedFill() = default;

void NoteSlicedFill::load(QTextDocument& document, std::shared_ptr<const RichTextDelta> normal, bool sliced,
                          int keptOffset) {
    drop();
    auto fill = std::make_unique<DeltaDocumentFill>(document, std::move(normal));
    auto* layout = qobject_cast<NoteDocumentLayout*>(document.documentLayout());
    if (layout) {
        layout->expectLines({});
    }
    if (sliced && layout && qsizetype(fill->lineLengths().size()) > kFirstFillLines) {
        // The kept selection lands on text that is in; the lines after it follow.
        if (!fill->fill(kFirstFillLines, keptOffset, QDeadlineTimer(0))) {
            layout->expectLines(fill->lineLengths());
            hold(std::move(fill));
        }
    } else {
        fill->fillAll();
    }
}

void NoteSlicedFill::hold(std::unique_ptr<DeltaDocumentFill> fill) {
    m_fill = std::move(fill);
    if (m_fill) {
        m_slices.start();
    } else {
        m_slices.stop();
    }
}

void NoteSlicedFill::drop() { hold(nullptr); }

void NoteSlicedFill::slice() {
    if (!m_fill) {
        m_slices.stop();
        return;
    }
    bool done = false;
    {
        const QScopedValueRollback filling(m_fillingNow, true);
        const QSignalBlocker quiet(m_view);
        done = m_fill->fill(0, 0, QDeadlineTimer(kSliceMs));
    }
    if (done) {
        end();
    }
}

void NoteSlicedFill::finish() {
    if (!m_fill) {
        return;
    }
    {
        const QScopedValueRollback filling(m_fillingNow, true);
        const QSignalBlocker quiet(m_view);
        m_fill->fillAll();
    }
    end();
}

void NoteSlicedFill::end() {
    drop();
    emit filled();
}

}  // namespace vantory
