/*
 * Paints a task card in one pass over a rectangle: the box first, then the pill, the title lines
 * and, when asked, images of the two controls. The look says what to show; the shared
 * TaskCardMeasure says where, with places counted from the card's top left, and hands out the kept
 * pixmaps and the title font. Title lines are drawn as given, so the caller must have wrapped them
 * for the same pill text and width.
 */
#include "features/boards/presentation/task_card_painter.h"

#include "features/boards/presentation/task_card.h"
#include "features/boards/presentation/task_card_shapes.h"
#include "shell/kit/theme.h"

#include <QPainter>

namespace vantory {

QColor TaskCardPainter::washOverWhite(const QColor& wash) {
    const QColor white = QColor::fromRgba(themecolor::kCard);
    const qreal a = wash.alphaF();
    const auto mix = [a](int top, int below) { return qRound(top * a + below * (1 - a)); };
    return {mix(wash.red(), white.red()), mix(wash.green(), white.green()), mix(wash.blue(), white.blue()),
            white.alpha()};
}

void TaskCardPainter::paintPill(QPainter& painter, const QRect& rect, const QString& text, const QColor& tone,
                                qreal pixelRatio) {
    constexpr qreal kWashOpacity = 0.12;
    BoardStatusPill& probe = m_measure.pillProbe();
    painter.drawPixmap(rect.topLeft(),
                       m_measure.shapes().pill(rect.size(), themeWash(tone, kWashOpacity), themeradius::kPill, pixelRatio));
    painter.setFont(probe.font());
    painter.setPen(QPen(QBrush(tone), 1));
    painter.drawText(rect.marginsRemoved(probe.contentsMargins()), Qt::AlignCenter | Qt::TextForceLeftToRight, text);
}

void TaskCardPainter::paint(QPainter& painter, const QRect& rect, const TaskCardLook& look, qreal pixelRatio) {
    painter.drawPixmap(rect.topLeft(), m_measure.shapes().box(rect.size(), washOverWhite(look.wash), look.border,
                                                              themeradius::kCard, pixelRatio));
    // An empty line list still gets a row one line high. The pill text goes in as well, because
    // the pill's width decides how much is left for the title.
    const TaskCardMeasure::Places parts = m_measure.placesFor(look.pillText, look.titleLines.size(), rect.width());
    if (!look.pillText.isEmpty()) {
        paintPill(painter, parts.pill.translated(rect.topLeft()), look.pillText, look.pillColor, pixelRatio);
    }
    painter.setFont(m_measure.titleFont(look.completed));
    painter.setPen(look.titleColor);
    const int lineSpacing = m_measure.lineSpacing();
    const QRect title = parts.title.translated(rect.topLeft());
    int y = title.top();
    for (const QString& line : look.titleLines) {
        painter.drawText(QRect(title.left(), y, title.width(), lineSpacing), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += lineSpacing;
    }
    if (look.drawControls) {
        painter.drawPixmap(parts.check.topLeft() + rect.topLeft(), m_measure.checkImage(look.completed, pixelRatio));
        painter.drawPixmap(parts.menu.topLeft() + rect.topLeft(), m_measure.menuImage(look.menuTinted, pixelRatio));
    }
}

}  // namespace vantory
