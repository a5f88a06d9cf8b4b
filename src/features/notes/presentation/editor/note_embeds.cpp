/*
 * Turns the embeds of a note (images, videos, attachments and custom entries) into sized and
 * painted objects inside a QTextEdit. describeEmbed reduces the stored JSON to an EmbedView;
 * intrinsicSize reserves room for that view and drawObject paints it in the rectangle it is given.
 * Both derive the view afresh, so the two must treat each kind alike. Image sizes and pixels are
 * cached separately by resolved path. A web image first shows as a placeholder, and its download
 * ends in relayoutNeeded, so that the new size can be taken up.
 */
#include "features/notes/presentation/editor/note_embeds.h"

#include "core/storage/path_utils.h"
#include "shell/kit/theme.h"
#include "features/notes/presentation/editor/note_delta_document.h"
#include "features/notes/presentation/editor/note_image_fetch.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QImageReader>
#include <QPainter>
#include <QTextLayout>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTextDocument>
#include <QTextEdit>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace vantory {

namespace {

constexpr double kDefaultImageWidth = 320;
// The lower bound for every shown image, even where the editor offers less room.
constexpr double kMinImageWidth = 120;
// Used while the size of an image is unknown, both before a download ends and after a failed load.
constexpr double kPlaceholderHeight = 96;
constexpr double kVideoCardWidth = 280;
constexpr double kCardHeight = 60;
constexpr double kRadius = themeradius::kCard;
// An image being dragged away stays faint where it is.
constexpr double kDraggedOpacity = 0.25;

// A missing member gives an empty string, but one of another type, null included, throws;
// describeEmbed catches that and treats the whole embed as empty.
QString stringMember(const Json& map, const char* key) {
    auto it = map.find(key);
    if (it == map.end()) {
        return {};
    }
    if (!it->is_string()) {
        throw JsonTypeError(key);
    }
    return toQString(it->get_ref<const std::string&>());
}

// Accepts a number or a string that holds just a number: " 240 " gives 240, while "320px" gives
// none. Infinite and NaN values are refused because they would spoil the layout arithmetic.
std::optional<double> numberValue(const Json& value) {
    if (value.is_number()) {
        const double n = value.get<double>();
        return std::isfinite(n) ? std::optional<double>(n) : std::nullopt;
    }
    if (value.is_string()) {
        bool ok = false;
        const double n = toQString(value.get_ref<const std::string&>()).trimmed().toDouble(&ok);
        return ok && std::isfinite(n) ? std::optional<double>(n) : std::nullopt;
    }
    return std::nullopt;
}

// An unusable "width" does not end the search: a width of "50%" next to the style "width: 200px"
// gives 200.
std::optional<double> attributeWidth(const Json& attributes) {
    if (!attributes.is_object()) {
        return std::nullopt;
    }
    if (auto it = attributes.find("width"); it != attributes.end()) {
        if (const std::optional<double> w = numberValue(*it)) {
            return w;
        }
    }
    if (auto it = attributes.find("style"); it != attributes.end() && it->is_string()) {
        return widthFromStyle(toQString(it->get_ref<const std::string&>()));
    }
    return std::nullopt;
}

void drawCard(QPainter* painter, const QRectF& rect, const QString& icon, const QString& title, const QString& subtitle) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // For a card of 280 by 60 the box spans x 1 to 279 and y 3 to 57. The text then starts at 1 +
    // 12 + 24 + 10 = 47 and ends at 267, which leaves it 220 wide and 42 high.
    const QRectF box = rect.adjusted(1, 3, -1, -3);
    painter->setPen(QPen(themeColor(themecolor::kCardBorder), 1));
    painter->setBrush(themeColor(themecolor::kSurface));
    painter->drawRoundedRect(box, kRadius, kRadius);
    const int iconSize = 24;
    const QPixmap pixmap = materialIconPixmap(icon, iconSize, themeColor(themecolor::kIcon), painter->device()->devicePixelRatioF());
    const QRectF iconRect(box.left() + 12, box.center().y() - iconSize / 2.0, iconSize, iconSize);
    painter->drawPixmap(iconRect.topLeft(), pixmap);
    const QRectF textRect = box.adjusted(12 + iconSize + 10, 6, -12, -6);
    QFont font = painter->font();
    QFont bold = font;
    bold.setBold(true);
    painter->setPen(themeColor(themecolor::kText));
    painter->setFont(bold);
    const QFontMetricsF boldMetrics(bold);
    if (!title.isEmpty()) {
        painter->drawText(QRectF(textRect.left(), textRect.top(), textRect.width(), boldMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, boldMetrics.elidedText(title, Qt::ElideRight, textRect.width()));
    }
    painter->setFont(font);
    painter->setPen(themeColor(themecolor::kSecondaryText));
    const QFontMetricsF metrics(font);
    double top = title.isEmpty() ? textRect.top() : textRect.top() + boldMetrics.height();
    // Without a title the subtitle takes over its line and may use two.
    for (const QString& line : cardSubtitleLines(subtitle, font, textRect.width(), title.isEmpty() ? 2 : 1)) {
        painter->drawText(QRectF(textRect.left(), top, textRect.width(), metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          line);
        top += metrics.height();
    }
    painter->restore();
}

}  // namespace

// With maxLines 2, the first line holds what fits and the second holds all the remaining text,
// shortened in the middle. With maxLines 1 the whole text goes through that shortening, which
// leaves it unchanged when it fits.
QStringList cardSubtitleLines(const QString& text, const QFont& font, double width, int maxLines) {
    // Broken anywhere (a path has few spaces), always between whole characters; the last line
    // keeps the end of the text, where a path has its file name.
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before the line's length is read and before the next line is
        // created, since it decides where the text breaks.
        line.setLineWidth(width);
        if (lines.size() + 1 == maxLines) {
            lines.append(QFontMetricsF(font).elidedText(text.mid(line.textStart()), Qt::ElideMiddle, width));
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    return lines;
}

bool isWebAddress(const QString& source) {
    return source.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           source.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// Web addresses come back unchanged, so callers can still tell them from files. "images/a.png" in
// a note from "/notes/x" becomes "/notes/x/images/a.png". An empty path gives the folder itself,
// which the regular-file checks of the loaders turn down.
QString resolveEmbedPath(const QString& path, const QString& noteDirectory) {
    if (isWebAddress(path)) {
        return path;
    }
    if (path.startsWith(QLatin1String("file://"), Qt::CaseInsensitive)) {
        return QUrl(path).toLocalFile();
    }
    if (PathUtils::isAbsolute(path)) {
        return path;
    }
    return noteDirectory + QLatin1Char('/') + path;
}

std::optional<Json> customEmbedPayloadFromData(const QString& data) {
    const std::optional<Json> parsed = tryParseJson(toStdString(data));
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    // One known key is enough to accept the object as the payload. This test comes before the
    // unwrapping below, so an object with only a "path" is not mistaken for a wrapper.
    for (const char* key : {"path", "kind", "name", "width"}) {
        if (parsed->contains(key)) {
            return parsed;
        }
    }
    // A wrapper has a single member whose string is itself JSON, for example {"x": "{\"path\":
    // \"a.png\"}"}. Only one level is opened, and the inner object is accepted whatever its keys
    // are.
    if (parsed->size() == 1 && parsed->begin()->is_string()) {
        std::optional<Json> inner = tryParseJson(parsed->begin()->get_ref<const std::string&>());
        if (inner && inner->is_object()) {
            return inner;
        }
    }
    return std::nullopt;
}

// Never fails: input it cannot place comes back with a title and the default kind, and a known
// custom type with unusable data comes back as empty. Both callers that lay out and paint rely on
// getting a view in every case.
EmbedView describeEmbed(const Json& insert, const Json& attributes, const QString& noteDirectory) {
    EmbedView view;
    if (!insert.is_object() || insert.size() != 1) {
        view.title = QStringLiteral("unknown");
        return view;
    }
    const std::string key = insert.begin().key();
    const Json& value = insert.begin().value();
    if (key == "image" && value.is_string()) {
        view.kind = EmbedView::Kind::image;
        view.source = toQString(value.get_ref<const std::string&>());
        view.resolvedPath = resolveEmbedPath(view.source, noteDirectory);
        view.width = attributeWidth(attributes);
        return view;
    }
    if (key == "video" && value.is_string()) {
        view.kind = EmbedView::Kind::video;
        view.source = toQString(value.get_ref<const std::string&>());
        view.resolvedPath = resolveEmbedPath(view.source, noteDirectory);
        return view;
    }
    if (key == "custom" && value.is_string()) {
        const std::optional<CustomEmbed> custom = parseCustomEmbed(toQString(value.get_ref<const std::string&>()));
        static const QStringList kinds = {QStringLiteral("image_attachment"), QStringLiteral("audio_file"),
                                          QStringLiteral("file_attachment")};
        if (!custom || !kinds.contains(custom->type)) {
            view.title = custom ? custom->type : QStringLiteral("custom");
            return view;
        }
        // Set before the data is examined, so each early return below yields an embed that takes
        // no room instead of an "unsupported" label.
        view.kind = EmbedView::Kind::empty;
        if (!custom->data.is_string()) {
            return view;
        }
        const std::optional<Json> payload = customEmbedPayloadFromData(toQString(custom->data.get_ref<const std::string&>()));
        if (!payload) {
            return view;
        }
        try {
            const QString path = stringMember(*payload, "path");
            QString kind = stringMember(*payload, "kind");
            // Only an absent kind is derived from the type, so an image_attachment without one
            // becomes an image. A kind that is present but empty stays empty and ends up as an
            // attachment.
            if (kind.isEmpty() && !payload->contains("kind")) {
                kind = custom->type == QLatin1String("image_attachment") ? QStringLiteral("image") : QStringLiteral("file");
            }
            if (kind == QLatin1String("image")) {
                view.kind = EmbedView::Kind::image;
                view.source = path;
                view.resolvedPath = resolveEmbedPath(path, noteDirectory);
                if (auto it = payload->find("width"); it != payload->end()) {
                    // Stricter than attributeWidth: here a width stored as a string is a type
                    // error and makes the embed empty.
                    if (!it->is_number()) {
                        throw JsonTypeError("width");
                    }
                    view.width = it->get<double>();
                }
                if (payload->contains("embedId")) {
                    view.embedId = stringMember(*payload, "embedId");
                }
                return view;
            }
            view.kind = EmbedView::Kind::attachment;
            view.audio = kind == QLatin1String("audio");
            view.resolvedPath = resolveEmbedPath(path, noteDirectory);
            view.title = payload->contains("name") ? stringMember(*payload, "name") : QStringLiteral("attachment");
            const QString extension = stringMember(*payload, "extension");
            // With the extension "pdf" this reads "pdf · /notes/x/a.pdf"; without one the path
            // stands alone.
            view.subtitle = extension.isEmpty() ? view.resolvedPath : extension + QStringLiteral(" · ") + view.resolvedPath;
            return view;
        } catch (const JsonTypeError&) {
            // Source, path or kind may already be filled in when a later member throws, so the
            // view starts again from scratch.
            view = EmbedView();
            view.kind = EmbedView::Kind::empty;
            return view;
        }
    }
    view.title = toQString(key);
    return view;
}

// Looks for the most readable text first: the image or video source, then the path or name of a
// custom payload, then its data, then the raw custom string. Attributes play no part, so resizing
// an image through them does not change its signature.
QString clipboardSignatureForEmbed(const Json& insert) {
    if (insert.is_object()) {
        for (const char* key : {"image", "video"}) {
            auto it = insert.find(key);
            if (it != insert.end() && it->is_string()) {
                return toQString(it->get_ref<const std::string&>());
            }
        }
        auto custom = insert.find("custom");
        if (custom != insert.end() && custom->is_string()) {
            const QString raw = toQString(custom->get_ref<const std::string&>());
            const std::optional<CustomEmbed> embed = parseCustomEmbed(raw);
            if (embed && embed->data.is_string()) {
                const QString data = toQString(embed->data.get_ref<const std::string&>());
                const std::optional<Json> payload = tryParseJson(toStdString(data));
                if (payload && payload->is_object()) {
                    for (const char* key : {"path", "name"}) {
                        auto it = payload->find(key);
                        if (it != payload->end() && it->is_string()) {
                            return toQString(it->get_ref<const std::string&>());
                        }
                    }
                    return data;
                }
            }
            return raw;
        }
    }
    // Whatever has no string to show, an insert that is not an object included, is represented by
    // its JSON.
    return toQString(delta_detail::compactJson(insert));
}

// Only whole pixel values count: "width: 240px" gives 240 and "width: 50%" gives none. In
// "max-width: 300px; width: 200px" the result is 300.
std::optional<double> widthFromStyle(const QString& style) {
    // Loose on purpose, so that a note's image has one width wherever the note is read: the first
    // match anywhere counts, inside "max-width" too.
    static const QRegularExpression pattern(QStringLiteral(R"(width:\s*([0-9]+)px)"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(style);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return match.captured(1).toDouble();
}

// Prefers the width of a resize in progress, then the embed's own, then the attributes, then 320.
// Unlike shownImageWidth it does not fit the result to the room available.
double resizeStartWidth(std::optional<double> liveWidth, std::optional<double> storedWidth, const Json& attributes) {
    if (liveWidth) {
        return *liveWidth;
    }
    if (storedWidth) {
        return *storedWidth;
    }
    return attributeWidth(attributes).value_or(kDefaultImageWidth);
}

double shownImageWidth(std::optional<double> liveWidth, std::optional<double> storedWidth, const Json& attributes,
                       double available) {
    double width = 0;
    if (liveWidth) {
        width = *liveWidth;
    } else if (storedWidth) {
        width = *storedWidth;
    } else if (const std::optional<double> attribute = attributeWidth(attributes)) {
        width = *attribute;
    } else {
        width = std::min(kDefaultImageWidth, available);
    }
    // The upper bound is raised to the minimum because std::clamp needs its low bound not to
    // exceed its high one. A width of 800 with 500 available gives 500, a width of 50 gives 120,
    // and with only 90 available the result is 120.
    return std::clamp(width, kMinImageWidth, std::max(kMinImageWidth, available));
}

// The editor is also the parent, so the renderer is deleted with it; the methods use m_editor
// without testing it.
NoteEmbedRenderer::NoteEmbedRenderer(QTextEdit* editor) : QObject(editor), m_editor(editor) {}

// Before the document has a text width, the viewport's width stands in. A width of 600 with a
// margin of 4 leaves 600 - 8 - 4 = 588, and the result is never negative.
double NoteEmbedRenderer::availableWidth() const {
    const QTextDocument* document = m_editor->document();
    const double width = document->textWidth() > 0 ? document->textWidth() : m_editor->viewport()->width();
    return std::max(0.0, width - 2 * document->documentMargin() - 4);
}

// Failures are cached as null images too, so a missing local file is not tried again on each
// repaint. For a web address that is not cached yet, this starts the download and returns a null
// image at once.
QImage NoteEmbedRenderer::loadImage(const QString& source) {
    auto it = m_images.constFind(source);
    if (it != m_images.constEnd()) {
        return *it;
    }
    if (isWebAddress(source)) {
        fetch(source);
        return {};
    }
    QImageReader reader(source);
    const QImage image = QFileInfo(source).isFile() ? reader.read() : QImage();
    m_images.insert(source, image);
    return image;
}

// An empty size means "not known", and intrinsicSize answers it with the placeholder height. It
// has its own cache so that layout can run without decoding pixels.
QSize NoteEmbedRenderer::imageSize(const QString& source) {
    auto it = m_sizes.constFind(source);
    if (it != m_sizes.constEnd()) {
        return *it;
    }
    if (isWebAddress(source)) {
        fetch(source);
        return {};
    }
    // Only the header is read here; the pixels wait until the image is drawn.
    QImageReader reader(source);
    const QSize size = QFileInfo(source).isFile() && reader.canRead() ? reader.size() : QSize();
    m_sizes.insert(source, size);
    return size;
}

void NoteEmbedRenderer::fetch(const QString& url) {
    if (m_images.contains(url)) {
        return;
    }
    // The empty entries mark the address as requested. Layout and painting ask again and again,
    // and without the marks each call could start another download. After a failed download they
    // stay, so this renderer does not ask again.
    m_images.insert(url, QImage());
    m_sizes.insert(url, QSize());
    QPointer<NoteEmbedRenderer> self(this);
    fetchImageBytes(url, this, [self, url](const std::optional<QByteArray>& bytes) {
        if (!self || !bytes) {
            return;
        }
        const QImage image = QImage::fromData(*bytes);
        self->m_images.insert(url, image);
        self->m_sizes.insert(url, image.size());
        // The whole document is announced, because the same address can occur at several positions
        // and each may change height.
        emit self->relayoutNeeded(0, self->m_editor->document()->characterCount());
    });
}

EmbedView NoteEmbedRenderer::viewOf(const QTextCharFormat& format) const {
    const std::optional<Json> insert = embedOf(format);
    return insert ? describeEmbed(*insert, textAttributesOf(format), m_noteDirectory) : EmbedView();
}

double NoteEmbedRenderer::shownWidthOf(int position, const QTextCharFormat& format) {
    const EmbedView view = viewOf(format);
    // The width of a resize in progress applies only to the image at m_livePosition; other images
    // keep their own.
    const std::optional<double> live = position == m_livePosition ? m_liveWidth : std::nullopt;
    return shownImageWidth(live, view.width, textAttributesOf(format), availableWidth());
}

QSizeF NoteEmbedRenderer::intrinsicSize(QTextDocument*, int positionInDocument, const QTextFormat& format) {
    const QTextCharFormat charFormat = format.toCharFormat();
    const std::optional<Json> insert = embedOf(charFormat);
    if (!insert) {
        return {};
    }
    const EmbedView view = describeEmbed(*insert, textAttributesOf(charFormat), m_noteDirectory);
    const double available = availableWidth();
    switch (view.kind) {
    case EmbedView::Kind::image: {
        const double width = shownWidthOf(positionInDocument, charFormat);
        const QSize natural = imageSize(view.resolvedPath);
        // Keeps the proportions: a 1600 by 900 image shown 320 wide gets 320 * 900 / 1600 = 180.
        // The isEmpty test also prevents a division by zero.
        const double height = natural.isEmpty() ? kPlaceholderHeight : width * natural.height() / natural.width();
        return {width, height};
    }
    // At most 280 wide and narrower in a small editor, but not under 120: with 200 available the
    // card is 200 wide, with 60 it is 120.
    case EmbedView::Kind::video: return {std::min(kVideoCardWidth, std::max(available, 120.0)), kCardHeight};
    case EmbedView::Kind::attachment: return {std::max(available, 160.0), kCardHeight};
    case EmbedView::Kind::empty: return {0, 0};
    case EmbedView::Kind::unknown: {
        const QFontMetricsF metrics(m_editor->font());
        const QString text = QStringLiteral("Unsupported embed content: ") + view.title;
        // The text measured here must stay the same as the one drawObject paints, or the frame
        // will no longer fit it.
        return {std::min(metrics.horizontalAdvance(text) + 20, std::max(available, 120.0)), metrics.height() + 12};
    }
    }
    return {};
}

// Paints into the rectangle it is given and computes no size itself. The image and unknown
// branches save and restore the painter, as drawCard does, so that pens, clips and opacity do not
// leak into the text painted next.
void NoteEmbedRenderer::drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int positionInDocument,
                                   const QTextFormat& format) {
    const QTextCharFormat charFormat = format.toCharFormat();
    const std::optional<Json> insert = embedOf(charFormat);
    if (!insert) {
        return;
    }
    const EmbedView view = describeEmbed(*insert, textAttributesOf(charFormat), m_noteDirectory);
    switch (view.kind) {
    case EmbedView::Kind::image: {
        painter->save();
        // A negative position never counts as the dragged one, even if both values are equal. The
        // opacity is multiplied, so a painter already at 0.5 goes to 0.125 instead of becoming
        // more opaque.
        if (positionInDocument >= 0 && positionInDocument == m_draggedPosition) {
            painter->setOpacity(painter->opacity() * kDraggedOpacity);
        }
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(rect, kRadius, kRadius);
        // Filled first, so that transparent parts of an image show the card colour.
        painter->fillPath(clip, themeColor(themecolor::kCard));
        const QImage image = loadImage(view.resolvedPath);
        if (!image.isNull()) {
            painter->setClipPath(clip);
            painter->drawImage(rect, image);
            // Clipping ends here so that the rounded outline does not cut into the selection frame
            // and its corner handles.
            painter->setClipping(false);
        } else {
            painter->setPen(QPen(themeColor(themecolor::kCardBorder), 1));
            painter->drawPath(clip);
            painter->setPen(themeColor(themecolor::kMutedText));
            const QRectF textRect = rect.adjusted(10, 10, -10, -10);
            const QPixmap icon = materialIconPixmap(QStringLiteral("broken_image"), 24, themeColor(themecolor::kIcon),
                                                    painter->device()->devicePixelRatioF());
            painter->drawPixmap(QPointF(textRect.center().x() - 12, textRect.top()), icon);
            // Shows the source as the note stores it, not the resolved path.
            painter->drawText(textRect.adjusted(0, 28, 0, 0), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWrapAnywhere,
                              view.source);
        }
        if (positionInDocument == m_selectedPosition) {
            painter->setPen(QPen(themeColor(themecolor::kAccent), 2));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(rect.adjusted(1, 1, -1, -1), kRadius, kRadius);
            painter->setBrush(themeColor(themecolor::kCard));
            for (const QPointF& corner : {rect.topLeft(), rect.topRight(), rect.bottomLeft(), rect.bottomRight()}) {
                // Each handle's centre moves 7 inwards, the same as its radius, so the circle
                // touches the edges instead of sticking half out. In a 320 by 180 rectangle at the
                // origin, the top right one is centred at (313, 7).
                painter->drawEllipse(corner + QPointF(corner.x() > rect.center().x() ? -7 : 7, corner.y() > rect.center().y() ? -7 : 7), 7, 7);
            }
        }
        painter->restore();
        return;
    }
    // The empty title gives the path two lines in drawCard.
    case EmbedView::Kind::video: drawCard(painter, rect, QStringLiteral("movie"), QString(), view.resolvedPath); return;
    case EmbedView::Kind::attachment:
        drawCard(painter, rect, view.audio ? QStringLiteral("equalizer") : QStringLiteral("insert_drive_file"), view.title,
                 view.subtitle);
        return;
    case EmbedView::Kind::empty: return;
    case EmbedView::Kind::unknown:
        painter->save();
        painter->setPen(QPen(themeColor(themecolor::kCardBorder), 1));
        painter->drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        painter->setPen(themeColor(themecolor::kMutedText));
        painter->drawText(rect, Qt::AlignCenter, QStringLiteral("Unsupported embed content: ") + view.title);
        painter->restore();
        return;
    }
}

}  // namespace vantory
