#pragma once

#include <QByteArray>
#include <QJsonObject>

#include <optional>

namespace vantory {

// What the program and the drawing editor's own process (vantory-canvas-host) say to each other
// over a local socket: JSON objects, each sent as its compact UTF-8 text behind a 4-byte
// big-endian length. The program sends calls ("op": reload, setScene, openScene, prepareScene,
// flush, lifecycle, focus), the editor process answers them and posts the page's messages
// ("op": window, message, reply, flushed, pressed, key).
inline constexpr const char* kCanvasHostProgramFile = "vantory-canvas-host";
// A scene is megabytes; a frame beyond this is taken as a broken stream.
inline constexpr qint64 kCanvasHostFrameMax = 512LL * 1024 * 1024;

QByteArray encodeCanvasHostFrame(const QJsonObject& message);

// Takes bytes as they arrive and gives back whole messages.
class CanvasHostFrameReader {
public:
    void append(const QByteArray& bytes);
    // The next whole message, if one is there. A frame that is too long or not a JSON object
    // breaks the stream: nothing more is read from it.
    std::optional<QJsonObject> next();
    bool broken() const { return m_broken; }

private:
    QByteArray m_buffer;
    qsizetype m_read = 0;
    bool m_broken = false;
};

}  // namespace vantory
