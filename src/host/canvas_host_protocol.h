#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QJsonObject>
#include <QLatin1StringView>

#include <iterator>
#include <optional>
#include <utility>

namespace vantory {

// What the program and the drawing editor's own process (vantory-canvas-host) say to each other
// over a local socket: JSON objects, each sent as its compact UTF-8 text behind a 4-byte
// big-endian length. A message's long texts (a page, a scene) go after that text as their UTF-8
// bytes instead; the length's top bit then says so, a second length gives the JSON's, and the
// JSON lists the texts under kCanvasHostTextsKey as [key, bytes] pairs in the order they follow.
// Each message names what it is under "op" (CanvasHostOp).
inline constexpr const char* kCanvasHostProgramFile = "vantory-canvas-host";
// A scene is megabytes; a frame beyond this is taken as a broken stream.
inline constexpr qint64 kCanvasHostFrameMax = 512LL * 1024 * 1024;

inline constexpr const char* kCanvasHostTextsKey = "@texts";

// Every message there is, by the name it carries under "op"; both sides send and read them only
// through this table. The program sends the calls; the editor process answers them and posts
// what happens in its window.
enum class CanvasHostOp {
    // Calls, program to editor process.
    embedded,      // its window went into the program's: width, height; shown once the page is up
    size,          // the window's new size: width, height
    reload,        // the page: html
    setScene,      // call, scene; answered by reply
    openScene,     // call, canvasId, scene; answered by reply
    prepareScene,  // canvasId, scene, keep (the ids of the scenes kept ready)
    flush,         // call; answered by flushed
    lifecycle,     // state: "active" or "frozen"
    focus,         // the page takes the keyboard
    // Answers and posts, editor process to program.
    window,   // the window to embed: winId
    message,  // a message of the page: text
    reply,    // to setScene and openScene: call, error (null when none)
    flushed,  // to flush: call, message (null when none)
    key,      // a key the page did not take: key, modifiers, text, autoRepeat
};
inline constexpr const char* kCanvasHostOpNames[] = {
    "embedded", "size",   "reload",  "setScene", "openScene", "prepareScene", "flush",
    "lifecycle", "focus", "window",  "message",  "reply",     "flushed",      "key",
};
static_assert(std::size(kCanvasHostOpNames) == std::size_t(CanvasHostOp::key) + 1);

QLatin1StringView canvasHostOpName(CanvasHostOp op);
// The message `op` with the given fields.
QJsonObject canvasHostMessage(CanvasHostOp op, QJsonObject fields = {});
// What the message is; none for a name not in the table.
std::optional<CanvasHostOp> canvasHostOp(const QJsonObject& message);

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
