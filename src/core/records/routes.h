#pragma once

#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace vantory {

// The pages of the main window, in rail order. The first eight are the primary routes.
enum class WorkspaceRoute {
    overview,
    boards,
    notes,
    schedule,
    navigator,
    itTools,
    passwords,
    canvases,
    settings,
};

using RouteList = QList<WorkspaceRoute>;

inline constexpr std::array<WorkspaceRoute, 9> kAllRoutes = {
    WorkspaceRoute::overview, WorkspaceRoute::boards,  WorkspaceRoute::notes,
    WorkspaceRoute::schedule, WorkspaceRoute::navigator, WorkspaceRoute::itTools,
    WorkspaceRoute::passwords, WorkspaceRoute::canvases, WorkspaceRoute::settings,
};

bool isPrimaryRoute(WorkspaceRoute route);
QString routeName(WorkspaceRoute route);
// The route whose name is exactly `name` (no trimming, no older names).
std::optional<WorkspaceRoute> routeFromExactName(const QString& name);

std::optional<WorkspaceRoute> workspaceRouteFromStorageName(const std::optional<QString>& name);
RouteList normalizePrimaryRouteOrder(const RouteList& routes);
// An ordered set: hidden's order, without settings and without routes outside the order.
RouteList normalizeHiddenPrimaryRoutes(const RouteList& hidden, const RouteList& order);
RouteList buildVisiblePrimaryRoutes(const RouteList& order, const RouteList& hidden);
WorkspaceRoute normalizeVisibleWorkspaceRoute(WorkspaceRoute route, const RouteList& visible);

}  // namespace vantory
