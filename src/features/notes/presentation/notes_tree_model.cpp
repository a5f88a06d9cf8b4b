/*
 * Flattens the folders and notes into one vector of nodes and serves it to Qt's views as a tree.
 * setTree first compares its input with a copy of what it last showed, then groups and sorts each
 * level and lays the nodes out depth first from the root. If the rows come out as before, only
 * changed nodes are announced through dataChanged; otherwise the whole model is reset. Each
 * QModelIndex carries its node's position in the vector as internalId, so the lookups work by
 * position and hold no pointers.
 */
#include "features/notes/presentation/notes_tree_model.h"

#include "shell/kit/theme.h"
#include "features/notes/infrastructure/notes_storage.h"
#include "features/notes/presentation/notes_prompts.h"

#include <algorithm>

namespace vantory {

namespace {

// Deeper than this a hand-made tree must be looping; real folders never get there.
constexpr int kMaxDepth = 256;

// Sorts pointers rather than the items themselves. Each name is lower-cased once into a key, not
// again in every comparison, and the sorted pointers are written back into the same vector.
template <typename T>
void sortLevel(std::vector<const T*>& items, NotesSortMode mode, QString (*name)(const T&)) {
    std::vector<std::pair<QString, const T*>> keys;
    keys.reserve(items.size());
    for (const T* item : items) {
        keys.emplace_back(name(*item).toLower(), item);
    }
    // Stable, so items with equal keys keep their order from the input list: with nameAsc, "Plan"
    // and "plan" both have the key "plan" and stay as they came. Without that, two refreshes with
    // the same data could order them differently and force a reset.
    std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        switch (mode) {
        case NotesSortMode::nameAsc: return a.first < b.first;
        case NotesSortMode::nameDesc: return b.first < a.first;
        case NotesSortMode::createdAsc:
        case NotesSortMode::createdDesc: {
            const QString& ca = a.second->createdAt;
            const QString& cb = b.second->createdAt;
            // Times are compared as text. The name decides only when both texts are equal, and
            // then ascending in both directions of the time order.
            if (ca != cb) {
                return mode == NotesSortMode::createdAsc ? ca < cb : cb < ca;
            }
            return a.first < b.first;
        }
        }
        return false;
    });
    for (size_t i = 0; i < keys.size(); ++i) {
        items[i] = keys[i].second;
    }
}

template <typename T>
QList<T> copiesOf(const std::vector<const T*>& items) {
    QList<T> out;
    out.reserve(qsizetype(items.size()));
    for (const T* item : items) {
        out.append(*item);
    }
    return out;
}

QString folderName(const NoteFolder& f) { return f.name; }
QString noteName(const NoteEntry& n) { return n.fileName; }

// No parent, an empty parent and the root's own id all mean the top. Mapping the three to one key
// lets a level be found with a single hash lookup.
bool isTopLevel(const std::optional<QString>& parent) {
    return !parent || parent->isEmpty() || *parent == kNotesRootId;
}

// The level a folder or note stands on: the root's own id for the top.
const QString& levelOf(const NoteFolder& folder) {
    return isTopLevel(folder.parentId) ? kNotesRootId : *folder.parentId;
}
const QString& levelOf(const NoteEntry& note) {
    return note.folderId.isEmpty() || note.folderId == kNotesRootId ? kNotesRootId : note.folderId;
}

}  // namespace

// Every level's folders and notes, sorted, found once for the whole tree rather than by a walk
// over all notes per folder.
struct NotesTreeModel::Levels {
    // The pointers lead into the lists given to the constructor, so those lists must outlive this
    // object and stay unchanged while it is used.
    QHash<QString, std::vector<const NoteFolder*>> folders;
    QHash<QString, std::vector<const NoteEntry*>> notes;

    Levels(const QList<NoteFolder>& allFolders, const QList<NoteEntry>& allNotes, NotesSortMode mode) {
        for (const NoteFolder& folder : allFolders) {
            folders[levelOf(folder)].push_back(&folder);
        }
        for (const NoteEntry& note : allNotes) {
            notes[levelOf(note)].push_back(&note);
        }
        for (auto& level : folders) {
            sortLevel<NoteFolder>(level, mode, folderName);
        }
        for (auto& level : notes) {
            sortLevel<NoteEntry>(level, mode, noteName);
        }
    }
};

// The root node exists from the start, so rowCount and index can read node 0 before the first
// setTree and find no children.
NotesTreeModel::NotesTreeModel(QObject* parent) : QAbstractItemModel(parent) { m_nodes.push_back({}); }

QList<NoteFolder> NotesTreeModel::childFolders(const QList<NoteFolder>& folders, const QString& parentId,
                                               NotesSortMode mode) {
    // Picks out one level by scanning the whole list. Subfolders further down are not included.
    const QString& level = parentId.isEmpty() ? kNotesRootId : parentId;
    std::vector<const NoteFolder*> out;
    for (const NoteFolder& folder : folders) {
        if (levelOf(folder) == level) {
            out.push_back(&folder);
        }
    }
    sortLevel<NoteFolder>(out, mode, folderName);
    return copiesOf(out);
}

// Works as childFolders does, for notes. An empty folderId gives the notes standing at the top
// level.
QList<NoteEntry> NotesTreeModel::childNotes(const QList<NoteEntry>& notes, const QString& folderId, NotesSortMode mode) {
    const QString& level = folderId.isEmpty() ? kNotesRootId : folderId;
    std::vector<const NoteEntry*> out;
    for (const NoteEntry& note : notes) {
        if (levelOf(note) == level) {
            out.push_back(&note);
        }
    }
    sortLevel<NoteEntry>(out, mode, noteName);
    return copiesOf(out);
}

// Appends a level's nodes depth first. A top folder "Work" holding one note, beside one top note,
// gives node 0 the root, 1 "Work" (parent 0, row 0), 2 its note (parent 1, row 0) and 3 the top
// note (parent 0, row 1). A folder or note whose chain of parents does not lead to the root is
// never reached and gets no row.
void NotesTreeModel::addLevel(const Levels& levels, const QString& folderId, int parentNode, std::vector<Node>& out,
                              int depth) const {
    // The root's level is depth 0, so levels 0 to 256 are added and the recursion stops at 257.
    if (depth > kMaxDepth) {
        return;
    }
    if (const auto folders = levels.folders.constFind(folderId); folders != levels.folders.constEnd()) {
        for (const NoteFolder* folder : *folders) {
            const int index = int(out.size());
            // The row is the number of children the parent already has, so it must be read before
            // the new index is appended to them. Nodes are reached by position, not by a kept
            // reference, because push_back may move the vector's storage.
            out.push_back({folder->id, folder->name, true, NoteEntryKind::nativeNote, false, parentNode,
                           int(out[size_t(parentNode)].children.size()), {}});
            out[size_t(parentNode)].children.push_back(index);
            addLevel(levels, folder->id, index, out, depth + 1);
        }
    }
    // Runs after the folder loop, which is what puts the entries below the folders and continues
    // their row numbers: with two folders, the first note has row 2.
    if (const auto notes = levels.notes.constFind(folderId); notes != levels.notes.constEnd()) {
        for (const NoteEntry* note : *notes) {
            const int index = int(out.size());
            out.push_back({note->id, noteTitleLabel(*note), false, note->kind, note->starred, parentNode,
                           int(out[size_t(parentNode)].children.size()), {}});
            out[size_t(parentNode)].children.push_back(index);
        }
    }
}

bool NotesTreeModel::showsSame(const QList<NoteFolder>& folders, const QList<NoteEntry>& notes,
                               NotesSortMode mode) const {
    // Before the first setTree m_shownMode is empty and differs from any mode, so the first call
    // does not stop here as unchanged, even with empty lists.
    if (m_shownMode != mode || notes.size() != qsizetype(m_shownNotes.size())) {
        return false;
    }
    // The same data pointer and size mean both lists share one buffer, and the folders need no
    // comparison one by one. m_shownFolders holds its own share of that buffer, so an edit
    // elsewhere detaches into another one.
    if (folders.constData() != m_shownFolders.constData() || folders.size() != m_shownFolders.size()) {
        if (folders.size() != m_shownFolders.size()) {
            return false;
        }
        for (qsizetype i = 0; i < folders.size(); ++i) {
            const NoteFolder& a = folders[i];
            const NoteFolder& b = m_shownFolders[i];
            if (a.id != b.id || a.name != b.name || a.parentId != b.parentId || a.createdAt != b.createdAt) {
                return false;
            }
        }
    }
    // Lists share their strings between states, so an unchanged note mostly compares pointers.
    const auto same = [](const QString& a, const QString& b) { return a.isSharedWith(b) || a == b; };
    for (qsizetype i = 0; i < notes.size(); ++i) {
        const NoteEntry& note = notes[i];
        const ShownNote& shown = m_shownNotes[size_t(i)];
        if (note.kind != shown.kind || note.starred != shown.starred || !same(note.id, shown.id) ||
            !same(note.folderId, shown.folderId) || !same(note.fileName, shown.fileName) ||
            !same(note.title, shown.title) || !same(note.createdAt, shown.createdAt)) {
            return false;
        }
    }
    return true;
}

void NotesTreeModel::setTree(const QList<NoteFolder>& folders, const QList<NoteEntry>& notes, NotesSortMode mode) {
    if (showsSame(folders, notes, mode)) {
        return;
    }
    // What is shown is recorded before the nodes are built, for both ways out below. Each later
    // call is compared with this one.
    m_shownMode = mode;
    m_shownFolders = folders;
    m_shownNotes.clear();
    m_shownNotes.reserve(size_t(notes.size()));
    for (const NoteEntry& note : notes) {
        m_shownNotes.push_back({note.id, note.folderId, note.fileName, note.title, note.createdAt, note.kind, note.starred});
    }
    std::vector<Node> next;
    next.reserve(size_t(folders.size() + notes.size()) + 1);
    next.push_back({});
    // The temporary Levels lives until this call ends, and its pointers into folders and notes are
    // not kept: the nodes copy the texts they need.
    addLevel(Levels(folders, notes, mode), kNotesRootId, 0, next, 0);
    // Equal id, parent and row for every node mean the same tree, children included. A renamed
    // note that keeps its place in the order passes; one that moves past its neighbour does not,
    // and leads to a reset.
    const bool sameRows = next.size() == m_nodes.size() &&
                          std::equal(next.begin(), next.end(), m_nodes.begin(), [](const Node& a, const Node& b) {
                              return a.id == b.id && a.parent == b.parent && a.row == b.row;
                          });
    if (!sameRows) {
        // The nodes and the id lookup must change together between beginResetModel and
        // endResetModel, because indexes given out earlier carry positions in the old vector.
        beginResetModel();
        m_nodes = std::move(next);
        m_nodeById.clear();
        // Starts at 1, so the root is not in the lookup and position 0 is free to mean "not found"
        // in indexForId.
        for (size_t i = 1; i < m_nodes.size(); ++i) {
            m_nodeById.insert(m_nodes[i].id, int(i));
        }
        endResetModel();
        return;
    }
    for (size_t i = 1; i < next.size(); ++i) {
        const Node& now = next[i];
        Node& was = m_nodes[i];
        if (now.label != was.label || now.starred != was.starred || now.kind != was.kind) {
            // Replacing the whole node is fine here: id, parent, row and children are equal
            // already, so indexes held by a view still lead to the same row.
            was = now;
            const QModelIndex changed = createIndex(was.row, 0, quintptr(i));
            emit dataChanged(changed, changed);
        }
    }
}

QModelIndex NotesTreeModel::indexForId(const QString& id) const {
    const int node = m_nodeById.value(id, 0);
    return node > 0 ? createIndex(m_nodes[size_t(node)].row, 0, quintptr(node)) : QModelIndex();
}

// The parent's internalId is its node position, and an invalid parent stands for node 0. The new
// index carries the child's own node position, which parent and data then read back.
QModelIndex NotesTreeModel::index(int row, int column, const QModelIndex& parent) const {
    const size_t parentNode = parent.isValid() ? size_t(parent.internalId()) : 0;
    if (column != 0 || parentNode >= m_nodes.size() || row < 0 ||
        row >= int(m_nodes[parentNode].children.size())) {
        return {};
    }
    return createIndex(row, 0, quintptr(m_nodes[parentNode].children[size_t(row)]));
}

QModelIndex NotesTreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid()) {
        return {};
    }
    const int parentNode = m_nodes[size_t(child.internalId())].parent;
    // A first-level row has parent 0, the root, which has no row of its own, so Qt is given an
    // invalid index for it.
    if (parentNode <= 0) {
        return {};
    }
    return createIndex(m_nodes[size_t(parentNode)].row, 0, quintptr(parentNode));
}

int NotesTreeModel::rowCount(const QModelIndex& parent) const {
    // By Qt's convention for tree models, only cells in column 0 have children.
    if (parent.isValid() && parent.column() != 0) {
        return 0;
    }
    const size_t node = parent.isValid() ? size_t(parent.internalId()) : 0;
    return node < m_nodes.size() ? int(m_nodes[node].children.size()) : 0;
}

int NotesTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant NotesTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) {
        return {};
    }
    const Node& node = m_nodes[size_t(index.internalId())];
    switch (role) {
    case Qt::DisplayRole: return node.label;
    // A note's tooltip is the part of its id after the last slash: "work/plan.md" gives "plan.md".
    // An id without a slash is shown whole.
    case Qt::ToolTipRole: return node.folder ? node.label : node.id.section(u'/', -1);
    case Qt::DecorationRole: {
        QString icon = QStringLiteral("folder");
        if (!node.folder) {
            icon = node.kind == NoteEntryKind::nativeNote ? QStringLiteral("description")
                   : node.kind == NoteEntryKind::textFile ? QStringLiteral("article")
                                                          : QStringLiteral("insert_drive_file");
        }
        return materialIcon(icon, QColor(node.folder ? themecolor::kAccent : themecolor::kMutedText));
    }
    case IdRole: return node.id;
    case IsFolderRole: return node.folder;
    case EntryKindRole: return int(node.kind);
    case StarredRole: return node.starred;
    default: return {};
    }
}

Qt::ItemFlags NotesTreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    Qt::ItemFlags out = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Only folder rows accept a drop, so a view does not offer an entry as a target.
    if (m_nodes[size_t(index.internalId())].folder) {
        out |= Qt::ItemIsDropEnabled;
    }
    return out;
}

}  // namespace vantory
