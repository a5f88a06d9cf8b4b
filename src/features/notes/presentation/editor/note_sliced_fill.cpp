#include "features/notes/presentation/editor/note_sliced_fill.h"

#include "features/notes/presentation/editor/note_delta_document.h"

#include <QScopedValueRollback>
#include <QSignalBlocker>

#include <utility>

namespace vantory {

namespace {
constexpr int kSliceMs = 6;
}  // namespace

NoteSlicedFill::NoteSlicedFill(QObject& view) : QObject(&view), m_view(view) {
    m_slices.setInterval(0);
    connect(&m_slices, &QTimer::timeout, this, &NoteSlicedFill::slice);
}

NoteSlicedFill::~NoteSlicedFill() = default;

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
