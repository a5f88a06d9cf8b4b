#pragma once

#include <QColor>
#include <QHash>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <functional>

class QPainter;

namespace vantory {

// The antialiased shapes every task card draws — its rounded box and its pill's wash — drawn
// once per size, colours and pixel ratio and kept: a screenful of cards copies a few images
// instead of filling a rounded path each. Few are kept: cards share a handful of sizes and
// colours.
class TaskCardShapes {
public:
    // The card's box, `size` in device-independent pixels, filled and bordered 1 px.
    QPixmap box(QSize size, const QColor& fill, const QColor& border, qreal radius, qreal pixelRatio);
    // A pill's rounded wash.
    QPixmap pill(QSize size, const QColor& wash, qreal radius, qreal pixelRatio);

private:
    QPixmap kept(const QString& key, QSize size, qreal pixelRatio, const std::function<void(QPainter&)>& draw);

    static constexpr int kMostKept = 64;
    QHash<QString, QPixmap> m_images;
};

}  // namespace vantory
