#include "features/ittools/infrastructure/it_tool_network.h"

#include "features/ittools/domain/it_tool_codecs.h"
#include "features/ittools/domain/it_tool_tabs.h"

#include <QElapsedTimer>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>
#include <QUrl>

#include <memory>

namespace vantory::ittools {

using namespace Qt::StringLiterals;

namespace {

NetworkOutcome failure(const QString& error, const QString& label) {
    NetworkOutcome out;
    out.error = error;
    out.label = label;
    return out;
}

bool isTokenChar(QChar c) {
    const char16_t u = c.unicode();
    if (u >= 0x7F || u <= 0x20) return false;
    return !QStringView(u"()<>@,;:\\\"/[]?={}").contains(c);
}

QString rightTrimmed(QString text) {
    while (!text.isEmpty() && text.back().isSpace()) text.chop(1);
    return text;
}

QString prettyIfJson(const QString& text) {
    try {
        return formatJson(text, true).text;
    } catch (const ToolError&) {
        return text;
    }
}

QString maskValue(const QString& name, const QString& value) {
    return isSensitiveHeaderName(name) && !value.isEmpty() ? u"[hidden]"_s : value;
}

// The address's numeric text in its own family, so that 127.0.0.1 is not shown as the
// IPv4-mapped IPv6 form.
QString addressText(const QHostAddress& address) {
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

QString addressList(const QList<QHostAddress>& addresses) {
    QStringList texts;
    for (const QHostAddress& a : addresses) {
        const QString t = addressText(a);
        if (!texts.contains(t)) texts << t;
    }
    return texts.join(u", "_s);
}

}  // namespace

QList<QPair<QString, QString>> parseHeaderLines(const QString& text) {
    QList<QPair<QString, QString>> out;
    for (const QString& raw : text.split(u'\n')) {
        const QString line = raw.trimmed();
        const qsizetype colon = line.indexOf(u':');
        if (line.isEmpty() || colon <= 0) continue;
        const QString name = line.left(colon).trimmed();
        const QString value = line.mid(colon + 1).trimmed();
        auto it = std::find_if(out.begin(), out.end(), [&](const auto& h) { return h.first == name; });
        if (it != out.end()) it->second = value;
        else out.append({name, value});
    }
    return out;
}

QString validateHeaders(const QList<QPair<QString, QString>>& headers) {
    for (const auto& [name, value] : headers) {
        if (name.isEmpty() || !std::all_of(name.begin(), name.end(), isTokenChar)) {
            return u"请求头名称无效：%1（只能包含 RFC 9110 token 字符）。"_s.arg(name);
        }
        if (value.contains(u'\r') || value.contains(u'\n') || value.contains(QChar(0))) {
            return u"请求头 %1 的值含有回车、换行或空字符。"_s.arg(name);
        }
        for (const QChar c : value) {
            if (c.unicode() > 0xFF) return u"请求头 %1 的值含有无法发送的字符。"_s.arg(name);
        }
    }
    return {};
}

void runHttpRequest(QObject* context, const HttpRequestInput& input, NetworkCallback done) {
    const QString address = input.url.trimmed();
    if (address.isEmpty()) {
        done(failure(u"请求 URL 为空。"_s, u"未运行"_s));
        return;
    }
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) {
        done(failure(u"URL 格式无效。"_s, u"未运行"_s));
        return;
    }
    const QList<QPair<QString, QString>> headers = parseHeaderLines(input.headers);
    if (const QString bad = validateHeaders(headers); !bad.isEmpty()) {
        done(failure(bad, u"请求失败"_s));
        return;
    }
    // One client per run, so no pooled connection outlives it.
    auto* manager = new QNetworkAccessManager(context);
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    for (const auto& [name, value] : headers) {
        request.setRawHeader(name.toLatin1(), value.toLatin1());
    }
    const QString method = input.method.trimmed().toUpper();
    const bool withBody = (method == u"POST" || method == u"PUT" || method == u"PATCH") && !input.body.isEmpty();
    QNetworkReply* reply = manager->sendCustomRequest(request, method.toLatin1(),
                                                      withBody ? input.body.toUtf8() : QByteArray());
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    auto timedOut = std::make_shared<bool>(false);
    auto* timer = new QTimer(manager);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, manager, [reply, timedOut] {
        *timedOut = true;
        reply->abort();
    });
    timer->start(kNetworkTimeoutMs);
    QObject::connect(reply, &QNetworkReply::finished, manager, [=] {
        timer->stop();
        const qint64 ms = clock->elapsed();
        NetworkOutcome out;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (*timedOut) {
            out = failure(u"请求超时（8 秒）。"_s, u"请求超时"_s);
        } else if (status == 0) {
            out = failure(reply->errorString(), u"请求失败"_s);
        } else {
            const std::optional<QString> body = decodeUtf8Strict(reply->readAll());
            if (!body) {
                out = failure(u"响应体不是有效的 UTF-8 文本。"_s, u"请求失败"_s);
            } else {
                const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
                QStringList lines = {rightTrimmed(u"HTTP %1 %2"_s.arg(status).arg(reason)), u"Time: %1 ms"_s.arg(ms)};
                QStringList headerLines;
                for (const auto& [name, merged] : reply->rawHeaderPairs()) {
                    const QString n = QString::fromLatin1(name);
                    // Qt joins repeated headers; split them back so each value is masked alone.
                    const QStringList values = QString::fromUtf8(merged).split(
                        n.compare(u"set-cookie", Qt::CaseInsensitive) == 0 ? u"\n"_s : u", "_s);
                    QStringList shown;
                    for (const QString& v : values) shown << maskValue(n, v);
                    headerLines << n + u": "_s + shown.join(u", "_s);
                }
                if (!headerLines.isEmpty()) lines << QString() << u"Headers"_s << headerLines.join(u'\n');
                const QString pretty = rightTrimmed(prettyIfJson(*body));
                lines << QString() << u"Body"_s << (pretty.isEmpty() ? u"(empty body)"_s : pretty);
                out.ok = true;
                out.output = rightTrimmed(lines.join(u'\n'));
                out.label = u"HTTP %1 · %2 ms"_s.arg(status).arg(ms);
                out.runResult = u"http %1"_s.arg(status);
                const QString host = url.host().isEmpty() ? address : url.host();
                out.runDetail = u"%1 %2 · %3 ms"_s.arg(method, host).arg(ms);
            }
        }
        reply->deleteLater();
        manager->deleteLater();
        done(out);
    });
}

void runDnsLookup(QObject* context, const QString& rawHost, NetworkCallback done) {
    const QString host = rawHost.trimmed();
    if (host.isEmpty()) {
        done(failure(u"请输入 Host。"_s, u"未运行"_s));
        return;
    }
    auto finished = std::make_shared<bool>(false);
    auto* timer = new QTimer(context);
    timer->setSingleShot(true);
    const int id = QHostInfo::lookupHost(host, context, [=](const QHostInfo& info) {
        if (*finished) return;
        *finished = true;
        timer->deleteLater();
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
            done(failure(info.errorString(), u"查询失败"_s));
            return;
        }
        QStringList lines = {u"Host: "_s + host, QString()};
        QStringList seen;
        for (const QHostAddress& a : info.addresses()) {
            const QString text = addressText(a);
            if (seen.contains(text)) continue;
            seen << text;
            const bool v4 = a.protocol() == QAbstractSocket::IPv4Protocol || text.count(u'.') == 3;
            lines << (v4 ? u"IPV4  "_s : u"IPV6  "_s) + text;
        }
        NetworkOutcome out;
        out.ok = true;
        out.output = lines.join(u'\n');
        out.label = u"%1 条结果"_s.arg(seen.size());
        out.runResult = u"resolved"_s;
        out.runDetail = u"%1 / %2 results"_s.arg(host).arg(seen.size());
        done(out);
    });
    QObject::connect(timer, &QTimer::timeout, context, [=] {
        if (*finished) return;
        *finished = true;
        QHostInfo::abortHostLookup(id);
        timer->deleteLater();
        done(failure(u"查询超时（8 秒）。"_s, u"查询失败"_s));
    });
    timer->start(kNetworkTimeoutMs);
}

std::optional<int> parsePortText(const QString& text) {
    QString t = text.trimmed();
    bool negative = false;
    if (t.startsWith(u'+') || t.startsWith(u'-')) {
        negative = t.startsWith(u'-');
        t = t.mid(1);
    }
    bool ok = false;
    qlonglong value = 0;
    if (t.startsWith(u"0x", Qt::CaseInsensitive)) value = t.mid(2).toLongLong(&ok, 16);
    else if (!t.isEmpty() && std::all_of(t.begin(), t.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        value = t.toLongLong(&ok, 10);
    if (!ok) return std::nullopt;
    if (negative) value = -value;
    if (value < 1 || value > 65535) return std::nullopt;
    return int(value);
}

QString previewUdpResponse(const QByteArray& bytes) {
    const QString text = QString::fromUtf8(bytes).trimmed();
    if (text.isEmpty()) return u"收到二进制响应"_s;
    return text.size() <= 120 ? text : text.left(120) + u"..."_s;
}

namespace {

void probeTcp(QObject* context, const QString& host, int port, const QList<QHostAddress>& addresses,
              NetworkCallback done) {
    auto* socket = new QTcpSocket(context);
    auto clock = std::make_shared<QElapsedTimer>();
    auto finished = std::make_shared<bool>(false);
    auto* timer = new QTimer(socket);
    timer->setSingleShot(true);
    const auto finish = [=](const NetworkOutcome& out) {
        if (*finished) return;
        *finished = true;
        timer->stop();
        socket->abort();
        socket->deleteLater();
        done(out);
    };
    QObject::connect(socket, &QTcpSocket::connected, context, [=] {
        const qint64 ms = clock->elapsed();
        NetworkOutcome out;
        out.ok = true;
        out.output = QStringList{u"协议：TCP"_s,
                                 u"目标：%1:%2"_s.arg(host).arg(port),
                                 u"解析地址："_s + addressList(addresses),
                                 u"连接结果：可达"_s,
                                 u"远端：%1:%2"_s.arg(addressText(socket->peerAddress())).arg(socket->peerPort()),
                                 u"本地出口：%1:%2"_s.arg(addressText(socket->localAddress())).arg(socket->localPort()),
                                 u"耗时：%1 ms"_s.arg(ms)}
                         .join(u'\n');
        out.label = u"TCP 可达"_s;
        out.runResult = u"tcp-open"_s;
        out.runDetail = u"tcp %1:%2 / %3 ms"_s.arg(host).arg(port).arg(ms);
        finish(out);
    });
    QObject::connect(socket, &QTcpSocket::errorOccurred, context,
                     [=] { finish(failure(socket->errorString(), u"查询失败"_s)); });
    QObject::connect(timer, &QTimer::timeout, context,
                     [=] { finish(failure(u"连接超时（8 秒）。"_s, u"查询失败"_s)); });
    clock->start();
    timer->start(kNetworkTimeoutMs);
    socket->connectToHost(addresses.first(), quint16(port));
}

void probeUdp(QObject* context, const QString& host, int port, const QList<QHostAddress>& addresses,
              NetworkCallback done) {
    QHostAddress target = addresses.first();
    for (const QHostAddress& a : addresses) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol) {
            target = a;
            break;
        }
    }
    const bool v6 = target.protocol() == QAbstractSocket::IPv6Protocol;
    const QHostAddress wildcard = v6 ? QHostAddress(QHostAddress::AnyIPv6) : QHostAddress(QHostAddress::AnyIPv4);
    auto* socket = new QUdpSocket(context);
    if (!socket->bind(wildcard, 0)) {
        const QString message = socket->errorString();
        socket->deleteLater();
        done(failure(message, u"查询失败"_s));
        return;
    }
    QElapsedTimer clock;
    clock.start();
    const QByteArray probe = QByteArrayLiteral("orvane-udp-probe");
    const qint64 sent = std::max<qint64>(socket->writeDatagram(probe, target, quint16(port)), 0);
    auto finished = std::make_shared<bool>(false);
    auto* timer = new QTimer(socket);
    timer->setSingleShot(true);
    const auto finish = [=](bool responded, const QString& preview) {
        if (*finished) return;
        *finished = true;
        timer->stop();
        const qint64 ms = clock.elapsed();
        QStringList lines = {u"协议：UDP"_s,
                             u"目标：%1:%2"_s.arg(host).arg(port),
                             u"解析地址："_s + addressList(addresses),
                             u"探测报文：已发送 %1 字节"_s.arg(sent),
                             u"本地出口：%1:%2"_s.arg(wildcard.toString()).arg(socket->localPort()),
                             u"探测结果："_s + (responded ? u"收到响应"_s : u"已发送探测报文，未收到响应"_s),
                             u"耗时：%1 ms"_s.arg(ms),
                             u"说明：UDP 无法像 TCP 一样直接确认对端是否监听，未收到响应不等于端口关闭。"_s};
        if (!preview.isEmpty()) lines << u"响应预览："_s + preview;
        NetworkOutcome out;
        out.ok = true;
        out.output = lines.join(u'\n');
        out.label = responded ? u"UDP 有响应"_s : u"UDP 已发送"_s;
        out.runResult = responded ? u"udp-response"_s : u"udp-probe"_s;
        out.runDetail = u"udp %1:%2 / %3 ms / sent=%4"_s.arg(host).arg(port).arg(ms).arg(sent);
        socket->close();
        socket->deleteLater();
        done(out);
    };
    QObject::connect(socket, &QUdpSocket::readyRead, context, [=] {
        // The first datagram decides; later ones are ignored.
        if (*finished || !socket->hasPendingDatagrams()) return;
        QByteArray data(qsizetype(std::max<qint64>(socket->pendingDatagramSize(), 0)), '\0');
        socket->readDatagram(data.data(), data.size());
        finish(true, previewUdpResponse(data));
    });
    QObject::connect(timer, &QTimer::timeout, context, [=] { finish(false, QString()); });
    timer->start(1200);
}

}  // namespace

void runPortProbe(QObject* context, const QString& protocol, const QString& host, int port, NetworkCallback done) {
    QPointer<QObject> guard(context);
    runDnsLookup(context, host, [=](const NetworkOutcome& resolved) {
        if (!guard) return;
        if (!resolved.ok) {
            done(failure(u"Exception: 未解析到可用地址。"_s, u"查询失败"_s));
            return;
        }
        QList<QHostAddress> addresses;
        for (const QString& line : resolved.output.split(u'\n').mid(2)) {
            addresses << QHostAddress(line.mid(6));
        }
        if (protocol == u"udp") probeUdp(context, host, port, addresses, done);
        else probeTcp(context, host, port, addresses, done);
    });
}

}  // namespace vantory::ittools
