#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace vantory {

// Where site icons may come from besides the site itself. An unset service is skipped. The
// services only ever learn the site's scheme, host and port, never a path or query.
struct NavIconServices {
    QUrl domainService;  // asked as <base>/s2/favicons?domain_url=<scheme://host[:port]>&sz=64
    QUrl hostService;    // asked as <base>/ip3/<host>.ico
};

// Fetches one link's site icon into its `.icon.png` file: the candidates are tried in order and
// the first 2xx answer of at least 32 bytes that decodes as an image (isImage) is written
// atomically, and only while the link file is still there (an icon of a link deleted or renamed
// meanwhile would be a stray, or bring back its deleted folder); anything else leaves no file,
// so a later fetch can try again. Each candidate has
// connectTimeoutMs to start its answer and answerTimeoutMs more to finish it; running out moves
// on to the next candidate. An answer over maxBytes is dropped unread.
//
// A server that could not be reached at all (no name, refused, no answer in time) is not asked
// again by this fetcher, for any link, until hostBackoffMicros have passed on the program clock:
// without a network every link would otherwise ask the same icon services anew.
class NavSiteIconFetcher : public QObject {
    Q_OBJECT

public:
    static constexpr int kDefaultConnectTimeoutMs = 6'000;
    static constexpr int kDefaultAnswerTimeoutMs = 10'000;
    static constexpr std::int64_t kHostBackoffMicros = 10LL * 60 * 1000 * 1000;
    static constexpr qint64 kDefaultMaxBytes = 1024 * 1024;
    static constexpr qint64 kMinBytes = 32;

    using ImageCheck = std::function<bool(const QByteArray&)>;

    NavSiteIconFetcher(NavIconServices services, ImageCheck isImage, QObject* parent = nullptr);
    ~NavSiteIconFetcher() override;

    void setConnectTimeoutMs(int ms) { m_connectTimeoutMs = ms; }
    void setAnswerTimeoutMs(int ms) { m_answerTimeoutMs = ms; }
    void setMaxBytes(qint64 bytes) { m_maxBytes = bytes; }

    // The address as a web URL ("https" added when there is no scheme), or none.
    static std::optional<QUrl> normalizeWebsiteUri(const QString& target);
    // Paths, drive letters, "./" targets and whatever exists at the path (a relative one taken
    // from the current directory) are local: shown with the applications glyph, never fetched.
    static bool isLikelyLocalTarget(const QString& target);
    static QList<QUrl> candidates(const QUrl& site, const NavIconServices& services);
    // The services this build asks (set when it is configured; an empty address switches one off).
    static NavIconServices buildServices();

    // Starts one fetch for the link file `linkFile`, whose icon file lies beside it; finished(saved)
    // follows once. False (and no signal) when there is nothing to fetch, the link file is gone
    // or a fetch is already running.
    bool fetch(const QString& target, const QString& linkFile);
    // The target's own server may be asked again at once (its link was given a new address).
    void forgetSiteFailure(const QString& target);

signals:
    void finished(bool saved);

private:
    void tryNext();
    void finish(bool saved);
    bool unreachable(const QUrl& url) const;

    NavIconServices m_services;
    ImageCheck m_isImage;
    int m_connectTimeoutMs = kDefaultConnectTimeoutMs;
    int m_answerTimeoutMs = kDefaultAnswerTimeoutMs;
    qint64 m_maxBytes = kDefaultMaxBytes;
    QNetworkAccessManager* m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    QTimer m_deadline;  // of the candidate being asked
    QList<QUrl> m_pending;
    QHash<QString, std::int64_t> m_unreachableSince;  // "host:port" -> clock micros
    QString m_linkFile;
    bool m_running = false;
};

}  // namespace vantory
