#pragma once

#include <QWidget>

#include "shell/kit/theme_metrics.h"

namespace vantory {

// A short message centred over the widget it is placed on. It covers that widget, lets every
// pointer event through to what is underneath and follows its size. Who shows it decides how
// long it stays (DesktopShellState::showPlanMessage).
class Toast : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxBoxWidth = 420;
    static constexpr int kSideMargin = themespacing::kPageEdge;

    Toast(const QString& message, QWidget* host);

    QString message() const { return m_message; }
    // Where the message box is drawn, in this widget's coordinates.
    QRect boxRect() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_message;
};

}  // namespace vantory
