#include "features/notes/presentation/editor/note_export_warm_up.h"

#include "features/notes/presentation/editor/note_delta_document.h"

#include <QTextEdit>

namespace vantory {

namespace {
constexpr int kSliceMs = 4;
}  // namespace

NoteExportWarmUp::NoteExportWarmUp(QTextEdit& editor) : QObject(&editor), m_editor(editor) {
    m_slices.setInterval(0);
    connect(&m_slices, &QTimer::timeout, this, &NoteExportWarmUp::slice);
}

void NoteExportWarmUp::start() {
    m_from = 0;
    m_slices.start();
}

void NoteExportWarmUp::slice() {
    m_from = warmDeltaExportMemo(*m_editor.document(), m_from, kSliceMs);
    if (m_from < 0) {
        m_slices.stop();
        // One export over the filled memo: the first save after a key then takes every line it
        // did not touch from there instead of asking each block again.
        documentDeltaLines(*m_editor.document());
    }
}

}  // namespace vantory
