#pragma once

#include "features/notes/domain/note_document.h"
#include "features/notes/domain/note_models.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

// The notes pane's search over the live tree: folders, notes and their snippets.
namespace vantory {

enum class NotesSearchResultKind { folder, note };

struct NotesSearchResult {
    NotesSearchResultKind kind = NotesSearchResultKind::note;
    QString id;
    QString name;       // a folder's name; an entry's file name with its extension
    QString pathLabel;  // a folder: its own label; a note: the label of its folder
    int rank = 0;       // 0 is best
    std::optional<QString> snippet;  // notes only

    friend bool operator==(const NotesSearchResult&, const NotesSearchResult&) = default;
};

// The search field's text trimmed and lower-cased; what every comparison uses.
QString normalizedNotesSearch(const QString& searchText);

// Lower-case forms compared; negative, zero or positive.
int compareNames(const QString& a, const QString& b);

// "笔记根目录" for the notes folder or an id naming no live folder, else the names from the top
// folder down to this one joined with " / ".
QString folderPathLabel(const NotesSnapshot& snapshot, const QString& folderId);

// The folders matching the raw search text, ordered by rank, then by name; empty when it is
// blank. Folders are few: nothing is kept between calls.
QList<NotesSearchResult> folderSearchResults(const NotesSnapshot& snapshot, const QString& searchText);

// The search's text of one note made from a document read already (the save of the open
// note), on any thread; handed to the search on the UI thread, where a big note's text would
// otherwise hold up the event loop.
struct PreparedNoteSearchText {
    QString noteId;
    std::shared_ptr<const void> text;
};
PreparedNoteSearchText prepareNoteSearchText(const NoteEntry& entry, const NoteDocument& document);
// The search's texts of notes[from, to), parsed from their content, on any thread: the
// preparation of a whole tree is spread over worker threads and handed to remember().
std::vector<PreparedNoteSearchText> prepareNoteSearchTexts(const QList<NoteEntry>& notes, qsizetype from,
                                                           qsizetype to);

struct NotesSearchIndex;
struct NotesSearchHit;
struct NotesSearchHits;

// The results of one search, folders first. The note results are read off what the search kept
// when asked, so a keystroke matching thousands of notes makes no record per note; they stay
// readable after the search moves on. No result carries a snippet (NotesSearch::snippet()).
class NotesSearchResults {
public:
    qsizetype size() const;
    bool isEmpty() const { return size() == 0; }
    qsizetype folderCount() const { return m_folders.size(); }
    NotesSearchResultKind kindAt(qsizetype i) const;
    const QString& idAt(qsizetype i) const;
    const QString& nameAt(qsizetype i) const;
    const QString& pathLabelAt(qsizetype i) const;
    int rankAt(qsizetype i) const;
    NotesSearchResult at(qsizetype i) const;
    QList<NotesSearchResult> toList() const;

    friend bool operator==(const NotesSearchResults& a, const NotesSearchResults& b);

private:
    friend class NotesSearch;
    const NotesSearchHit& noteHitAt(qsizetype i) const;  // a note result's, i past the folders
    QList<NotesSearchResult> m_folders;
    std::shared_ptr<const NotesSearchHits> m_notes;  // none when no note matched
};

// The notes search over the live tree, owned by whoever shows it (the notes module of one
// shell, so a data-root switch starts from nothing). Results are computed from the snapshot on
// each call, so they always match what is on screen. Between calls (one thread) it keeps each
// note's searchable text for as long as the note is unchanged, and, for as long as the
// snapshot's lists are the same, their path labels, their order by name and what the queries
// typed on the way to the latest one matched.
class NotesSearch {
public:
    NotesSearch();
    ~NotesSearch();
    NotesSearch(const NotesSearch&) = delete;
    NotesSearch& operator=(const NotesSearch&) = delete;

    // Both lists take the raw search text and are empty when it is blank; each is ordered by
    // rank, then by name. Without snippets, every note result's snippet is left empty: for
    // lists that ask for the snippets of the rows they show (snippet()).
    QList<NotesSearchResult> noteResults(const NotesSnapshot& snapshot, const QString& searchText,
                                         bool withSnippets = true);
    // The folder results followed by the note results.
    QList<NotesSearchResult> combinedResults(const NotesSnapshot& snapshot, const QString& searchText,
                                             bool withSnippets = true);
    // The same, without snippets, as a list that makes each row's record only when it is read.
    NotesSearchResults results(const NotesSnapshot& snapshot, const QString& searchText);
    // The snippet of a note of the lists last searched or prepared, made now from the text the
    // search kept; none for a note it does not know.
    std::optional<QString> snippet(const QString& noteId, const QString& lowerQuery) const;

    // Makes the searchable text of the snapshot's notes from position `from` on, for about
    // `budgetMs` milliseconds of work, so that the first search after a load need not parse
    // every note; the kept texts are checked against the notes on use, so a note changed since
    // is simply made again. Returns where to go on from: the number of notes once all are done
    // (the last call also prepares the snapshot's labels and name order).
    qsizetype warm(const NotesSnapshot& snapshot, qsizetype from, int budgetMs);
    // Keeps a text made by prepareNoteSearchText.
    void remember(const PreparedNoteSearchText& prepared);
    // Whether the search holds everything it keeps for these lists (the next search over them
    // parses nothing).
    bool prepared(const NotesSnapshot& snapshot) const;
    // Forgets every kept text and list: the next search or warm-up starts from nothing. What it
    // keeps is a lowered copy of the whole tree's text, too much to hold while nobody searches.
    void release();
    // Whether any note's text is kept.
    bool holdsTexts() const;

private:
    std::unique_ptr<NotesSearchIndex> m_index;
};

// The context of the lower-case query in the text, white space collapsed, with "..." where it
// was cut; none for a text with nothing but white space.
std::optional<QString> searchSnippet(const QString& text, const QString& lowerQuery);

// "folder:<id>" or "note:<id>": the text a result's row is keyed by.
QString notesSearchResultKeyId(const NotesSearchResult& result);

}  // namespace vantory
