/*
 * Runs HTTP requests, name lookups and TCP or UDP port probes, and hands each result to a callback
 * as a NetworkOutcome. HTTP blocks in libcurl on a worker thread, and a future watcher brings the
 * outcome back to the context's thread. Lookups and probes stay on the event loop, where an answer
 * races a timer and a shared flag lets the first one report. A port probe begins with a lookup and
 * reads the addresses back from its output text, so the layout of that text binds both. Input that
 * fails a check is reported before the call returns.
 */
#include "features/ittools/infrastructure/it_tool_network.h"

#include "features/ittools/domain/it_tool_codecs.h"
#include "features/ittools/domain/it_tool_tabs.h"

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QHostInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <memory>

namespace vantory {

using namespace Qt::StringLiterals;

namespace {

// Also serves as a marker: runPortProbe compares the lookup's error with it to recognise an empty
// answer.
const QString kNoAddress = u"未解析到可用地址。"_s;

// Sets the error and its label alone; the other fields, ok among them, keep their defaults.
NetworkOutcome failure(const QString& error, const QString& label) {
    NetworkOutcome out;
    out.error = error;
    out.label = label;
    return out;
}

// Rejects control characters, the space, DEL and everything beyond ASCII, then the delimiters that
// may not occur in a header name.
bool isTokenChar(QChar c) {
    const char16_t u = c.unicode();
    if (u >= 0x7F || u <= 0x20) return false;
    return !QStringView(u"()<>@,;:\\\"/[]?={}").contains(c);
}

// Leading blanks stay, so the indentation of a body's first line survives.
QString rightTrimmed(QString text) {
    while (!text.isEmpty() && text.back().isSpace()) text.chop(1);
    return text;
}

// A ToolError from formatJson is taken to mean the text is not JSON, and the text is then returned
// unchanged.
QString prettyIfJson(const QString& text) {
    try {
        return formatJson(text, true).text;
    } catch (const ToolError&) {
        return text;
    }
}

// An empty value is not masked, so it stays visible that the header carried nothing.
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

// Splits at the first colon, so "Host: a:80" keeps its port. A repeated name takes the last value
// but keeps its first place: X-A: 1, X-B: 2, X-A: 3 gives X-A 3, then X-B 2. Names are compared
// with case, so "X-A" and "x-a" stay two headers.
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

// Reads the text line by line as a request line, headers and a body. Once inBody is set it is not
// cleared, so later lines go to the body even when they look like headers.
HttpTemplate parseHttpTemplate(const QString& text) {
    static const QRegularExpression kLineBreak(QStringLiteral("\r\n|\r|\n"));
    static const QRegularExpression kSpaces(QStringLiteral("\\s+"));
    const QStringList lines = text.split(kLineBreak);
    QString method = QStringLiteral("GET");
    HttpTemplate out;
    QStringList headers;
    QStringList body;
    bool inBody = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (i == 0) {
            const QStringList words = line.trimmed().split(kSpaces, Qt::SkipEmptyParts);
            // "post /a b" gives the method POST and the address "/a b". A first line of one word
            // falls through to the header and body rules below.
            if (words.size() >= 2) {
                method = words.first().toUpper();
                out.url = words.mid(1).join(QLatin1Char(' '));
                continue;
            }
        }
        // Tested before the blank-line rule, which keeps empty lines inside the body.
        if (inBody) {
            body << line;
            continue;
        }
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty()) {
            // Blank lines ahead of the first header are skipped; the first one after a header
            // opens the body.
            if (!headers.isEmpty()) inBody = true;
            continue;
        }
        // A JSON line such as {"a": 1} has a colon too, so a leading brace or bracket marks it as
        // body.
        if (line.indexOf(QLatin1Char(':')) > 0 && !trimmed.startsWith(QLatin1Char('{')) &&
            !trimmed.startsWith(QLatin1Char('['))) {
            QString header = line;
            while (!header.isEmpty() && header.back().isSpace()) header.chop(1);
            headers << header;
            continue;
        }
        // A line that is no header starts the body itself, without a blank line before it.
        body << line;
        inBody = true;
    }
    static const QStringList kMethods{QStringLiteral("GET"), QStringLiteral("POST"), QStringLiteral("PUT"),
                                      QStringLiteral("PATCH"), QStringLiteral("DELETE")};
    // Another method word is dropped, and the template keeps its default method.
    if (kMethods.contains(method)) out.method = method;
    out.headers = headers.join(QLatin1Char('\n'));
    out.body = body.join(QLatin1Char('\n')).trimmed();
    return out;
}

// Returns the message for the first bad header, or an empty string when all pass. performHttp
// builds its header lines from these pairs without checking them again, so this has to run first.
QString validateHeaders(const QList<QPair<QString, QString>>& headers) {
    for (const auto& [name, value] : headers) {
        if (name.isEmpty() || !std::all_of(name.begin(), name.end(), isTokenChar)) {
            return u"请求头名称无效：%1（只能包含 RFC 9110 token 字符）。"_s.arg(name);
        }
        // A line break in a value would end the header early and let the rest go out as a further
        // header line.
        if (value.contains(u'\r') || value.contains(u'\n') || value.contains(QChar(0))) {
            return u"请求头 %1 的值含有回车、换行或空字符。"_s.arg(name);
        }
        for (const QChar c : value) {
            // Values are sent as Latin-1, where a character above 0xFF would turn into a question
            // mark.
            if (c.unicode() > 0xFF) return u"请求头 %1 的值含有无法发送的字符。"_s.arg(name);
        }
    }
    return {};
}

namespace {

// What the client received: the head of the last response (an interim 1xx head is replaced)
// and the body bytes.
struct HttpExchange {
    // Stays 0 until a status line is parsed; runHttpRequest reports 0 as no response.
    int status = 0;
    QString reason;
    QList<QPair<QString, QString>> headers;  // in arrival order, repeats included
    QByteArray body;
    bool headReceived = false;
    // This flag and the next are set by a callback just before it stops the transfer, so that
    // performHttp can tell such a stop from a failure of the client.
    bool timedOut = false;
    bool tooLarge = false;
    QString error;  // the client's description of a failure
};

// The state that the curl callbacks share through their raw pointer. It lives on performHttp's
// stack for the whole transfer. Both marks are milliseconds on the clock, and -1 means not
// reached.
struct Transfer {
    HttpExchange* exchange = nullptr;
    QElapsedTimer clock;
    qint64 connectedAtMs = -1;  // the connection (with its TLS handshake) is open
    qint64 headAtMs = -1;
    // May be null, which means the transfer can't be cancelled.
    const std::atomic_bool* cancelled = nullptr;
};

// Called by curl once the connection stands and before the request goes out. The first mark is
// kept, and any return value but OK would abort the transfer.
int onConnected(void* raw, char*, char*, int, int) {
    auto* t = static_cast<Transfer*>(raw);
    if (t->connectedAtMs < 0) t->connectedAtMs = t->clock.elapsed();
    return CURL_PREREQFUNC_OK;
}

// Curl passes one header line per call, with the blank line that ends the head as the last. The
// return value must equal the bytes received, or curl aborts.
size_t onHeader(char* data, size_t size, size_t count, void* raw) {
    auto* t = static_cast<Transfer*>(raw);
    // The data has no terminating zero, so the length is given. Trimming takes off the line break,
    // which leaves the closing line empty.
    const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
    HttpExchange& x = *t->exchange;
    if (line.startsWith("HTTP/")) {
        // A new head: "HTTP/1.1 200 OK".
        const QList<QByteArray> parts = line.split(' ');
        x.status = parts.size() > 1 ? parts.at(1).toInt() : 0;
        // The reason is all that follows the version, the code and two blanks: in "HTTP/1.1 404
        // Not Found" it starts at 8 + 3 + 2 = 13.
        x.reason = parts.size() > 2 ? QString::fromLatin1(line.mid(parts.at(0).size() + parts.at(1).size() + 2)) : QString();
        x.headers.clear();
    } else if (line.isEmpty()) {
        // An interim 1xx head does not count as the answer, so the wait for the real head goes on
        // against the same limit.
        if (x.status >= 200) {
            x.headReceived = true;
            t->headAtMs = t->clock.elapsed();
        }
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
        x.headers.append({QString::fromLatin1(line.left(colon).trimmed()), QString::fromUtf8(line.mid(colon + 1).trimmed())});
    }
    return size * count;
}

size_t onBody(char* data, size_t size, size_t count, void* raw) {
    auto* t = static_cast<Transfer*>(raw);
    // Checked before appending, so the stored body does not pass the limit; a body of exactly the
    // limit is accepted.
    if (t->exchange->body.size() + qsizetype(size * count) > kHttpResponseLimitBytes) {
        t->exchange->tooLarge = true;
        return 0;  // ends the transfer
    }
    t->exchange->body.append(data, qsizetype(size * count));
    return size * count;
}

// Curl calls this during the whole transfer, also while no data arrives, which makes it the place
// for cancelling and for the time limits. A value other than 0 aborts.
int onProgress(void* raw, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(raw);
    // Comes first so that cancelling also works while the connection is still being opened.
    if (t->cancelled && t->cancelled->load()) return 1;
    // Until the connection is open the client's connect time-out bounds the wait, and running
    // out of it is a failure of the client. Then the request up to the head, and the body,
    // each have the whole time limit, and running out of it is a time-out.
    if (t->connectedAtMs < 0) return 0;
    // With the connection open at 300 ms and the head in at 5000 ms, a check at 9000 ms counts
    // 4000 ms for the body, not 8700.
    const qint64 phaseStart = t->headAtMs < 0 ? t->connectedAtMs : t->headAtMs;
    if (t->clock.elapsed() - phaseStart > kNetworkTimeoutMs) {
        t->exchange->timedOut = true;
        return 1;
    }
    return 0;
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Blocks until the transfer ends, so it belongs on a worker thread. A time-out or an oversized
// body is told by its flag and leaves error empty; other failures fill error. Redirects are not
// followed, as curl does so only when asked, and a 3xx answer is returned like any other.
HttpExchange performHttp(const QString& method, const QUrl& url, const QList<QPair<QString, QString>>& headers,
                         const std::optional<QByteArray>& body, const std::atomic_bool* cancelled) {
    HttpExchange exchange;
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        exchange.error = u"无法创建 HTTP 客户端。"_s;
        return exchange;
    }
    CURL* c = curl.get();
    Transfer transfer;
    transfer.exchange = &exchange;
    transfer.cancelled = cancelled;
    const QByteArray address = url.toEncoded();
    const QByteArray verb = method.toLatin1();
    curl_easy_setopt(c, CURLOPT_URL, address.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(c, CURLOPT_PROXY, "");  // no proxy from the environment
    // Keeps curl from using signals for its time-outs, which would not suit a program with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(kNetworkTimeoutMs));
    curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
    if (method == u"GET") {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else if (body) {
        // Curl does not copy this data, so the caller's body has to outlive the transfer. The
        // explicit size lets zero bytes in the body go out too.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->constData());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body->size()));
    }
    // CURLOPT_CUSTOMREQUEST changes just the verb. PUT and PATCH with a body are therefore set up
    // like a POST and renamed, and so is a POST without a body, which would otherwise go out as
    // GET. GET and a POST with a body already have the right verb.
    if (method != u"GET" && !(method == u"POST" && body)) curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, verb.constData());
    else if (method == u"POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, nullptr);
    // Only the user's headers: the client's own defaults (Accept, a form Content-Type for a
    // body, Expect) are switched off unless the user set that header.
    curl_slist* list = nullptr;
    const auto has = [&](QStringView name) {
        return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
    };
    for (const char* name : {"Accept", "Content-Type", "Expect"}) {
        // A name followed by a bare colon tells curl to leave out its own header of that name.
        if (!has(QString::fromLatin1(name))) list = curl_slist_append(list, (QByteArray(name) + ':').constData());
    }
    for (const auto& [name, value] : headers) {
        // "Name;" is how the client sends a header with an empty value.
        const QByteArray line = value.isEmpty() ? name.toLatin1() + ';' : name.toLatin1() + ": " + value.toLatin1();
        list = curl_slist_append(list, line.constData());
    }
    // Curl keeps the pointer and does not take over the list, so it is held until the transfer is
    // over and then freed here.
    std::unique_ptr<curl_slist, SlistDeleter> headerList(list);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    // A library without the callback counts the head's wait from the start, so it stays bounded.
    if (curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, onConnected) != CURLE_OK) transfer.connectedAtMs = 0;
    curl_easy_setopt(c, CURLOPT_PREREQDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    // Without this curl does not call onProgress, and both cancelling and the time limits after
    // connecting would be lost.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    // Starts out empty, so an untouched buffer is recognised below and the general text for the
    // code is used instead.
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    // Has to run before the transfer, because the callbacks measure against this clock.
    transfer.clock.start();
    // The client's own time-out is the connect time-out: it fails with the client's words.
    const CURLcode rc = curl_easy_perform(c);
    // When a flag is set, curl's message would merely describe the callback's own abort, so it is
    // left out.
    if (rc != CURLE_OK && !exchange.timedOut && !exchange.tooLarge) {
        exchange.error = QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(rc));
    }
    return exchange;
}

// One line per header name, in the order and spelling of its first arrival; the values of a
// repeated name are joined.
QList<QPair<QString, QStringList>> mergedHeaders(const QList<QPair<QString, QString>>& headers) {
    // Names match without regard to case and no value is lost: Set-Cookie: a, Date: d, set-cookie:
    // b gives Set-Cookie with a and b, then Date.
    QList<QPair<QString, QStringList>> merged;
    for (const auto& [name, value] : headers) {
        auto it = std::find_if(merged.begin(), merged.end(),
                               [&](const auto& m) { return m.first.compare(name, Qt::CaseInsensitive) == 0; });
        if (it == merged.end()) merged.append({name, {value}});
        else it->second.append(value);
    }
    return merged;
}

}  // namespace

// Checks the input first and calls done at once when something is wrong; otherwise done runs later
// on the context's thread. Callers have to cope with both.
void runHttpRequest(QObject* context, const HttpRequestInput& input, NetworkCallback done) {
    const QString address = input.url.trimmed();
    if (address.isEmpty()) {
        done(failure(u"请求 URL 为空。"_s, u"未运行"_s));
        return;
    }
    // Strict mode refuses a malformed address where the tolerant mode would try to repair it.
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
    // Only http and https are sent; "localhost:8080/x" reads as the scheme "localhost", which
    // the client would otherwise take for http.
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https") {
        done(failure(u"不支持的协议“%1”：只能发送 http 或 https 请求。"_s.arg(url.scheme()), u"请求失败"_s));
        return;
    }
    const QString method = input.method.trimmed().toUpper();
    // Text typed as a body for GET or DELETE is not sent. An empty body counts as none.
    const bool withBody = (method == u"POST" || method == u"PUT" || method == u"PATCH") && !input.body.isEmpty();
    const std::optional<QByteArray> body = withBody ? std::optional<QByteArray>(input.body.toUtf8()) : std::nullopt;
    // A typed length that is not the body's would make the server read a cut or overlong body.
    const qsizetype bodyLength = body ? body->size() : 0;
    for (const auto& [name, value] : headers) {
        if (name.compare(u"Content-Length", Qt::CaseInsensitive) == 0 && value.trimmed() != QString::number(bodyLength)) {
            done(failure(u"Content-Length 为 %1，与实际发送的请求体 %2 字节不符。"_s.arg(value.trimmed(), QString::number(bodyLength)),
                         u"请求失败"_s));
            return;
        }
    }

    // The exchange and the decoding of its answer run on a worker; the answer comes back to
    // `context`'s thread, and not at all once `context` is gone (which also ends the exchange).
    auto cancelled = std::make_shared<std::atomic_bool>(false);
    // As a child of the context the watcher dies with it, and its destruction raises the cancel
    // flag. After a normal finish the flag is raised too, when the exchange is already over.
    auto* watcher = new QFutureWatcher<NetworkOutcome>(context);
    QObject::connect(watcher, &QObject::destroyed, [cancelled] { *cancelled = true; });
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, done] {
        watcher->deleteLater();
        // A run that ended without a result has nothing to hand over, and asking for one would be
        // invalid.
        if (watcher->future().resultCount() > 0) done(watcher->result());
    });
    // The connections above are made before the future is set, so a quick finish isn't missed. The
    // lambda captures by value, which gives the worker its own copies of the request.
    watcher->setFuture(QtConcurrent::run([=] {
        QElapsedTimer clock;
        clock.start();
        const HttpExchange x = performHttp(method, url, headers, body, cancelled.get());
        const qint64 ms = clock.elapsed();
        NetworkOutcome out;
        // The flags are tested ahead of the error because they leave it empty. The body is decoded
        // last, once the exchange is known to have worked.
        if (x.timedOut) {
            out = failure(u"请求超时（8 秒）。"_s, u"请求超时"_s);
        } else if (x.tooLarge) {
            out = failure(u"响应体超过 %1 MB 的上限，已停止接收。"_s.arg(kHttpResponseLimitBytes >> 20), u"请求失败"_s);
        } else if (!x.error.isEmpty() || x.status == 0) {
            out = failure(x.error.isEmpty() ? u"没有收到 HTTP 响应。"_s : x.error, u"请求失败"_s);
        } else if (const std::optional<QString> text = decodeUtf8Strict(x.body); !text) {
            out = failure(u"响应体不是有效的 UTF-8 文本。"_s, u"请求失败"_s);
        } else {
            // A response without a reason phrase would leave "HTTP 200 " with a blank at its end.
            QStringList lines = {rightTrimmed(u"HTTP %1 %2"_s.arg(x.status).arg(x.reason)), u"Time: %1 ms"_s.arg(ms)};
            QStringList headerLines;
            for (const auto& [name, values] : mergedHeaders(x.headers)) {
                QStringList shown;
                // Masked value by value before joining, so a repeated sensitive header shows one
                // mark for each arrival.
                for (const QString& v : values) shown << maskValue(name, v);
                headerLines << name + u": "_s + shown.join(u", "_s);
            }
            if (!headerLines.isEmpty()) lines << QString() << u"Headers"_s << headerLines.join(u'\n');
            const QString pretty = rightTrimmed(prettyIfJson(*text));
            lines << QString() << u"Body"_s << (pretty.isEmpty() ? u"(empty body)"_s : pretty);
            // Any HTTP status counts as success here, 404 or 500 included: the exchange itself
            // worked.
            out.ok = true;
            out.output = rightTrimmed(lines.join(u'\n'));
            out.label = u"HTTP %1 · %2 ms"_s.arg(x.status).arg(ms);
            out.runResult = u"http %1"_s.arg(x.status);
            const QString host = url.host().isEmpty() ? address : url.host();
            out.runDetail = u"%1 %2 · %3 ms"_s.arg(method, host, QString::number(ms));
        }
        return out;
    }));
}

// The lookup and a timer race on the context's thread, and the shared flag ensures that done runs
// once. On success the output is a host line, an empty line and one line per distinct address,
// which runPortProbe parses.
void runDnsLookup(QObject* context, const QString& rawHost, NetworkCallback done) {
    const QString host = rawHost.trimmed();
    if (host.isEmpty()) {
        done(failure(u"请输入 Host。"_s, u"未运行"_s));
        return;
    }
    auto finished = std::make_shared<bool>(false);
    auto* timer = new QTimer(context);
    timer->setSingleShot(true);
    // The context ties the callback to its thread and lifetime. The returned id is what the timer
    // needs to abort the lookup.
    const int id = QHostInfo::lookupHost(host, context, [=](const QHostInfo& info) {
        if (*finished) return;
        *finished = true;
        timer->deleteLater();
        if (info.error() != QHostInfo::NoError) {
            done(failure(info.errorString(), u"查询失败"_s));
            return;
        }
        if (info.addresses().isEmpty()) {
            done(failure(kNoAddress, u"查询失败"_s));
            return;
        }
        QStringList lines = {u"Host: "_s + host, QString()};
        QStringList seen;
        for (const QHostAddress& a : info.addresses()) {
            const QString text = addressText(a);
            if (seen.contains(text)) continue;
            seen << text;
            // An IPv4-mapped address has the IPv6 protocol but was turned into dotted text, so
            // three dots label it as IPv4 too.
            const bool v4 = a.protocol() == QAbstractSocket::IPv4Protocol || text.count(u'.') == 3;
            // Both labels are six characters wide with their blanks; runPortProbe cuts off exactly
            // that many.
            lines << (v4 ? u"IPV4  "_s : u"IPV6  "_s) + text;
        }
        NetworkOutcome out;
        out.ok = true;
        out.output = lines.join(u'\n');
        out.label = u"%1 条结果"_s.arg(seen.size());
        out.runResult = u"resolved"_s;
        out.runDetail = u"%1 / %2 results"_s.arg(host, QString::number(seen.size()));
        done(out);
    });
    QObject::connect(timer, &QTimer::timeout, context, [=] {
        if (*finished) return;
        *finished = true;
        // The flag is already set at this point, so an answer that still arrives is ignored.
        QHostInfo::abortHostLookup(id);
        timer->deleteLater();
        done(failure(u"查询超时（8 秒）。"_s, u"查询失败"_s));
    });
    timer->start(kNetworkTimeoutMs);
}

// Takes decimal or 0x text with an optional sign: "0x1F90" gives 8080 and "+80" gives 80. Empty
// text, other characters and numbers too large for 64 bits leave ok false and give no value.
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
    // Negative numbers are parsed but fail here, as does port 0.
    if (value < 1 || value > 65535) return std::nullopt;
    return int(value);
}

// Invalid UTF-8 becomes replacement characters instead of an error. A response that is blank after
// trimming gets the fixed text for binary data. At 120 characters the text is shown whole; at 121
// it is cut to 120 and gets dots.
QString previewUdpResponse(const QByteArray& bytes) {
    const QString text = QString::fromUtf8(bytes).trimmed();
    if (text.isEmpty()) return u"收到二进制响应"_s;
    return text.size() <= 120 ? text : text.left(120) + u"..."_s;
}

namespace {

// Tries the first address alone, though the output lists all of them. The list must not be empty.
// The socket belongs to the context and the timer to the socket, so both go when the context does.
void probeTcp(QObject* context, const QString& host, int port, const QList<QHostAddress>& addresses,
              NetworkCallback done) {
    auto* socket = new QTcpSocket(context);
    auto clock = std::make_shared<QElapsedTimer>();
    auto finished = std::make_shared<bool>(false);
    auto* timer = new QTimer(socket);
    timer->setSingleShot(true);
    // Every way out passes through here. The flag is set first, so nothing that the abort or done
    // sets off can report a second time.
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
        // The peer and local ends are read before finish runs, because aborting the socket clears
        // them.
        out.output = QStringList{u"协议：TCP"_s,
                                 u"目标：%1:%2"_s.arg(host, QString::number(port)),
                                 u"解析地址："_s + addressList(addresses),
                                 u"连接结果：可达"_s,
                                 u"远端：%1:%2"_s.arg(addressText(socket->peerAddress()), QString::number(socket->peerPort())),
                                 u"本地出口：%1:%2"_s.arg(addressText(socket->localAddress()), QString::number(socket->localPort())),
                                 u"耗时：%1 ms"_s.arg(ms)}
                         .join(u'\n');
        out.label = u"TCP 可达"_s;
        out.runResult = u"tcp-open"_s;
        out.runDetail = u"tcp %1:%2 / %3 ms"_s.arg(host, QString::number(port), QString::number(ms));
        finish(out);
    });
    QObject::connect(socket, &QTcpSocket::errorOccurred, context,
                     [=] { finish(failure(socket->errorString(), u"查询失败"_s)); });
    QObject::connect(timer, &QTimer::timeout, context,
                     [=] { finish(failure(u"连接超时（8 秒）。"_s, u"查询失败"_s)); });
    clock->start();
    timer->start(kNetworkTimeoutMs);
    // Comes after the handlers and the timer, so that even an immediate failure is reported.
    socket->connectToHost(addresses.first(), quint16(port));
}

// Sends one datagram and waits briefly for an answer. Silence is still a successful outcome,
// because UDP gives no proof that a port is closed.
void probeUdp(QObject* context, const QString& host, int port, const QList<QHostAddress>& addresses,
              NetworkCallback done) {
    // Prefers the first IPv4 address and falls back to the first of any kind.
    QHostAddress target = addresses.first();
    for (const QHostAddress& a : addresses) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol) {
            target = a;
            break;
        }
    }
    const bool v6 = target.protocol() == QAbstractSocket::IPv6Protocol;
    // The local address has to be of the target's family, or the socket could not send to it.
    const QHostAddress wildcard = v6 ? QHostAddress(QHostAddress::AnyIPv6) : QHostAddress(QHostAddress::AnyIPv4);
    auto* socket = new QUdpSocket(context);
    // Port 0 lets the system choose a free port, which the output then shows as the local end.
    if (!socket->bind(wildcard, 0)) {
        const QString message = socket->errorString();
        socket->deleteLater();
        done(failure(message, u"查询失败"_s));
        return;
    }
    QElapsedTimer clock;
    clock.start();
    const QByteArray probe = QByteArrayLiteral("orvane-udp-probe");
    // A failed send returns -1 and is shown as 0 bytes.
    const qint64 sent = std::max<qint64>(socket->writeDatagram(probe, target, quint16(port)), 0);
    auto finished = std::make_shared<bool>(false);
    auto* timer = new QTimer(socket);
    timer->setSingleShot(true);
    const auto finish = [=](bool responded, const QString& preview) {
        if (*finished) return;
        *finished = true;
        timer->stop();
        // The time and the local port are taken while the socket is still open; closing it would
        // reset the port.
        const qint64 ms = clock.elapsed();
        QStringList lines = {u"协议：UDP"_s,
                             u"目标：%1:%2"_s.arg(host, QString::number(port)),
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
        out.runDetail = u"udp %1:%2 / %3 ms / sent=%4"_s.arg(host, QString::number(port), QString::number(ms), QString::number(sent));
        socket->close();
        socket->deleteLater();
        done(out);
    };
    QObject::connect(socket, &QUdpSocket::readyRead, context, [=] {
        // The first datagram decides; later ones are ignored.
        if (*finished || !socket->hasPendingDatagrams()) return;
        // The buffer gets the exact size of the waiting datagram, so nothing is cut off. An empty
        // datagram still counts as a response.
        QByteArray data(qsizetype(std::max<qint64>(socket->pendingDatagramSize(), 0)), '\0');
        socket->readDatagram(data.data(), data.size());
        finish(true, previewUdpResponse(data));
    });
    QObject::connect(timer, &QTimer::timeout, context, [=] { finish(false, QString()); });
    // The wait for an answer is 1200 ms, apart from the limit that the TCP probe and the lookup
    // share.
    timer->start(1200);
}

}  // namespace

// Resolves the host first and probes in the lookup's callback. The protocol "udp" in exactly this
// spelling selects UDP; any other text means TCP.
void runPortProbe(QObject* context, const QString& protocol, const QString& host, int port, NetworkCallback done) {
    QPointer<QObject> guard(context);
    runDnsLookup(context, host, [=](const NetworkOutcome& resolved) {
        // The context may be gone by the time the answer arrives, and the probes would create
        // their sockets under it.
        if (!guard) return;
        if (!resolved.ok) {
            // The resolver's own words say why a name failed; only an empty answer has none.
            done(failure(resolved.error == kNoAddress ? u"Exception: "_s + kNoAddress : resolved.error, u"查询失败"_s));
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

}  // namespace vantory
