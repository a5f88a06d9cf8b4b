#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <optional>

class QObject;

namespace vantory {

// What one network run ended with.
struct NetworkOutcome {
    bool ok = false;
    QString output;     // the text the tool shows
    QString error;      // when !ok
    QString label;      // result label
    QString runResult;  // run record result
    QString runDetail;  // run record detail
};
using NetworkCallback = std::function<void(const NetworkOutcome&)>;

// Every wait of a network run ends within this time: a server that accepts and never answers,
// a resolver that hangs and an unreachable host all end.
inline constexpr int kNetworkTimeoutMs = 8000;

// Header lines "Name: value" in order; a repeated name (same case) keeps its first place and
// takes its last value. Lines without a colon after the first character are skipped.
QList<QPair<QString, QString>> parseHeaderLines(const QString& text);
// Empty when every header may be sent; otherwise the message naming the first bad one.
QString validateHeaders(const QList<QPair<QString, QString>>& headers);

// A sample request as the catalogue writes it: an optional "METHOD address" line, header lines,
// then the body. `method` is none for a method the tool does not offer.
struct HttpTemplate {
    std::optional<QString> method;
    QString url;
    QString headers;
    QString body;
};
HttpTemplate parseHttpTemplate(const QString& text);

struct HttpRequestInput {
    QString method = QStringLiteral("GET");
    QString url;
    QString headers;
    QString body;
};
// A response body larger than this ends the run with an error instead of filling the memory.
inline constexpr qsizetype kHttpResponseLimitBytes = qsizetype(32) << 20;
// Sends exactly the user's headers plus what HTTP/1.1 needs (Host, and Content-Length with a
// body), without following redirects. Opening the connection, then sending up to the response
// head, then reading the body each have kNetworkTimeoutMs; a connection not made in time fails
// with the client's description, the two later waits with a time-out. The callback runs once
// on the calling thread, with context alive; it does not run once context is gone.
void runHttpRequest(QObject* context, const HttpRequestInput& input, NetworkCallback done);

// Resolves through the system resolver (hosts file included).
void runDnsLookup(QObject* context, const QString& host, NetworkCallback done);

// Port text: decimal with an optional sign, or hex after "0x"; nullopt outside 1..65535.
std::optional<int> parsePortText(const QString& text);
// TCP connect or one UDP datagram ("orvane-udp-probe", answer awaited 1200 ms).
void runPortProbe(QObject* context, const QString& protocol, const QString& host, int port, NetworkCallback done);
QString previewUdpResponse(const QByteArray& bytes);

}  // namespace vantory
