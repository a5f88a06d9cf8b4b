#pragma once

#include <QPointer>
#include <QMenu>
#include <QToolButton>

class QMenu;

namespace vantory {

// The "…" button that opens a menu under itself. The menu is built when it opens: the button
// reports `menuRequested` with an empty menu for the owner to fill, so that rows and cards hold
// no menus while they are closed. Its look (rest, tinted, focus ring) is a rule of the
// application style sheet.
class MenuButton : public QToolButton {
    Q_OBJECT

public:
    explicit MenuButton(const QString& toolTip, QWidget* parent = nullptr);

    // The tinted look marks the button of a selected or highlighted card.
    void setTinted(bool tinted);
    bool isTinted() const;
    // The menu while it is open; null otherwise.
    QMenu* openMenu() const { return m_openMenu; }
    // Builds the menu and shows it under the button (what a click does).
    void popUpMenu();

signals:
    // Fill `menu`; an empty menu is not shown. The menu is deleted once it closes.
    void menuRequested(QMenu* menu);

private:
    QPointer<QMenu> m_openMenu;
};

}  // namespace vantory
