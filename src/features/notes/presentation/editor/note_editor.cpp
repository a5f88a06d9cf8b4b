#include "features/notes/presentation/editor/note_editor.h"

namespace vantory::notes {

NoteEditor::NoteEditor(QWidget* parent) : QTextEdit(parent) {
    setObjectName(QStringLiteral("noteEditor"));
    setAcceptRichText(false);
    setPlaceholderText(QStringLiteral("输入正文..."));
    connect(document(), &QTextDocument::contentsChange, this, [this](int, int removed, int added) {
        if (!m_loading && (removed > 0 || added > 0)) {
            emit contentEdited();
        }
    });
}

void NoteEditor::setNoteContext(const QString& dataRoot, const QString& noteId) {
    m_dataRoot = dataRoot;
    m_noteId = noteId;
}

void NoteEditor::setDelta(const RichTextDelta& delta) {
    m_loading = true;
    QString text = deltaToPlainText(delta);
    if (text.endsWith(QLatin1Char('\n'))) {
        text.chop(1);
    }
    setPlainText(text);
    document()->clearUndoRedoStacks();
    m_loading = false;
}

RichTextDelta NoteEditor::delta() const { return normalizeEditorDelta(plainTextDelta(toPlainText())); }

}  // namespace vantory::notes
