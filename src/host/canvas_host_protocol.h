#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QJsonObject>

#include <optional>
#include <utility>

namespace vantory {

// What the program and the drawing editor's own process (vantory-canvas-host) say to each other
// over a local socket: JSON objects, each sent as its compact UTF-8 text behind a 4-byte
// big-endian length. A message's long texts (a page, a scene) go after that text as their UTF-8
// bytes instead; the length's top bit then says so, a second length gives the JSON's, and the
// JSON lists the texts under kCanvasHostTextsKey as [key, bytes] pairs in the order they follow. The program sends calls ("op": reload, setScene, openScene, prepareScene,
// flush, lifecycle, focus), the editor process answers them and posts the page's messages
// ("op": window, message, reply, flushed, pressed, key).
inline constexpr const char* kCanvasHostProgramFile = "vantory-canvas-host";
// A scene is megabytes; a frame beyond this is taken as a broken stream.
inline constexpr qint64 kCanvasHostFrameMax = 512LL * 1024 * 1024;

inline constexpr const char* kCanvasHostTextsKey = "@texts";

// Texts of a message given apart from its JSON: they go as UTF-8 bytes whatever their size,
// without a round through a JSON value.
using CanvasHostTexts = QList<std::pair<QString, QString>>;

QByteArray encodeCanvasHostFrame(const QJsonObject& message, const CanvasHostTexts& texts = {});

// Takes bytes as they arrive and gives back whole messages.
class CanvasHostFrameReader {
public:
    void append(const QByteArray& bytes);
    // The next whole message, if one is there. A frame that is too long, not a JSON object or
    // whose texts do not fill it exactly breaks the stream: nothing more is read from it. With
    // `texts`, the texts that came as bytes stay bytes there, by key, instead of in the message.
    std::optional<QJsonObject> next(QHash<QString, QByteArray>* texts = nullptr);
    bool broken() const { return m_broken; }

private:
    QByteArray m_buffer;
    qsizetype m_read = 0;
    bool m_broken = false;
};

}  // namespace vantory
