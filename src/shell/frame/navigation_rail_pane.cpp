/*
 * Draws the navigation rail and its buttons. The pane makes one button per route in its
 * constructor and keeps them all; setRoutes then only moves, shows and hides them and sets their
 * selection and badge. A click just emits routeSelected, and the selected look follows when the
 * owner calls setRoutes. Each button paints its tile, focus ring, icon and label from a few flags,
 * which its setters and event handlers change.
 */
#include "shell/frame/navigation_rail_pane.h"

#include "shell/kit/route_meta.h"
#include "shell/kit/theme.h"
#include "shell/kit/tone_button.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vantory {

namespace {

constexpr int kIconSize = 20;
constexpr int kTileHeight = 56;
constexpr int kSideInset = themespacing::kCardItemGap;
constexpr qreal kFocusRingWidth = 2.0;

QFont railLabelFont() {
    QFont font = themeFont(TextStyle::labelSmall);
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    return font;
}

}  // namespace

RailBadgeDot::RailBadgeDot(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("rail-badge"));
    // Clicks and hovering on the dot reach the button beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(kDiameter + 2, kDiameter + 2);
}

void RailBadgeDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 1.0));
    painter.setBrush(QColor(themecolor::kBadge));
    // The widget is 10 px wide for a dot of 8. The ellipse runs from 0.5 to 9.5, and its 1 px
    // white outline, centred on that edge, reaches exactly from 0 to 10.
    painter.drawEllipse(QRectF(0.5, 0.5, kDiameter + 1, kDiameter + 1));
}

RailButton::RailButton(const QString& icon, const QString& label, QWidget* parent)
    : QAbstractButton(parent), m_icon(icon) {
    setText(label);
    setCursor(Qt::PointingHandCursor);
    // Tab only: a click must not leave a ring behind, but a keyboard alone has to reach every page.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// setRoutes calls this for every button on each refresh, so only a real change repaints.
void RailButton::setSelected(bool selected) {
    if (m_selected != selected) {
        m_selected = selected;
        update();
    }
}

// isHidden tells whether the dot itself was hidden, so the answer holds even while the rail or its
// window is not on screen.
bool RailButton::showsBadge() const { return m_badge && !m_badge->isHidden(); }

void RailButton::setShowBadge(bool show) {
    if (show && !m_badge) {
        // Made on first use: most buttons never show one.
        m_badge = new RailBadgeDot(this);
        // The button may have its final size already, in which case no resize event would come to
        // place the new dot.
        placeBadge();
    }
    if (m_badge) {
        m_badge->setVisible(show);
    }
}

void RailButton::placeBadge() {
    if (m_badge) {
        const QRect icon = iconRect();
        // Centres the dot near the icon's top right corner. In a tile 56 px wide the icon spans x
        // 18 to 37 and starts at y 10, so the 10 px dot goes to 32, 6.
        m_badge->move(icon.right() - m_badge->width() / 2, icon.top() - m_badge->height() / 2 + 1);
    }
}

QSize RailButton::sizeHint() const { return {NavigationRailPane::kWidth - 2 * kSideInset, kTileHeight}; }

QRect RailButton::iconRect() const { return {(width() - kIconSize) / 2, 10, kIconSize, kIconSize}; }

void RailButton::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    placeBadge();
}

void RailButton::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void RailButton::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// Enter is handled by clickOnEnter; other keys, Space among them, go on to the base class.
void RailButton::keyPressEvent(QKeyEvent* event) {
    if (clickOnEnter(this, event)) {
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void RailButton::focusInEvent(QFocusEvent* event) {
    // The ring is for the keyboard: the focus the window hands out when it opens draws none.
    const Qt::FocusReason reason = event->reason();
    // Coming back to the window leaves the flag as it was, so a ring seen before switching away
    // shows again. A focus reason other than Tab, Backtab or shortcut clears it.
    if (reason != Qt::ActiveWindowFocusReason) {
        m_keyboardFocus = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                          reason == Qt::ShortcutFocusReason;
    }
    QAbstractButton::focusInEvent(event);
}

void RailButton::focusOutEvent(QFocusEvent* event) {
    if (event->reason() != Qt::ActiveWindowFocusReason) {
        m_keyboardFocus = false;  // kept while another window is in front
    }
    QAbstractButton::focusOutEvent(event);
}

void RailButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor foreground = m_selected ? QColor(themecolor::kOnAccent) : QColor(themecolor::kIcon);
    if (m_selected || m_hovered || isDown()) {
        QColor fill = m_selected ? QColor(themecolor::kAccent) : QColor(themecolor::kIcon);
        if (!m_selected) {
            // Alpha is out of 255, so the grey tint is about 14% while pressed and 8% while
            // hovered. A selected tile keeps its full fill in both cases.
            fill.setAlpha(isDown() ? 36 : 20);
        }
        QPainterPath tile;
        tile.addRoundedRect(QRectF(rect()), 12, 12);
        painter.fillPath(tile, fill);
    }
    if (hasFocus() && m_keyboardFocus) {
        // Inside the tile; white on the selected tile, whose fill is the focus colour.
        const qreal inset = m_selected ? kFocusRingWidth * 1.5 : kFocusRingWidth / 2;
        painter.setPen(QPen(QColor(m_selected ? themecolor::kOnAccent : themecolor::kFocusRing), kFocusRingWidth));
        painter.setBrush(Qt::NoBrush);
        // The 2 px pen is centred on the inset edge. Unselected, an inset of 1 covers the outer 2
        // px of the tile; selected, an inset of 3 covers 2 to 4 px and leaves a rim of accent
        // outside. The radius shrinks by the same inset, which keeps the corners parallel.
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 12 - inset, 12 - inset);
    }
    painter.drawPixmap(iconRect(), iconPixmap(foreground));
    painter.setFont(railLabelFont());
    painter.setPen(foreground);
    // The icon's bottom() is 10 + 20 - 1 = 29, so the label starts at y 34 and has 22 px in a tile
    // 56 px high.
    const QRect labelRect(0, iconRect().bottom() + 5, width(), height() - iconRect().bottom() - 5);
    painter.drawText(labelRect, Qt::AlignHCenter | Qt::AlignTop, text());
}

// The reference points into the cache, and a later call may clear or grow the list, so use it at
// once and do not keep it.
const QPixmap& RailButton::iconPixmap(const QColor& color) {
    const qreal ratio = devicePixelRatioF();
    for (const CachedIcon& cached : m_iconCache) {
        if (cached.color == color.rgba() && cached.ratio == ratio) {
            return cached.pixmap;
        }
    }
    // Four entries are two colours at two pixel ratios. The next miss empties the cache, so it
    // cannot grow with every change of screen.
    if (m_iconCache.size() >= 4) {
        m_iconCache.clear();  // the screen's pixel ratio changed
    }
    m_iconCache.append({color.rgba(), ratio, materialIconPixmap(m_icon, kIconSize, color, ratio)});
    return m_iconCache.last().pixmap;
}

NavigationRailPane::NavigationRailPane(QWidget* parent)
    : QWidget(parent), m_scroll(new QScrollArea(this)), m_column(nullptr) {
    setObjectName(QStringLiteral("navigationRail"));
    setFixedWidth(kWidth);
    setAutoFillBackground(true);
    QPalette railPalette = palette();
    railPalette.setColor(QPalette::Window, QColor::fromRgba(themecolor::kRailFill));
    setPalette(railPalette);

    auto* columnHost = new QWidget;
    columnHost->setObjectName(QStringLiteral("navigationRailColumn"));
    m_column = new QVBoxLayout(columnHost);
    m_column->setContentsMargins(kSideInset, themespacing::kSectionGap, kSideInset, themespacing::kControlGap);
    m_column->setSpacing(themespacing::kCardItemGap);
    // The stretch stays last, because setRoutes inserts its buttons before it, and so holds them
    // at the top of the column.
    m_column->addStretch(1);

    m_scroll->setWidget(columnHost);
    columnHost->setAutoFillBackground(false);  // setWidget turns it on; the rail's own fill shows through
    // The column follows the viewport's size; without this the stretch would have no spare height
    // to fill.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setFocusPolicy(Qt::NoFocus);  // Tab goes from button to button, not to the column
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->viewport()->setAutoFillBackground(false);

    for (WorkspaceRoute route : kAllRoutes) {
        const RouteMeta& meta = routeMetaFor(route);
        auto* button = new RailButton(meta.icon, meta.railLabel, isPrimaryRoute(route) ? columnHost : this);
        button->setObjectName(QStringLiteral("rail-") + routeName(route));
        // Primary buttons start hidden and outside the layout until setRoutes lists them.
        button->setVisible(!isPrimaryRoute(route));
        connect(button, &QAbstractButton::clicked, this, [this, route] { emit routeSelected(route); });
        m_buttons[static_cast<std::size_t>(route)] = button;
    }

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(m_scroll, 1);
    auto* settingsRow = new QVBoxLayout;
    settingsRow->setContentsMargins(kSideInset, themespacing::kCardItemGap, kSideInset, 0);
    // Placed below the scroll area, so it stays in sight however far the column is scrolled.
    settingsRow->addWidget(buttonFor(WorkspaceRoute::settings));
    outer->addLayout(settingsRow);
    outer->addSpacing(themespacing::kSectionGap);
}

RailButton* NavigationRailPane::buttonFor(WorkspaceRoute route) const {
    return m_buttons[static_cast<std::size_t>(route)];
}

void NavigationRailPane::setRoutes(WorkspaceRoute currentRoute, const RouteList& visibleRoutes,
                                   const RouteList& badgedRoutes) {
    m_currentRoute = currentRoute;
    if (visibleRoutes != m_visibleRoutes) {
        // Buttons are kept and only moved, so a button whose tap led here is never deleted.
        for (WorkspaceRoute route : m_visibleRoutes) {
            // All listed buttons leave the layout first, so the inserts below can count from 0
            // whatever the old order was.
            RailButton* button = buttonFor(route);
            m_column->removeWidget(button);
            button->hide();
        }
        int index = 0;
        for (WorkspaceRoute route : visibleRoutes) {
            if (!isPrimaryRoute(route)) {
                continue;
            }
            RailButton* button = buttonFor(route);
            // The index grows only for routes that are placed: with a non-primary route second of
            // three, the other two get 0 and 1.
            m_column->insertWidget(index++, button);
            button->show();
        }
        // Keeps just the routes that were placed, so the next removal loop touches only buttons
        // that are in the column.
        m_visibleRoutes.clear();
        for (WorkspaceRoute route : visibleRoutes) {
            if (isPrimaryRoute(route)) {
                m_visibleRoutes.append(route);
            }
        }
    }
    // Runs even when the order is unchanged, and over all routes, so the former selection and old
    // badges are cleared as well.
    for (WorkspaceRoute route : kAllRoutes) {
        buttonFor(route)->setSelected(route == currentRoute);
        buttonFor(route)->setShowBadge(badgedRoutes.contains(route));
    }
}

}  // namespace vantory
