#pragma once

#include "shell/kit/desktop_shell_state.h"
#include "features/notes/domain/notes_search.h"

#include <QList>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;
class QStandardItemModel;
class QToolButton;
class QTreeView;
class QVariantAnimation;

namespace vantory {

class NotesModule;
class NotesTreeModel;
class NotesSearchResultsModel;

// A text cut into plain and marked pieces: every occurrence of the lower-case query, found in
// the lower-cased text from left to right without overlaps, is marked. An empty query gives
// the whole text unmarked.
struct HighlightPiece {
    QString text;
    bool marked = false;
    friend bool operator==(const HighlightPiece&, const HighlightPiece&) = default;
};
QList<HighlightPiece> highlightedPieces(const QString& text, const QString& query);

// What the rows of the search results list answer besides their display text.
enum NotesSearchResultRole {
    ResultIndexRole = Qt::UserRole + 1,  // index in the combined results; -1 on a heading
    ResultPathRole,
    ResultSnippetRole,
    ResultQueryRole,
    ResultSelectedRole,
    ResultIsFolderRole,
};

// The middle pane of the notes route: header buttons (trash, sort, refresh, new note, new
// folder), the shared search field and one of three bodies: the trash list, the search
// results or the folder tree.
class NotesPane : public QWidget, public ShellRouteView {
    Q_OBJECT

public:
    explicit NotesPane(DesktopShellState& shell, QWidget* parent = nullptr);

    void refresh(const WorkspaceState& state) override;
    // The shared search text changed: only the body follows it (the shell does not refresh).
    void searchTextChanged();
    // The highlighted result moved: its row and the old one are repainted, and it is centred.
    void searchSelectionChanged();

    QTreeView* treeView() const { return m_tree; }
    QListView* resultsView() const { return m_results; }
    QListView* trashView() const { return m_trash; }
    QLineEdit* searchField() const { return m_search; }
    NotesTreeModel* treeModel() const { return m_treeModel; }
    // The combined search results the body shows.
    const NotesSearchResults& searchResults() const { return m_searchResults; }

    // What a folder row does with dropped files and the menus: public so the view's handlers
    // and tests meet the same code.
    void dropFilesOnFolder(const QString& folderId, const QStringList& paths);
    void pasteClipboardIntoFolder(const std::optional<QString>& folderId);
    void showMenuFor(const QModelIndex& index, const QPoint& globalPos);

    // A while after the search field gets focus with nothing typed, a sample of results is
    // painted off screen: the user is about to type, and the first results then find their
    // fonts and glyphs made.
    static constexpr int kResultsPaintWarmUpMs = 300;
    // Whether that sample has been painted.
    bool resultsSamplePainted() const { return m_resultsPainted; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    static constexpr size_t kSampleResults = 8;  // about a screen
    static constexpr qsizetype kSampleBodyChars = 20'000;  // units, or bytes of UTF-8
    void openResult(int index);
    void paintSampleResult();
    void refreshBody(const WorkspaceState& state);
    void syncExpansion(const WorkspaceState& state);
    void rebuildResults(const WorkspaceState& state);
    // Once the list is laid out, scrolls the highlighted row to the middle over 120 ms.
    void centreSelectionLater();
    void centreSelection();
    // What a click (or Enter) on a row does.
    void activateTreeRow(const QModelIndex& index);
    void selectTrashRow(const QModelIndex& index);
    void rebuildTrash(const WorkspaceState& state);
    void showTrashMenu(const QModelIndex& index, const QPoint& globalPos);
    // The menu of the trash row the keyboard is on, under its "更多操作" button.
    void showTrashMenuOfCurrentRow();

    DesktopShellState& m_shell;
    NotesModule& m_module;
    QLabel* m_title = nullptr;
    QToolButton* m_trashToggle = nullptr;
    QToolButton* m_sort = nullptr;
    QToolButton* m_refresh = nullptr;
    QLineEdit* m_search = nullptr;
    QStackedWidget* m_body = nullptr;
    QTreeView* m_tree = nullptr;
    NotesTreeModel* m_treeModel = nullptr;
    QListView* m_results = nullptr;
    NotesSearchResultsModel* m_resultsModel = nullptr;
    QLabel* m_noResults = nullptr;
    QWidget* m_trashPage = nullptr;
    QLabel* m_trashEmpty = nullptr;
    QListView* m_trash = nullptr;
    QStandardItemModel* m_trashModel = nullptr;
    QVariantAnimation* m_scrollAnimation = nullptr;
    // The note the pointer rests on in the tree, whose content is made ready before a click.
    QTimer* m_prefetch = nullptr;
    QString m_prefetchId;
    NotesSearchResults m_searchResults;
    QString m_resultsQuery;
    std::optional<bool> m_headerShowsTrash;
    bool m_searchRefreshPending = false;
    bool m_resultsPainted = false;  // a sample result was painted off screen (paintSampleResult)
    bool m_centrePending = false;
    bool m_syncingExpansion = false;
    std::pair<QString, QString> m_paintedActive;  // the folder and note drawn as active
};

}  // namespace vantory
