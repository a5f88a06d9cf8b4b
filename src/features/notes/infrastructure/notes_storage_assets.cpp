// A note's assets folder: the references its text holds and the clean-up of files nothing names.

#include "features/notes/infrastructure/notes_storage.h"
#include "features/notes/infrastructure/notes_storage_internal.h"

#include "core/storage/shared_storage_helpers.h"
#include "core/support/json_nesting.h"

#include <QDebug>
#include <QFile>
#include <QUrl>

#include <algorithm>
#include <vector>

#include <unistd.h>

namespace vantory {

using namespace notes_storage_detail;

namespace {

void collectPath(const Json& value, const QString& assetsName, QSet<QString>& out) {
    if (!value.is_string()) {
        return;
    }
    QString path = toQString(value.get<std::string>()).trimmed();
    if (path.isEmpty()) {
        return;
    }
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString prefix = assetsName + QLatin1Char('/');
    if (path.startsWith(prefix)) {
        path = path.mid(prefix.size());
    }
    if (!path.isEmpty() && !path.startsWith(QLatin1Char('/')) && !path.contains(QLatin1String("../"))) {
        out.insert(path);
    }
}

void collectMapPaths(const Json& map, const QString& assetsName, QSet<QString>& out) {
    for (const char* key : {"path", "posterPath", "coverPath"}) {
        if (map.contains(key)) {
            collectPath(map[key], assetsName, out);
        }
    }
}

// The inner payload of a custom embed {"custom": "{\"kind\": \"{…payload…}\"}"}.
std::optional<Json> customPayload(const Json& custom) {
    if (!custom.is_string() || custom.get<std::string>().empty()) {
        return std::nullopt;
    }
    const std::optional<Json> outer = tryParseJson(custom.get<std::string>());
    if (!outer || !outer->is_object() || outer->empty() || !outer->begin().value().is_string()) {
        return std::nullopt;
    }
    const std::optional<Json> inner = tryParseJson(outer->begin().value().get<std::string>());
    if (!inner || !inner->is_object()) {
        return std::nullopt;
    }
    return inner;
}

void collectDelta(const Json& delta, const QString& assetsName, QSet<QString>& out) {
    if (!delta.is_array()) {
        return;
    }
    for (const Json& op : delta) {
        if (!op.is_object() || !op.contains("insert") || !op["insert"].is_object()) {
            continue;
        }
        const Json& insert = op["insert"];
        for (const char* key : {"image", "video"}) {
            if (insert.contains(key)) {
                collectPath(insert[key], assetsName, out);
            }
        }
        if (insert.contains("custom")) {
            if (const std::optional<Json> payload = customPayload(insert["custom"])) {
                collectMapPaths(*payload, assetsName, out);
            }
        }
    }
}

QString rewritePathValue(const QString& value, const QString& oldName, const QString& newName) {
    QString normalised = value.trimmed();
    normalised.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString prefix = oldName + QLatin1Char('/');
    if (!normalised.startsWith(prefix)) {
        return value;
    }
    return newName + QLatin1Char('/') + normalised.mid(prefix.size());
}

bool looksLikeJsonContainer(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    return first != std::string::npos && (text[first] == '{' || text[first] == '[');
}

// Every text of the value is rewritten, the JSON texts that custom embeds nest inside texts
// included: a reference may sit under any key (a document's data.attachment.path, a newer
// block kind's src), and one left behind would lose its file to the next clean-up.
bool rewriteStrings(Json& value, const QString& oldName, const QString& newName, int depth = 0) {
    bool changed = false;
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        const QString before = toQString(text);
        const QString after = rewritePathValue(before, oldName, newName);
        if (after != before) {
            value = toStdString(after);
            return true;
        }
        if (depth < 4 && looksLikeJsonContainer(text)) {
            if (std::optional<Json> nested = tryParseJson(text);
                nested && rewriteStrings(*nested, oldName, newName, depth + 1)) {
                value = nested->dump();
                return true;
            }
        }
        return false;
    }
    if (value.is_structured()) {
        for (Json& child : value) {
            changed = rewriteStrings(child, oldName, newName, depth) || changed;
        }
    }
    return changed;
}

}  // namespace

std::optional<QSet<QString>> NotesModuleStorage::extractReferencedNoteAssets(const QString& content,
                                                                             const QString& assetsDirectoryName) {
    const std::optional<Json> parsed = tryParseJson(toStdString(content));
    if (!parsed || !parsed->is_object() || !parsed->contains("blocks") || !(*parsed)["blocks"].is_array()) {
        return std::nullopt;
    }
    QString assetsName = assetsDirectoryName;
    assetsName.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QSet<QString> out;
    for (const Json& block : (*parsed)["blocks"]) {
        if (!block.is_object()) {
            continue;
        }
        collectMapPaths(block, assetsName, out);
        if (block.contains("delta")) {
            collectDelta(block["delta"], assetsName, out);
        }
        if (block.contains("items") && block["items"].is_array()) {
            for (const Json& item : block["items"]) {
                if (item.is_object() && item.contains("delta")) {
                    collectDelta(item["delta"], assetsName, out);
                }
            }
        }
    }
    return out;
}

QString NotesModuleStorage::rewriteAssetReferences(const QString& content, const QString& oldAssetsName,
                                                   const QString& newAssetsName) {
    std::optional<Json> parsed = tryParseJson(toStdString(content));
    if (!parsed || !parsed->is_object()) {
        return content;
    }
    return rewriteStrings(*parsed, oldAssetsName, newAssetsName) ? toQString(encodePrettyJson(*parsed)) : content;
}

namespace {

void collectTexts(const Json& value, QStringList& out, int depth);

// A text of a note as a clean-up reads it: with its slashes made one way, decoded where it has
// percent escapes, and the texts of a JSON document it holds.
void appendNormalised(QString normalised, QStringList& out) {
    normalised.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (normalised.contains(QLatin1String("//"))) {
        normalised.replace(QLatin1String("//"), QLatin1String("/"));
    }
    normalised.replace(QLatin1String("/./"), QLatin1String("/"));
    if (normalised.contains(QLatin1Char('%'))) {
        out.append(QUrl::fromPercentEncoding(normalised.toUtf8()));
    }
    out.append(std::move(normalised));
}

void collectText(const std::string& text, QStringList& out, int depth) {
    if (text.empty()) {
        return;
    }
    appendNormalised(toQString(text), out);
    if (depth < 4 && looksLikeJsonContainer(text)) {
        if (const std::optional<Json> nested = tryParseJson(text)) {
            collectTexts(*nested, out, depth + 1);
        }
    }
}

void collectTexts(const Json& value, QStringList& out, int depth) {
    if (value.is_string()) {
        collectText(value.get_ref<const std::string&>(), out, depth);
        return;
    }
    if (value.is_structured()) {
        for (const Json& child : value) {
            collectTexts(child, out, depth);
        }
    }
}

// The texts of a JSON object's values, in the order collectTexts gives them for the parsed
// document, taken as the parser meets them: a note of megabytes is never built as a document.
// The parser and its rules are the same. A repeated key (the document keeps only its last
// value) or an object of very many keys is declined, and read through the document instead.
class TextCollector {
public:
    enum class Outcome { texts, notAnObject, declined };

    Outcome read(const std::string& text, QStringList& out) {
        if (jsonNestsDeeperThan(text, kMaxStoredJsonDepth)) {
            return Outcome::notAnObject;
        }
        const bool parsed = Json::sax_parse(text, this);
        if (m_declined) {
            return Outcome::declined;
        }
        if (!parsed || !m_topIsObject) {
            return Outcome::notAnObject;
        }
        out.append(std::move(m_texts));
        return Outcome::texts;
    }

    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(Json::number_integer_t) { return true; }
    bool number_unsigned(Json::number_unsigned_t) { return true; }
    bool number_float(Json::number_float_t, const std::string&) { return true; }
    bool binary(Json::binary_t&) { return true; }
    bool string(std::string& value) {
        collectText(value, m_texts, 0);
        return true;
    }
    bool start_object(std::size_t) {
        open(true);
        return true;
    }
    bool key(std::string& name) {
        const std::size_t from = m_levels.back();
        if (m_keys.size() - from >= kMostKeys ||
            std::find(m_keys.begin() + std::ptrdiff_t(from), m_keys.end(), name) != m_keys.end()) {
            m_declined = true;
            return false;
        }
        m_keys.push_back(std::move(name));
        return true;
    }
    bool end_object() {
        m_keys.resize(m_levels.back());
        m_levels.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        open(false);
        return true;
    }
    bool end_array() {
        m_levels.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    static constexpr std::size_t kMostKeys = 64;

    void open(bool object) {
        if (m_levels.empty() && !m_started) {
            m_topIsObject = object;
        }
        m_started = true;
        m_levels.push_back(m_keys.size());
    }

    QStringList m_texts;
    std::vector<std::string> m_keys;   // of the objects open, outermost first
    std::vector<std::size_t> m_levels;  // where each open container's keys start in m_keys
    bool m_started = false;
    bool m_topIsObject = false;
    bool m_declined = false;
};

// The texts of a note's values read straight from its text, for one question only: whether the
// note names every file of its assets folder. For a valid document without a repeated key it
// gives the texts collectTexts gives; where that is not sure (a repeated key, an object of very
// many keys, a surrogate, an escape it does not know, a text that is not one JSON object), none.
// A text the parser would refuse may still give texts: the clean-up keeps every file of such a
// note anyway, so nothing rests on them.
class QuickNoteTexts {
public:
    explicit QuickNoteTexts(const QString& content) : m_text(content) {}

    std::optional<QStringList> read() {
        skipBlanks();
        if (m_at >= m_text.size() || m_text[m_at] != u'{' || !value(0)) {
            return std::nullopt;
        }
        skipBlanks();
        if (m_at != m_text.size()) {
            return std::nullopt;
        }
        return std::move(m_out);
    }

private:
    static constexpr int kMostDepth = 256;
    static constexpr qsizetype kMostKeys = 64;

    void skipBlanks() {
        while (m_at < m_text.size() && (m_text[m_at] == u' ' || m_text[m_at] == u'\t' || m_text[m_at] == u'\n' ||
                                        m_text[m_at] == u'\r')) {
            ++m_at;
        }
    }

    bool value(int depth) {
        if (depth >= kMostDepth || m_at >= m_text.size()) {
            return false;
        }
        const char16_t c = m_text[m_at].unicode();
        if (c == u'{' || c == u'[') {
            return container(c == u'{', depth);
        }
        if (c == u'"') {
            QString text;
            if (!string(text)) {
                return false;
            }
            if (!text.isEmpty()) {
                appendNormalised(text, m_out);
                if (looksLikeJsonContainer(text)) {
                    const std::string utf8 = toStdString(text);
                    if (const std::optional<Json> nested = tryParseJson(utf8)) {
                        collectTexts(*nested, m_out, 1);
                    }
                }
            }
            return true;
        }
        // A number, true, false or null: nothing to collect.
        const qsizetype from = m_at;
        while (m_at < m_text.size() && !isEnd(m_text[m_at].unicode())) {
            ++m_at;
        }
        return m_at > from;
    }

    static bool isEnd(char16_t c) {
        return c == u',' || c == u']' || c == u'}' || c == u':' || c == u'"' || c == u'[' || c == u'{' ||
               c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
    }

    static bool looksLikeJsonContainer(const QString& text) {
        for (const QChar c : text) {
            if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\n') {
                return c == u'{' || c == u'[';
            }
        }
        return false;
    }

    bool container(bool object, int depth) {
        ++m_at;
        QStringList keys;
        skipBlanks();
        const char16_t close = object ? u'}' : u']';
        if (m_at < m_text.size() && m_text[m_at] == close) {
            ++m_at;
            return true;
        }
        for (;;) {
            skipBlanks();
            if (object) {
                QString key;
                if (m_at >= m_text.size() || m_text[m_at] != u'"' || !string(key) || keys.size() >= kMostKeys ||
                    keys.contains(key)) {
                    return false;
                }
                keys.append(std::move(key));
                skipBlanks();
                if (m_at >= m_text.size() || m_text[m_at] != u':') {
                    return false;
                }
                ++m_at;
                skipBlanks();
            }
            if (!value(depth + 1)) {
                return false;
            }
            skipBlanks();
            if (m_at >= m_text.size()) {
                return false;
            }
            const char16_t next = m_text[m_at].unicode();
            ++m_at;
            if (next == close) {
                return true;
            }
            if (next != u',') {
                return false;
            }
        }
    }

    static int hexDigit(char16_t c) {
        if (c >= u'0' && c <= u'9') return c - u'0';
        if (c >= u'a' && c <= u'f') return c - u'a' + 10;
        if (c >= u'A' && c <= u'F') return c - u'A' + 10;
        return -1;
    }

    bool unit(char16_t& out) {
        if (m_at + 6 > m_text.size() || m_text[m_at] != u'\\' || m_text[m_at + 1] != u'u') {
            return false;
        }
        int code = 0;
        for (qsizetype i = m_at + 2; i < m_at + 6; ++i) {
            const int digit = hexDigit(m_text[i].unicode());
            if (digit < 0) {
                return false;
            }
            code = code * 16 + digit;
        }
        m_at += 6;
        out = char16_t(code);
        return true;
    }

    bool string(QString& out) {
        ++m_at;  // the opening quote
        for (;;) {
            const qsizetype from = m_at;
            while (m_at < m_text.size()) {
                const char16_t c = m_text[m_at].unicode();
                if (c == u'"' || c == u'\\' || QChar::isSurrogate(c)) {
                    break;
                }
                ++m_at;
            }
            out.append(QStringView(m_text).sliced(from, m_at - from));
            if (m_at >= m_text.size() || QChar::isSurrogate(m_text[m_at].unicode())) {
                return false;
            }
            if (m_text[m_at] == u'"') {
                ++m_at;
                return true;
            }
            if (m_at + 1 >= m_text.size()) {
                return false;
            }
            const char16_t escaped = m_text[m_at + 1].unicode();
            if (escaped == u'u') {
                char16_t first = 0;
                if (!unit(first)) {
                    return false;
                }
                if (QChar::isLowSurrogate(first)) {
                    return false;
                }
                if (QChar::isHighSurrogate(first)) {
                    char16_t second = 0;
                    if (!unit(second) || !QChar::isLowSurrogate(second)) {
                        return false;
                    }
                    out.append(QChar(first));
                    out.append(QChar(second));
                } else {
                    out.append(QChar(first));
                }
                continue;
            }
            m_at += 2;
            switch (escaped) {
            case u'"': out.append(u'"'); break;
            case u'\\': out.append(u'\\'); break;
            case u'/': out.append(u'/'); break;
            case u'b': out.append(u'\b'); break;
            case u'f': out.append(u'\f'); break;
            case u'n': out.append(u'\n'); break;
            case u'r': out.append(u'\r'); break;
            case u't': out.append(u'\t'); break;
            default: return false;
            }
        }
    }

    const QString& m_text;
    qsizetype m_at = 0;
    QStringList m_out;
};

bool isNameCharacter(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-'); }

// Whether text names the file at `relative` inside the assets folder: as the folder name and the
// path at a name boundary anywhere in it (a relative or absolute path, a URI, a markdown link),
// or as the bare inner path.
bool textNamesAsset(const QString& text, const QString& withFolder, const QString& relative) {
    const QString trimmed = text.trimmed();
    if (trimmed == relative || (trimmed.startsWith(QLatin1String("./")) && trimmed.mid(2) == relative)) {
        return true;
    }
    for (qsizetype at = text.indexOf(withFolder); at >= 0; at = text.indexOf(withFolder, at + 1)) {
        const qsizetype end = at + withFolder.size();
        if ((at == 0 || !isNameCharacter(text[at - 1])) &&
            (end == text.size() || !isNameCharacter(text[end]))) {
            return true;
        }
    }
    return false;
}

// Deletes the files of the assets folder that `keep` does not claim, then the folders left
// empty, the assets folder included. Depth first; links are never followed; failed deletions
// are skipped.
void sweepAssets(const QString& assets, const std::function<bool(const QString&)>& keep) {
    const std::function<bool(const QString&, const QString&)> sweep = [&](const QString& dir, const QString& prefix) {
        bool empty = true;
        StorageFs::TreeListing listing;
        try {
            listing = StorageFs::listTreeDirectory(dir);
        } catch (const StorageError&) {
            return false;
        }
        for (const QString& name : listing.files) {
            if (keep(prefix + name)) {
                empty = false;
                continue;
            }
            try {
                StorageFs::removeFile(join(dir, name));
            } catch (const StorageError&) {
                empty = false;
            }
        }
        for (const QString& name : listing.directories) {
            const QString sub = join(dir, name);
            if (sweep(sub, prefix + name + QLatin1Char('/'))) {
                StorageFs::beforeOperation("rmdir", sub);
                if (::rmdir(QFile::encodeName(sub).constData()) != 0) {
                    empty = false;
                }
            } else {
                empty = false;
            }
        }
        return empty && listing.names.size() == listing.files.size() + listing.directories.size();
    };
    if (sweep(assets, QString())) {
        StorageFs::beforeOperation("rmdir", assets);
        ::rmdir(QFile::encodeName(assets).constData());
    }
}

}  // namespace

std::optional<QStringList> NotesModuleStorage::noteTexts(const QString& content) {
    if (content.contains(QChar::ReplacementCharacter)) {
        return std::nullopt;  // not valid UTF-8 on disk: what it names is not known for sure
    }
    const std::string text = toStdString(content);
    QStringList out;
    switch (TextCollector().read(text, out)) {
    case TextCollector::Outcome::texts:
        return out;
    case TextCollector::Outcome::notAnObject:
        return std::nullopt;
    case TextCollector::Outcome::declined:
        break;
    }
    const std::optional<Json> parsed = tryParseJson(text);
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    collectTexts(*parsed, out, 0);
    return out;
}

bool NotesModuleStorage::textsNameAsset(const QStringList& texts, const QString& assetsDirectoryName,
                                        const QString& relativePath) {
    const QString withFolder = assetsDirectoryName + QLatin1Char('/') + relativePath;
    return std::any_of(texts.begin(), texts.end(),
                       [&](const QString& text) { return textNamesAsset(text, withFolder, relativePath); });
}

namespace {

// The texts that may name a file of one assets folder, sorted out once: a sweep asks about
// every file, and a long note holds tens of thousands of texts. Answers as textsNameAsset.
class AssetNameIndex {
public:
    AssetNameIndex(const QStringList& texts, const QString& assetsDirectoryName)
        : m_folder(assetsDirectoryName + QLatin1Char('/')) {
        for (const QString& text : texts) {
            const QString trimmed = text.trimmed();
            m_whole.insert(trimmed);
            if (trimmed.startsWith(QLatin1String("./"))) {
                m_whole.insert(trimmed.mid(2));
            }
            // Only a text holding the folder's name can name a file inside it by that name.
            if (text.contains(m_folder)) {
                m_withFolder.append(text);
            }
        }
    }
    bool names(const QString& relative) const {
        if (m_whole.contains(relative)) {
            return true;
        }
        const QString withFolder = m_folder + relative;
        return std::any_of(m_withFolder.begin(), m_withFolder.end(),
                           [&](const QString& text) { return textNamesAsset(text, withFolder, relative); });
    }

private:
    QString m_folder;
    QSet<QString> m_whole;
    QStringList m_withFolder;
};

}  // namespace

void NotesModuleStorage::cleanupNoteAssetsForContent(const QString& noteFile, const QString& content) {
    const QString assets = noteAssetsDirectory(noteFile);
    if (!isRealDirectory(assets)) {
        return;
    }
    const std::optional<QStringList> texts = noteTexts(content);
    if (!texts) {
        return;
    }
    const AssetNameIndex named(*texts, noteAssetsDirectoryName(noteFile));
    sweepAssets(assets, [&](const QString& relative) { return named.names(relative); });
}

namespace {

// Every version of a note a clean-up must heed: the text the state holds and, when that is a
// text held here (the note was saved in this session), the file's own text as well. The file
// may hold what the program never saw (a sync delivered a newer version after the last save) or
// what it failed to replace (the last save failed); what it names is still named on disk. None
// when one of them cannot be read or the file has gone; `error` then says why.
std::optional<QStringList> noteVersions(const QString& dataRoot, const NoteEntry& note, QString* error) {
    std::optional<QString> held = note.content.read(error);
    if (!held) {
        return std::nullopt;
    }
    QStringList versions{*held};
    if (!note.content.isInFile()) {
        const QString file = join(dataRoot, note.id);
        std::optional<QByteArray> bytes;
        try {
            bytes = StorageFs::readTreeFile(file);
        } catch (const StorageError& failure) {
            *error = QString::fromUtf8(failure.what());
            return std::nullopt;
        }
        if (!bytes) {
            *error = StorageFs::relativePathFromRoot(dataRoot, file) + QStringLiteral(" has gone; its images are kept");
            return std::nullopt;
        }
        // Bytes that are not UTF-8 become replacement characters: such a note keeps all it has.
        const QString onDisk = QString::fromUtf8(*bytes);
        if (onDisk != *held) {
            versions.append(onDisk);
        }
    }
    return versions;
}

// What a note of the tree says for the clean-up of an assets folder beside it, read once per
// clean-up: its texts, or its whole text when it is no JSON document, its file's included;
// none when it cannot be read or has gone since the tree was read (then nothing may be
// deleted: it may have moved with what it names).
class NeighbourTexts {
public:
    explicit NeighbourTexts(QString dataRoot) : m_dataRoot(std::move(dataRoot)) {}

    std::optional<QStringList> of(const NoteEntry& note) {
        const auto known = m_texts.constFind(&note);
        if (known != m_texts.constEnd()) {
            return *known;
        }
        std::optional<QStringList> texts;
        QString error;
        if (const std::optional<QStringList> versions = noteVersions(m_dataRoot, note, &error)) {
            texts.emplace();
            for (const QString& content : *versions) {
                const std::optional<QStringList> inner = NotesModuleStorage::noteTexts(content);
                texts->append(inner ? *inner : QStringList{content});
            }
        } else {
            qWarning().noquote() << "[notes]" << error;
        }
        m_texts.insert(&note, texts);
        return texts;
    }
    // Every note and text file of the tree, the trash included, read once and only when asked:
    // most clean-ups find every file named by the note and its neighbours. None when one of
    // them cannot be read.
    const std::optional<QStringList>& ofWholeTree(const NotesSnapshot& snapshot) {
        if (!m_wholeTreeRead) {
            m_wholeTreeRead = true;
            QStringList all;
            for (const QList<NoteEntry>* list : {&snapshot.notes, &snapshot.trashNotes}) {
                for (const NoteEntry& entry : *list) {
                    if (entry.kind == NoteEntryKind::binaryFile) {
                        continue;
                    }
                    const std::optional<QStringList> texts = of(entry);
                    if (!texts) {
                        return m_wholeTree;
                    }
                    all.append(*texts);
                }
            }
            m_wholeTree = std::move(all);
        }
        return m_wholeTree;
    }
private:
    QString m_dataRoot;
    QHash<const NoteEntry*, std::optional<QStringList>> m_texts;
    bool m_wholeTreeRead = false;
    std::optional<QStringList> m_wholeTree;
};

// The texts of what the program holds beside the files (open drafts, undo steps, its
// clipboard): a JSON text by its strings, anything else whole.
QStringList heldTextsOf(const QStringList& held) {
    QStringList out;
    for (const QString& text : held) {
        const std::optional<Json> parsed = tryParseJson(toStdString(text));
        if (parsed && parsed->is_structured()) {
            collectTexts(*parsed, out, 0);
        } else {
            out.append(text);
        }
    }
    return out;
}

// Every file of the assets folder, by its path inside it. Links are never followed; a folder
// that cannot be listed adds nothing (so nothing in it is deleted).
struct AssetFiles {
    QStringList files;
    // A folder with nothing in it, or one that could not be listed: a sweep may remove folders
    // even when it deletes no file.
    bool bareOrUnlistedFolder = false;
};

AssetFiles assetFiles(const QString& assets) {
    AssetFiles out;
    const std::function<void(const QString&, const QString&)> list = [&](const QString& dir, const QString& prefix) {
        StorageFs::TreeListing listing;
        try {
            listing = StorageFs::listTreeDirectory(dir);
        } catch (const StorageError&) {
            out.bareOrUnlistedFolder = true;
            return;
        }
        if (listing.files.isEmpty() && listing.directories.isEmpty()) {
            out.bareOrUnlistedFolder = true;
        }
        for (const QString& name : listing.files) {
            out.files.append(prefix + name);
        }
        for (const QString& name : listing.directories) {
            list(join(dir, name), prefix + name + QLatin1Char('/'));
        }
    };
    list(assets, QString());
    return out;
}

// The files of a note's assets folder that nothing names: not the note, not a note beside it
// (an image cut from one note and pasted into a neighbour is still found there), not what the
// program holds, and not any other note or text file of the tree. A neighbour that is no JSON
// document counts by its whole text; one that cannot be read keeps every file. None when the
// note has no assets folder or cannot be read whole, in the state or in its file.
std::optional<QSet<QString>> unnamedAssetsOf(const QString& dataRoot, const NotesSnapshot& snapshot, const NoteEntry& note,
                                             const QList<const NoteEntry*>& neighbours, NeighbourTexts& read,
                                             const QStringList& held) {
    const QString notePath = join(dataRoot, note.id);
    const QString assets = NotesModuleStorage::noteAssetsDirectory(notePath);
    if (!isRealDirectory(assets)) {
        return std::nullopt;
    }
    QString error;
    const std::optional<QStringList> versions = noteVersions(dataRoot, note, &error);
    if (!versions) {
        qWarning().noquote() << "[notes]" << error;
        return std::nullopt;
    }
    const QString assetsName = NotesModuleStorage::noteAssetsDirectoryName(notePath);
    // Most assets folders hold only what their own note names: then nothing is to be done, and
    // neither the parser nor the neighbours, often many and large, are asked.
    const AssetFiles listed = assetFiles(assets);
    if (!listed.bareOrUnlistedFolder) {
        QStringList quick;
        bool sure = true;
        for (const QString& content : *versions) {
            std::optional<QStringList> inner;
            if (!content.contains(QChar::ReplacementCharacter)) {
                inner = QuickNoteTexts(content).read();
            }
            if (!inner) {
                sure = false;
                break;
            }
            quick.append(std::move(*inner));
        }
        if (sure) {
            quick.append(held);
            const AssetNameIndex own(quick, assetsName);
            if (std::all_of(listed.files.begin(), listed.files.end(),
                            [&own](const QString& relative) { return own.names(relative); })) {
                return std::nullopt;
            }
        }
    }
    QStringList texts;
    for (const QString& content : *versions) {
        const std::optional<QStringList> inner = NotesModuleStorage::noteTexts(content);
        if (!inner) {
            return std::nullopt;
        }
        texts.append(*inner);
    }
    texts.append(held);
    // The neighbours are read only when a file is left over (or a sweep would remove a folder).
    QStringList rest;
    {
        const AssetNameIndex own(texts, assetsName);
        for (const QString& relative : listed.files) {
            if (!own.names(relative)) {
                rest.append(relative);
            }
        }
    }
    if (rest.isEmpty() && !listed.bareOrUnlistedFolder) {
        return QSet<QString>{};
    }
    QStringList neighbourTexts;
    for (const NoteEntry* other : neighbours) {
        if (other != &note) {
            const std::optional<QStringList> more = read.of(*other);
            if (!more) {
                return std::nullopt;
            }
            neighbourTexts.append(*more);
        }
    }
    const AssetNameIndex named(neighbourTexts, assetsName);
    QSet<QString> unnamed;
    for (const QString& relative : rest) {
        if (named.names(relative)) {
            continue;
        }
        const std::optional<QStringList>& everywhere = read.ofWholeTree(snapshot);
        if (everywhere && !NotesModuleStorage::textsNameAsset(*everywhere, assetsName, relative)) {
            unnamed.insert(relative);
        }
    }
    return unnamed;
}

// Deletes those of the files that are still there, then the folders left empty.
void removeAssets(const QString& assets, const QSet<QString>& unnamed) {
    if (isRealDirectory(assets)) {
        sweepAssets(assets, [&](const QString& relative) { return !unnamed.contains(relative); });
    }
}

void cleanupAssetsAgainst(const QString& dataRoot, const NotesSnapshot& snapshot, const NoteEntry& note,
                          const QList<const NoteEntry*>& neighbours, NeighbourTexts& read,
                          const QStringList& held) {
    if (const std::optional<QSet<QString>> unnamed = unnamedAssetsOf(dataRoot, snapshot, note, neighbours, read, held)) {
        removeAssets(NotesModuleStorage::noteAssetsDirectory(join(dataRoot, note.id)), *unnamed);
    }
}

QList<const NoteEntry*> nativeNotesIn(const NotesSnapshot& snapshot, const QString& folderId) {
    QList<const NoteEntry*> out;
    for (const NoteEntry& entry : snapshot.notes) {
        if (entry.kind == NoteEntryKind::nativeNote && entry.folderId == folderId) {
            out.append(&entry);
        }
    }
    return out;
}

}  // namespace

std::optional<NoteAssetSweep> NotesModuleStorage::unnamedNoteAssets(const QString& dataRoot, const NotesSnapshot& snapshot,
                                                                   const QString& noteId, const QStringList& heldTexts) {
    for (const NoteEntry& entry : snapshot.notes) {
        if (entry.id == noteId && entry.kind == NoteEntryKind::nativeNote && isLiveEntryId(entry.id)) {
            NeighbourTexts read(dataRoot);
            std::optional<QSet<QString>> unnamed =
                unnamedAssetsOf(dataRoot, snapshot, entry, nativeNotesIn(snapshot, entry.folderId), read, heldTextsOf(heldTexts));
            if (!unnamed) {
                return std::nullopt;
            }
            return NoteAssetSweep{dataRoot, noteId, entry.content, std::move(*unnamed)};
        }
    }
    return std::nullopt;
}

void NotesModuleStorage::removeNoteAssets(const NoteAssetSweep& sweep) {
    removeAssets(noteAssetsDirectory(join(sweep.dataRoot, sweep.noteId)), sweep.unnamed);
}

void NotesModuleStorage::cleanupNoteAssets(const QString& dataRoot, const NotesSnapshot& snapshot,
                                           const QString& noteId, const QStringList& heldTexts) {
    if (const std::optional<NoteAssetSweep> sweep = unnamedNoteAssets(dataRoot, snapshot, noteId, heldTexts)) {
        removeNoteAssets(*sweep);
    }
}

void NotesModuleStorage::cleanupUnreferencedAssets(const QString& dataRoot, const NotesSnapshot& snapshot) {
    QHash<QString, QList<const NoteEntry*>> byFolder;
    for (const NoteEntry& entry : snapshot.notes) {
        if (entry.kind == NoteEntryKind::nativeNote) {
            byFolder[entry.folderId].append(&entry);
        }
    }
    // One listing per folder tells which notes have an assets folder, rather than a look-up
    // per note.
    QHash<QString, QSet<QString>> directoriesIn;
    NeighbourTexts read(dataRoot);
    for (const NoteEntry& entry : snapshot.notes) {
        if (entry.kind != NoteEntryKind::nativeNote || !isLiveEntryId(entry.id)) {
            continue;
        }
        const QString notePath = join(dataRoot, entry.id);
        const QString folder = notePath.left(notePath.lastIndexOf(QLatin1Char('/')));
        auto listed = directoriesIn.find(folder);
        if (listed == directoriesIn.end()) {
            QSet<QString> names;
            try {
                const StorageFs::TreeListing listing = StorageFs::listTreeDirectory(folder);
                names = QSet<QString>(listing.directories.cbegin(), listing.directories.cend());
            } catch (const StorageError& error) {
                qWarning().noquote() << "[notes]" << error.what();
            }
            listed = directoriesIn.insert(folder, names);
        }
        if (listed->contains(noteAssetsDirectoryName(notePath))) {
            cleanupAssetsAgainst(dataRoot, snapshot, entry, byFolder.value(entry.folderId), read, {});
        }
    }
}

}  // namespace vantory
