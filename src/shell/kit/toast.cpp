/*
 * Draws a short message in a rounded, shadowed box at the centre of a host widget. The same layout
 * helper serves measuring and painting, so the text breaks into the same lines in both. The box is
 * worked out afresh from the widget's current size at each paint, and an event filter on the host
 * keeps the widget covering it and on top.
 */
#include "shell/kit/toast.h"

#include "shell/kit/theme.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextDocument>
#include <QtMath>

namespace vantory {

namespace {

constexpr int kPaddingX = themespacing::kPageEdge;
constexpr int kPaddingY = themespacing::kSectionGap;
constexpr qreal kRadius = themeradius::kCard;

// The message laid out for a given text width: white, semi-bold, centred, line height 1.35.
void layoutMessage(QTextDocument& document, const QString& message, qreal textWidth) {
    QFont font = themeFont(FontRole::body);
    font.setWeight(QFont::DemiBold);
    document.setDefaultFont(font);
    document.setDocumentMargin(0);
    document.setPlainText(message);
    // The formats are merged into the text that is already there, so this has to follow
    // setPlainText(). Selecting the whole document carries them to each paragraph of a message
    // with line breaks.
    QTextCursor cursor(&document);
    cursor.select(QTextCursor::Document);
    QTextBlockFormat block;
    block.setAlignment(Qt::AlignHCenter);
    block.setLineHeight(135, QTextBlockFormat::ProportionalHeight);
    cursor.mergeBlockFormat(block);
    QTextCharFormat chars;
    chars.setForeground(QColor::fromRgba(themecolor::kToastText));
    cursor.mergeCharFormat(chars);
    document.setTextWidth(textWidth);
}

}  // namespace

Toast::Toast(const QString& message, QWidget* host) : QWidget(host), m_message(message) {
    setObjectName(QStringLiteral("planMessageToast"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    if (host) {
        host->installEventFilter(this);
        setGeometry(host->rect());
    }
    raise();
}

QRect Toast::boxRect() const {
    // On a 1000 px wide host the box may take 420, which leaves 380 for text; a message 200 px
    // wide gets a box of 240. On a 300 px host the limits are 260 and 220.
    const int maxBox = qMin(kMaxBoxWidth, qMax(0, width() - 2 * kSideMargin));
    // As wide as the longest unwrapped line, up to the box's limit; wrapped text fills the box.
    QTextDocument document;
    layoutMessage(document, m_message, QWIDGETSIZE_MAX);
    const int available = qMax(1, maxBox - 2 * kPaddingX);
    // Rounded up, since losing a fraction of a pixel could push the last word onto a new line.
    const int textWidth = qMin(available, qCeil(document.idealWidth()));
    document.setTextWidth(textWidth);
    const int textHeight = qCeil(document.size().height());
    const int boxWidth = textWidth + 2 * kPaddingX;
    const int boxHeight = textHeight + 2 * kPaddingY;
    return {(width() - boxWidth) / 2, (height() - boxHeight) / 2, boxWidth, boxHeight};
}

bool Toast::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    } else if (watched == parentWidget() && event->type() == QEvent::ChildAdded) {
        // Stay above pages and panes that are created while the message is shown.
        raise();
    }
    // The base filter returns false, so the host still handles the event itself.
    return QWidget::eventFilter(watched, event);
}

void Toast::paintEvent(QPaintEvent*) {
    const QRect box = boxRect();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    // A soft shadow: a few widening, fading outlines below the box.
    for (int i = 1; i <= 6; ++i) {
        // Each outline grows by i and sits 3 px lower: the last reaches 3 px above the box and 9
        // below. The fills overlap, so the shade builds up towards the box.
        QPainterPath shadow;
        shadow.addRoundedRect(QRectF(box).adjusted(-i, -i + 3, i, i + 3), kRadius + i, kRadius + i);
        painter.fillPath(shadow, QColor::fromRgba(themecolor::kToastShadow));
    }
    QPainterPath path;
    // Half a pixel in, the 1 px border covers whole pixels and stays sharp.
    path.addRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    painter.fillPath(path, QColor::fromRgba(themecolor::kToastFill));
    painter.setPen(QPen(QColor::fromRgba(themecolor::kToastBorder), 1.0));
    painter.drawPath(path);

    QTextDocument document;
    // Taking the paddings off the box gives back the text width boxRect() measured with.
    layoutMessage(document, m_message, box.width() - 2 * kPaddingX);
    painter.translate(box.left() + kPaddingX, box.top() + kPaddingY);
    document.drawContents(&painter);
}

}  // namespace vantory
