#include "host/canvas_host_protocol.h"

#include <QJsonDocument>
#include <QtEndian>

namespace vantory {

QByteArray encodeCanvasHostFrame(const QJsonObject& message) {
    const QByteArray body = QJsonDocument(message).toJson(QJsonDocument::Compact);
    QByteArray frame(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(body.size()), frame.data());
    return frame + body;
}

void CanvasHostFrameReader::append(const QByteArray& bytes) {
    if (m_broken) {
        return;
    }
    // What was read already goes before the buffer grows again, not on every message.
    if (m_read > 0 && m_read == m_buffer.size()) {
        m_buffer.clear();
        m_read = 0;
    } else if (m_read > 64 * 1024 && m_read > m_buffer.size() / 2) {
        m_buffer.remove(0, m_read);
        m_read = 0;
    }
    m_buffer.append(bytes);
}

std::optional<QJsonObject> CanvasHostFrameReader::next() {
    if (m_broken || m_buffer.size() - m_read < 4) {
        return std::nullopt;
    }
    const qint64 length = qFromBigEndian<quint32>(m_buffer.constData() + m_read);
    if (length > kCanvasHostFrameMax) {
        m_broken = true;
        return std::nullopt;
    }
    if (m_buffer.size() - m_read - 4 < length) {
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(m_buffer.constData() + m_read + 4, length), &error);
    m_read += 4 + length;
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        m_broken = true;
        return std::nullopt;
    }
    return document.object();
}

}  // namespace vantory
