/*
 * Turns JSON messages into length-prefixed frames for the socket and cuts the received byte stream
 * back into messages. A frame is a four-byte big-endian length followed by JSON, or, with the top
 * bit of that word set, a second length for the JSON, the JSON itself and then raw UTF-8 texts.
 * The JSON lists each text's key and byte count in the order of the bytes. The reader is fed with
 * append and then drained with next until it returns nothing, which means either an incomplete
 * frame or a broken stream. Once broken, it takes no more input.
 */
#include "host/canvas_host_protocol.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtEndian>

namespace vantory {
namespace {

// Shares the word with the length, so a frame's length has to stay below 2^31.
constexpr quint32 kTextsFlag = 0x8000'0000u;
// Escaping and parsing a text of megabytes, full of quotes, cost both processes far more than
// copying its bytes; short texts stay in the JSON.
constexpr qsizetype kLongText = 4096;

QByteArray bigEndian(quint32 value) {
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian<quint32>(value, bytes.data());
    return bytes;
}

constexpr QLatin1StringView kOpKey("op");

}  // namespace

QLatin1StringView canvasHostOpName(CanvasHostOp op) { return QLatin1StringView(kCanvasHostOpNames[std::size_t(op)]); }

QJsonObject canvasHostMessage(CanvasHostOp op, QJsonObject fields) {
    fields.insert(kOpKey, canvasHostOpName(op));
    return fields;
}

// The index found becomes the enum value, so the name table must keep the order of the enum.
std::optional<CanvasHostOp> canvasHostOp(const QJsonObject& message) {
    const QString name = message.value(kOpKey).toString();
    for (std::size_t i = 0; i < std::size(kCanvasHostOpNames); ++i) {
        if (name == QLatin1StringView(kCanvasHostOpNames[i])) {
            return CanvasHostOp(i);
        }
    }
    return std::nullopt;
}

QByteArray encodeCanvasHostFrame(const QJsonObject& message, const CanvasHostTexts& given) {
    QJsonObject head = message;
    QJsonArray texts;
    QByteArray tail;
    // Removes the key from the copy only, so the loop over message below is not disturbed. The
    // size listed counts UTF-8 bytes, not QString characters.
    const auto add = [&](const QString& key, const QString& text) {
        const QByteArray bytes = text.toUtf8();
        texts.append(QJsonArray{key, qint64(bytes.size())});
        tail += bytes;
        head.remove(key);
    };
    for (auto it = message.constBegin(); it != message.constEnd(); ++it) {
        if (it.value().isString()) {
            const QString text = it.value().toString();
            if (text.size() >= kLongText) {
                add(it.key(), text);
            }
        }
    }
    for (const auto& [key, text] : given) {
        add(key, text);
    }
    if (texts.isEmpty()) {
        const QByteArray body = QJsonDocument(message).toJson(QJsonDocument::Compact);
        return bigEndian(quint32(body.size())) + body;
    }
    head.insert(QLatin1String(kCanvasHostTextsKey), texts);
    const QByteArray body = QJsonDocument(head).toJson(QJsonDocument::Compact);
    QByteArray frame;
    frame.reserve(8 + body.size() + tail.size());
    // The first length leaves out its own four bytes but counts the second word: 50 bytes of JSON
    // and 5000 of text give 5054, in a frame of 5058 bytes.
    frame += bigEndian(quint32(4 + body.size() + tail.size()) | kTextsFlag);
    frame += bigEndian(quint32(body.size()));
    frame += body;
    frame += tail;
    return frame;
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

std::optional<QJsonObject> CanvasHostFrameReader::next(QHash<QString, QByteArray>* bytes) {
    if (bytes) {
        bytes->clear();
    }
    if (m_broken || m_buffer.size() - m_read < 4) {
        return std::nullopt;
    }
    const quint32 word = qFromBigEndian<quint32>(m_buffer.constData() + m_read);
    const bool withTexts = (word & kTextsFlag) != 0;
    const qint64 length = word & ~kTextsFlag;
    if (length > kCanvasHostFrameMax || (withTexts && length < 4)) {
        m_broken = true;
        return std::nullopt;
    }
    // m_read has not moved yet, so the next call starts again at the same length word once more
    // bytes are in.
    if (m_buffer.size() - m_read - 4 < length) {
        return std::nullopt;
    }
    const char* frame = m_buffer.constData() + m_read + 4;
    m_read += 4 + length;
    qint64 jsonLength = length;
    if (withTexts) {
        jsonLength = qFromBigEndian<quint32>(frame);
        frame += 4;
        if (jsonLength > length - 4) {
            m_broken = true;
            return std::nullopt;
        }
    }
    QJsonParseError error;
    // The raw array borrows from m_buffer without copying, so the buffer must stay unchanged until
    // parsing is done.
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromRawData(frame, jsonLength), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        m_broken = true;
        return std::nullopt;
    }
    QJsonObject message = document.object();
    if (!withTexts) {
        return message;
    }
    const QJsonValue texts = message.take(QLatin1String(kCanvasHostTextsKey));
    const char* text = frame + jsonLength;
    qint64 left = length - 4 - jsonLength;
    for (const QJsonValue& entry : texts.toArray()) {
        const QJsonArray pair = entry.toArray();
        // A size that is no integer becomes -1 and fails the check below.
        const qint64 size = pair.at(1).toInteger(-1);
        if (pair.size() != 2 || !pair.at(0).isString() || size < 0 || size > left) {
            m_broken = true;
            return std::nullopt;
        }
        if (bytes) {
            bytes->insert(pair.at(0).toString(), QByteArray(text, size));
        } else {
            message.insert(pair.at(0).toString(), QString::fromUtf8(text, size));
        }
        text += size;
        left -= size;
    }
    // The listed sizes must use up the tail exactly; leftover bytes mean that list and frame
    // disagree.
    if (!texts.isArray() || left != 0) {
        m_broken = true;
        return std::nullopt;
    }
    return message;
}

}  // namespace vantory
