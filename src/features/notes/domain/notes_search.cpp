#include "features/notes/domain/notes_search.h"

#include "notes/domain/note_file_format.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace vantory::notes {

namespace {

const QString kRootLabel = QStringLiteral("笔记根目录");
constexpr qsizetype kSnippetBefore = 24;
constexpr qsizetype kSnippetAfter = 48;
constexpr qsizetype kSnippetFallback = 96;

using FolderIndex = QHash<QString, const NoteFolder*>;

FolderIndex indexFolders(const NotesSnapshot& snapshot) {
    FolderIndex index;
    index.reserve(snapshot.folders.size());
    for (const NoteFolder& folder : snapshot.folders) {
        index.insert(folder.id, &folder);
    }
    return index;
}

QString pathLabel(const FolderIndex& index, const QString& folderId) {
    if (folderId == kNotesRootId) {
        return kRootLabel;
    }
    QStringList names;
    QSet<QString> seen;  // a hand-made snapshot could point a parent back at a child
    std::optional<QString> current = folderId;
    while (current && !seen.contains(*current)) {
        const NoteFolder* folder = index.value(*current);
        if (!folder) {
            break;
        }
        seen.insert(*current);
        names.prepend(folder->name);
        current = folder->parentId;
    }
    return names.isEmpty() ? kRootLabel : names.join(QStringLiteral(" / "));
}

void sortResults(QList<NotesSearchResult>& results) {
    std::stable_sort(results.begin(), results.end(), [](const NotesSearchResult& a, const NotesSearchResult& b) {
        return a.rank != b.rank ? a.rank < b.rank : compareNames(a.name, b.name) < 0;
    });
}

QString searchableBody(const NoteEntry& entry) {
    switch (entry.kind) {
    case NoteEntryKind::nativeNote:
        return noteDocumentPlainText(noteDocumentFor(entry));
    case NoteEntryKind::textFile:
        return entry.content;
    case NoteEntryKind::binaryFile:
        break;
    }
    return {};
}

// Lower-casing may change a text's length (U+0130 becomes two units), so each unit of the
// lower-case text remembers where its character starts in the original.
struct LoweredText {
    QString text;
    std::vector<qsizetype> origin;
};

LoweredText lowerWithOrigins(const QString& text) {
    LoweredText out;
    out.origin.reserve(static_cast<size_t>(text.size()));
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype width =
            text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
        const QString lowered = text.mid(i, width).toLower();
        out.text += lowered;
        out.origin.insert(out.origin.end(), static_cast<size_t>(lowered.size()), i);
        i += width;
    }
    return out;
}

bool splitsPair(const QString& text, qsizetype index) {
    return index > 0 && index < text.size() && text.at(index).isLowSurrogate() && text.at(index - 1).isHighSurrogate();
}

}  // namespace

QString normalizedNotesSearch(const QString& searchText) {
    return searchText.trimmed().toLower();
}

int compareNames(const QString& a, const QString& b) {
    return a.toLower().compare(b.toLower());
}

QString folderPathLabel(const NotesSnapshot& snapshot, const QString& folderId) {
    return pathLabel(indexFolders(snapshot), folderId);
}

QList<NotesSearchResult> folderSearchResults(const NotesSnapshot& snapshot, const QString& searchText) {
    const QString q = normalizedNotesSearch(searchText);
    QList<NotesSearchResult> results;
    if (q.isEmpty()) {
        return results;
    }
    const FolderIndex index = indexFolders(snapshot);
    for (const NoteFolder& folder : snapshot.folders) {
        const QString label = pathLabel(index, folder.id);
        const QString name = folder.name.toLower();
        const QString lowerLabel = label.toLower();
        if (!name.contains(q) && !lowerLabel.contains(q)) {
            continue;
        }
        const int rank = name.startsWith(q) ? 0 : name.contains(q) ? 1 : lowerLabel.startsWith(q) ? 2 : 3;
        results.append({NotesSearchResultKind::folder, folder.id, folder.name, label, rank, std::nullopt});
    }
    sortResults(results);
    return results;
}

QList<NotesSearchResult> noteSearchResults(const NotesSnapshot& snapshot, const QString& searchText) {
    const QString q = normalizedNotesSearch(searchText);
    QList<NotesSearchResult> results;
    if (q.isEmpty()) {
        return results;
    }
    const FolderIndex index = indexFolders(snapshot);
    for (const NoteEntry& entry : snapshot.notes) {
        const QString label = pathLabel(index, entry.folderId);
        const QString fileName = entry.fileName.toLower();
        const QString title = entry.title.toLower();
        const QString lowerLabel = label.toLower();
        const QString body = searchableBody(entry);
        if (!fileName.contains(q) && !title.contains(q) && !lowerLabel.contains(q) && !body.toLower().contains(q)) {
            continue;
        }
        int rank = 4;
        if (fileName.startsWith(q)) {
            rank = 0;
        } else if (fileName.contains(q)) {
            rank = 1;
        } else if (title.contains(q)) {
            rank = 2;
        } else if (lowerLabel.contains(q)) {
            rank = 3;
        }
        results.append({NotesSearchResultKind::note, entry.id, entry.fileName, label, rank, searchSnippet(body, q)});
    }
    sortResults(results);
    return results;
}

QList<NotesSearchResult> combinedNotesSearchResults(const NotesSnapshot& snapshot, const QString& searchText) {
    return folderSearchResults(snapshot, searchText) + noteSearchResults(snapshot, searchText);
}

std::optional<QString> searchSnippet(const QString& text, const QString& lowerQuery) {
    QString collapsed = text;
    collapsed.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    collapsed = collapsed.simplified();
    if (collapsed.isEmpty()) {
        return std::nullopt;
    }
    const qsizetype length = collapsed.size();
    const QString ellipsis = QStringLiteral("...");
    const LoweredText lowered = lowerWithOrigins(collapsed);
    const qsizetype found = lowered.text.indexOf(lowerQuery);
    if (found < 0) {
        if (length <= kSnippetFallback) {
            return collapsed;
        }
        // A cut never leaves half of a character made of two units.
        const qsizetype cut = splitsPair(collapsed, kSnippetFallback) ? kSnippetFallback + 1 : kSnippetFallback;
        return cut < length ? collapsed.left(cut) + ellipsis : collapsed;
    }
    const auto at = [&lowered](qsizetype index) { return lowered.origin[static_cast<size_t>(index)]; };
    const qsizetype matchStart = at(found);
    const qsizetype matchEndLower = found + lowerQuery.size();
    const qsizetype matchEnd = matchEndLower < lowered.text.size() ? at(matchEndLower) : length;
    qsizetype start = std::max<qsizetype>(matchStart - kSnippetBefore, 0);
    qsizetype end = std::min(length, matchEnd + kSnippetAfter);
    if (splitsPair(collapsed, start)) {
        --start;
    }
    if (splitsPair(collapsed, end)) {
        ++end;
    }
    const QString window = collapsed.mid(start, end - start).trimmed();
    if (window.isEmpty()) {
        return std::nullopt;
    }
    return (start > 0 ? ellipsis : QString()) + window + (end < length ? ellipsis : QString());
}

QString notesSearchResultKeyId(const NotesSearchResult& result) {
    const QString kind =
        result.kind == NotesSearchResultKind::folder ? QStringLiteral("folder") : QStringLiteral("note");
    return kind + QLatin1Char(':') + result.id;
}

}  // namespace vantory::notes
