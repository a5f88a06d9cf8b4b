/*
 * Turns clipboard material into forms a note can take: HTML into plain text, and image references
 * into checked image bytes. The text path cuts out the copied fragment, strips its tags in a fixed
 * order and then decodes entities. The image path takes the src of an img tag, reads a data
 * address, a local file or a download, and hands the bytes to a callback after an image check. Two
 * process-wide slots, reached by reference, hold the last copied selection and the last copied
 * embed.
 */
#include "features/notes/presentation/editor/note_editor_clipboard.h"

#include "core/storage/path_utils.h"
#include "features/notes/presentation/editor/note_image_fetch.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

namespace vantory {

namespace {

using RE = QRegularExpression;
constexpr auto kAnyCase = RE::CaseInsensitiveOption;
constexpr auto kAcrossLines = RE::DotMatchesEverythingOption;

// Looks only at what the reader needs to recognise the format and its size; the pixels are not
// decoded, so imageBytesAsPng still has to check its decoded image. A format whose size the reader
// cannot tell is refused.
bool isImage(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return reader.canRead() && !reader.size().isEmpty();
}

// Splits at the first comma. "data:image/png;base64,AAEC" gives the bytes 0, 1, 2; without the
// ";base64" ending the payload is percent-decoded, so "%3Csvg" becomes "<svg". No comma, or a
// character that is not base64, gives none instead of partial bytes.
std::optional<QByteArray> decodeDataAddress(const QString& source) {
    const qsizetype comma = source.indexOf(QLatin1Char(','));
    if (comma < 0) {
        return std::nullopt;
    }
    const QString header = source.left(comma);
    const QByteArray payload = source.mid(comma + 1).toLatin1();
    if (header.endsWith(QLatin1String(";base64"), Qt::CaseInsensitive)) {
        auto decoded = QByteArray::fromBase64Encoding(payload, QByteArray::AbortOnBase64DecodingErrors);
        return decoded ? std::optional<QByteArray>(*decoded) : std::nullopt;
    }
    return QByteArray::fromPercentEncoding(payload);
}

std::optional<QByteArray> readLocalImage(const QString& path) {
    const QFileInfo info(path);
    // Only a regular file, and only when it holds an image: clipboard HTML from anywhere can name
    // any local file.
    if (path.isEmpty() || info.isSymLink() || !info.isFile()) {
        return std::nullopt;
    }
    QFile file(path);
    // The size is tested before the file is opened, so a file over the limit is never read into
    // memory; one exactly at the limit passes.
    if (file.size() > kImageFetchMaxBytes || !file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    return isImage(bytes) ? std::optional<QByteArray>(bytes) : std::nullopt;
}

}  // namespace

// The slot is created on first call and lives as long as the process. Callers get a reference, so
// assigning to the result replaces the remembered selection for every editor.
std::optional<CopiedSelection>& lastCopiedSelection() {
    static std::optional<CopiedSelection> slot;
    return slot;
}

std::optional<CopiedEmbed>& lastCopiedEmbed() {
    static std::optional<CopiedEmbed> slot;
    return slot;
}

QString htmlClipboardFragment(const QString& html) {
    static const RE fragment(QStringLiteral("<!--StartFragment-->(.*?)<!--EndFragment-->"), kAnyCase | kAcrossLines);
    static const RE body(QStringLiteral(R"(<body\b[^>]*>(.*?)</body>)"), kAnyCase | kAcrossLines);
    // The marks are tried first because they usually sit inside the body, and the body pattern
    // would return the text around them as well. Both patterns are lazy and stop at the first
    // closing mark.
    for (const RE* pattern : {&fragment, &body}) {
        const QRegularExpressionMatch match = pattern->match(html);
        if (match.hasMatch()) {
            return match.captured(1);
        }
    }
    return html;
}

// One pass from left to right, and the output is not scanned again: "&amp;lt;" becomes "&lt;", not
// "<". An unknown name stays as written, and names match in any letter case.
QString decodeHtmlEntities(const QString& text) {
    static const RE entity(QStringLiteral(R"(&(#x[0-9a-fA-F]+|#\d+|[a-zA-Z][a-zA-Z0-9]+);)"));
    static const QHash<QString, QString> names = {
        {QStringLiteral("amp"), QStringLiteral("&")},    {QStringLiteral("lt"), QStringLiteral("<")},
        {QStringLiteral("gt"), QStringLiteral(">")},     {QStringLiteral("quot"), QStringLiteral("\"")},
        {QStringLiteral("apos"), QStringLiteral("'")},   {QStringLiteral("nbsp"), QStringLiteral(" ")},
        {QStringLiteral("ensp"), QStringLiteral(" ")},   {QStringLiteral("emsp"), QStringLiteral(" ")},
        {QStringLiteral("ndash"), QStringLiteral("-")},  {QStringLiteral("mdash"), QStringLiteral("-")},
        {QStringLiteral("hellip"), QStringLiteral("...")}, {QStringLiteral("lsquo"), QStringLiteral("'")},
        {QStringLiteral("rsquo"), QStringLiteral("'")},  {QStringLiteral("ldquo"), QStringLiteral("\"")},
        {QStringLiteral("rdquo"), QStringLiteral("\"")}, {QStringLiteral("bull"), QStringLiteral("-")},
        {QStringLiteral("middot"), QStringLiteral("-")},
    };
    QString out;
    qsizetype last = 0;
    auto it = entity.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(text).mid(last, match.capturedStart() - last);
        last = match.capturedEnd();
        const QString body = match.captured(1);
        if (!body.startsWith(QLatin1Char('#'))) {
            auto name = names.constFind(body.toLower());
            out += name != names.constEnd() ? *name : match.captured(0);
            continue;
        }
        bool ok = false;
        const bool hex = body.startsWith(QLatin1String("#x"));
        const qulonglong code = hex ? body.mid(2).toULongLong(&ok, 16) : body.mid(1).toULongLong(&ok, 10);
        // Digits too large for 64 bits fail to parse and stay as written, while a number that
        // parses but lies beyond U+10FFFF, such as 0x110000, becomes the replacement character
        // below.
        if (!ok) {
            out += match.captured(0);
            continue;
        }
        // A note must stay savable as UTF-8 and loadable as text.
        const bool control = code < 0x20 && code != '\t' && code != '\n';
        const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
        if (control || surrogate || code > 0x10FFFF) {
            out += QChar(QChar::ReplacementCharacter);
            continue;
        }
        const char32_t c = char32_t(code);
        out += QString::fromUcs4(&c, 1);
    }
    out += QStringView(text).mid(last);
    return out;
}

QString plainTextFromHtml(const QString& html) {
    QString text = htmlClipboardFragment(html);
    // The pair must go first; replacing lone carriage returns first would turn each "\r\n" into
    // two line breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    static const RE scripts(QStringLiteral(R"(<(script|style)\b[^>]*>.*?</\1>)"), kAnyCase | kAcrossLines);
    static const RE comments(QStringLiteral("<!--.*?-->"), kAcrossLines);
    static const RE breaks(QStringLiteral(R"(<br\s*/?>)"), kAnyCase);
    static const RE blockEnds(QStringLiteral(R"(</(p|div|section|article|header|footer|h[1-6]|blockquote|pre|tr|ul|ol)\s*>)"),
                              kAnyCase);
    static const RE itemStarts(QStringLiteral(R"(<li\b[^>]*>)"), kAnyCase);
    static const RE itemEnds(QStringLiteral(R"(</li\s*>)"), kAnyCase);
    static const RE cellEnds(QStringLiteral(R"(</t[dh]\s*>)"), kAnyCase);
    static const RE tags(QStringLiteral("<[^>]+>"));
    // The order matters. Scripts and styles go with their content, which would otherwise remain as
    // text, and comments go before the general tag pattern, which would stop at a ">" inside one.
    // That pattern comes last, because it would also remove the tags that become breaks, dashes
    // and tabs.
    text.replace(scripts, QString());
    text.replace(comments, QString());
    text.replace(breaks, QStringLiteral("\n"));
    text.replace(blockEnds, QStringLiteral("\n"));
    text.replace(itemStarts, QStringLiteral("- "));
    text.replace(itemEnds, QStringLiteral("\n"));
    text.replace(cellEnds, QStringLiteral("\t"));
    text.replace(tags, QString());
    // Decoding waits until the tags are gone; otherwise an escaped "&lt;b&gt;" would turn into a
    // tag and be deleted.
    text = decodeHtmlEntities(text);
    static const RE trailing(QStringLiteral("[ \\t]+$"));
    static const RE leading(QStringLiteral("^\\s+"));
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        line.replace(trailing, QString());
        line.replace(leading, QString());
    }
    text = lines.join(QLatin1Char('\n'));
    // Lines are already trimmed, so lines of blanks count as empty here. Three or more breaks
    // become two, which leaves at most one empty line between paragraphs.
    static const RE emptyRuns(QStringLiteral("\n{3,}"));
    text.replace(emptyRuns, QStringLiteral("\n\n"));
    return text.trimmed();
}

// The three groups stand for a double-quoted, a single-quoted and a bare value, and only one of
// them takes part in a match. An img tag without src is passed over, but a blank src ends the
// search with none.
std::optional<QString> firstHtmlImageSource(const QString& html) {
    static const RE image(QStringLiteral(R"re(<img\b[^>]*?\bsrc\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+)))re"), kAnyCase);
    const QRegularExpressionMatch match = image.match(html);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    for (int group = 1; group <= 3; ++group) {
        const QString value = match.captured(group).trimmed();
        if (!value.isEmpty()) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<QByteArray> imageBytesAsPng(const QByteArray& bytes) {
    if (!isImage(bytes)) {
        return std::nullopt;
    }
    if (bytes.startsWith("\x89PNG\r\n\x1a\n")) {
        return bytes;
    }
    const QImage image = QImage::fromData(bytes);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // A header can be readable while the pixels are not, so the decoded image is checked before it
    // is saved.
    if (image.isNull() || !image.save(&buffer, "PNG")) {
        return std::nullopt;
    }
    return png;
}

// The form of the address picks the branch. Local files and data addresses are read during this
// call and only their answer is deferred, so `done` does not run before the function returns on
// those branches.
void resolveImageSource(const QString& rawSource, QObject* context, std::function<void(const std::optional<QByteArray>&)> done) {
    const QString source = rawSource.trimmed();
    QPointer<QObject> owner(context);
    // Every answer arrives on a later turn of the event loop, as a download's would.
    auto answer = [owner, done](const std::optional<QByteArray>& bytes) {
        QTimer::singleShot(0, owner, [owner, done, bytes] {
            if (owner) {
                done(bytes && isImage(*bytes) ? bytes : std::nullopt);
            }
        });
    };
    if (source.isEmpty()) {
        answer(std::nullopt);
    } else if (source.startsWith(QLatin1String("data:image/"), Qt::CaseInsensitive)) {
        answer(decodeDataAddress(source));
    } else if (source.startsWith(QLatin1String("file://"), Qt::CaseInsensitive)) {
        answer(readLocalImage(QUrl(source).toLocalFile()));
    } else if (source.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
               source.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        // A server can answer with anything, an HTML page for instance, so downloaded bytes pass
        // the same image check as the others.
        fetchImageBytes(source, context, [owner, done](const std::optional<QByteArray>& bytes) {
            if (owner) {
                done(bytes && isImage(*bytes) ? bytes : std::nullopt);
            }
        });
    } else if (PathUtils::isAbsolute(source)) {
        answer(readLocalImage(source));
    } else {
        answer(std::nullopt);
    }
}

}  // namespace vantory
