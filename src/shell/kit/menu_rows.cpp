#include "shell/kit/menu_rows.h"

#include <QMenu>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>

namespace vantory {

namespace {

class MenuRowStyle : public QProxyStyle {
public:
    explicit MenuRowStyle(int height) : m_height(height) {}

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (type == CT_MenuItem && item && item->menuItemType != QStyleOptionMenuItem::Separator) {
            result.setHeight(m_height);
        }
        return result;
    }

private:
    int m_height;
};

}  // namespace

void setMenuRowHeight(QMenu* menu, int height) {
    auto* style = new MenuRowStyle(height);
    style->setParent(menu);  // a widget does not own the style it is given
    menu->setStyle(style);
}

}  // namespace vantory
