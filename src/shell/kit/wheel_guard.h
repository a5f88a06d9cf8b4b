#pragma once

#include <QObject>

class QWidget;

namespace vantory {

// Keeps the wheel from changing drop-downs and spin boxes inside a scrolling form: over a closed
// combo box or a spin box the wheel scrolls the form instead, so that scrolling past a field
// never changes its value. Covers the fields the form has now and those added to it later.
class WheelGuard : public QObject {
    Q_OBJECT

public:
    // Guards every field under `form`; the guard lives as long as the form.
    static WheelGuard* install(QWidget* form);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit WheelGuard(QWidget* form);
    void watch(QWidget* widget);
};

}  // namespace vantory
