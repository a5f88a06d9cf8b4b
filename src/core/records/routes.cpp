/*
 * Translates workspace routes to and from their stored names and turns an order list and a hidden
 * list into the primary routes to show. The order is first completed so that it holds each primary
 * route once, the hidden list is then cut down to that order, and the difference between them is
 * the visible list. A requested route is checked against that list last. The functions share no
 * state and return new values; kAllRoutes supplies the full set and the default order.
 */
#include "core/records/routes.h"

namespace vantory {

bool isPrimaryRoute(WorkspaceRoute route) { return route != WorkspaceRoute::settings; }

QString routeName(WorkspaceRoute route) {
    switch (route) {
    case WorkspaceRoute::overview: return QStringLiteral("overview");
    case WorkspaceRoute::boards: return QStringLiteral("boards");
    case WorkspaceRoute::notes: return QStringLiteral("notes");
    case WorkspaceRoute::schedule: return QStringLiteral("schedule");
    case WorkspaceRoute::navigator: return QStringLiteral("navigator");
    case WorkspaceRoute::itTools: return QStringLiteral("itTools");
    case WorkspaceRoute::passwords: return QStringLiteral("passwords");
    case WorkspaceRoute::canvases: return QStringLiteral("canvases");
    case WorkspaceRoute::settings: return QStringLiteral("settings");
    }
    // The switch has no default label, so a compiler can warn when an enumerator lacks a case;
    // only a value outside the enum gets here.
    return QStringLiteral("overview");
}

std::optional<WorkspaceRoute> routeFromExactName(const QString& name) {
    for (WorkspaceRoute route : kAllRoutes) {
        if (routeName(route) == name) {
            return route;
        }
    }
    return std::nullopt;
}

std::optional<WorkspaceRoute> workspaceRouteFromStorageName(const std::optional<QString>& name) {
    const QString trimmed = name ? name->trimmed() : QString();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    // Accepted when reading only: routeName never produces this text.
    if (trimmed == u"account") {
        return WorkspaceRoute::settings;
    }
    return routeFromExactName(trimmed);
}

RouteList normalizePrimaryRouteOrder(const RouteList& routes) {
    RouteList result;
    result.reserve(8);
    for (WorkspaceRoute route : routes) {
        if (isPrimaryRoute(route) && !result.contains(route)) {
            result.append(route);
        }
    }
    // Routes the input lacks follow in kAllRoutes order: {notes, boards, notes} becomes notes,
    // boards, overview, schedule and so on.
    for (WorkspaceRoute route : kAllRoutes) {
        if (isPrimaryRoute(route) && !result.contains(route)) {
            result.append(route);
        }
    }
    return result;
}

RouteList normalizeHiddenPrimaryRoutes(const RouteList& hidden, const RouteList& order) {
    const RouteList allowed = normalizePrimaryRouteOrder(order);
    RouteList result;
    for (WorkspaceRoute route : hidden) {
        if (isPrimaryRoute(route) && allowed.contains(route) && !result.contains(route)) {
            result.append(route);
        }
    }
    return result;
}

RouteList buildVisiblePrimaryRoutes(const RouteList& order, const RouteList& hidden) {
    const RouteList normalized = normalizePrimaryRouteOrder(order);
    const RouteList cleanHidden = normalizeHiddenPrimaryRoutes(hidden, normalized);
    RouteList result;
    for (WorkspaceRoute route : normalized) {
        if (!cleanHidden.contains(route)) {
            result.append(route);
        }
    }
    return result;
}

WorkspaceRoute normalizeVisibleWorkspaceRoute(WorkspaceRoute route, const RouteList& visible) {
    if (route == WorkspaceRoute::settings || visible.contains(route)) {
        return route;
    }
    // With each primary route hidden, settings is the one page left, as it can't be hidden.
    return visible.isEmpty() ? WorkspaceRoute::settings : visible.first();
}

}  // namespace vantory
