/*
 * Shows a text bubble next to a card once the pointer has been over it for a set delay. An event
 * filter on the card starts a timer on entry; when it fires, a bubble is created in the card's
 * window, filled, and placed by followCard. From then on the filter also sits on the card's
 * ancestors, so their moves and resizes reposition the bubble. A set m_bubble marks the preview as
 * open, and hideOverlay undoes the whole state in one place.
 */
#include "features/boards/presentation/task_hover_preview.h"

#include "shell/kit/theme.h"
#include "features/boards/presentation/boards_palette.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <memory>

namespace vantory {

namespace {

// Extra widget width and height reserved for the shadow. setText adds it and paintEvent subtracts
// it, so the two must stay in step, as must the extra 6 for the shadow's downward offset.
constexpr int kShadowMargin = 14;

// Shared by measuring and painting so that both wrap the text alike. The line height is merged
// after the text is set because it applies to the blocks that exist at that moment.
std::unique_ptr<QTextDocument> bubbleDocument(const QString& text, const QFont& font) {
    auto document = std::make_unique<QTextDocument>();
    document->setDocumentMargin(0);
    document->setDefaultFont(font);
    document->setPlainText(text);
    QTextCursor cursor(document.get());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat block;
    block.setLineHeight(145, QTextBlockFormat::ProportionalHeight);
    cursor.mergeBlockFormat(block);
    return document;
}

}  // namespace

HoverPreviewBubble::HoverPreviewBubble(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("taskHoverPreviewBubble"));
    // Keeps a bubble that lies under the pointer from taking mouse events away from the widgets
    // beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    QFont font = themeFont(FontRole::caption);
    setFont(font);
}

void HoverPreviewBubble::setText(const QString& text) {
    m_text = text;
    auto document = bubbleDocument(text, font());
    // Width -1 turns wrapping off, so idealWidth gives the longest line. Short text gets a bubble
    // that fits it; longer text wraps at the cap.
    document->setTextWidth(-1);
    const qreal natural = document->idealWidth();
    const qreal textWidth = std::min<qreal>(natural, kMaxWidth - 2 * kPadding);
    document->setTextWidth(textWidth);
    // Rounded up so that painting never has less width than was measured: 100.4 becomes 101, and
    // no line wraps anew.
    const QSize bubble(qCeil(textWidth) + 2 * kPadding, qCeil(document->size().height()) + 2 * kPadding);
    // Room around the bubble for its shadow; the bubble itself starts at the widget's origin.
    resize(bubble + QSize(kShadowMargin, kShadowMargin + 6));
    update();
}

void HoverPreviewBubble::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bubble(0, 0, width() - kShadowMargin, height() - kShadowMargin - 6);
    for (int i = 0; i < 7; ++i) {
        QColor shadow = QColor::fromRgba(themecolor::kHoverBubbleShadow);
        // Alpha falls from about 0.033 at i = 0 to 0.005 at i = 6. The rings overlap, so the
        // shadow adds up to about 0.13 near the bubble and fades outwards.
        shadow.setAlphaF(0.10 * (1.0 - i / 7.0) / 3);
        painter.setPen(Qt::NoPen);
        painter.setBrush(shadow);
        painter.drawRoundedRect(bubble.translated(0, 6).adjusted(-i, -i, i, i), 10 + i, 10 + i);
    }
    painter.setBrush(QColor::fromRgba(themecolor::kHoverBubble));
    painter.drawRoundedRect(bubble, 10, 10);
    auto document = bubbleDocument(m_text, font());
    document->setTextWidth(bubble.width() - 2 * kPadding);
    painter.translate(kPadding, kPadding);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, Qt::white);
    document->documentLayout()->draw(&painter, context);
}

PassiveHoverPreview::PassiveHoverPreview(QWidget* card, const QString& text, int delayMs)
    : QObject(card), m_card(card), m_text(text) {
    m_showTimer.setSingleShot(true);
    m_showTimer.setInterval(delayMs);
    connect(&m_showTimer, &QTimer::timeout, this, &PassiveHoverPreview::showOverlay);
    card->installEventFilter(this);
}

// The bubble belongs to the window, not to this object, so it has to be removed here.
PassiveHoverPreview::~PassiveHoverPreview() { hideOverlay(); }

void PassiveHoverPreview::setText(const QString& text) {
    if (text == m_text) {
        return;
    }
    m_text = text;
    if (!m_bubble) {
        return;
    }
    // Runs on a later event loop pass, by which time the bubble or card may be gone, hence the
    // repeated checks.
    QTimer::singleShot(0, this, [this] {
        if (!m_bubble || !m_card || !m_card->isVisible()) {
            return;
        }
        if (m_text.trimmed().isEmpty()) {
            hideOverlay();
            return;
        }
        m_bubble->setText(m_text);
        followCard();
    });
}

void PassiveHoverPreview::showOverlay() {
    if (m_bubble || m_text.trimmed().isEmpty() || !m_card || !m_card->isVisible()) {
        return;
    }
    m_bubble = new HoverPreviewBubble(m_card->window());
    m_bubble->setText(m_text);
    watchAncestors();
    followCard();
}

// Also cancels a pending show. The card's own filter stays installed, so the next entry works
// again.
void PassiveHoverPreview::hideOverlay() {
    m_showTimer.stop();
    for (const QPointer<QWidget>& widget : std::as_const(m_watched)) {
        if (widget) {
            widget->removeEventFilter(this);
        }
    }
    m_watched.clear();
    if (HoverPreviewBubble* bubble = m_bubble) {
        // Cleared before hiding, so events raised by the hide find no open preview.
        m_bubble = nullptr;
        bubble->hide();
        bubble->deleteLater();
    }
}

// Scrolling moves an ancestor, not the card within its parent, so the card alone would get no move
// event.
void PassiveHoverPreview::watchAncestors() {
    for (QWidget* widget = m_card ? m_card->parentWidget() : nullptr; widget && !widget->isWindow();
         widget = widget->parentWidget()) {
        widget->installEventFilter(this);
        m_watched << widget;
    }
}

void PassiveHoverPreview::followCard() {
    if (!m_bubble || !m_card) {
        return;
    }
    // Drawn only while some of the card is drawn (a card scrolled out of view takes it along).
    const bool cardShown = m_card->isVisible() && !m_card->visibleRegion().isEmpty();
    // Below the card; above it where the window ends first, and never past the right edge.
    const QWidget* window = m_card->window();
    const QSize bubble = m_bubble->size();
    QPoint at = m_card->mapTo(window, QPoint(0, m_card->height() + kGap));
    if (at.y() + bubble.height() > window->height()) {
        const int above = m_card->mapTo(window, QPoint(0, 0)).y() - kGap - bubble.height();
        if (above >= 0) {
            at.setY(above);
        }
    }
    // In a window 800 wide, a bubble 300 wide wanted at x = 600 lands at 500. One wider than the
    // window starts at 0.
    at.setX(std::max(0, std::min(at.x(), window->width() - bubble.width())));
    m_bubble->move(at);
    m_bubble->setVisible(cardShown);
    if (cardShown) {
        m_bubble->raise();
    }
}

bool PassiveHoverPreview::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_card) {
        switch (event->type()) {
        case QEvent::Enter: m_showTimer.start(); break;
        case QEvent::Leave:
        case QEvent::Hide:
        // A press starts a drag or a click elsewhere; either way the pointer goes its own way
        // without a leave reaching the card.
        case QEvent::MouseButtonPress:
            hideOverlay();
            break;
        default: break;
        }
    }
    if (m_bubble) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::LayoutRequest: followCard(); break;
        default: break;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace vantory
