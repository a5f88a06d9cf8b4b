/*
 * Puts a secret on the clipboard and takes it off again after a set time, on quit or on
 * destruction. copySecret() records the text and a deadline, tick() waits until the deadline has
 * passed, and clearIfStillOurs() does the removal for every path.
 */
#include "shell/kit/secret_clipboard.h"

#include "core/support/clock.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>

namespace vantory {

SecretClipboard::SecretClipboard(QObject* parent) : QObject(parent) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &SecretClipboard::tick);
    if (QCoreApplication::instance() != nullptr) {
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &SecretClipboard::clearIfStillOurs);
    }
}

SecretClipboard::~SecretClipboard() { clearIfStillOurs(); }

QClipboard* SecretClipboard::clipboard() const {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr ? QGuiApplication::clipboard()
                                                                                  : nullptr;
}

bool SecretClipboard::copySecret(const QString& secret) {
    QClipboard* board = clipboard();
    if (board == nullptr || secret.isEmpty()) {
        return false;
    }
    // The clipboard takes ownership of the mime data.
    auto* data = new QMimeData;
    data->setText(secret);
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    board->setMimeData(data);
    // setMimeData() reports no result, so reading the text back shows whether the copy took.
    if (board->text() != secret) {
        return false;
    }
    m_secret = secret;
    m_deadlineMicros = Clock::nowMicros() + kClearAfterMicros;
    m_timer.start(int(kClearAfterMicros / 1000));
    return true;
}

void SecretClipboard::tick() {
    if (m_secret.isEmpty()) {
        return;
    }
    const std::int64_t left = m_deadlineMicros - Clock::nowMicros();
    if (left > 0) {
        // The timer can fire ahead of the clock, so it is set again for the rest. With 400 µs
        // left, 400 / 1000 is 0 and is raised to 1 ms.
        m_timer.start(int(std::max<std::int64_t>(left / 1000, 1)));
        return;
    }
    clearIfStillOurs();
}

void SecretClipboard::clearIfStillOurs() {
    m_timer.stop();
    // Forgetting the secret first makes a repeated call, such as quit followed by destruction,
    // return early.
    const QString secret = std::exchange(m_secret, QString());
    QClipboard* board = clipboard();
    if (secret.isEmpty() || board == nullptr) {
        return;
    }
    // Anything copied since then stays.
    if (board->text() == secret) {
        board->clear();
    }
}

}  // namespace vantory
