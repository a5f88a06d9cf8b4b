#pragma once

#include <QAbstractButton>

namespace vantory {

// A rounded, checkable chip of the navigator (tag filters, the favourites filter, emoji choices):
// the checked one is drawn in the accent, so the selection reads at a glance.
class NavChip : public QAbstractButton {
    Q_OBJECT

public:
    explicit NavChip(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_hovered = false;
};

}  // namespace vantory
