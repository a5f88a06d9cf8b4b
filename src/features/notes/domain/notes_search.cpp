#include "features/notes/domain/notes_search.h"

#include "features/notes/domain/note_file_format.h"

#include <QElapsedTimer>
#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string.h>  // memmem
#include <limits>
#include <memory>
#include <numeric>
#include <utility>
#include <vector>

namespace vantory {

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
    // Each name is lowered once, not once per comparison.
    std::vector<std::pair<QString, qsizetype>> keys;
    keys.reserve(static_cast<size_t>(results.size()));
    for (qsizetype i = 0; i < results.size(); ++i) {
        keys.emplace_back(results[i].name.toLower(), i);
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

QString searchableBody(NoteEntryKind kind, const QString& content) {
    switch (kind) {
    case NoteEntryKind::nativeNote: {
        // Only the kind and the content decide a note's text.
        NoteEntry entry;
        entry.kind = kind;
        entry.content = content;
        return noteDocumentPlainText(noteDocumentFor(entry));
    }
    case NoteEntryKind::textFile:
        return content;
    case NoteEntryKind::binaryFile:
        break;
    }
    return {};
}

// Which code units a text holds, each unit hashed to one of 256 bits: a text lacking any unit
// of a query cannot contain it, so its body need not be read.
using UnitMask = std::array<quint64, 4>;

constexpr unsigned unitBit(char16_t unit) {
    return (static_cast<quint32>(unit) * 0x9E3779B1u) >> 24;
}

UnitMask unitMask(QStringView text) {
    UnitMask mask{};
    for (const QChar ch : text) {
        const unsigned bit = unitBit(ch.unicode());
        mask[bit >> 6] |= quint64(1) << (bit & 63);
    }
    return mask;
}

bool holdsAll(const UnitMask& text, const UnitMask& query) {
    return (text[0] & query[0]) == query[0] && (text[1] & query[1]) == query[1] &&
           (text[2] & query[2]) == query[2] && (text[3] & query[3]) == query[3];
}

// How a body as written differs from its lowered form, which the search keeps anyway. Most text
// has few capitals, so the units lowering changed are kept with where they stand; a body that
// lowering made longer (U+0130) or changed throughout is kept whole, in whichever of UTF-16 and
// UTF-8 is smaller for it.
struct WrittenBody {
    enum class Form { lowered, changedUnits, whole, wholeUtf8 };
    Form form = Form::lowered;
    QList<quint32> changedAt;  // positions in the body, ascending (shared, as the lists are, by copies)
    QString changedUnits;      // the unit as written at each of them
    QString whole;
    QByteArray wholeUtf8;
    bool sameLength = true;  // lowering kept the body's length, unit for unit
};

WrittenBody writtenBody(const QString& body, const QString& lowerBody) {
    WrittenBody out;
    if (lowerBody.isSharedWith(body)) {
        return out;
    }
    out.sameLength = lowerBody.size() == body.size();
    // Each changed unit costs 6 bytes kept; the whole body at least one byte a unit.
    if (lowerBody.size() == body.size() && body.size() <= qsizetype(std::numeric_limits<quint32>::max())) {
        const qsizetype worthIt = body.size() / 6;
        qsizetype changed = 0;
        bool tooMany = false;
        for (qsizetype i = 0; i < body.size() && !tooMany; ++i) {
            if (body.at(i) != lowerBody.at(i)) {
                tooMany = ++changed >= worthIt;
            }
        }
        if (changed == 0) {
            return out;
        }
        if (!tooMany) {
            out.form = WrittenBody::Form::changedUnits;
            out.changedAt.reserve(changed);
            out.changedUnits.reserve(changed);
            for (qsizetype i = 0; i < body.size(); ++i) {
                if (body.at(i) != lowerBody.at(i)) {
                    out.changedAt.append(quint32(i));
                    out.changedUnits.append(body.at(i));
                }
            }
            return out;
        }
    }
    QByteArray utf8 = body.toUtf8();
    if (utf8.size() < body.size() * qsizetype(sizeof(QChar)) && QStringView(body).isValidUtf16()) {
        out.form = WrittenBody::Form::wholeUtf8;
        out.wholeUtf8 = std::move(utf8);
    } else {
        out.form = WrittenBody::Form::whole;
        out.whole = body;
        out.whole.squeeze();
    }
    return out;
}

// The body as written, from its lowered form and what was kept of how the two differ.
QString writtenFrom(const WrittenBody& written, QString lowerBody) {
    switch (written.form) {
    case WrittenBody::Form::lowered: return lowerBody;
    case WrittenBody::Form::whole: return written.whole;
    case WrittenBody::Form::wholeUtf8: return QString::fromUtf8(written.wholeUtf8);
    case WrittenBody::Form::changedUnits: break;
    }
    QChar* units = lowerBody.data();
    for (qsizetype i = 0; i < written.changedAt.size(); ++i) {
        units[written.changedAt.at(i)] = written.changedUnits.at(i);
    }
    return lowerBody;
}

// The UTF-16 units that whole characters of UTF-8 decode to (four bytes make two), eight bytes
// at a time: counting where a window of a long body starts must cost far less than decoding it.
qsizetype utf16UnitsOf(QByteArrayView utf8) {
    constexpr quint64 kTop = 0x8080808080808080ull;
    const auto wordUnits = [](quint64 w) {
        const quint64 continuation = w & ~(w << 1) & kTop;          // 10xxxxxx
        const quint64 fourByteLead = w & (w << 1) & (w << 2) & (w << 3) & kTop;  // 11110xxx
        return 8 - std::popcount(continuation) + std::popcount(fourByteLead);
    };
    qsizetype units = 0;
    qsizetype i = 0;
    for (; i + 8 <= utf8.size(); i += 8) {
        quint64 w;
        std::memcpy(&w, utf8.data() + i, sizeof w);
        units += wordUnits(w);
    }
    for (; i < utf8.size(); ++i) {
        const auto c = static_cast<uchar>(utf8[i]);
        units += ((c & 0xC0) != 0x80) + (c >= 0xF0);
    }
    return units;
}

// Where in UTF-8 the character that starts at UTF-16 unit `unit` begins; the end past the last.
qsizetype utf8ByteOfUnit(QByteArrayView utf8, qsizetype unit) {
    qsizetype units = 0;
    qsizetype i = 0;
    for (; i + 8 <= utf8.size(); i += 8) {
        const qsizetype next = units + utf16UnitsOf(utf8.sliced(i, 8));
        if (next >= unit) {
            break;
        }
        units = next;
    }
    for (; i < utf8.size(); ++i) {
        const auto c = static_cast<uchar>(utf8[i]);
        if ((c & 0xC0) != 0x80) {
            if (units >= unit) {
                return i;
            }
            units += 1 + (c >= 0xF0);
        }
    }
    return utf8.size();
}

// The body as written over units [from, from + lower.size()), from the lowered units there and
// what was kept of how the two differ; only for a body whose lowering kept its length.
QString writtenWindow(const WrittenBody& written, const QString& lower, qsizetype from) {
    switch (written.form) {
    case WrittenBody::Form::lowered: return lower;
    case WrittenBody::Form::whole: return written.whole.mid(from, lower.size());
    case WrittenBody::Form::wholeUtf8: {
        const QByteArrayView bytes(written.wholeUtf8);
        const qsizetype start = utf8ByteOfUnit(bytes, from);
        // No unit takes more than three bytes.
        const qsizetype length = std::min(bytes.size() - start, lower.size() * 3);
        return QString::fromUtf8(bytes.sliced(start, length)).left(lower.size());
    }
    case WrittenBody::Form::changedUnits: break;
    }
    QString out = lower;
    const auto first = std::lower_bound(written.changedAt.cbegin(), written.changedAt.cend(), quint32(from));
    for (auto it = first; it != written.changedAt.cend() && qsizetype(*it) < from + lower.size(); ++it) {
        out[qsizetype(*it) - from] = written.changedUnits.at(it - written.changedAt.cbegin());
    }
    return out;
}

// A note's searchable text in lower case, remembered by note id for as long as the note's
// content, kind and names stay the same: parsing every note again on each keystroke costs far
// more than the search itself. Lists share their strings between snapshots, so an unchanged
// note is mostly recognised without comparing its text. The body is kept once, lowered, in
// whichever of UTF-16 and UTF-8 is smaller for it (Latin text halves in UTF-8, Chinese text grows
// by half), or not at all when it is the note's own file text. A snippet needs the text as
// written, and a note's text mostly stays in its file, which must not be read again while the
// results list lays out: so beside the lowered body the search keeps only how the text as
// written differs from it (see WrittenBody). Otherwise a whole tree's text would be held twice.
struct SearchableText {
    NoteText content;  // shared with the note it was made from
    NoteEntryKind kind = NoteEntryKind::nativeNote;
    QString fileName;
    QString title;
    QString lowerBody;          // empty when held as UTF-8
    QByteArray lowerBodyUtf8;   // empty when held as UTF-16
    bool utf8 = false;
    WrittenBody written;  // with the lowered body, the body as written: what snippets show
    QString lowerFileName;
    QString lowerTitle;
    UnitMask bodyUnits;  // of the lower-case body's UTF-16 units
    const void* bodyData() const {
        return utf8 ? static_cast<const void*>(lowerBodyUtf8.constData()) : lowerBody.constData();
    }
    qsizetype bodySize() const { return utf8 ? lowerBodyUtf8.size() : lowerBody.size(); }

    bool describes(const NoteEntry& entry) const {
        return kind == entry.kind && (content.isSharedWith(entry.content) || content == entry.content) &&
               fileName == entry.fileName && title == entry.title;
    }
};

using SharedText = std::shared_ptr<const SearchableText>;

// The texts as written of the notes whose snippets were last made from the whole text (a query
// with white space, or a body whose lowering changed its length): the rows on screen stay
// mostly the same from one keystroke to the next, so each is made once, not on every key.
struct RecentBodies {
    struct Body {
        SharedText text;
        QString body;
    };
    static constexpr size_t kKept = 64;
    std::vector<Body> kept;
    size_t next = 0;

    const Body& bodyOf(const SharedText& text) {
        for (const Body& b : kept) {
            if (b.text == text) {
                return b;
            }
        }
        // Made from what the search kept, never from the note's file: this runs on the UI thread
        // for each row the results list lays out.
        QString lower = text->utf8 ? QString::fromUtf8(text->lowerBodyUtf8) : text->lowerBody;
        Body made{text, writtenFrom(text->written, std::move(lower))};
        if (kept.size() < kKept) {
            kept.push_back(std::move(made));
            return kept.back();
        }
        Body& slot = kept[next];
        next = (next + 1) % kKept;
        slot = std::move(made);
        return slot;
    }
};

SharedText makeSearchableText(const NoteEntry& entry, std::optional<QString> knownBody = std::nullopt) {
    const QString body = knownBody ? std::move(*knownBody) : searchableBody(entry.kind, entry.content);
    QString lowerBody = body.toLower();
    WrittenBody written = writtenBody(body, lowerBody);
    const UnitMask units = unitMask(lowerBody);
    QByteArray lowerUtf8;
    bool utf8 = false;
    const QByteArray& fileBytes = entry.content.utf8Bytes();
    if (entry.kind == NoteEntryKind::textFile && !fileBytes.isNull() &&
        QAnyStringView::equal(lowerBody, QUtf8StringView(fileBytes))) {
        lowerUtf8 = fileBytes;  // a text file's own lower-case bytes cost nothing more
        utf8 = true;
        lowerBody = QString();
    } else if (!entry.content.isSharedWith(lowerBody)) {  // a text file's own text costs nothing more
        lowerUtf8 = lowerBody.toUtf8();
        // Only text that goes to UTF-8 and back unchanged (no unpaired surrogate) is kept so.
        utf8 = lowerUtf8.size() < lowerBody.size() * qsizetype(sizeof(QChar)) && QStringView(lowerBody).isValidUtf16();
        if (utf8) {
            lowerBody = QString();
            lowerUtf8.squeeze();
        } else {
            lowerUtf8 = QByteArray();
            lowerBody.squeeze();
        }
    }
    return std::make_shared<const SearchableText>(SearchableText{
        entry.content, entry.kind, entry.fileName, entry.title, std::move(lowerBody), std::move(lowerUtf8), utf8,
        std::move(written), entry.fileName.toLower(), entry.title.toLower(), units});
}

// Where `needle` (not empty) first occurs in the UTF-8 `haystack` at or after byte `from`; -1
// when it does not. UTF-8 keeps a character's bytes apart from any other's, so a byte match of
// a whole query is a match of its characters.
qsizetype findBytes(QByteArrayView haystack, QByteArrayView needle, qsizetype from = 0) {
    if (from > haystack.size() - needle.size()) {
        return -1;
    }
    const void* at = ::memmem(haystack.data() + from, static_cast<size_t>(haystack.size() - from), needle.data(),
                              static_cast<size_t>(needle.size()));
    return at ? static_cast<const char*>(at) - haystack.data() : -1;
}

// Where `needle` (not empty) first occurs in `haystack` at or after `from`, unit for unit; -1
// when it does not. The first unit is found with the vectorised single-character search and
// only there is the rest compared, which is much faster than a general substring search over
// long bodies where matches are rare.
qsizetype findUnits(QStringView haystack, QStringView needle, qsizetype from = 0) {
    const qsizetype last = haystack.size() - needle.size();
    if (last < from) {
        return -1;
    }
    const QStringView starts = haystack.first(last + 1);
    const QChar first = needle.front();
    const QStringView rest = needle.mid(1);
    const size_t restBytes = static_cast<size_t>(rest.size()) * sizeof(QChar);
    while (from <= last) {
        const qsizetype at = starts.indexOf(first, from);
        if (at < 0) {
            return -1;
        }
        if (std::memcmp(haystack.data() + at + 1, rest.data(), restBytes) == 0) {
            return at;
        }
        from = at + 1;
    }
    return -1;
}

bool containsUnits(QStringView haystack, QStringView needle) {
    return findUnits(haystack, needle) >= 0;
}

constexpr size_t kRanks = 5;
constexpr size_t kRememberedQueries = 16;

// What one query matched over the index's snapshot. A longer query can only match where this
// one did, and never earlier in a body, so it starts from here; the same query again (typing
// back after a removed character) is answered from here outright.
struct QueryMatches {
    QString query;
    std::vector<qsizetype> bodyFrom;  // by row: -1 unmatched, else where (in its body's units) a longer query's body search starts
    std::array<std::vector<qsizetype>, kRanks> byRank;  // matched rows, each list in name order
};

// One note as a keystroke reads it. Rows are kept in name order and hold what every keystroke
// compares side by side, so the walk over all notes reads memory in order and reaches a note's
// body only when its names do not decide.
struct IndexRow {
    qsizetype position = 0;  // in the notes list
    qsizetype namesAt = 0;   // lower-case file name, then lower-case title, in the names buffer
    qsizetype fileNameSize = 0;
    qsizetype titleSize = 0;
    qsizetype label = 0;     // index into labels
    UnitMask bodyUnits{};
    const void* body = nullptr;  // the lower-case body, held by texts: UTF-8 or UTF-16 units
    qsizetype bodySize = 0;
    bool bodyUtf8 = false;
};

using FolderLabels = std::vector<std::pair<QString, QString>>;  // label, lower-case label

}  // namespace

// Where one matched note stands in the index's lists.
struct NotesSearchHit {
    int position;  // in notes
    int label;     // in labels
    friend bool operator==(const NotesSearchHit&, const NotesSearchHit&) = default;
};

// The note results of one query, in result order, with the lists they index (shared, never
// written).
struct NotesSearchHits {
    QList<NoteEntry> notes;
    std::shared_ptr<const FolderLabels> labels;
    std::vector<NotesSearchHit> hits;
    std::array<qsizetype, kRanks> rankEnds{};  // how many hits have a rank up to each
};

// Everything a search over one snapshot needs that does not depend on the query, kept while the
// snapshot's lists are the same (a changed list is a new list: the index holds the old one, so
// a change detaches it), plus what the latest queries matched, so that typing on only looks at
// those notes. The held lists are only ever read through at(): a write would detach them, and the
// next search would take them for new lists.
struct NotesSearchIndex {
    QList<NoteEntry> notes;
    QList<NoteFolder> folders;
    bool built = false;
    std::vector<SharedText> texts;               // by position in notes
    std::shared_ptr<const FolderLabels> labels = std::make_shared<FolderLabels>();
    std::vector<IndexRow> rows;                  // by lower-case file name, then position
    QString names;
    QHash<QString, SharedText> byId;             // the texts above, and those warmed ahead
    std::vector<std::shared_ptr<const QueryMatches>> remembered;  // newest last
    // The latest note results and what they were made from: a query matching the same rows with
    // the same ranks (typing on while every note still matches) shares them.
    std::shared_ptr<const NotesSearchHits> lastHits;
    std::shared_ptr<const QueryMatches> lastHitsMatches;
    mutable RecentBodies recentBodies;

    bool holds(const NotesSnapshot& snapshot) const {
        return built && notes.constData() == snapshot.notes.constData() && notes.size() == snapshot.notes.size() &&
               folders.constData() == snapshot.folders.constData() && folders.size() == snapshot.folders.size();
    }

    // The text of a note, from what is kept when it still describes the entry. A text found
    // equal to a re-read note takes the note's string, so that later checks compare pointers
    // rather than whole contents.
    SharedText textFor(const NoteEntry& entry) const {
        const auto it = byId.constFind(entry.id);
        if (it != byId.constEnd() && (*it)->describes(entry)) {
            if ((*it)->content.isSharedWith(entry.content)) {
                return *it;
            }
            auto rebased = std::make_shared<SearchableText>(**it);
            rebased->content = entry.content;
            return rebased;
        }
        return makeSearchableText(entry);
    }

    // Whether the snapshot holds the same notes under the same names in the same folders as the
    // built lists (a save changed some content): the order by name and the labels still hold.
    bool sameShape(const NotesSnapshot& snapshot) const {
        if (!built || snapshot.notes.size() != notes.size() || snapshot.folders.size() != folders.size()) {
            return false;
        }
        if (snapshot.folders.constData() != folders.constData() && snapshot.folders != folders) {
            return false;
        }
        const auto same = [](const QString& a, const QString& b) { return a.isSharedWith(b) || a == b; };
        for (qsizetype i = 0; i < notes.size(); ++i) {
            const NoteEntry& a = snapshot.notes[i];
            const NoteEntry& b = notes.at(i);
            if (a.kind != b.kind || !same(a.id, b.id) || !same(a.folderId, b.folderId) ||
                !same(a.fileName, b.fileName) || !same(a.title, b.title)) {
                return false;
            }
        }
        return true;
    }

    // Takes the new content of a snapshot of the same shape; only changed notes' rows change.
    void refreshTexts(const NotesSnapshot& snapshot) {
        notes = snapshot.notes;
        folders = snapshot.folders;
        for (qsizetype i = 0; i < notes.size(); ++i) {
            SharedText& text = texts[static_cast<size_t>(i)];
            SharedText now = textFor(notes.at(i));
            if (now != text) {
                byId.insert(notes.at(i).id, now);
                text = std::move(now);
            }
        }
        for (IndexRow& row : rows) {
            const SearchableText& text = *texts[static_cast<size_t>(row.position)];
            row.bodyUnits = text.bodyUnits;
            row.body = text.bodyData();
            row.bodySize = text.bodySize();
            row.bodyUtf8 = text.utf8;
        }
        remembered.clear();
        lastHits.reset();
        lastHitsMatches.reset();
    }

    void rebuild(const NotesSnapshot& snapshot) {
        if (sameShape(snapshot)) {
            refreshTexts(snapshot);
            return;
        }
        notes = snapshot.notes;
        folders = snapshot.folders;
        const qsizetype count = notes.size();
        std::vector<SharedText> nextTexts;
        nextTexts.reserve(static_cast<size_t>(count));
        QHash<QString, SharedText> nextById;
        nextById.reserve(count);
        for (const NoteEntry& entry : std::as_const(notes)) {
            nextTexts.push_back(textFor(entry));
            nextById.insert(entry.id, nextTexts.back());
        }
        texts = std::move(nextTexts);
        byId = std::move(nextById);

        const FolderIndex index = indexFolders(snapshot);
        QHash<QString, qsizetype> labelIndex;
        auto nextLabels = std::make_shared<FolderLabels>();
        std::vector<qsizetype> order(static_cast<size_t>(count));
        std::iota(order.begin(), order.end(), qsizetype(0));
        std::stable_sort(order.begin(), order.end(), [this](qsizetype a, qsizetype b) {
            return texts[static_cast<size_t>(a)]->lowerFileName.compare(texts[static_cast<size_t>(b)]->lowerFileName) < 0;
        });
        rows.clear();
        rows.reserve(static_cast<size_t>(count));
        names.clear();
        for (const qsizetype position : order) {
            const SearchableText& text = *texts[static_cast<size_t>(position)];
            const QString& folderId = notes.at(position).folderId;
            auto it = labelIndex.constFind(folderId);
            if (it == labelIndex.constEnd()) {
                QString label = pathLabel(index, folderId);
                QString lower = label.toLower();
                nextLabels->emplace_back(std::move(label), std::move(lower));
                it = labelIndex.insert(folderId, qsizetype(nextLabels->size()) - 1);
            }
            rows.push_back({position, names.size(), text.lowerFileName.size(), text.lowerTitle.size(), *it,
                            text.bodyUnits, text.bodyData(), text.bodySize(), text.utf8});
            names += text.lowerFileName;
            names += text.lowerTitle;
        }
        labels = std::move(nextLabels);
        remembered.clear();
        lastHits.reset();
        lastHitsMatches.reset();
        built = true;
    }
};

namespace {

// The notes of the index matching q (not empty), narrowing from what a query that q extends
// matched when there is one.
std::shared_ptr<const QueryMatches> searchMatches(const NotesSearchIndex& index, const QString& q,
                                                  const QueryMatches* narrower) {
    auto matches = std::make_shared<QueryMatches>();
    matches->query = q;
    matches->bodyFrom.assign(index.rows.size(), -1);
    const UnitMask queryUnits = unitMask(q);
    const QByteArray queryBytes = q.toUtf8();
    const QStringView names(index.names);
    // Rows are in name order, so each rank's list comes out sorted.
    for (size_t r = 0; r < index.rows.size(); ++r) {
        qsizetype from = 0;
        if (narrower) {
            from = narrower->bodyFrom[r];
            if (from < 0) {
                continue;
            }
        }
        const IndexRow& row = index.rows[r];
        const QStringView fileName = names.sliced(row.namesAt, row.fileNameSize);
        size_t rank = 4;
        qsizetype bodyAt = 0;
        if (fileName.startsWith(q)) {
            rank = 0;
        } else if (containsUnits(fileName, q)) {
            rank = 1;
        } else if (containsUnits(names.sliced(row.namesAt + row.fileNameSize, row.titleSize), q)) {
            rank = 2;
        } else if (containsUnits((*index.labels)[static_cast<size_t>(row.label)].second, q)) {
            rank = 3;
        } else {
            if (!holdsAll(row.bodyUnits, queryUnits)) {
                continue;
            }
            bodyAt = row.bodyUtf8
                         ? findBytes(QByteArrayView(static_cast<const char*>(row.body), row.bodySize), queryBytes, from)
                         : findUnits(QStringView(static_cast<const QChar*>(row.body), row.bodySize), q, from);
            if (bodyAt < 0) {
                continue;
            }
        }
        matches->byRank[rank].push_back(qsizetype(r));
        matches->bodyFrom[r] = bodyAt;
    }
    return matches;
}

// The notes of the index matching q (not empty), by rank, from what is remembered when it can.
// Only the queries typed on the way to q stay remembered: going back to one of them (a removed
// character) is then instant, and typing on narrows from the longest.
std::shared_ptr<const QueryMatches> matchesFor(NotesSearchIndex& index, const QString& q) {
    std::shared_ptr<const QueryMatches> found;
    const QueryMatches* narrower = nullptr;
    for (const auto& earlier : index.remembered) {
        if (earlier->query == q) {
            found = earlier;
        } else if (q.startsWith(earlier->query) && (!narrower || earlier->query.size() > narrower->query.size())) {
            narrower = earlier.get();
        }
    }
    if (!found) {
        found = searchMatches(index, q, narrower);
    }
    std::erase_if(index.remembered, [&q](const auto& earlier) { return !q.startsWith(earlier->query); });
    if (std::find(index.remembered.begin(), index.remembered.end(), found) == index.remembered.end()) {
        index.remembered.push_back(found);
    }
    if (index.remembered.size() > kRememberedQueries) {
        index.remembered.erase(index.remembered.begin());
    }
    return found;
}

// The note results of q (not empty) over the snapshot.
std::shared_ptr<const NotesSearchHits> noteHits(NotesSearchIndex& index, const NotesSnapshot& snapshot,
                                                const QString& q) {
    if (!index.holds(snapshot)) {
        index.rebuild(snapshot);
    }
    const std::shared_ptr<const QueryMatches> matches = matchesFor(index, q);
    if (index.lastHits && (matches == index.lastHitsMatches || matches->byRank == index.lastHitsMatches->byRank)) {
        return index.lastHits;
    }
    auto hits = std::make_shared<NotesSearchHits>();
    hits->notes = index.notes;
    hits->labels = index.labels;
    size_t total = 0;
    for (const auto& rows : matches->byRank) {
        total += rows.size();
    }
    hits->hits.reserve(total);
    for (size_t rank = 0; rank < kRanks; ++rank) {
        for (const qsizetype r : matches->byRank[rank]) {
            const IndexRow& row = index.rows[static_cast<size_t>(r)];
            hits->hits.push_back({int(row.position), int(row.label)});
        }
        hits->rankEnds[rank] = qsizetype(hits->hits.size());
    }
    index.lastHits = hits;
    index.lastHitsMatches = matches;
    return hits;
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

bool hasSpace(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar ch) { return ch.isSpace(); });
}

// searchSnippet(body, lowerQuery) without collapsing and lowering the whole body: only the
// collapsed text up to a little past the first match is built. It relies on the query having
// no white space (so a match lies in text that collapsing keeps as it is) and on lowering
// keeping the body's length (the caller checks both). `body` may be a window of a longer text
// that holds its first match: whether the window starts and ends the text says whether what
// lies beyond its edges counts; a window that turns out too small for the snippet sets
// `windowTooSmall` and gives nothing.
std::optional<QString> snippetNearFirstMatch(QStringView body, QStringView lowerBody, const QString& lowerQuery,
                                             bool startsText = true, bool endsText = true,
                                             bool* windowTooSmall = nullptr) {
    const qsizetype rawMatch = findUnits(lowerBody, lowerQuery);
    const qsizetype fallbackLimit = kSnippetFallback + 2;
    qsizetype limit = rawMatch < 0 ? fallbackLimit : std::numeric_limits<qsizetype>::max();
    qsizetype match = -1;
    QString collapsed;
    bool pendingSpace = false;
    bool more = false;  // the collapsed text goes on past what was built
    qsizetype i = 0;
    if (rawMatch >= 0) {
        // Only the collapsed text just before the match is built, walking back from it. With
        // more than the snippet shows before the match, the cut lands past the built start
        // either way, and an ellipsis leads as it would over the whole text.
        const qsizetype enough = kSnippetBefore + 2;
        qsizetype at = rawMatch;
        bool spaceAfter = false;
        while (at > 0 && collapsed.size() < enough) {
            const QChar ch = body.at(at - 1);
            --at;
            if (ch.isSpace()) {
                spaceAfter = true;
                continue;
            }
            if (spaceAfter) {  // the match or the text built so far follows
                collapsed.prepend(QLatin1Char(' '));
                spaceAfter = false;
            }
            collapsed.prepend(ch);
        }
        if (at == 0 && !startsText && collapsed.size() < enough) {
            *windowTooSmall = true;
            return std::nullopt;
        }
        i = rawMatch;  // white space left over leads the text and is dropped
    }
    for (; i < body.size(); ++i) {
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
    if (!more && !endsText) {
        *windowTooSmall = true;
        return std::nullopt;
    }
    if (collapsed.isEmpty()) {
        return std::nullopt;
    }
    return snippetFrom(collapsed, more ? collapsed.size() + 1 : collapsed.size(), match,
                       match < 0 ? match : match + lowerQuery.size());
}

// The snippet of a kept text. A body may be megabytes long and a results list asks for the
// snippets of the rows it shows on each keystroke, on the UI thread: so only a window around
// the first match is decoded and given its case back, grown while the snippet needs more.
std::optional<QString> snippetOf(RecentBodies& recent, const SharedText& text, const QString& lowerQuery) {
    if (lowerQuery.isEmpty() || hasSpace(lowerQuery) || !text->written.sameLength) {
        const RecentBodies::Body& body = recent.bodyOf(text);
        return searchSnippet(body.body, lowerQuery);
    }
    const bool utf8 = text->utf8;
    const QByteArrayView bytes(text->lowerBodyUtf8);
    const QStringView units(text->lowerBody);
    const qsizetype size = utf8 ? bytes.size() : units.size();
    // Where the window is cut around: the first match, or the start when there is none.
    qsizetype match = 0;
    qsizetype matchSize = 0;
    if (utf8) {
        const QByteArray query = lowerQuery.toUtf8();
        match = std::max<qsizetype>(findBytes(bytes, query), 0);
        matchSize = query.size();
    } else {
        match = std::max<qsizetype>(findUnits(units, lowerQuery), 0);
        matchSize = lowerQuery.size();
    }
    // In units, or bytes of UTF-8 (up to three a unit).
    const qsizetype scale = utf8 ? 3 : 1;
    qsizetype before = (2 * kSnippetBefore + 8) * scale;
    qsizetype after = (2 * std::max(kSnippetAfter, kSnippetFallback) + 8) * scale;
    while (true) {
        qsizetype from = std::max<qsizetype>(match - before, 0);
        qsizetype to = std::min(size, match + matchSize + after);
        QString lower;
        qsizetype fromUnit = from;
        if (utf8) {
            while (from > 0 && (static_cast<uchar>(bytes[from]) & 0xC0) == 0x80) {
                --from;
            }
            while (to < size && (static_cast<uchar>(bytes[to]) & 0xC0) == 0x80) {
                ++to;
            }
            fromUnit = utf16UnitsOf(bytes.first(from));
            lower = QString::fromUtf8(bytes.sliced(from, to - from));
        } else {
            if (from > 0 && units[from].isLowSurrogate()) {
                --from;
            }
            if (to < size && units[to].isLowSurrogate()) {
                ++to;
            }
            fromUnit = from;
            lower = units.sliced(from, to - from).toString();
        }
        bool tooSmall = false;
        std::optional<QString> snippet = snippetNearFirstMatch(
            writtenWindow(text->written, lower, fromUnit), lower, lowerQuery, from == 0, to == size, &tooSmall);
        if (!tooSmall) {
            return snippet;
        }
        before *= 4;
        after *= 4;
    }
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

NotesSearch::NotesSearch() : m_index(std::make_unique<NotesSearchIndex>()) {}

NotesSearch::~NotesSearch() = default;

QList<NotesSearchResult> NotesSearch::noteResults(const NotesSnapshot& snapshot, const QString& searchText,
                                                  bool withSnippets) {
    const QString q = normalizedNotesSearch(searchText);
    if (q.isEmpty()) {
        return {};
    }
    NotesSearchResults found;
    found.m_notes = noteHits(*m_index, snapshot, q);
    QList<NotesSearchResult> results = found.toList();
    if (withSnippets) {
        const NotesSearchIndex& index = *m_index;
        for (qsizetype i = 0; i < results.size(); ++i) {
            const qsizetype position = found.m_notes->hits[static_cast<size_t>(i)].position;
            results[i].snippet = snippetOf(index.recentBodies, index.texts[static_cast<size_t>(position)], q);
        }
    }
    return results;
}

QList<NotesSearchResult> NotesSearch::combinedResults(const NotesSnapshot& snapshot, const QString& searchText,
                                                      bool withSnippets) {
    QList<NotesSearchResult> results = folderSearchResults(snapshot, searchText);
    QList<NotesSearchResult> notes = noteResults(snapshot, searchText, withSnippets);
    if (results.isEmpty()) {
        return notes;
    }
    results.append(std::move(notes));  // moves the note results rather than copying them
    return results;
}

NotesSearchResults NotesSearch::results(const NotesSnapshot& snapshot, const QString& searchText) {
    NotesSearchResults results;
    results.m_folders = folderSearchResults(snapshot, searchText);
    const QString q = normalizedNotesSearch(searchText);
    if (!q.isEmpty()) {
        std::shared_ptr<const NotesSearchHits> notes = noteHits(*m_index, snapshot, q);
        if (!notes->hits.empty()) {
            results.m_notes = std::move(notes);
        }
    }
    return results;
}

std::optional<QString> NotesSearch::snippet(const QString& noteId, const QString& lowerQuery) const {
    const NotesSearchIndex& index = *m_index;
    const auto it = index.byId.constFind(noteId);
    if (it == index.byId.constEnd()) {
        return std::nullopt;
    }
    return snippetOf(index.recentBodies, *it, lowerQuery);
}

qsizetype NotesSearch::warm(const NotesSnapshot& snapshot, qsizetype from, int budgetMs) {
    NotesSearchIndex& index = *m_index;
    if (index.holds(snapshot)) {
        return snapshot.notes.size();
    }
    QElapsedTimer clock;
    clock.start();
    qsizetype at = std::max<qsizetype>(from, 0);
    while (at < snapshot.notes.size()) {  // at least one note per call, however short the budget
        const NoteEntry& entry = snapshot.notes[at++];
        index.byId.insert(entry.id, index.textFor(entry));
        if (clock.hasExpired(budgetMs)) {
            break;
        }
    }
    if (at >= snapshot.notes.size()) {
        index.rebuild(snapshot);
    }
    return at;
}

PreparedNoteSearchText prepareNoteSearchText(const NoteEntry& entry, const NoteDocument& document) {
    return {entry.id, makeSearchableText(entry, noteDocumentPlainText(document))};
}

std::vector<PreparedNoteSearchText> prepareNoteSearchTexts(const QList<NoteEntry>& notes, qsizetype from,
                                                           qsizetype to) {
    std::vector<PreparedNoteSearchText> out;
    to = std::min(to, notes.size());
    for (qsizetype i = std::max<qsizetype>(from, 0); i < to; ++i) {
        out.push_back({notes.at(i).id, makeSearchableText(notes.at(i))});
    }
    return out;
}

void NotesSearch::remember(const PreparedNoteSearchText& prepared) {
    if (prepared.text) {
        // Checked against the note on use like any kept text: a note changed since is made again.
        m_index->byId.insert(prepared.noteId, std::static_pointer_cast<const SearchableText>(prepared.text));
    }
}

bool NotesSearch::prepared(const NotesSnapshot& snapshot) const {
    return m_index->holds(snapshot);
}

void NotesSearch::release() {
    m_index = std::make_unique<NotesSearchIndex>();
}

bool NotesSearch::holdsTexts() const {
    return !m_index->byId.isEmpty();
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

qsizetype NotesSearchResults::size() const {
    return m_folders.size() + (m_notes ? qsizetype(m_notes->hits.size()) : 0);
}

NotesSearchResultKind NotesSearchResults::kindAt(qsizetype i) const {
    return i < m_folders.size() ? NotesSearchResultKind::folder : NotesSearchResultKind::note;
}

const NotesSearchHit& NotesSearchResults::noteHitAt(qsizetype i) const {
    return m_notes->hits[static_cast<size_t>(i - m_folders.size())];
}

const QString& NotesSearchResults::idAt(qsizetype i) const {
    return i < m_folders.size() ? m_folders.at(i).id : m_notes->notes.at(noteHitAt(i).position).id;
}

const QString& NotesSearchResults::nameAt(qsizetype i) const {
    return i < m_folders.size() ? m_folders.at(i).name : m_notes->notes.at(noteHitAt(i).position).fileName;
}

const QString& NotesSearchResults::pathLabelAt(qsizetype i) const {
    return i < m_folders.size() ? m_folders.at(i).pathLabel
                                : (*m_notes->labels)[static_cast<size_t>(noteHitAt(i).label)].first;
}

int NotesSearchResults::rankAt(qsizetype i) const {
    if (i < m_folders.size()) {
        return m_folders.at(i).rank;
    }
    const auto& ends = m_notes->rankEnds;
    return int(std::upper_bound(ends.begin(), ends.end(), i - m_folders.size()) - ends.begin());
}

NotesSearchResult NotesSearchResults::at(qsizetype i) const {
    if (i < m_folders.size()) {
        return m_folders.at(i);
    }
    return {NotesSearchResultKind::note, idAt(i), nameAt(i), pathLabelAt(i), rankAt(i), std::nullopt};
}

QList<NotesSearchResult> NotesSearchResults::toList() const {
    QList<NotesSearchResult> list;
    list.reserve(size());
    for (qsizetype i = 0; i < size(); ++i) {
        list.append(at(i));
    }
    return list;
}

bool operator==(const NotesSearchResults& a, const NotesSearchResults& b) {
    if (a.size() != b.size() || a.m_folders != b.m_folders) {
        return false;
    }
    if (a.m_notes == b.m_notes || !a.m_notes || !b.m_notes) {  // the same, or no notes in either
        return true;
    }
    const NotesSearchHits& x = *a.m_notes;
    const NotesSearchHits& y = *b.m_notes;
    const bool sameLists = x.notes.constData() == y.notes.constData() && x.labels == y.labels;
    if (sameLists && x.rankEnds == y.rankEnds && x.hits == y.hits) {
        return true;
    }
    for (qsizetype i = a.folderCount(); i < a.size(); ++i) {
        if (a.rankAt(i) != b.rankAt(i) || a.idAt(i) != b.idAt(i) || a.nameAt(i) != b.nameAt(i) ||
            a.pathLabelAt(i) != b.pathLabelAt(i)) {
            return false;
        }
    }
    return true;
}

QString notesSearchResultKeyId(const NotesSearchResult& result) {
    const QString kind =
        result.kind == NotesSearchResultKind::folder ? QStringLiteral("folder") : QStringLiteral("note");
    return kind + QLatin1Char(':') + result.id;
}

}  // namespace vantory
