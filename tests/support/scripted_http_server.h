#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QTcpServer>
#include <QUrl>

namespace vantory::test {

// An HTTP/1.1 server on 127.0.0.1 that answers each path from a script and records every
// request it sees. Unknown paths get 404.
class ScriptedHttpServer : public QObject {
    Q_OBJECT

public:
    struct Response {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        bool chunked = false;      // no Content-Length; the body goes in two chunks
        bool breakHalfway = false; // announces the whole body, sends half, then drops the connection
        bool stall = false;        // accepts the request and never answers
    };
    struct Request {
        QByteArray method;
        QByteArray path;
        QHash<QByteArray, QByteArray> headers;  // names lower-cased
    };

    ScriptedHttpServer();
    void answer(const QByteArray& path, const Response& response) { m_script[path] = response; }
    QUrl url(const QByteArray& path) const;
    const QList<Request>& requests() const { return m_requests; }

private:
    void serve(QTcpSocket* socket);

    QTcpServer m_server;
    QHash<QByteArray, Response> m_script;
    QList<Request> m_requests;
};

}  // namespace vantory::test
