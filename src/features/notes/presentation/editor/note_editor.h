#pragma once

#include "notes/domain/rich_text_delta.h"

#include <QString>
#include <QTextEdit>

namespace vantory::notes {

// A plain-text stand-in for the note editor: the full rich-text editor replaces this file and
// its source with the same interface.
class NoteEditor : public QTextEdit {
    Q_OBJECT

public:
    explicit NoteEditor(QWidget* parent = nullptr);

    // Resolves relative asset paths; the stand-in shows no assets.
    void setNoteContext(const QString& dataRoot, const QString& noteId);
    // Replaces the content and clears the undo history; emits nothing.
    void setDelta(const RichTextDelta& delta);
    // The content in normalised form.
    RichTextDelta delta() const;

signals:
    // Real edits only, never caret or selection moves.
    void contentEdited();
    void importFailed(const QString& message);

private:
    bool m_loading = false;
    QString m_dataRoot;
    QString m_noteId;
};

}  // namespace vantory::notes
