#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>

namespace vantory::test {

// The PNG encoding of a small transparent square: bytes any image reader accepts.
inline QByteArray pngBytes(int side = 16) {
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

}  // namespace vantory::test
