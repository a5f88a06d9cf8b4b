#pragma once

#include "core/records/routes.h"

#include <QString>

#include <optional>

namespace vantory {

// How a route presents itself: the header texts and the rail entry.
struct RouteMeta {
    QString label;        // small line above the header title
    QString title;        // header title
    QString railLabel;    // under the rail icon; also the route's name in the settings page
    QString description;  // line under the header title
    QString icon;         // Material Icons ligature
};

// Every route has one.
const RouteMeta& routeMetaFor(WorkspaceRoute route);

// The fixed width of the route's middle pane; none on the routes without one (overview, settings).
std::optional<int> middlePaneWidthFor(WorkspaceRoute route);
// Only the overview and the settings page show the header above their content.
bool routeShowsHeader(WorkspaceRoute route);

}  // namespace vantory
