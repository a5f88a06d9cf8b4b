#pragma once

#include "core/records/routes.h"

#include <QAbstractButton>
#include <QList>
#include <QPixmap>
#include <QWidget>

#include <array>

class QScrollArea;
class QVBoxLayout;

namespace vantory {

// The red dot on a rail button while its module has something new (see ShellModule::showsBadge).
class RailBadgeDot : public QWidget {
    Q_OBJECT

public:
    static constexpr int kDiameter = 8;
    explicit RailBadgeDot(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One entry of the rail: a rounded tile with a 20 px icon above its label. Selected tiles are
// filled with the accent colour and drawn white; others are grey on no fill. Reached with Tab,
// it shows a focus ring, and Space or Enter acts as a tap.
class RailButton : public QAbstractButton {
    Q_OBJECT

public:
    RailButton(const QString& icon, const QString& label, QWidget* parent = nullptr);

    QString label() const { return text(); }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool showsBadge() const;
    void setShowBadge(bool show);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QRect iconRect() const;
    void placeBadge();
    // The icon in `color`, drawn once per colour and pixel ratio (a button shows two colours).
    const QPixmap& iconPixmap(const QColor& color);

    QString m_icon;
    struct CachedIcon {
        QRgb color;
        qreal ratio;
        QPixmap pixmap;
    };
    QList<CachedIcon> m_iconCache;
    bool m_selected = false;
    bool m_hovered = false;
    bool m_keyboardFocus = false;
    RailBadgeDot* m_badge = nullptr;
};

// The navigation rail: the visible primary routes in the user's order in a scrolling column,
// then the settings button, always last. A tap selects the route even when it is current,
// which applies the route's side effects again.
class NavigationRailPane : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 72;

    explicit NavigationRailPane(QWidget* parent = nullptr);

    // badgedRoutes: the routes whose button carries a dot.
    void setRoutes(WorkspaceRoute currentRoute, const RouteList& visibleRoutes, const RouteList& badgedRoutes = {});

    WorkspaceRoute currentRoute() const { return m_currentRoute; }
    // The primary routes the rail lists, top to bottom.
    const RouteList& visibleRoutes() const { return m_visibleRoutes; }
    RailButton* buttonFor(WorkspaceRoute route) const;

signals:
    // A tap on the route's button, also when it is the current route.
    void routeSelected(WorkspaceRoute route);

private:
    QScrollArea* m_scroll;
    QVBoxLayout* m_column;
    std::array<RailButton*, kAllRoutes.size()> m_buttons{};
    WorkspaceRoute m_currentRoute = WorkspaceRoute::overview;
    RouteList m_visibleRoutes;
};

}  // namespace vantory
