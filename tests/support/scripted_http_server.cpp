#include "support/scripted_http_server.h"

#include <QTcpSocket>

#include <memory>

namespace vantory::test {

ScriptedHttpServer::ScriptedHttpServer() {
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                if (!buffer->contains("\r\n\r\n") || socket->property("served").toBool()) {
                    return;
                }
                socket->setProperty("served", true);
                const QList<QByteArray> lines = buffer->left(buffer->indexOf("\r\n\r\n")).split('\n');
                Request request;
                const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
                request.method = first.value(0);
                request.path = first.value(1);
                for (qsizetype i = 1; i < lines.size(); ++i) {
                    const qsizetype colon = lines[i].indexOf(':');
                    if (colon > 0) {
                        request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
                    }
                }
                m_requests.append(request);
                serve(socket);
            });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

QUrl ScriptedHttpServer::url(const QByteArray& path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(QString::fromUtf8(path)));
}

void ScriptedHttpServer::serve(QTcpSocket* socket) {
    const Request& request = m_requests.last();
    const Response response = m_script.value(request.path, Response{.status = 404, .headers = {}, .body = "missing"});
    if (response.stall) {
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " X\r\nConnection: close\r\n";
    for (const auto& [name, value] : response.headers) {
        head += name + ": " + value + "\r\n";
    }
    if (response.chunked) {
        head += "Transfer-Encoding: chunked\r\n\r\n";
        const QByteArray a = response.body.left(response.body.size() / 2);
        const QByteArray b = response.body.mid(a.size());
        for (const QByteArray& part : {a, b}) {
            if (!part.isEmpty()) {
                head += QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n";
            }
        }
        head += "0\r\n\r\n";
        socket->write(head);
    } else if (response.breakHalfway) {
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n\r\n";
        socket->write(head + response.body.left(response.body.size() / 2));
        socket->flush();
        socket->abort();
        return;
    } else {
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n\r\n";
        socket->write(head + response.body);
    }
    socket->disconnectFromHost();
}

}  // namespace vantory::test
