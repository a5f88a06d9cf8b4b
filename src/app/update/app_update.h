#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace vantory {

// The update checker that the shell owns and whose unread flag drives the badge on the rail's
// settings button. Checking, downloading and installing are not here yet: this controller only
// keeps the flag and its life cycle.
class AppUpdateController : public QObject {
    Q_OBJECT

public:
    using RecordCheck = std::function<void(std::int64_t epochMicros)>;

    AppUpdateController(std::optional<QDateTime> lastCheckAt, std::optional<QString> manifestUrl,
                        RecordCheck onRecordCheck, QObject* parent = nullptr);
    ~AppUpdateController() override;

    // Runs once; later calls do nothing.
    void start();
    // Ends the controller's work; nothing is announced afterwards.
    void dispose();

    bool isStarted() const { return m_started; }
    bool isDisposed() const { return m_disposed; }
    const std::optional<QDateTime>& lastCheckAt() const { return m_lastCheckAt; }
    // The configured manifest address, none when blank.
    const std::optional<QString>& manifestUrl() const { return m_manifestUrl; }

    // An update was found and not yet seen.
    bool hasUnreadUpdate() const { return m_hasUnreadUpdate; }
    // Clears the unread flag, announcing the change, when it is set.
    void markUpdateSeen();

    void setUnreadUpdateForTesting(bool unread);

signals:
    void changed();

private:
    std::optional<QDateTime> m_lastCheckAt;
    std::optional<QString> m_manifestUrl;
    RecordCheck m_onRecordCheck;
    bool m_started = false;
    bool m_disposed = false;
    bool m_hasUnreadUpdate = false;
};

}  // namespace vantory
