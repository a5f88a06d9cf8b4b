#include "app/update/app_update.h"

namespace vantory {

AppUpdateController::AppUpdateController(std::optional<QDateTime> lastCheckAt, std::optional<QString> manifestUrl,
                                         RecordCheck onRecordCheck, QObject* parent)
    : QObject(parent), m_lastCheckAt(std::move(lastCheckAt)), m_onRecordCheck(std::move(onRecordCheck)) {
    if (manifestUrl && !manifestUrl->trimmed().isEmpty()) {
        m_manifestUrl = manifestUrl->trimmed();
    }
}

AppUpdateController::~AppUpdateController() = default;

void AppUpdateController::start() {
    if (m_started || m_disposed) {
        return;
    }
    m_started = true;
}

void AppUpdateController::dispose() {
    m_disposed = true;
    blockSignals(true);
}

void AppUpdateController::markUpdateSeen() {
    if (!m_hasUnreadUpdate) {
        return;
    }
    m_hasUnreadUpdate = false;
    emit changed();
}

void AppUpdateController::setUnreadUpdateForTesting(bool unread) {
    if (m_hasUnreadUpdate == unread) {
        return;
    }
    m_hasUnreadUpdate = unread;
    emit changed();
}

}  // namespace vantory
