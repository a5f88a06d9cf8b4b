#pragma once

#include "features/notes/domain/note_models.h"
#include "features/notes/presentation/notes_module.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace vantory {

// The folder tree of the notes pane over the state's live folders and notes. The notes root has
// no row: its folders and entries form the first level. On each level the folders come first,
// then the entries, each ordered by the sort mode. A refresh with the same rows in the same
// order only updates their texts, so the view keeps its scroll position and hover.
class NotesTreeModel : public QAbstractItemModel {
    Q_OBJECT

public:
    enum Role { IdRole = Qt::UserRole + 1, IsFolderRole, EntryKindRole, StarredRole };

    explicit NotesTreeModel(QObject* parent = nullptr);

    void setTree(const QList<NoteFolder>& folders, const QList<NoteEntry>& notes, NotesSortMode mode);

    // The folders of one level (none or "__notes_root__" for the top) and the entries of a folder,
    // in the mode's order: names compared lower-cased (a note by its file name), or creation time
    // texts with equal times ordered by name ascending.
    static QList<NoteFolder> childFolders(const QList<NoteFolder>& folders, const QString& parentId, NotesSortMode mode);
    static QList<NoteEntry> childNotes(const QList<NoteEntry>& notes, const QString& folderId, NotesSortMode mode);

    QModelIndex indexForId(const QString& id) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Node {
        QString id;
        QString label;
        bool folder = false;
        NoteEntryKind kind = NoteEntryKind::nativeNote;
        bool starred = false;
        int parent = -1;
        int row = 0;
        std::vector<int> children;
    };
    struct Levels;
    void addLevel(const Levels& levels, const QString& folderId, int parentNode, std::vector<Node>& out,
                  int depth) const;

    // What the tree was last built from, of each note only what it shows or sorts by: a save
    // changes a note's content and time, and the tree of thousands of notes is not made again
    // for it.
    struct ShownNote {
        QString id;
        QString folderId;
        QString fileName;
        QString title;
        QString createdAt;
        NoteEntryKind kind = NoteEntryKind::nativeNote;
        bool starred = false;
    };
    bool showsSame(const QList<NoteFolder>& folders, const QList<NoteEntry>& notes, NotesSortMode mode) const;

    std::vector<Node> m_nodes;  // node 0 stands for the notes root
    QHash<QString, int> m_nodeById;
    std::optional<NotesSortMode> m_shownMode;
    QList<NoteFolder> m_shownFolders;
    std::vector<ShownNote> m_shownNotes;
};

}  // namespace vantory
