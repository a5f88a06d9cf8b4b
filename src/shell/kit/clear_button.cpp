#include "shell/kit/clear_button.h"

#include <QAction>
#include <QLineEdit>
#include <QMetaObject>
#include <QPropertyAnimation>
#include <QToolButton>

namespace vantory {

// The toolkit fades the clear button in and out over 160 ms as the field gains or loses its text,
// a frame at each step: what the key filters would settle only once it ends. A fade of no length
// started after it takes its place (a property runs one animation at a time), and the button is
// hidden with the text as the fade's end would have hidden it.
void showClearButtonAtOnce(QLineEdit* field) {
    const auto* clear =
        field->findChild<QAction*>(QStringLiteral("_q_qlineeditclearaction"), Qt::FindDirectChildrenOnly);
    QToolButton* button = nullptr;
    for (QToolButton* child : field->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) {
        if (clear && child->defaultAction() == clear) button = child;
    }
    if (!button) return;
    QObject::connect(field, &QLineEdit::textChanged, button, [field, button](const QString& text) {
        const bool shown = !text.isEmpty();
        QMetaObject::invokeMethod(
            button,
            [field, button, shown] {
                if (shown != !field->text().isEmpty()) return;  // a later change settles it
                auto* settle = new QPropertyAnimation(button, "opacity", button);
                settle->setDuration(0);
                settle->setEndValue(shown ? 1.0 : 0.0);
                settle->start(QAbstractAnimation::DeleteWhenStopped);
                button->setVisible(shown);
            },
            Qt::QueuedConnection);
    });
}

}  // namespace vantory
