#pragma once

#include "shell/kit/desktop_shell_state.h"
#include "features/notes/domain/note_models.h"
#include "features/notes/domain/note_text_counts.h"
#include "features/notes/domain/rich_text_delta.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>
#include <utility>

class QAbstractButton;
class QFrame;
class QLabel;
class QListView;
class QStandardItem;
class QStandardItemModel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QStackedWidget;
class QToolButton;

namespace vantory {
class ElidedLabel;
class NoteBlock;
}

namespace vantory {

class NoteEditor;
class NotesModule;

// "全部笔记 / " + the folder path (left out for the notes root) + " / " + the title label.
QString noteBreadcrumb(const QString& folderLabel, const QString& titleLabel);
// Extensions (with the dot, any case) whose files the file page previews as images.
bool isNotesImageExtension(const QString& extension);
// The "添加内容" entries in menu order: the block kind each one appends, and its label.
const QList<std::pair<QString, QString>>& noteAddContentEntries();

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
    ElidedLabel* breadcrumb() const { return m_breadcrumb; }
    QToolButton* addContentButton() const { return m_addContent; }
    QLabel* counts() const { return m_counts; }
    QLabel* notice() const { return m_notice; }
    QToolButton* starButton() const { return m_star; }
    // The overview's lines (folder, trash) in order.
    QStringList overviewLines() const;
    // The file page of a text or other file: its small labels, the preview (an image, or
    // nothing when the file icon stands in) and the open / reveal buttons.
    QStringList fileTags() const;
    QLabel* filePreview() const { return m_filePreview; }
    QAbstractButton* openFileButton() const { return m_openFile; }
    QAbstractButton* revealFileButton() const { return m_revealFile; }
    QLabel* fileSentence() const { return m_fileSentence; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What a click (or Enter) on a row of the folder overview does.
    void openOverviewRow(const QModelIndex& index);
    void showNote(const WorkspaceState& state, const NoteEntry& note, bool inTrash);
    void showTextFile(const NoteEntry& note, bool inTrash);
    void showBinaryFile(const NoteEntry& note, bool inTrash);
    void showFileHeader(const NoteEntry& note, QStringList tags, bool inTrash, const QString& problem = {});
    void showImagePreview(const NoteEntry& note);
    struct Overview {
        QString label;
        QString title;
        QStringList tags;
        QString path;
        QString empty;  // the centred text of an empty folder or trash
        QList<QStandardItem*> rows;
    };
    void showOverview(const Overview& overview);
    void loadEditor(const NoteEntry& note, bool inTrash);
    const RichTextDelta& editorDeltaOf(const NoteEntry& note);
    void addContent(const QString& kind);
    void appendBlock(const QString& noteId, const NoteBlock& block);
    void openFileInSystem(bool reveal);

    DesktopShellState& m_shell;
    NotesModule& m_module;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_notePage = nullptr;
    ElidedLabel* m_breadcrumb = nullptr;
    QToolButton* m_addContent = nullptr;
    QLabel* m_updated = nullptr;
    QLabel* m_counts = nullptr;
    QToolButton* m_star = nullptr;
    QLabel* m_notice = nullptr;
    NoteEditor* m_editor = nullptr;
    // The text and other-file pages share one header.
    QWidget* m_filePage = nullptr;
    QLabel* m_fileName = nullptr;
    QWidget* m_fileTags = nullptr;
    QAbstractButton* m_openFile = nullptr;
    QAbstractButton* m_revealFile = nullptr;
    QLabel* m_fileNotice = nullptr;
    QStackedWidget* m_fileBody = nullptr;
    QPlainTextEdit* m_text = nullptr;
    QWidget* m_binaryBox = nullptr;
    QLabel* m_filePreview = nullptr;
    QLabel* m_fileSentence = nullptr;
    QLabel* m_filePath = nullptr;
    QString m_fileNoteId;  // the file the header's buttons act on
    QString m_previewKey;  // what the preview was drawn from
    QWidget* m_overviewPage = nullptr;
    QLabel* m_overviewLabel = nullptr;
    QLabel* m_overviewTitle = nullptr;
    QWidget* m_overviewTags = nullptr;
    QLabel* m_overviewPath = nullptr;
    QFrame* m_overviewDivider = nullptr;
    QLabel* m_overviewEmpty = nullptr;
    QListView* m_overviewRows = nullptr;
    QStandardItemModel* m_overviewModel = nullptr;
    QWidget* m_overviewStretch = nullptr;
    // What the editor and the text field were loaded from.
    QString m_editorNoteId;
    NoteText m_editorContent;
    QString m_textNoteId;
    // The live notes at the last refresh, to tell a rename of the open note from its removal.
    QList<NoteEntry> m_listedNotes;
    bool m_loading = false;
};

}  // namespace vantory
