#include "features/notes/domain/notes_search.h"

#include "notes/domain/note_file_format.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <limits>
#include <numeric>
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

// `lowerNames`, when given, holds each result's name already lowered (same order).
void sortResults(QList<NotesSearchResult>& results, QList<QString>* lowerNames = nullptr) {
    // Each name is lowered once, not once per comparison.
    std::vector<std::pair<QString, qsizetype>> keys;
    keys.reserve(static_cast<size_t>(results.size()));
    for (qsizetype i = 0; i < results.size(); ++i) {
        keys.emplace_back(lowerNames ? std::move((*lowerNames)[i]) : results[i].name.toLower(), i);
    }
    std::stable_sort(keys.begin(), keys.end(), [&results](const auto& a, const auto& b) {
        const int rankA = results[a.second].rank;
        const int rankB = results[b.second].rank;
        return rankA != rankB ? rankA < rankB : a.first.compare(b.first) < 0;
    });
    QList<NotesSearchResult> sorted;
    sorted.reserve(results.size());
    for (const auto& key : keys) {
        sorted.append(std::move(results[key.second]));
    }
    results = std::move(sorted);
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

// A note's searchable text and its lower-case form, remembered by note id for as long as the
// note's content stays the same: parsing every note again on each keystroke costs far more
// than the search itself. Lists share their strings between snapshots, so an unchanged note
// is mostly recognised without comparing its text.
struct SearchableText {
    QString content;
    NoteEntryKind kind = NoteEntryKind::nativeNote;
    QString body;
    QString lowerBody;
    QString fileName;
    QString title;
    QString lowerFileName;
    QString lowerTitle;
};

QHash<QString, SearchableText>& searchableTextCache() {
    static QHash<QString, SearchableText> cache;
    return cache;
}

const SearchableText& searchableTextFor(const NoteEntry& entry, QHash<QString, SearchableText>& previous,
                                        QHash<QString, SearchableText>& next) {
    auto old = previous.find(entry.id);
    if (old != previous.end() && old->kind == entry.kind &&
        (old->content.isSharedWith(entry.content) || old->content == entry.content) &&
        old->fileName == entry.fileName && old->title == entry.title) {
        return *next.insert(entry.id, std::move(*old));
    }
    const QString body = searchableBody(entry);
    return *next.insert(entry.id,
                        {entry.content, entry.kind, body, body.toLower(), entry.fileName, entry.title,
                         entry.fileName.toLower(), entry.title.toLower()});
}

struct LastNoteSearch {
    QList<NoteEntry> notes;
    QList<NoteFolder> folders;
    QString query;
    std::vector<char> matched;  // by position in notes
};

LastNoteSearch& lastNoteSearch() {
    static LastNoteSearch last;
    return last;
}

// Lower-casing may change a text's length (U+0130 becomes two units), so each unit of the
// lower-case text remembers where its character starts in the original.
struct LoweredText {
    QString text;
    std::vector<qsizetype> origin;
};

LoweredText lowerWithOrigins(const QString& text) {
    LoweredText out;
    // No character lowers to fewer units, so an unchanged length means every unit lowered in
    // place; only otherwise is the text walked character by character.
    out.text = text.toLower();
    if (out.text.size() == text.size()) {
        out.origin.resize(static_cast<size_t>(text.size()));
        std::iota(out.origin.begin(), out.origin.end(), qsizetype(0));
        return out;
    }
    out.text.clear();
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

// The snippet cut from the collapsed text around [matchStart, matchEnd), or its start when
// matchStart is negative. `collapsed` may hold only the start of the text: `length` is the
// whole length then (anything above collapsed.size() will do).
std::optional<QString> snippetFrom(const QString& collapsed, qsizetype length, qsizetype matchStart,
                                   qsizetype matchEnd) {
    const QString ellipsis = QStringLiteral("...");
    if (matchStart < 0) {
        if (length <= kSnippetFallback) {
            return collapsed;
        }
        // A cut never leaves half of a character made of two units.
        const qsizetype cut = splitsPair(collapsed, kSnippetFallback) ? kSnippetFallback + 1 : kSnippetFallback;
        return cut < length ? collapsed.left(cut) + ellipsis : collapsed;
    }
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

// searchSnippet(body, lowerQuery) without collapsing and lowering the whole body: only the
// collapsed text up to a little past the first match is built. It relies on the query having
// no white space (so a match lies in text that collapsing keeps as it is) and on lowering
// keeping the body's length; otherwise it hands over to searchSnippet.
std::optional<QString> snippetNearFirstMatch(const QString& body, const QString& lowerBody, const QString& lowerQuery) {
    const bool queryHasSpace =
        std::any_of(lowerQuery.begin(), lowerQuery.end(), [](QChar ch) { return ch.isSpace(); });
    if (queryHasSpace || lowerQuery.isEmpty() || lowerBody.size() != body.size()) {
        return searchSnippet(body, lowerQuery);
    }
    const qsizetype rawMatch = lowerBody.indexOf(lowerQuery);
    const qsizetype fallbackLimit = kSnippetFallback + 2;
    qsizetype limit = rawMatch < 0 ? fallbackLimit : std::numeric_limits<qsizetype>::max();
    qsizetype match = -1;
    QString collapsed;
    bool pendingSpace = false;
    bool more = false;  // the collapsed text goes on past what was built
    for (qsizetype i = 0; i < body.size(); ++i) {
        const QChar ch = body.at(i);
        if (ch.isSpace()) {
            pendingSpace = !collapsed.isEmpty();
            continue;
        }
        if (collapsed.size() + (pendingSpace ? 1 : 0) >= limit) {
            more = true;
            break;
        }
        if (pendingSpace) {
            collapsed += QLatin1Char(' ');
            pendingSpace = false;
        }
        if (i == rawMatch) {
            match = collapsed.size();
            limit = match + lowerQuery.size() + kSnippetAfter + 2;
        }
        collapsed += ch;
    }
    if (collapsed.isEmpty()) {
        return std::nullopt;
    }
    return snippetFrom(collapsed, more ? collapsed.size() + 1 : collapsed.size(), match,
                       match < 0 ? match : match + lowerQuery.size());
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

QList<NotesSearchResult> noteSearchResults(const NotesSnapshot& snapshot, const QString& searchText,
                                           bool withSnippets) {
    const QString q = normalizedNotesSearch(searchText);
    QList<NotesSearchResult> results;
    if (q.isEmpty()) {
        return results;
    }
    const FolderIndex index = indexFolders(snapshot);
    QHash<QString, std::pair<QString, QString>> labels;  // folder id: label, lower-case label
    QHash<QString, SearchableText>& cache = searchableTextCache();
    QHash<QString, SearchableText> next;
    next.reserve(snapshot.notes.size());
    // Typing on narrows the query: over the same lists, only the notes that matched the shorter
    // query can match the longer one. The lists are held, so the same data means the same notes.
    LastNoteSearch& last = lastNoteSearch();
    const bool narrowing = !last.query.isEmpty() && q.startsWith(last.query) &&
                           last.notes.constData() == snapshot.notes.constData() &&
                           last.notes.size() == snapshot.notes.size() &&
                           last.folders.constData() == snapshot.folders.constData() &&
                           last.folders.size() == snapshot.folders.size();
    std::vector<char> matched(static_cast<size_t>(snapshot.notes.size()), 0);
    QList<QString> lowerNames;  // the cached lowered file names, for the sort
    for (qsizetype i = 0; i < snapshot.notes.size(); ++i) {
        const NoteEntry& entry = snapshot.notes[i];
        if (narrowing && !last.matched[static_cast<size_t>(i)]) {
            if (auto old = cache.find(entry.id); old != cache.end()) {
                next.insert(entry.id, std::move(*old));
            }
            continue;
        }
        auto labelIt = labels.find(entry.folderId);
        if (labelIt == labels.end()) {
            const QString label = pathLabel(index, entry.folderId);
            labelIt = labels.insert(entry.folderId, {label, label.toLower()});
        }
        const QString& label = labelIt->first;
        const QString& lowerLabel = labelIt->second;
        const SearchableText& text = searchableTextFor(entry, cache, next);
        const QString& fileName = text.lowerFileName;
        const QString& title = text.lowerTitle;
        const QString& body = text.body;
        if (!fileName.contains(q) && !title.contains(q) && !lowerLabel.contains(q) && !text.lowerBody.contains(q)) {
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
        results.append({NotesSearchResultKind::note, entry.id, entry.fileName, label, rank,
                        withSnippets ? snippetNearFirstMatch(body, text.lowerBody, q) : std::nullopt});
        lowerNames.append(fileName);
        matched[static_cast<size_t>(i)] = 1;
    }
    cache = std::move(next);
    last = {snapshot.notes, snapshot.folders, q, std::move(matched)};
    sortResults(results, &lowerNames);
    return results;
}

QList<NotesSearchResult> combinedNotesSearchResults(const NotesSnapshot& snapshot, const QString& searchText,
                                                    bool withSnippets) {
    return folderSearchResults(snapshot, searchText) + noteSearchResults(snapshot, searchText, withSnippets);
}

std::optional<QString> notesSearchSnippet(const QString& noteId, const QString& lowerQuery) {
    const auto it = searchableTextCache().constFind(noteId);
    if (it == searchableTextCache().constEnd()) {
        return std::nullopt;
    }
    return snippetNearFirstMatch(it->body, it->lowerBody, lowerQuery);
}

std::optional<QString> searchSnippet(const QString& text, const QString& lowerQuery) {
    QString collapsed = text;
    collapsed.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    collapsed = collapsed.simplified();
    if (collapsed.isEmpty()) {
        return std::nullopt;
    }
    const qsizetype length = collapsed.size();
    const LoweredText lowered = lowerWithOrigins(collapsed);
    const qsizetype found = lowered.text.indexOf(lowerQuery);
    if (found < 0) {
        return snippetFrom(collapsed, length, -1, -1);
    }
    const auto at = [&lowered](qsizetype index) { return lowered.origin[static_cast<size_t>(index)]; };
    const qsizetype matchEndLower = found + lowerQuery.size();
    return snippetFrom(collapsed, length, at(found), matchEndLower < lowered.text.size() ? at(matchEndLower) : length);
}

QString notesSearchResultKeyId(const NotesSearchResult& result) {
    const QString kind =
        result.kind == NotesSearchResultKind::folder ? QStringLiteral("folder") : QStringLiteral("note");
    return kind + QLatin1Char(':') + result.id;
}

}  // namespace vantory::notes
