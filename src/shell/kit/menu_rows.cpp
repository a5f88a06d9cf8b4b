#include "shell/kit/menu_rows.h"

#include <QMenu>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>

#include <algorithm>

namespace vantory {

namespace {

// The check column the style draws beside a row of that height.
int checkColumnWidth(int rowHeight, int iconWidth) { return std::max({rowHeight * 4 / 5, iconWidth, 21}); }

// Over the program's own drawing style (the one the theme gives the application), not the
// desktop's.
class MenuRowStyle : public QProxyStyle {
public:
    explicit MenuRowStyle(int height)
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))), m_height(height) {}

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (type == CT_MenuItem && item && item->menuItemType != QStyleOptionMenuItem::Separator) {
            // The style draws a taller row with a wider check column (four fifths of the row's
            // height), which it leaves out of the width it asks for: the row's text would lose
            // its middle to an ellipsis.
            const int column = checkColumnWidth(m_height, item->maxIconWidth);
            const int asked = checkColumnWidth(result.height(), item->maxIconWidth);
            result.setWidth(result.width() + std::max(0, column - asked));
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
