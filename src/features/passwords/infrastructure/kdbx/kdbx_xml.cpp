/*
 * Converts between the decrypted KDBX document and the in-memory Database, and supplies the time
 * and gzip conversions used around it. readXml walks the document once with an XmlReader that has
 * a method for each kind of element; writeXml produces it with an XmlWriter in a matching
 * structure. Both borrow an InnerStream whose key stream is used up by protected values in
 * document order, so even skipped values must pass through it. Attachments are referred to by
 * number in a pool, which the writer fills and the reader looks up. Elements the reader does not
 * know in the metadata, groups and entries are kept and written back.
 */
#include "features/passwords/infrastructure/kdbx/kdbx_xml.h"

#include "features/passwords/infrastructure/kdbx/kdbx_error.h"
#include "features/passwords/infrastructure/kdbx/kdbx_xml_scanner.h"

#include <QBuffer>
#include <QHash>
#include <QXmlStreamWriter>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace vantory::kdbx::detail {

namespace {

// Seconds from 0001-01-01T00:00:00Z to the Unix epoch.
constexpr qint64 kEpochOffsetSeconds = 62135596800LL;

// Seconds since 0001-01-01 UTC as a time: years 1 to 9999, what the format's readers accept.
QDateTime timeFromFileSeconds(qint64 seconds) {
    // The upper bound is the last second of year 9999. Callers cast from an unsigned 64-bit value,
    // so one with its top bit set arrives negative and also becomes an invalid time.
    if (seconds < 0 || seconds > 315537897599LL) {
        return {};
    }
    return QDateTime::fromSecsSinceEpoch(seconds - kEpochOffsetSeconds, Qt::UTC);
}

}  // namespace

// The Unix epoch becomes 62135596800, stored as eight little-endian bytes and so as twelve Base64
// characters. Fractions of a second are lost. XmlWriter calls this only through timeElement, which
// has already ruled out invalid times.
QString encodeTime(const QDateTime& time) {
    const qint64 seconds = time.toSecsSinceEpoch() + kEpochOffsetSeconds;
    QByteArray raw;
    appendLe64(raw, std::uint64_t(seconds));
    return QString::fromLatin1(raw.toBase64());
}

// Accepts two spellings: Base64 of exactly eight bytes, as encodeTime writes it, and ISO 8601
// text. The order is unambiguous because the hyphens and colons of an ISO time make strict Base64
// decoding fail. Blank or unreadable text gives an invalid time instead of an exception.
QDateTime decodeTime(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return {};
    }
    auto decoded = QByteArray::fromBase64Encoding(trimmed.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (decoded && decoded.decoded.size() == 8) {
        return timeFromFileSeconds(qint64(readLe(reinterpret_cast<const unsigned char*>(decoded.decoded.constData()), 8)));
    }
    QDateTime parsed = QDateTime::fromString(trimmed, Qt::ISODate);
    if (!parsed.isValid()) {
        return {};
    }
    // ISO text without a zone is parsed as local time. Relabelling it keeps the clock reading, so
    // 10:00 becomes 10:00 UTC on every machine instead of shifting with the local zone.
    if (parsed.timeSpec() == Qt::LocalTime) {
        parsed.setTimeSpec(Qt::UTC);
    }
    return toFileTime(parsed);
}

// Inflates one stream and returns at most maxOutput bytes. Larger output throws TooLarge; damaged
// or shortened input throws CorruptPayload. Each throw inside the loop calls inflateEnd first,
// since zlib's state is not released by a destructor.
SecureBytes gunzip(QByteArrayView data, std::int64_t maxOutput) {
    z_stream zs{};
    // In zlib, 15 is the largest window and adding 32 makes it detect a gzip or zlib header by
    // itself.
    if (inflateInit2(&zs, 15 + 32) != Z_OK) {
        throw Error(ErrorCode::CryptoFailure, QStringLiteral("Cannot start decompression."));
    }
    // Inflating straight into one buffer sized from the gzip trailer (the size modulo 2^32)
    // spares growing, copying and wiping a vector chunk by chunk; a wrong hint only costs a
    // regrowth.
    std::int64_t hint = std::int64_t(data.size()) * 4 + 4096;
    // Eighteen bytes are the least a gzip stream can have: a 10-byte header and an 8-byte trailer
    // whose last four bytes are the size. The added 1 leaves a spare byte, so a correct size does
    // not fill the buffer and force a doubling before the stream end is reported.
    if (data.size() >= 18) {
        hint = std::int64_t(readLe(reinterpret_cast<const unsigned char*>(data.data() + data.size() - 4), 4)) + 1;
    }
    // The lower bound of 1 lets doubling work, and the upper bound leaves one byte past the limit
    // so that excess can be seen. With maxOutput 1000 the buffer never exceeds 1001 bytes; once
    // byte 1001 is produced, the check at the end of the loop throws. A huge size claimed by the
    // trailer therefore cannot cause a huge allocation.
    SecureBytes out(std::size_t(std::clamp<std::int64_t>(hint, 1, maxOutput + 1)));
    std::size_t produced = 0;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = uInt(data.size());
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        if (produced == out.size()) {
            if (std::int64_t(out.size()) > maxOutput) {
                inflateEnd(&zs);
                throw Error(ErrorCode::TooLarge, QStringLiteral("The decompressed payload is larger than %1 bytes.").arg(maxOutput));
            }
            out.resize(std::size_t(std::min<std::int64_t>(std::int64_t(out.size()) * 2, maxOutput + 1)));
        }
        // zlib counts output space in a uInt, which can be narrower than size_t. A larger buffer
        // is filled over several rounds.
        const std::size_t room = std::min<std::size_t>(out.size() - produced, std::numeric_limits<uInt>::max());
        zs.next_out = out.data() + produced;
        zs.avail_out = uInt(room);
        rc = inflate(&zs, Z_NO_FLUSH);
        produced += room - zs.avail_out;
        // Z_BUF_ERROR means that no progress was possible. There is always output space at this
        // point, so the cause can only be input that ran out before the stream's end.
        if (rc != Z_OK && rc != Z_STREAM_END) {
            const bool truncated = rc == Z_BUF_ERROR;
            inflateEnd(&zs);
            throw Error(ErrorCode::CorruptPayload, truncated ? QStringLiteral("The compressed payload ends early.")
                                                             : QStringLiteral("The payload is not valid gzip data."));
        }
        if (std::int64_t(produced) > maxOutput) {
            inflateEnd(&zs);
            throw Error(ErrorCode::TooLarge, QStringLiteral("The decompressed payload is larger than %1 bytes.").arg(maxOutput));
        }
    }
    inflateEnd(&zs);
    out.resize(produced);
    return out;
}

// Compresses in a single call: deflateBound gives a size that is enough for the whole result, so
// no growth loop is needed. Any result other than Z_STREAM_END means the output is incomplete, and
// it is thrown away with an exception.
QByteArray gzip(QByteArrayView data) {
    z_stream zs{};
    // Adding 16 to the window size asks zlib for a gzip header and trailer instead of its own.
    // gunzip takes its size hint from that trailer.
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw Error(ErrorCode::CryptoFailure, QStringLiteral("Cannot start compression."));
    }
    QByteArray out(qsizetype(deflateBound(&zs, uLong(data.size()))), Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    const auto produced = qsizetype(zs.total_out);
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) {
        throw Error(ErrorCode::CryptoFailure, QStringLiteral("Compression failed."));
    }
    out.resize(produced);
    return out;
}

// ---------------------------------------------------------------- reading

namespace {

// The bytes without the blanks XML allows around them (QString::trimmed's for ASCII text).
QByteArrayView asciiTrimmed(QByteArrayView text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.isEmpty() && blank(text.front())) text = text.sliced(1);
    while (!text.isEmpty() && blank(text.back())) text = text.chopped(1);
    return text;
}

// Decodes Base64 text of exactly size bytes written the one standard way (padded, unused bits
// zero), which is how every writer stores times and UUIDs; false for anything else, which the
// general decoder then reads.
bool canonicalBase64(QByteArrayView text, unsigned char* out, std::size_t size) {
    // Built at compile time. Characters outside the alphabet map to -1, and that includes '=', so
    // padding in the middle of the text is rejected like any other stray character.
    static constexpr auto values = [] {
        std::array<signed char, 256> table{};
        table.fill(-1);
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i) table[std::size_t(static_cast<unsigned char>(alphabet[i]))] = static_cast<signed char>(i);
        return table;
    }();
    // A 16-byte UUID has 2 padding characters in a text of 24; an 8-byte time has 1 in a text of
    // 12.
    const std::size_t padding = (3 - size % 3) % 3;
    const std::size_t length = (size + 2) / 3 * 4;
    if (std::size_t(text.size()) != length) {
        return false;
    }
    for (std::size_t i = length - padding; i < length; ++i) {
        if (text[qsizetype(i)] != '=') return false;
    }
    // Holds the bits not yet written out, fewer than 8 between rounds. Each character adds 6, and
    // a byte leaves from the top as soon as 8 are present; masking then removes the bits just
    // written, so only the remainder is left for the final test.
    std::uint32_t bits = 0;
    int count = 0;
    std::size_t written = 0;
    for (std::size_t i = 0; i < length - padding; ++i) {
        const int v = values[static_cast<unsigned char>(text[qsizetype(i)])];
        if (v < 0) return false;
        bits = (bits << 6) | std::uint32_t(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out[written++] = static_cast<unsigned char>(bits >> count);
            bits &= (1u << count) - 1;
        }
    }
    // For 16 bytes, 22 characters carry 132 bits, which leaves 4 over; for 8 bytes, 11 characters
    // carry 66, which leaves 2. These must be zero. On false, out may already be partly filled and
    // must not be used.
    return written == size && bits == 0;
}

// Whether an element's name is the given one; the literal's length is known where it is used.
template <std::size_t N>
bool is(QByteArrayView name, const char (&literal)[N]) {
    return name.size() == qsizetype(N - 1) && std::memcmp(name.data(), literal, N - 1) == 0;
}

// Reads one document in a single forward pass. Each read method starts with the scanner on its
// element's start tag and returns once the end tag is consumed; the nextChild loops depend on
// this, and a branch that left its element unread would make the loop descend into it. Pools, name
// table and root count build up during the pass, so an instance serves one document only. The
// stream and the pool are borrowed and must outlive it.
class XmlReader {
public:
    XmlReader(QByteArrayView xml, int majorVersion, InnerStream& stream, const QList<PoolBinary>& pool, int maxDepth,
              std::int64_t maxBinaryBytes)
        : m_xml(xml), m_major(majorVersion), m_stream(stream), m_pool(pool), m_maxDepth(maxDepth),
          m_maxBinaryBytes(maxBinaryBytes) {}

    XmlReadResult read(Database& db) {
        // Find the document element; a DTD may declare entities, so none is accepted.
        while (!m_xml.atEnd()) {
            const auto token = m_xml.readNext();
            if (token == XmlScanner::DTD) {
                fail(QStringLiteral("The document contains a document type declaration, which is not allowed."));
            }
            if (token == XmlScanner::StartElement) {
                break;
            }
        }
        // The loop above also ends on a scanner error. Checking here first reports the real
        // position and cause instead of claiming that the document is of the wrong kind.
        checkError();
        if (!m_xml.isStartElement() || !is(m_xml.nameBytes(), "KeePassFile")) {
            fail(QStringLiteral("The document is not a KeePass database document (no KeePassFile element)."));
        }
        bool sawRoot = false;
        // For format 3, Meta has to come before Root: attachment references are resolved while
        // entries are read, against the pool that Meta's Binaries element fills. Unknown elements
        // at this level are skipped, not kept.
        while (nextChild()) {
            if (is(m_xml.nameBytes(), "Meta")) {
                readMeta(db.meta);
            } else if (is(m_xml.nameBytes(), "Root")) {
                readRoot(db);
                sawRoot = true;
            } else {
                skip();
            }
        }
        checkError();
        // Nothing but comments and blanks may follow the document element.
        while (!m_xml.atEnd()) {
            m_xml.readNext();
        }
        checkError();
        // An empty Root element is not enough. More than one root group has already been refused
        // in readRoot, so exactly one exists when the result is returned.
        if (!sawRoot || m_rootGroups == 0) {
            fail(QStringLiteral("The document has no root group."));
        }
        return m_result;
    }

private:
    [[noreturn]] void fail(const QString& what) {
        throw Error(ErrorCode::InvalidXml, what);
    }

    // The scanner records errors instead of throwing them, so this has to follow each advance.
    // Without it, malformed input would look like the normal end of an element and a partly read
    // database would be returned.
    void checkError() {
        if (m_xml.hasError()) {
            fail(QStringLiteral("The database document is malformed at line %1, column %2: %3")
                     .arg(m_xml.lineNumber())
                     .arg(m_xml.columnNumber())
                     .arg(m_xml.errorString()));
        }
    }

    // Moves to the next child element of the current element; false at its end.
    bool nextChild() {
        const bool found = m_xml.readNextStartElement();
        checkError();
        return found;
    }

    // Reads the element through its end tag, so attributes must be fetched before this is called.
    // Text that needs no decoding takes the short route; the rest goes through readElementText,
    // which can run into an error and is therefore checked.
    QString text() {
        if (const auto plain = m_xml.readPlainElementText()) {
            return plain->isEmpty() ? QString() : QString::fromUtf8(*plain);
        }
        const QString value = m_xml.readElementText();
        checkError();
        return value;
    }

    // The element's text as UTF-8: a view of the document where it needs no decoding (most
    // values), else decoded into spare.
    QByteArrayView utf8Text(QByteArray& spare) {
        if (const auto plain = m_xml.readPlainElementText()) {
            return *plain;
        }
        // The returned view may point into spare, so the caller's spare has to live as long as the
        // view is used.
        spare = text().toUtf8();
        return spare;
    }

    // The same without the blanks around it (as QString::trimmed takes them).
    QByteArrayView trimmedUtf8Text(QByteArray& spare) {
        const QByteArrayView raw = utf8Text(spare);
        // Bytes can be trimmed directly only when the text is pure ASCII. A no-break space, for
        // instance, takes two bytes in UTF-8, and only QString::trimmed recognises it as blank,
        // hence the detour through QString below.
        if (std::all_of(raw.begin(), raw.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
            return asciiTrimmed(raw);
        }
        QByteArray trimmed = QString::fromUtf8(raw).trimmed().toUtf8();
        spare = std::move(trimmed);
        return spare;
    }

    // Looks at the attributes of the current start tag, so it has to be asked before the element's
    // text is read. A missing attribute compares as empty text and counts as not protected.
    bool isProtectedElement() const {
        return m_xml.attributes().value(QLatin1String("Protected")).compare(u"True", Qt::CaseInsensitive) == 0;
    }

    // The bytes of a protected element: Base64 text, unmasked with the stream.
    SecureBytes protectedBytes() {
        // Has to run exactly once for each protected element, in document order: apply uses up as
        // many key stream bytes as the value is long, and one value left out or read twice would
        // garble all protected values after it. The end tag is consumed as well.
        QString encoded = text();
        auto decoded = QByteArray::fromBase64Encoding(encoded.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            fail(QStringLiteral("A protected value is not valid Base64 (line %1).").arg(m_xml.lineNumber()));
        }
        SecureBytes bytes = secureCopy(decoded.decoded);
        // The bytes are still masked here; the clear text exists only in the SecureBytes that is
        // returned.
        secureWipe(decoded.decoded);
        m_stream.apply(bytes.data(), bytes.size());
        return bytes;
    }

    // Skips the current element. Protected values inside it still consume the stream, so the
    // values after it unmask correctly.
    void skip() {
        // The skipped element may be protected itself. protectedBytes then consumes it whole, and
        // there is nothing left to walk through.
        if (isProtectedElement()) {
            protectedBytes();
            return;
        }
        // Counts open elements until the skipped one closes. For an element holding a plain child
        // and then a protected child, depth goes 1, 2, 1, stays at 1 and ends at 0: protectedBytes
        // takes the protected child's end tag along, so that child must not be counted.
        int depth = 1;
        while (depth > 0) {
            const auto token = m_xml.readNext();
            checkError();
            if (token == XmlScanner::StartElement) {
                if (isProtectedElement()) {
                    protectedBytes();
                } else {
                    ++depth;
                }
            } else if (token == XmlScanner::EndElement) {
                --depth;
            } else if (token == XmlScanner::EndDocument || token == XmlScanner::Invalid) {
                fail(QStringLiteral("The document ends inside an element."));
            }
        }
    }

    // The fallback applies only to an empty element. Text that is not a number or lies outside the
    // range throws, and an element missing from the document leaves the field's earlier value
    // alone. For HistoryMaxItems, -1 is accepted, an empty element gives 10 and -2 is refused.
    std::int64_t integer(std::int64_t min, std::int64_t max, std::int64_t fallback) {
        QByteArray spare;
        const QByteArrayView raw = trimmedUtf8Text(spare);
        if (raw.isEmpty()) {
            return fallback;
        }
        bool ok = false;
        const qlonglong n = raw.toLongLong(&ok);
        if (!ok || n < min || n > max) {
            // The end tag's name is the element's.
            fail(QStringLiteral("The element %1 holds \"%2\", not a number from %3 to %4.")
                     .arg(m_xml.name().toString(), QString::fromUtf8(raw), QString::number(min), QString::number(max)));
        }
        return n;
    }

    // Any text other than the four accepted spellings gives no value, including the "null" that
    // optionalBoolElement writes for an unset setting. It does not throw.
    std::optional<bool> optionalBool() {
        QByteArray spare;
        const QByteArrayView value = trimmedUtf8Text(spare);
        if (value.compare("true", Qt::CaseInsensitive) == 0 || value == "1") {
            return true;
        }
        if (value.compare("false", Qt::CaseInsensitive) == 0 || value == "0") {
            return false;
        }
        return std::nullopt;
    }

    // Unlike integer, this takes the fallback for unreadable text as well as for an empty element.
    bool boolean(bool fallback) { return optionalBool().value_or(fallback); }

    // The current element as it stands, for a save to give back. Protected values are unmasked
    // in document order like every other.
    XmlElement readUnknown(int depth = 0) {
        // The depth counts from the unknown element itself, not from the group around it. The
        // limit bounds the recursion, so deeply nested input cannot exhaust the call stack.
        if (depth > m_maxDepth) {
            fail(QStringLiteral("Elements are nested more than %1 levels deep.").arg(m_maxDepth));
        }
        XmlElement element;
        // Name and attributes belong to the start tag and must be copied before the scanner moves
        // on. The attribute list includes Protected, which writeUnknown later relies on to mark
        // the value again.
        element.name = m_xml.name().toString();
        for (const auto& attribute : m_xml.attributes()) {
            element.attributes.append({attribute.qualifiedName().toString(), attribute.value().toString()});
        }
        if (isProtectedElement()) {
            // Kept unmasked, because a save uses a new stream key and writeUnknown has to mask the
            // value afresh. protectedBytes has consumed the end tag, so the loop below must not
            // run.
            const SecureBytes bytes = protectedBytes();
            element.isProtected = true;
            element.protectedValue = QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
            return element;
        }
        for (;;) {
            const auto token = m_xml.readNext();
            checkError();
            if (token == XmlScanner::StartElement) {
                element.children.push_back(readUnknown(depth + 1));
            } else if (token == XmlScanner::Characters) {
                // Text can arrive in several pieces and is joined. Pieces between child elements
                // end up in the same string, without their position.
                element.text += m_xml.text();
            } else if (token == XmlScanner::EndElement) {
                // Blanks between child elements are layout, not content.
                if (!element.children.empty() && element.text.trimmed().isEmpty()) {
                    element.text.clear();
                }
                return element;
            } else if (token == XmlScanner::EndDocument || token == XmlScanner::Invalid) {
                fail(QStringLiteral("The document ends inside an element."));
            }
        }
    }

    // Tries the strict decoder first and leaves other spellings to uuidFromBase64. Blank text
    // gives a null UUID, which readGroup and readEntry replace for their own ids; other unreadable
    // text throws, quoting at most 40 characters of it.
    QUuid uuid() {
        QByteArray spare;
        const QByteArrayView raw = utf8Text(spare);
        unsigned char bytes[16];
        if (canonicalBase64(asciiTrimmed(raw), bytes, 16)) {
            return QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char*>(bytes), 16));
        }
        const QString value = QString::fromUtf8(raw);
        if (value.trimmed().isEmpty()) {
            return {};
        }
        const auto parsed = uuidFromBase64(value);
        if (!parsed) {
            fail(QStringLiteral("\"%1\" is not a valid UUID (line %2).").arg(value.left(40), QString::number(m_xml.lineNumber())));
        }
        return *parsed;
    }

    // Text that the strict decoder rejects goes to decodeTime, which also understands ISO text. An
    // unreadable time becomes an invalid one and does not stop the load, unlike an unreadable
    // UUID.
    QDateTime time() {
        QByteArray spare;
        const QByteArrayView raw = utf8Text(spare);
        unsigned char bytes[8];
        if (canonicalBase64(asciiTrimmed(raw), bytes, 8)) {
            return timeFromFileSeconds(qint64(readLe(bytes, 8)));
        }
        return decodeTime(QString::fromUtf8(raw));
    }

    void readMeta(Meta& meta) {
        // Cleared so that a document without a Generator element does not leave the value the
        // database object came with.
        meta.generator.clear();
        while (nextChild()) {
            const QByteArrayView name = m_xml.nameBytes();
            // Each branch consumes its element completely, so element order does not matter. Not
            // everything ends up in meta: HeaderHash goes into the result and Binaries into
            // m_metaPool. Where a number is cast to int, the range given to integer ends at int's
            // maximum, so 3000000000 days are refused instead of wrapping to a negative count.
            if (is(name, "Generator")) meta.generator = text();
            else if (is(name, "HeaderHash")) readHeaderHash();
            else if (is(name, "DatabaseName")) meta.databaseName = text();
            else if (is(name, "DatabaseNameChanged")) meta.databaseNameChanged = time();
            else if (is(name, "DatabaseDescription")) meta.databaseDescription = text();
            else if (is(name, "DatabaseDescriptionChanged")) meta.databaseDescriptionChanged = time();
            else if (is(name, "DefaultUserName")) meta.defaultUserName = text();
            else if (is(name, "DefaultUserNameChanged")) meta.defaultUserNameChanged = time();
            else if (is(name, "MaintenanceHistoryDays")) meta.maintenanceHistoryDays = int(integer(0, std::numeric_limits<int>::max(), 365));
            else if (is(name, "Color")) meta.color = text();
            else if (is(name, "MasterKeyChanged")) meta.masterKeyChanged = time();
            else if (is(name, "MasterKeyChangeRec")) meta.masterKeyChangeRec = integer(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), -1);
            else if (is(name, "MasterKeyChangeForce")) meta.masterKeyChangeForce = integer(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), -1);
            else if (is(name, "MemoryProtection")) readMemoryProtection(meta.memoryProtection);
            else if (is(name, "RecycleBinEnabled")) meta.recycleBinEnabled = boolean(true);
            else if (is(name, "RecycleBinUUID")) meta.recycleBinUuid = uuid();
            else if (is(name, "RecycleBinChanged")) meta.recycleBinChanged = time();
            else if (is(name, "EntryTemplatesGroup")) meta.entryTemplatesGroup = uuid();
            else if (is(name, "EntryTemplatesGroupChanged")) meta.entryTemplatesGroupChanged = time();
            else if (is(name, "LastSelectedGroup")) meta.lastSelectedGroup = uuid();
            else if (is(name, "LastTopVisibleGroup")) meta.lastTopVisibleGroup = uuid();
            else if (is(name, "HistoryMaxItems")) meta.historyMaxItems = int(integer(-1, std::numeric_limits<int>::max(), 10));
            else if (is(name, "HistoryMaxSize")) meta.historyMaxSize = integer(-1, std::numeric_limits<std::int64_t>::max(), 6 * 1024 * 1024);
            else if (is(name, "SettingsChanged")) meta.settingsChanged = time();
            else if (is(name, "Binaries")) readMetaBinaries();
            else if (is(name, "CustomData")) readCustomData(meta.customData);
            else meta.unknown.append(readUnknown());
        }
    }

    // Only hands the hash back to the caller through the result; nothing is compared here. Text
    // that is not Base64 leaves the result's hash as it was.
    void readHeaderHash() {
        const QString value = text().trimmed();
        auto decoded = QByteArray::fromBase64Encoding(value.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded) {
            m_result.headerHash = decoded.decoded;
        }
    }

    void readMemoryProtection(MemoryProtection& mp) {
        while (nextChild()) {
            const QByteArrayView name = m_xml.nameBytes();
            // The arguments are used when a flag is present but unreadable: protection is then on
            // for the password and off for the other four fields.
            if (is(name, "ProtectTitle")) mp.title = boolean(false);
            else if (is(name, "ProtectUserName")) mp.userName = boolean(false);
            else if (is(name, "ProtectPassword")) mp.password = boolean(true);
            else if (is(name, "ProtectURL")) mp.url = boolean(false);
            else if (is(name, "ProtectNotes")) mp.notes = boolean(false);
            else skip();
        }
    }

    // Format 3 keeps the attachment pool in the document: <Binary ID="n" Compressed="True">.
    void readMetaBinaries() {
        while (nextChild()) {
            if (!is(m_xml.nameBytes(), "Binary")) {
                skip();
                continue;
            }
            // The attributes are fetched before binaryValue moves the scanner past the start tag.
            const QString idText = m_xml.attributes().value(QLatin1String("ID")).toString();
            const bool compressed = m_xml.attributes().value(QLatin1String("Compressed")).compare(u"True", Qt::CaseInsensitive) == 0;
            PoolBinary binary;
            binary.isProtected = isProtectedElement();
            QByteArray data = binaryValue();
            // KeePass 2.x marks empty attachments compressed without writing a gzip stream.
            if (compressed && !data.isEmpty()) {
                // Decompression comes after unmasking, since the stream was applied to the
                // compressed bytes. The size limit holds for each attachment separately, after
                // inflation.
                const SecureBytes plain = gunzip(data, m_maxBinaryBytes);
                data = QByteArray(reinterpret_cast<const char*>(plain.data()), qsizetype(plain.size()));
            }
            binary.data = data;
            bool ok = false;
            const int id = idText.toInt(&ok);
            if (!ok || id < 0) {
                fail(QStringLiteral("An attachment in the pool has no valid ID (\"%1\").").arg(idText));
            }
            // When an ID occurs twice, the later binary replaces the earlier one. IDs may have
            // gaps, which is why this pool is a hash and not a list.
            m_metaPool.insert(id, binary);
        }
    }

    // Serves both the format 3 pool and attachments stored inside an entry. An empty element gives
    // empty data, while broken Base64 throws, so that a damaged attachment is not mistaken for an
    // empty one.
    QByteArray binaryValue() {
        if (isProtectedElement()) {
            const SecureBytes bytes = protectedBytes();
            return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
        }
        const QString value = text().trimmed();
        auto decoded = QByteArray::fromBase64Encoding(value.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            fail(QStringLiteral("An attachment is not valid Base64 (line %1).").arg(m_xml.lineNumber()));
        }
        return decoded.decoded;
    }

    void readCustomData(CustomData& data) {
        while (nextChild()) {
            if (!is(m_xml.nameBytes(), "Item")) {
                skip();
                continue;
            }
            CustomDataItem item;
            bool hasKey = false;
            while (nextChild()) {
                const QByteArrayView name = m_xml.nameBytes();
                if (is(name, "Key")) {
                    item.key = sharedKey();
                    hasKey = true;
                } else if (is(name, "Value")) {
                    item.value = text();
                } else if (is(name, "LastModificationTime")) {
                    item.lastModified = time();
                } else {
                    skip();
                }
            }
            // Stored only after the whole item is read, so Key and Value may come in either order.
            // An item without a Key is dropped; one with an empty Key is not.
            if (hasKey) {
                data.set(item.key, item.value, item.lastModified);
            }
        }
    }

    void readTimes(Times& times) {
        while (nextChild()) {
            const QByteArrayView name = m_xml.nameBytes();
            if (is(name, "CreationTime")) times.creation = time();
            else if (is(name, "LastModificationTime")) times.lastModification = time();
            else if (is(name, "LastAccessTime")) times.lastAccess = time();
            else if (is(name, "ExpiryTime")) times.expiry = time();
            else if (is(name, "Expires")) times.expires = boolean(false);
            else if (is(name, "UsageCount")) times.usageCount = std::uint64_t(integer(0, std::numeric_limits<std::int64_t>::max(), 0));
            else if (is(name, "LocationChanged")) times.locationChanged = time();
            else skip();
        }
    }

    void readRoot(Database& db) {
        while (nextChild()) {
            if (is(m_xml.nameBytes(), "Group")) {
                // The count is a member, not a local, so a second Root element with its own group
                // is refused as well.
                if (m_rootGroups++ > 0) {
                    fail(QStringLiteral("The document has more than one root group."));
                }
                // The root group has depth 1. With a limit of 2 it may hold groups, but those may
                // not hold any.
                readGroup(db.root, 1);
            } else if (is(m_xml.nameBytes(), "DeletedObjects")) {
                readDeletedObjects(db.deletedObjects);
            } else {
                skip();
            }
        }
    }

    void readDeletedObjects(QList<DeletedObject>& out) {
        while (nextChild()) {
            if (!is(m_xml.nameBytes(), "DeletedObject")) {
                skip();
                continue;
            }
            DeletedObject object;
            while (nextChild()) {
                if (is(m_xml.nameBytes(), "UUID")) object.uuid = uuid();
                else if (is(m_xml.nameBytes(), "DeletionTime")) object.deletionTime = time();
                else skip();
            }
            // Added even if the UUID or the time is missing; the missing part keeps its default.
            out.append(object);
        }
    }

    // Fills the group in place and calls itself for subgroups. Children are read into local
    // objects and moved in once complete, so the recursion never holds a reference into a list
    // that may still grow.
    void readGroup(Group& group, int depth) {
        if (depth > m_maxDepth) {
            fail(QStringLiteral("Groups are nested more than %1 levels deep.").arg(m_maxDepth));
        }
        // Set before the loop so that a group without an IconID element gets the same icon as one
        // whose element is empty.
        group.iconId = 48;
        while (nextChild()) {
            const QByteArrayView name = m_xml.nameBytes();
            if (is(name, "UUID")) group.uuid = uuid();
            else if (is(name, "Name")) group.name = text();
            else if (is(name, "Notes")) group.notes = text();
            else if (is(name, "IconID")) group.iconId = int(integer(0, std::numeric_limits<int>::max(), 48));
            else if (is(name, "CustomIconUUID")) group.customIcon = uuid();
            else if (is(name, "Times")) readTimes(group.times);
            else if (is(name, "IsExpanded")) group.isExpanded = boolean(true);
            else if (is(name, "DefaultAutoTypeSequence")) group.defaultAutoTypeSequence = text();
            else if (is(name, "EnableAutoType")) group.enableAutoType = optionalBool();
            else if (is(name, "EnableSearching")) group.enableSearching = optionalBool();
            else if (is(name, "LastTopVisibleEntry")) group.lastTopVisibleEntry = uuid();
            else if (is(name, "Tags")) group.tags = splitTags(text());
            else if (is(name, "PreviousParentGroup")) group.previousParentGroup = uuid();
            else if (is(name, "CustomData")) readCustomData(group.customData);
            else if (is(name, "Entry")) {
                Entry entry;
                readEntry(entry, false);
                group.entries.push_back(std::move(entry));
            } else if (is(name, "Group")) {
                Group child;
                readGroup(child, depth + 1);
                group.groups.push_back(std::move(child));
            } else group.unknown.append(readUnknown());
        }
        // Checked after the loop because the UUID element may come anywhere in the group. Without
        // an id of its own, the group could not be told from others that lack one.
        if (group.uuid.isNull()) {
            group.uuid = Database::randomUuid();
        }
    }

    // inHistory limits nesting to one level: the history of a historic entry is passed over with
    // skip, which still runs its protected values through the stream. Other unknown elements are
    // kept for the next save.
    void readEntry(Entry& entry, bool inHistory) {
        while (nextChild()) {
            const QByteArrayView name = m_xml.nameBytes();
            if (is(name, "UUID")) entry.uuid = uuid();
            else if (is(name, "IconID")) entry.iconId = int(integer(0, std::numeric_limits<int>::max(), 0));
            else if (is(name, "CustomIconUUID")) entry.customIcon = uuid();
            else if (is(name, "ForegroundColor")) entry.foregroundColor = text();
            else if (is(name, "BackgroundColor")) entry.backgroundColor = text();
            else if (is(name, "OverrideURL")) entry.overrideUrl = text();
            else if (is(name, "Tags")) entry.tags = splitTags(text());
            else if (is(name, "Times")) readTimes(entry.times);
            else if (is(name, "String")) readString(entry);
            else if (is(name, "Binary")) readBinary(entry);
            else if (is(name, "AutoType")) readAutoType(entry.autoType);
            else if (is(name, "CustomData")) readCustomData(entry.customData);
            else if (is(name, "History") && !inHistory) readHistory(entry);
            else if (is(name, "History")) skip();
            else entry.unknown.append(readUnknown());
        }
        // The same rule as for groups, and it also applies to historic entries: one without a UUID
        // gets a random id, not that of its current entry.
        if (entry.uuid.isNull()) {
            entry.uuid = Database::randomUuid();
        }
    }

    void readHistory(Entry& entry) {
        while (nextChild()) {
            if (!is(m_xml.nameBytes(), "Entry")) {
                skip();
                continue;
            }
            Entry old;
            // Passing true is what keeps readEntry and readHistory from calling each other without
            // end.
            readEntry(old, true);
            entry.history.push_back(std::move(old));
        }
    }

    // Collects Key and Value in either order and stores the field at the end. A field without a
    // Key is dropped, but its protected value has been unmasked by then, so the stream position
    // stays right.
    void readString(Entry& entry) {
        StringField field;
        bool hasKey = false;
        while (nextChild()) {
            if (is(m_xml.nameBytes(), "Key")) {
                field.key = sharedKey();
                hasKey = true;
            } else if (is(m_xml.nameBytes(), "Value")) {
                if (isProtectedElement()) {
                    SecureBytes bytes = protectedBytes();
                    field.value = QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
                    field.isProtected = true;
                } else {
                    // Plain XML exports mark values that were protected this way.
                    field.isProtected = m_xml.attributes().value(QLatin1String("ProtectInMemory")).compare(u"True", Qt::CaseInsensitive) == 0;
                    field.value = text();
                }
            } else {
                skip();
            }
        }
        if (hasKey) {
            if (entry.strings.isEmpty()) {
                // The five standard fields, without the list growing through 1, 2, 4 and 8.
                entry.strings.reserve(5);
            }
            entry.setString(field.key, field.value, field.isProtected);
        }
        secureWipe(field.value);
    }

    void readBinary(Entry& entry) {
        Attachment attachment;
        bool hasKey = false;
        while (nextChild()) {
            if (is(m_xml.nameBytes(), "Key")) {
                attachment.name = text();
                hasKey = true;
            } else if (is(m_xml.nameBytes(), "Value")) {
                const QString ref = m_xml.attributes().value(QLatin1String("Ref")).toString();
                // A Ref attribute points into a pool; without one, the data stands in the element
                // itself.
                if (!ref.isEmpty()) {
                    bool ok = false;
                    const int index = ref.toInt(&ok);
                    // The text is not used. The call moves the scanner past the Value element, as
                    // the surrounding loop requires.
                    text();
                    if (!ok || index < 0) {
                        fail(QStringLiteral("An attachment reference \"%1\" is not a number.").arg(ref));
                    }
                    // From version 4 on, the number is a position in the list the caller passed
                    // in. Before that, it is an ID from the document's own pool. A number that
                    // matches nothing throws, so an entry cannot silently lose an attachment.
                    if (m_major >= 4) {
                        if (index >= m_pool.size()) {
                            fail(QStringLiteral("An attachment refers to binary %1, but the file holds %2.").arg(index).arg(m_pool.size()));
                        }
                        attachment.data = m_pool.at(index).data;
                        attachment.isProtected = m_pool.at(index).isProtected;
                    } else {
                        const auto it = m_metaPool.constFind(index);
                        if (it == m_metaPool.constEnd()) {
                            fail(QStringLiteral("An attachment refers to binary %1, which the pool does not hold.").arg(index));
                        }
                        attachment.data = it->data;
                        attachment.isProtected = it->isProtected;
                    }
                } else {
                    // The flag has to be read before binaryValue leaves the start tag.
                    attachment.isProtected = isProtectedElement();
                    attachment.data = binaryValue();
                }
            } else {
                skip();
            }
        }
        if (hasKey) {
            entry.attachments.append(attachment);
        }
    }

    void readAutoType(AutoType& autoType) {
        while (nextChild()) {
            const QByteArrayView name = m_xml.nameBytes();
            if (is(name, "Enabled")) autoType.enabled = boolean(true);
            else if (is(name, "DataTransferObfuscation")) autoType.obfuscation = int(integer(0, std::numeric_limits<int>::max(), 0));
            else if (is(name, "DefaultSequence")) autoType.defaultSequence = text();
            else if (is(name, "Association")) {
                AutoTypeAssociation association;
                while (nextChild()) {
                    if (is(m_xml.nameBytes(), "Window")) association.window = text();
                    else if (is(m_xml.nameBytes(), "KeystrokeSequence")) association.sequence = text();
                    else skip();
                }
                // Added even when window or sequence is missing, so the number of associations is
                // kept.
                autoType.associations.append(association);
            } else skip();
        }
    }

    // Field and custom data names repeat in every entry ("Title", "UserName", a plug-in's
    // keys): each distinct name is kept once and shared, not allocated again per entry.
    // Looked up by the bytes as they stand, so that a name seen before costs no conversion.
    QString sharedKey() {
        QByteArray spare;
        const QByteArrayView raw = utf8Text(spare);
        // fromRawData wraps the bytes without copying, which is enough for a lookup that ends
        // before raw does.
        const auto it = m_keys.constFind(QByteArray::fromRawData(raw.data(), raw.size()));
        if (it != m_keys.cend()) {
            return it.value();
        }
        const QString key = QString::fromUtf8(raw);
        // Here the bytes have to be copied: raw may point into spare, which is gone after the
        // return, while the table lives as long as the reader.
        m_keys.insert(raw.toByteArray(), key);
        return key;
    }

    XmlScanner m_xml;
    QHash<QByteArray, QString> m_keys;
    int m_major;
    // Shared with the caller; its position advances with each protected value read.
    InnerStream& m_stream;
    // The attachments for version 4 and later, owned by the caller.
    const QList<PoolBinary>& m_pool;
    // The attachments of earlier versions by ID, filled by readMetaBinaries and used by
    // readBinary.
    QHash<int, PoolBinary> m_metaPool;
    int m_maxDepth;
    std::int64_t m_maxBinaryBytes;
    int m_rootGroups = 0;
    XmlReadResult m_result;
};

}  // namespace

// Each call uses a fresh reader, so names, pool and root count do not carry over. db is filled as
// the document is read: if this throws, it may be half filled and should be discarded.
XmlReadResult readXml(QByteArrayView xml, int majorVersion, InnerStream& stream, const QList<PoolBinary>& binaryPool,
                      Database& db, int maxGroupDepth, std::int64_t maxBinaryBytes) {
    XmlReader reader(xml, majorVersion, stream, binaryPool, maxGroupDepth, maxBinaryBytes);
    return reader.read(db);
}

// ---------------------------------------------------------------- writing

namespace {

// Writes one document into memory. A protected value is masked at the moment it is written, so the
// order of the write calls is also the order in which the key stream is used, and the reader
// follows the same order. The stream and the pool are borrowed; the pool receives each distinct
// attachment met on the way.
class XmlWriter {
public:
    XmlWriter(InnerStream& stream, QList<PoolBinary>& pool) : m_stream(stream), m_pool(pool) {
        m_buffer.open(QIODevice::WriteOnly);
        m_xml.setDevice(&m_buffer);
        m_xml.setAutoFormatting(true);
        // A negative indent makes Qt use one tab per level. The blanks this puts between elements
        // are the layout that readUnknown discards.
        m_xml.setAutoFormattingIndent(-1);
    }

    // The pool is complete only when this returns, because attachments are collected while the
    // groups are written. buildKdbx4Payload therefore turns the pool into fields afterwards.
    QByteArray write(const Database& db) {
        m_xml.writeStartDocument(QStringLiteral("1.0"), true);
        m_xml.writeStartElement(QStringLiteral("KeePassFile"));
        writeMeta(db.meta);
        m_xml.writeStartElement(QStringLiteral("Root"));
        writeGroup(db.root);
        m_xml.writeStartElement(QStringLiteral("DeletedObjects"));
        for (const DeletedObject& object : db.deletedObjects) {
            m_xml.writeStartElement(QStringLiteral("DeletedObject"));
            element(u"UUID", uuidToBase64(object.uuid));
            timeElement(u"DeletionTime", object.deletionTime);
            m_xml.writeEndElement();
        }
        m_xml.writeEndElement();
        m_xml.writeEndElement();  // Root
        m_xml.writeEndElement();  // KeePassFile
        m_xml.writeEndDocument();
        return m_buffer.data();
    }

private:
    void element(QStringView name, const QString& value) {
        if (value.isEmpty()) {
            m_xml.writeEmptyElement(name.toString());
        } else {
            // XML readers turn a literal CR into LF, so carriage returns go out as references.
            m_xml.writeStartElement(name.toString());
            // The text "a\rb" is split into "a" and "b" and written as a, the reference, b. The
            // reference needs a call of its own because writeCharacters would escape its
            // ampersand. A line feed needs no such care and stays in its piece.
            const QStringList pieces = stripInvalid(value).split(QLatin1Char('\r'));
            for (qsizetype i = 0; i < pieces.size(); ++i) {
                if (i > 0) {
                    m_xml.writeEntityReference(QStringLiteral("#13"));
                }
                if (!pieces[i].isEmpty()) {
                    m_xml.writeCharacters(pieces[i]);
                }
            }
            m_xml.writeEndElement();
        }
    }
    void boolElement(QStringView name, bool value) { element(name, value ? QStringLiteral("True") : QStringLiteral("False")); }
    // Three states: an unset value is written as "null", which optionalBool reads back as unset.
    void optionalBoolElement(QStringView name, const std::optional<bool>& value) {
        element(name, !value ? QStringLiteral("null") : *value ? QStringLiteral("True") : QStringLiteral("False"));
    }
    void numberElement(QStringView name, std::int64_t value) { element(name, QString::number(value)); }
    void uuidElement(QStringView name, const QUuid& uuid) { element(name, uuidToBase64(uuid)); }
    // An invalid time is left out completely, so on reading the field keeps its default.
    void timeElement(QStringView name, const QDateTime& time) {
        if (time.isValid()) {
            element(name, encodeTime(time));
        }
    }

    // XML 1.0 cannot carry most control characters; they are dropped rather than written
    // into a document no reader would accept.
    static QString stripInvalid(const QString& value) {
        // Copies nothing until the first character is dropped. For "ab", a control character and
        // "c", out starts as "ab" at the third position and then receives "c". A string with
        // nothing to drop is returned as it is.
        QString out;
        bool changed = false;
        for (qsizetype i = 0; i < value.size(); ++i) {
            const char16_t c = value.at(i).unicode();
            bool valid = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD);
            // Both halves of a surrogate pair lie outside the ranges above, so a pair is
            // recognised here and kept whole. A half on its own falls through and is dropped as
            // invalid.
            if (QChar::isHighSurrogate(c) && i + 1 < value.size() && QChar::isLowSurrogate(value.at(i + 1).unicode())) {
                if (changed) out.append(value.at(i)).append(value.at(i + 1));
                ++i;
                continue;
            }
            if (!valid && !changed) {
                out = value.left(i);
                changed = true;
            }
            if (valid && changed) {
                out.append(value.at(i));
            }
        }
        return changed ? out : value;
    }

    // Binaries and HeaderHash, which the reader accepts, are not written: attachments go into the
    // pool instead. UUIDs are written here even when null, whereas groups and entries leave out an
    // unset icon.
    void writeMeta(const Meta& meta) {
        m_xml.writeStartElement(QStringLiteral("Meta"));
        element(u"Generator", meta.generator);
        element(u"DatabaseName", meta.databaseName);
        timeElement(u"DatabaseNameChanged", meta.databaseNameChanged);
        element(u"DatabaseDescription", meta.databaseDescription);
        timeElement(u"DatabaseDescriptionChanged", meta.databaseDescriptionChanged);
        element(u"DefaultUserName", meta.defaultUserName);
        timeElement(u"DefaultUserNameChanged", meta.defaultUserNameChanged);
        numberElement(u"MaintenanceHistoryDays", meta.maintenanceHistoryDays);
        element(u"Color", meta.color);
        timeElement(u"MasterKeyChanged", meta.masterKeyChanged);
        numberElement(u"MasterKeyChangeRec", meta.masterKeyChangeRec);
        numberElement(u"MasterKeyChangeForce", meta.masterKeyChangeForce);
        m_xml.writeStartElement(QStringLiteral("MemoryProtection"));
        boolElement(u"ProtectTitle", meta.memoryProtection.title);
        boolElement(u"ProtectUserName", meta.memoryProtection.userName);
        boolElement(u"ProtectPassword", meta.memoryProtection.password);
        boolElement(u"ProtectURL", meta.memoryProtection.url);
        boolElement(u"ProtectNotes", meta.memoryProtection.notes);
        m_xml.writeEndElement();
        boolElement(u"RecycleBinEnabled", meta.recycleBinEnabled);
        uuidElement(u"RecycleBinUUID", meta.recycleBinUuid);
        timeElement(u"RecycleBinChanged", meta.recycleBinChanged);
        uuidElement(u"EntryTemplatesGroup", meta.entryTemplatesGroup);
        timeElement(u"EntryTemplatesGroupChanged", meta.entryTemplatesGroupChanged);
        uuidElement(u"LastSelectedGroup", meta.lastSelectedGroup);
        uuidElement(u"LastTopVisibleGroup", meta.lastTopVisibleGroup);
        numberElement(u"HistoryMaxItems", meta.historyMaxItems);
        numberElement(u"HistoryMaxSize", meta.historyMaxSize);
        timeElement(u"SettingsChanged", meta.settingsChanged);
        writeCustomData(meta.customData);
        // Unknown elements follow the known ones, whatever their place was in the document they
        // came from.
        writeUnknown(meta.unknown);
        m_xml.writeEndElement();
    }

    template <class Elements>
    void writeUnknown(const Elements& elements) {
        for (const XmlElement& e : elements) {
            m_xml.writeStartElement(e.name);
            // For a protected element this also writes the Protected attribute, which readUnknown
            // kept among the others. The branch below only masks the value and does not add the
            // mark.
            for (const auto& [name, value] : e.attributes) {
                m_xml.writeAttribute(name, value);
            }
            if (e.isProtected) {
                // Masking works in place, so it needs a copy; the database must keep the clear
                // value.
                SecureBytes masked = secureCopy(e.protectedValue);
                m_stream.apply(masked.data(), masked.size());
                m_xml.writeCharacters(QString::fromLatin1(viewOf(masked).toByteArray().toBase64()));
            } else {
                if (!e.text.isEmpty()) {
                    m_xml.writeCharacters(stripInvalid(e.text));
                }
                writeUnknown(e.children);
            }
            m_xml.writeEndElement();
        }
    }

    void writeCustomData(const CustomData& data) {
        // No element is written for an empty list, and the reader treats a missing one the same
        // way.
        if (data.items.isEmpty()) {
            return;
        }
        m_xml.writeStartElement(QStringLiteral("CustomData"));
        for (const CustomDataItem& item : data.items) {
            m_xml.writeStartElement(QStringLiteral("Item"));
            element(u"Key", item.key);
            element(u"Value", item.value);
            timeElement(u"LastModificationTime", item.lastModified);
            m_xml.writeEndElement();
        }
        m_xml.writeEndElement();
    }

    void writeTimes(const Times& times) {
        m_xml.writeStartElement(QStringLiteral("Times"));
        timeElement(u"LastModificationTime", times.lastModification);
        timeElement(u"CreationTime", times.creation);
        timeElement(u"LastAccessTime", times.lastAccess);
        timeElement(u"ExpiryTime", times.expiry);
        boolElement(u"Expires", times.expires);
        // The count is unsigned, but numberElement takes a signed number and the reader refuses
        // anything above the signed maximum. A count of 2^63 is therefore written as
        // 9223372036854775807 instead of turning negative.
        numberElement(u"UsageCount", std::int64_t(std::min<std::uint64_t>(times.usageCount, std::uint64_t(std::numeric_limits<std::int64_t>::max()))));
        timeElement(u"LocationChanged", times.locationChanged);
        m_xml.writeEndElement();
    }

    void writeGroup(const Group& group) {
        m_xml.writeStartElement(QStringLiteral("Group"));
        uuidElement(u"UUID", group.uuid);
        element(u"Name", group.name);
        element(u"Notes", group.notes);
        numberElement(u"IconID", group.iconId);
        // Optional ids and tags are left out when unset; the reader then leaves those fields as
        // they are in a new group.
        if (!group.customIcon.isNull()) uuidElement(u"CustomIconUUID", group.customIcon);
        writeTimes(group.times);
        boolElement(u"IsExpanded", group.isExpanded);
        element(u"DefaultAutoTypeSequence", group.defaultAutoTypeSequence);
        optionalBoolElement(u"EnableAutoType", group.enableAutoType);
        optionalBoolElement(u"EnableSearching", group.enableSearching);
        uuidElement(u"LastTopVisibleEntry", group.lastTopVisibleEntry);
        if (!group.tags.isEmpty()) element(u"Tags", joinTags(group.tags));
        if (!group.previousParentGroup.isNull()) uuidElement(u"PreviousParentGroup", group.previousParentGroup);
        writeCustomData(group.customData);
        writeUnknown(group.unknown);
        // Entries come before subgroups, and each subgroup is finished before the next begins.
        // This walk fixes the order in which protected values are masked and attachments get their
        // numbers.
        for (const Entry& entry : group.entries) {
            writeEntry(entry, false);
        }
        for (const Group& child : group.groups) {
            writeGroup(child);
        }
        m_xml.writeEndElement();
    }

    // A historic entry is written without a History element, just as readEntry ignores one there.
    // A current entry has it even when the history is empty.
    void writeEntry(const Entry& entry, bool inHistory) {
        m_xml.writeStartElement(QStringLiteral("Entry"));
        uuidElement(u"UUID", entry.uuid);
        numberElement(u"IconID", entry.iconId);
        if (!entry.customIcon.isNull()) uuidElement(u"CustomIconUUID", entry.customIcon);
        element(u"ForegroundColor", entry.foregroundColor);
        element(u"BackgroundColor", entry.backgroundColor);
        element(u"OverrideURL", entry.overrideUrl);
        element(u"Tags", joinTags(entry.tags));
        writeTimes(entry.times);
        for (const StringField& field : entry.strings) {
            m_xml.writeStartElement(QStringLiteral("String"));
            element(u"Key", field.key);
            writeValue(field);
            m_xml.writeEndElement();
        }
        for (const Attachment& attachment : entry.attachments) {
            m_xml.writeStartElement(QStringLiteral("Binary"));
            element(u"Key", attachment.name);
            m_xml.writeEmptyElement(QStringLiteral("Value"));
            // Qt keeps the empty element's tag open until the next write, so the attribute must
            // follow directly. poolIndex also adds the attachment to the pool if it is new.
            m_xml.writeAttribute(QStringLiteral("Ref"), QString::number(poolIndex(attachment)));
            m_xml.writeEndElement();
        }
        m_xml.writeStartElement(QStringLiteral("AutoType"));
        boolElement(u"Enabled", entry.autoType.enabled);
        numberElement(u"DataTransferObfuscation", entry.autoType.obfuscation);
        element(u"DefaultSequence", entry.autoType.defaultSequence);
        for (const AutoTypeAssociation& association : entry.autoType.associations) {
            m_xml.writeStartElement(QStringLiteral("Association"));
            element(u"Window", association.window);
            element(u"KeystrokeSequence", association.sequence);
            m_xml.writeEndElement();
        }
        m_xml.writeEndElement();
        writeCustomData(entry.customData);
        writeUnknown(entry.unknown);
        if (!inHistory) {
            m_xml.writeStartElement(QStringLiteral("History"));
            for (const Entry& old : entry.history) {
                // Attachments of old versions go through the same pool, so one that did not change
                // between versions is stored once.
                writeEntry(old, true);
            }
            m_xml.writeEndElement();
        }
        m_xml.writeEndElement();
    }

    // A protected value is turned into UTF-8, masked and written as Base64. It does not pass
    // through element, so control characters and carriage returns survive unchanged. An empty
    // value uses no key stream but still carries the Protected mark.
    void writeValue(const StringField& field) {
        if (!field.isProtected) {
            element(u"Value", field.value);
            return;
        }
        QByteArray plain = field.value.toUtf8();
        SecureBytes masked = secureCopy(plain);
        // Only the copy is needed from here on, so the clear bytes are wiped before it is masked
        // and written.
        secureWipe(plain);
        m_stream.apply(masked.data(), masked.size());
        m_xml.writeStartElement(QStringLiteral("Value"));
        m_xml.writeAttribute(QStringLiteral("Protected"), QStringLiteral("True"));
        m_xml.writeCharacters(QString::fromLatin1(viewOf(masked).toByteArray().toBase64()));
        m_xml.writeEndElement();
    }

    // Compares contents and flag with each stored binary: attachments A, B, A get 0, 1, 0. The
    // same bytes with a different flag get their own place, because the flag is stored per binary.
    int poolIndex(const Attachment& attachment) {
        for (qsizetype i = 0; i < m_pool.size(); ++i) {
            if (m_pool[i].data == attachment.data && m_pool[i].isProtected == attachment.isProtected) {
                return int(i);
            }
        }
        m_pool.append({attachment.data, attachment.isProtected});
        return int(m_pool.size() - 1);
    }

    InnerStream& m_stream;
    QList<PoolBinary>& m_pool;
    // Declared before m_xml so that it is destroyed after it; the writer holds a pointer to this
    // buffer.
    QBuffer m_buffer;
    QXmlStreamWriter m_xml;
};

}  // namespace

// Appends to binaryPool without clearing it, and existing items can be matched and reused.
// buildKdbx4Payload passes an empty list, so its numbers start at 0.
QByteArray writeXml(const Database& db, InnerStream& stream, QList<PoolBinary>& binaryPool) {
    XmlWriter writer(stream, binaryPool);
    return writer.write(db);
}

}  // namespace vantory::kdbx::detail
