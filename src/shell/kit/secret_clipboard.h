#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>

class QClipboard;

namespace vantory {

// Puts passwords on the clipboard and takes them off again: 30 s after the last copy, when the
// owner goes (a data-root switch disposes the shell) and when the program quits, each time only
// if the clipboard still holds exactly that password, so whatever the user copied since is left
// alone. The copy is marked for clipboard managers to keep out of their history.
class SecretClipboard : public QObject {
    Q_OBJECT

public:
    static constexpr std::int64_t kClearAfterMicros = 30'000'000;

    explicit SecretClipboard(QObject* parent = nullptr);
    ~SecretClipboard() override;

    // False when the clipboard does not hold the text afterwards; the earlier clear stays armed.
    bool copySecret(const QString& secret);
    // Clears now if the last copied secret is still there.
    void clearIfStillOurs();
    // Clears once the deadline on Clock has passed; the timer calls it, tests call it with a
    // pinned clock.
    void tick();
    bool hasPendingClear() const { return !m_secret.isEmpty(); }

private:
    QClipboard* clipboard() const;

    QString m_secret;
    std::int64_t m_deadlineMicros = 0;
    QTimer m_timer;
};

}  // namespace vantory
