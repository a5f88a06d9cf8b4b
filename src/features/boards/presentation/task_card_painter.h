#pragma once

#include "features/boards/presentation/task_card_measure.h"

#include <QColor>
#include <QRect>
#include <QString>
#include <QStringList>

class QPainter;

namespace vantory {

class BoardStatusPill;

// What a task card shows, as the painter draws it.
struct TaskCardLook {
    QColor wash;    // the background, over the white of the card behind it
    QColor border;
    QColor titleColor;
    bool completed = false;
    QStringList titleLines;
    QString pillText;
    QColor pillColor;
    // The check box and the menu button are drawn from their images until they are widgets.
    bool drawControls = true;
    bool menuTinted = false;
};

// Draws a task card whole in one pass, its check box and menu button as images of the real
// ones and its box and pill as kept images (TaskCardShapes): one widget paints what would take
// a handful, and no rounded path is filled per card.
class TaskCardPainter {
public:
    explicit TaskCardPainter(TaskCardMeasure& measure) : m_measure(measure) {}
    void paint(QPainter& painter, const QRect& rect, const TaskCardLook& look, qreal pixelRatio);

    // The wash mixed over white: the box is filled once, not twice.
    static QColor washOverWhite(const QColor& wash);

private:
    // As a BoardStatusPill paints: a wash of the tone under the centred text in the tone.
    void paintPill(QPainter& painter, const QRect& rect, const QString& text, const QColor& tone, qreal pixelRatio);

    TaskCardMeasure& m_measure;
};

}  // namespace vantory
