/*
 * Renders the hidden check box or menu button into a pixmap, after setting the wanted state, and
 * keeps it by key. The widget must be laid out first, since its current size becomes the image's.
 */
#include "features/boards/presentation/task_card_samples.h"

#include "features/boards/presentation/task_card.h"

#include <QCheckBox>
#include <QToolButton>

namespace vantory {

QPixmap TaskCardSamples::image(bool menu, bool on, qreal pixelRatio) {
    // Bit 1 is the part, bit 0 the state, and the ratio starts at bit 8: a tinted menu at 1.25
    // gives 125 × 256 + 3 = 32003.
    const quint64 key = (menu ? 2u : 0u) | (on ? 1u : 0u) | (static_cast<quint64>(qRound(pixelRatio * 100)) << 8);
    if (const auto found = m_images.constFind(key); found != m_images.constEnd()) {
        return *found;
    }
    QPixmap image;
    QWidget* part = menu ? static_cast<QWidget*>(m_menu.data()) : m_check.data();
    if (part) {
        if (menu) {
            setCardMenuButtonTinted(m_menu, on);
        } else {
            m_check->setChecked(on);
        }
        image = QPixmap(part->size() * part->devicePixelRatioF());
        image.setDevicePixelRatio(part->devicePixelRatioF());
        image.fill(Qt::transparent);
        part->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    return *m_images.insert(key, image);
}

}  // namespace vantory
