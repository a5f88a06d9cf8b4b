#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>

namespace vantory::test {

// The PNG encoding of a plain image: bytes any image reader accepts. An opaque fill makes an
// image without alpha, as a photo or a screenshot would be.
inline QByteArray pngBytes(QSize size = {16, 16}, const QColor& fill = Qt::transparent) {
    QImage image(size, fill.alpha() == 255 ? QImage::Format_RGB32 : QImage::Format_ARGB32);
    image.fill(fill);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

}  // namespace vantory::test
