#pragma once

#include <QPointer>
#include <QWidget>

class QToolButton;

namespace vantory {

class NoteEditor;

// The formatting row above a note editor: undo, redo, bold, italic, underline, strike-through,
// numbered list, bullet list, checklist and link. One row that scrolls sideways when narrow.
class NoteEditorToolbar : public QWidget {
    Q_OBJECT

public:
    explicit NoteEditorToolbar(NoteEditor* editor, QWidget* parent = nullptr);

    // The button of an action: "undo", "redo", "bold", "italic", "underline", "strike",
    // "ordered", "bullet", "unchecked", "link".
    QToolButton* button(const QString& action) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void editLink();

    QPointer<NoteEditor> m_editor;
    QList<QToolButton*> m_buttons;
};

}  // namespace vantory
