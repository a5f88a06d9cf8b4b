/*
 * Draws the card box and the pill wash into transparent pixmaps and keeps them by a text key. Both
 * shapes put what affects their pixels into the key and pass a drawing callback to a shared
 * lookup, which runs it on a miss. A new parameter that changes the drawing must go into the key
 * too, or an image drawn for another value would be returned.
 */
#include "features/boards/presentation/task_card_shapes.h"

#include <QPainter>
#include <QPainterPath>

namespace vantory {

QPixmap TaskCardShapes::kept(const QString& key, QSize size, qreal pixelRatio,
                             const std::function<void(QPainter&)>& draw) {
    if (const auto found = m_images.constFind(key); found != m_images.constEnd()) {
        return *found;
    }
    if (m_images.size() >= kMostKept) {
        m_images.clear();  // sizes come and go with the window: start over rather than grow
    }
    // Allocated in physical pixels but drawn in device-independent ones: 100 × 40 at ratio 2 is a
    // 200 × 80 image, while the callback still draws at 100 × 40.
    QPixmap image(size * pixelRatio);
    image.setDevicePixelRatio(pixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    painter.end();
    return *m_images.insert(key, image);
}

QPixmap TaskCardShapes::box(QSize size, const QColor& fill, const QColor& border, qreal radius, qreal pixelRatio) {
    const QString key = QStringLiteral("b%1x%2:%3:%4:%5:%6")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(fill.rgba())
                            .arg(border.rgba())
                            .arg(radius)
                            .arg(pixelRatio);
    return kept(key, size, pixelRatio, [&](QPainter& painter) {
        painter.setBrush(fill);
        painter.setPen(QPen(border, 1));
        // The half-pixel inset keeps the 1 px border inside the image: at width 100 its centre
        // line runs from 0.5 to 99.5.
        painter.drawRoundedRect(QRectF(QPointF(), size).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    });
}

QPixmap TaskCardShapes::pill(QSize size, const QColor& wash, qreal radius, qreal pixelRatio) {
    const QString key =
        QStringLiteral("p%1x%2:%3:%4:%5").arg(size.width()).arg(size.height()).arg(wash.rgba()).arg(radius).arg(pixelRatio);
    return kept(key, size, pixelRatio, [&](QPainter& painter) {
        QPainterPath path;
        path.addRoundedRect(QRectF(QPointF(), size), radius, radius);
        painter.fillPath(path, wash);
    });
}

}  // namespace vantory
