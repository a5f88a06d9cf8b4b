/*
 * Builds a fresh menu on each click: popUpMenu() emits menuRequested, shows what the receiver
 * added, and deletes the menu after it closes.
 */
#include "shell/kit/menu_button.h"

#include "shell/kit/theme.h"

#include <QMenu>

namespace vantory {

MenuButton::MenuButton(const QString& toolTip, QWidget* parent) : QToolButton(parent) {
    setKit(this, kit::kMenuButton);
    setIcon(materialIcon(QStringLiteral("more_horiz"), QColor(themecolor::kIcon)));
    setToolTip(toolTip);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QToolButton::clicked, this, &MenuButton::popUpMenu);
}

void MenuButton::setTinted(bool tinted) { setStyleProperty(this, "tinted", tinted); }

bool MenuButton::isTinted() const { return property("tinted").toBool(); }

void MenuButton::popUpMenu() {
    if (m_openMenu) {
        return;
    }
    auto* menu = new QMenu(this);
    // The slot must fill the menu before the emit returns, so it needs a direct connection.
    emit menuRequested(menu);
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    m_openMenu = menu;
    // popup() returns at once, so the pressed look is set by hand and lasts until aboutToHide.
    setDown(true);
    connect(menu, &QMenu::aboutToHide, this, [this, menu] {
        setDown(false);
        // Later: the chosen action is triggered after the menu hides.
        menu->deleteLater();
    });
    menu->popup(mapToGlobal(QPoint(0, height())));
}

}  // namespace vantory
