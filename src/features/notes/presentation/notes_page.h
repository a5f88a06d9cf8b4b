#pragma once

#include "app/desktop_shell_state.h"
#include "app/models/note_models.h"

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QPlainTextEdit;
class QStackedWidget;
class QToolButton;

namespace vantory::notes {

class NoteEditor;
class NotesModule;

// Counting as the note header and the text-file page show it: each CJK ideograph and each run
// of ASCII letters, digits and underscores is one word; lines are the "\n" plus one, none for
// an empty text.
int noteWordCount(const QString& text);
int noteLineCount(const QString& text);
// "全部笔记 / " + the folder path (left out for the notes root) + " / " + the title label.
QString noteBreadcrumb(const QString& folderLabel, const QString& titleLabel);

// The notes route's page: the open note in the editor, a text file in a plain field, or an
// overview of a binary file, a folder or the trash selection. The editor is loaded only when
// another note is shown or the note changed on disk, never from its own saves, so typing keeps
// its caret and undo history.
class NotesPage : public QWidget, public ShellRouteView {
    Q_OBJECT

public:
    explicit NotesPage(DesktopShellState& shell, QWidget* parent = nullptr);

    void refresh(const WorkspaceState& state) override;

    NoteEditor* editor() const { return m_editor; }
    QPlainTextEdit* textEditor() const { return m_text; }
    QLabel* breadcrumb() const { return m_breadcrumb; }
    QLabel* counts() const { return m_counts; }
    QLabel* notice() const { return m_notice; }
    QToolButton* starButton() const { return m_star; }
    // The overview's lines (binary file, folder, trash) in order.
    QStringList overviewLines() const;

private:
    void showNote(const WorkspaceState& state, const NoteEntry& note, bool inTrash);
    void showTextFile(const NoteEntry& note, bool inTrash);
    void showOverview(const QStringList& lines);
    void loadEditor(const NoteEntry& note, bool inTrash);

    DesktopShellState& m_shell;
    NotesModule& m_module;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_notePage = nullptr;
    QLabel* m_breadcrumb = nullptr;
    QLabel* m_updated = nullptr;
    QLabel* m_counts = nullptr;
    QToolButton* m_star = nullptr;
    QLabel* m_notice = nullptr;
    NoteEditor* m_editor = nullptr;
    QWidget* m_textPage = nullptr;
    QLabel* m_textHeader = nullptr;
    QPlainTextEdit* m_text = nullptr;
    QWidget* m_overviewPage = nullptr;
    QLabel* m_overview = nullptr;
    // What the editor and the text field were loaded from.
    QString m_editorNoteId;
    QString m_editorContent;
    QString m_textNoteId;
    bool m_loading = false;
};

}  // namespace vantory::notes
