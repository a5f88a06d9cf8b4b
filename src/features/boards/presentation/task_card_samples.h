#pragma once

#include <QHash>
#include <QPixmap>
#include <QPointer>

class QCheckBox;
class QToolButton;

namespace vantory {

// Images of a task card's check box and menu button as those widgets draw themselves, painted
// off one hidden pair (laid out and styled as the cards' own) and kept by state and pixel ratio:
// the cards draw these until they make widgets of their own.
class TaskCardSamples {
public:
    TaskCardSamples(QCheckBox* check, QToolButton* menu) : m_check(check), m_menu(menu) {}

    QPixmap check(bool checked, qreal pixelRatio) { return image(false, checked, pixelRatio); }
    QPixmap menu(bool tinted, qreal pixelRatio) { return image(true, tinted, pixelRatio); }

private:
    QPixmap image(bool menu, bool on, qreal pixelRatio);

    QPointer<QCheckBox> m_check;
    QPointer<QToolButton> m_menu;
    QHash<quint64, QPixmap> m_images;  // by part, state and pixel ratio
};

}  // namespace vantory
