/*
 * Holds the fixed presentation data of the workspace routes: texts and icon from a table, middle
 * pane width and header visibility from the route value itself. A new route needs a table row at
 * its enum position and a case in the width switch.
 */
#include "shell/kit/route_meta.h"

#include <array>

namespace vantory {

namespace {

RouteMeta meta(const char16_t* label, const char16_t* title, const char16_t* railLabel,
               const char16_t* description, const char* icon) {
    return {QString::fromUtf16(label), QString::fromUtf16(title), QString::fromUtf16(railLabel),
            QString::fromUtf16(description), QString::fromLatin1(icon)};
}

// Indexed by WorkspaceRoute. Only the settings header texts are ever shown: the overview header
// has fixed texts of its own and no other route shows a header.
const std::array<RouteMeta, kAllRoutes.size()>& routeMetaTable() {
    // Built on the first call and kept until exit, so the references routeMetaFor() hands out stay
    // valid. Too few rows would still compile and leave empty entries at the end.
    static const std::array<RouteMeta, kAllRoutes.size()> table = {
        meta(u"概览", u"概览", u"概览", u"", "dashboard_customize"),
        meta(u"看板", u"看板", u"看板", u"", "view_kanban"),
        meta(u"笔记", u"笔记", u"笔记", u"", "edit_note"),
        meta(u"日程", u"日程", u"日程", u"", "calendar_month"),
        meta(u"导航", u"导航", u"导航", u"", "explore"),
        meta(u"工具", u"工具", u"工具", u"", "handyman"),
        meta(u"密码", u"密码", u"密码", u"", "password"),
        meta(u"画布", u"画布", u"画布", u"", "dashboard"),
        meta(u"设置", u"设置", u"设置", u"管理应用更新、数据根目录和导航入口显示。", "settings"),
    };
    return table;
}

}  // namespace

const RouteMeta& routeMetaFor(WorkspaceRoute route) {
    const auto index = static_cast<std::size_t>(route);
    // Q_ASSERT checks nothing in release builds, so callers must pass a real enumerator.
    Q_ASSERT(index < routeMetaTable().size());
    return routeMetaTable()[index];
}

std::optional<int> middlePaneWidthFor(WorkspaceRoute route) {
    switch (route) {
    case WorkspaceRoute::overview:
    case WorkspaceRoute::settings: return std::nullopt;
    case WorkspaceRoute::boards: return 232;
    case WorkspaceRoute::canvases: return 296;
    case WorkspaceRoute::itTools: return 272;
    case WorkspaceRoute::notes:
    case WorkspaceRoute::schedule:
    case WorkspaceRoute::navigator:
    case WorkspaceRoute::passwords: return 248;
    }
    // Reached only by a value outside the cases; leaving out `default` lets the compiler warn
    // about an unhandled route.
    return std::nullopt;
}

bool routeShowsHeader(WorkspaceRoute route) {
    return route == WorkspaceRoute::overview || route == WorkspaceRoute::settings;
}

}  // namespace vantory
