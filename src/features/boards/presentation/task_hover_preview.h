#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "shell/kit/theme_metrics.h"

namespace vantory {

// The dark bubble of a hover preview. It lets every pointer event through to what lies beneath.
class HoverPreviewBubble : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxWidth = 280;
    static constexpr int kPadding = themespacing::kBlockGap;

    explicit HoverPreviewBubble(QWidget* parent);
    void setText(const QString& text);
    QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

// Shows the task's details in a bubble 8 px below a card once the pointer has rested on it for
// the delay. Passive: it takes no pointer input and never stands in the card's way. Lives as a
// child of the card, so the bubble goes when the card goes.
class PassiveHoverPreview : public QObject {
    Q_OBJECT

public:
    static constexpr int kDefaultDelayMs = 120;
    static constexpr int kGap = themespacing::kControlGap;

    PassiveHoverPreview(QWidget* card, const QString& text, int delayMs = kDefaultDelayMs);
    ~PassiveHoverPreview() override;

    QString text() const { return m_text; }
    // A bubble on screen shows the new text after the current frame.
    void setText(const QString& text);

    void showOverlay();
    void hideOverlay();
    bool isPending() const { return m_showTimer.isActive(); }
    HoverPreviewBubble* bubble() const { return m_bubble; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followCard();
    void watchAncestors();

    QPointer<QWidget> m_card;
    QString m_text;
    QTimer m_showTimer;
    QPointer<HoverPreviewBubble> m_bubble;
    QList<QPointer<QWidget>> m_watched;
};

}  // namespace vantory
