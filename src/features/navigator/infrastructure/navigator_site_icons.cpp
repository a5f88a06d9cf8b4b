/*
 * Finds a website icon for a link and stores it beside the link file, asking one server at a time.
 * fetch() checks the target, builds the candidate list and queues tryNext(), which sends one
 * request; the reply's finished handler then saves the image, ends the fetch or calls tryNext()
 * again. finish() is the single exit that clears the running state and emits the result. One timer
 * guards whichever reply is current, and servers that gave no answer are remembered across
 * fetches. It relies on the object's event loop for the queued calls, the timer and the network.
 */
#include "features/navigator/infrastructure/navigator_site_icons.h"

#include "core/storage/path_utils.h"
#include "core/support/clock.h"
#include "core/storage/shared_storage_helpers.h"
#include "features/navigator/infrastructure/navigator_storage.h"

#include <QDebug>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrlQuery>

#ifndef VANTORY_NAV_ICON_DOMAIN_SERVICE
#define VANTORY_NAV_ICON_DOMAIN_SERVICE ""
#endif
#ifndef VANTORY_NAV_ICON_HOST_SERVICE
#define VANTORY_NAV_ICON_HOST_SERVICE ""
#endif

namespace vantory {

namespace {

const QByteArray kUserAgent = QByteArrayLiteral("Corvelith/1.0");

// scheme://host[:port] and nothing more: what a third party may learn of a link.
QString originOf(const QUrl& site) {
    // Copying chosen parts into an empty URL leaves out user info, path, query and fragment.
    // port() is -1 when none is written, and setting that keeps it out.
    QUrl origin;
    origin.setScheme(site.scheme());
    origin.setHost(site.host());
    origin.setPort(site.port());
    return origin.toString(QUrl::FullyEncoded);
}

// Which server a request goes to, for remembering one that cannot be reached.
QString serverKey(const QUrl& url) {
    const bool secure = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    return url.host().toLower() + QLatin1Char(':') + QString::number(url.port(secure ? 443 : 80));
}

// Trailing slashes of the base are dropped first, so a base path "/x/" and "/ip3/" join as
// "/x/ip3/" without a double slash.
QUrl withPath(const QUrl& base, const QString& path) {
    QUrl url = base;
    QString basePath = url.path();
    while (basePath.endsWith(QLatin1Char('/'))) basePath.chop(1);
    url.setPath(basePath + path);
    return url;
}

}  // namespace

NavSiteIconFetcher::NavSiteIconFetcher(NavIconServices services, ImageCheck isImage, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_isImage(std::move(isImage)) {
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        if (m_reply) {
            // Marked before abort(), which can emit finished() at once; the handler reads the mark
            // to count the server as unreachable.
            m_reply->setProperty("timedOut", true);
            m_reply->abort();  // its finished() moves on to the next candidate
        }
    });
}

NavSiteIconFetcher::~NavSiteIconFetcher() {
    if (m_reply) {
        // Disconnected first, because the finished() caused by abort() would otherwise run the
        // handler and start the next candidate during destruction.
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

std::optional<QUrl> NavSiteIconFetcher::normalizeWebsiteUri(const QString& target) {
    const QString text = target.trimmed();
    if (text.isEmpty()) return std::nullopt;
    // Another scheme ("mailto:", "ftp:") is not a web page; "host:8080" is.
    static const QRegularExpression otherScheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.\\-]*):(?!\\d)"));
    if (const auto match = otherScheme.match(text); match.hasMatch()) {
        const QString scheme = match.captured(1).toLower();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return std::nullopt;
    }
    QUrl url(text, QUrl::StrictMode);
    if (url.isValid() && !url.host().trimmed().isEmpty()) {
        if (url.scheme().isEmpty()) url.setScheme(QStringLiteral("https"));
        return url;
    }
    url = QUrl(QStringLiteral("https://") + text, QUrl::StrictMode);
    if (url.isValid() && !url.host().trimmed().isEmpty()) return url;
    return std::nullopt;
}

bool NavSiteIconFetcher::isLikelyLocalTarget(const QString& target) {
    const QString text = target.trimmed();
    // Blank text counts as local, which makes fetch() turn it down.
    if (text.isEmpty() || PathUtils::isAbsolute(text) || text.startsWith(QLatin1Char('~'))) return true;
    for (const char* prefix : {"./", ".\\", "../", "..\\", "file:"}) {
        if (text.startsWith(QLatin1String(prefix), Qt::CaseInsensitive)) return true;
    }
    return QFileInfo::exists(text);
}

QList<QUrl> NavSiteIconFetcher::candidates(const QUrl& site, const NavIconServices& services) {
    QList<QUrl> urls;
    if (services.domainService.isValid() && !services.domainService.isEmpty()) {
        QUrl url = withPath(services.domainService, QStringLiteral("/s2/favicons"));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("domain_url"), QString::fromLatin1(QUrl::toPercentEncoding(originOf(site))));
        query.addQueryItem(QStringLiteral("sz"), QStringLiteral("64"));
        url.setQuery(query);
        urls.append(url);
    }
    if (services.hostService.isValid() && !services.hostService.isEmpty()) {
        urls.append(withPath(services.hostService, QStringLiteral("/ip3/") + site.host() + QStringLiteral(".ico")));
    }
    QUrl own;
    own.setScheme(site.scheme().isEmpty() ? QStringLiteral("https") : site.scheme());
    own.setHost(site.host());
    own.setPort(site.port());
    own.setPath(QStringLiteral("/favicon.ico"));
    urls.append(own);
    return urls;
}

NavIconServices NavSiteIconFetcher::buildServices() {
    const auto address = [](const char* text) {
        const QString trimmed = QString::fromUtf8(text).trimmed();
        // A malformed address gives an invalid URL, which candidates() skips just like an empty
        // one.
        return trimmed.isEmpty() ? QUrl() : QUrl(trimmed, QUrl::StrictMode);
    };
    return {address(VANTORY_NAV_ICON_DOMAIN_SERVICE), address(VANTORY_NAV_ICON_HOST_SERVICE)};
}

bool NavSiteIconFetcher::fetch(const QString& target, const QString& linkFile) {
    // Every refusal comes before any member changes, so a call made during a running fetch leaves
    // that fetch undisturbed.
    if (m_running || isLikelyLocalTarget(target) || !StorageFs::isRegularFile(linkFile)) return false;
    const std::optional<QUrl> site = normalizeWebsiteUri(target);
    if (!site) return false;
    const QString scheme = site->scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) return false;
    m_running = true;
    m_linkFile = linkFile;
    m_pending = candidates(*site, m_services);
    if (!m_network) m_network = new QNetworkAccessManager(this);
    // Not from inside the caller's own call, so finished() never comes before fetch() returns.
    QMetaObject::invokeMethod(this, &NavSiteIconFetcher::tryNext, Qt::QueuedConnection);
    return true;
}

void NavSiteIconFetcher::forgetSiteFailure(const QString& target) {
    // Clears only the site's own entry; icon services on other servers keep their waiting time.
    if (const std::optional<QUrl> site = normalizeWebsiteUri(target)) m_unreachableSince.remove(serverKey(*site));
}

bool NavSiteIconFetcher::unreachable(const QUrl& url) const {
    const auto found = m_unreachableSince.constFind(serverKey(url));
    // The limit is 600,000,000 microseconds. An older entry stays in the map but no longer counts,
    // and a new failure overwrites it.
    return found != m_unreachableSince.cend() && Clock::nowMicros() - *found < kHostBackoffMicros;
}

void NavSiteIconFetcher::tryNext() {
    if (!m_running) return;
    while (!m_pending.isEmpty() && unreachable(m_pending.first())) m_pending.removeFirst();
    if (m_pending.isEmpty()) {
        finish(false);
        return;
    }
    // Taken off the list before asking, so each candidate is tried at most once per fetch.
    QNetworkRequest request(m_pending.takeFirst());
    request.setRawHeader(QByteArrayLiteral("User-Agent"), kUserAgent);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = m_network->get(request);
    m_reply = reply;
    const auto refuse = [this, reply] {
        // Progress signals can repeat, so the mark lets only one abort be queued. It also makes
        // the finished handler discard the data if the reply completes before that abort runs, and
        // keeps a refused answer from counting as an unreachable server.
        if (reply->property("refused").toBool()) return;
        reply->setProperty("refused", true);
        // Not from inside the reply's own signal, which Qt does not expect.
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    };
    // The same timer covers both stages: it runs for the connect limit until headers arrive, then
    // restarts with the answer limit.
    m_deadline.start(m_connectTimeoutMs);
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply, refuse] {
        m_deadline.start(m_answerTimeoutMs);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Qt follows redirects itself, so a 3xx status must not be refused here.
        const bool redirect = status >= 300 && status < 400;
        if (!redirect && (status < 200 || status > 299)) {
            refuse();  // the body of a failed answer is never read
            return;
        }
        // A declared length allows an early refusal; without one, the progress handler below
        // enforces the limit on the bytes received.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > m_maxBytes) refuse();
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this, refuse](qint64 received, qint64) {
        if (received > m_maxBytes) refuse();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        // Cleared before tryNext() below stores the next reply; clearing it later would cut the
        // deadline off from that new request.
        m_reply = nullptr;
        m_deadline.stop();
        // No answer at all: the server is not asked again for a while, for this link or another.
        if (reply->property("timedOut").toBool() ||
            (reply->error() != QNetworkReply::NoError && !reply->property("refused").toBool() &&
             !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())) {
            // Uses the URL first requested, not a redirect's target, so the key matches what
            // unreachable() looks up for the candidate. A 404 has a status and does not get here
            // unless it timed out.
            m_unreachableSince.insert(serverKey(reply->request().url()), Clock::nowMicros());
        }
        if (reply->error() == QNetworkReply::NoError && !reply->property("refused").toBool()) {
            const QByteArray bytes = reply->readAll();
            if (bytes.size() >= kMinBytes && bytes.size() <= m_maxBytes && m_isImage && m_isImage(bytes)) {
                // Checked again because the link may have gone during the download. This ends the
                // whole fetch, since no other candidate could be saved either.
                if (!StorageFs::isRegularFile(m_linkFile)) {
                    finish(false);
                    return;
                }
                try {
                    StorageFs::writeFileAtomically(NavigationModuleStorage::itemIconPathFor(m_linkFile), bytes);
                    finish(true);
                    return;
                } catch (const StorageError& error) {
                    qWarning().noquote() << "[navigator]" << error.what();
                    // A failed write ends the fetch too, without asking the remaining candidates.
                    finish(false);
                    return;
                }
            }
        }
        tryNext();
    });
}

void NavSiteIconFetcher::finish(bool saved) {
    if (!m_running) return;
    // All state is reset before the signal, so a directly connected slot can call fetch() again
    // without being turned down or having its new candidates cleared.
    m_running = false;
    m_deadline.stop();
    m_pending.clear();
    emit finished(saved);
}

}  // namespace vantory
