/*
 * Changes which IT tool is active and records tool runs. Each change starts from the controller's
 * current state, builds a copy with the new fields, hands it to setState and then calls
 * notifyAndPersist. The lookups above the changes read state without touching it, and they settle
 * which ids a change may use, so an id that is no longer in the catalogue is not made active.
 */
#include "features/ittools/actions/workspace_controller_ittools.h"

#include "workspace/workspace_controller.h"
#include "core/support/clock.h"

namespace vantory {

using Actions = WorkspaceControllerItToolsActions;

// The pair is a position in the current list, so use it before the categories change.
std::optional<std::pair<int, int>> Actions::locate(const QString& toolId) const {
    const QList<ITToolCategory>& categories = c.state().itToolCategories;
    for (int ci = 0; ci < categories.size(); ++ci) {
        for (int ti = 0; ti < categories[ci].tools.size(); ++ti) {
            if (categories[ci].tools[ti].id == toolId) return std::pair{ci, ti};
        }
    }
    return std::nullopt;
}

QString Actions::resolveCategoryId(const QString& requested) const {
    const QList<ITToolCategory>& categories = c.state().itToolCategories;
    if (categories.isEmpty()) return {};
    // The requested id is tried against all categories before the active one is considered.
    // Without categories the result is an empty string.
    for (const QString& id : {requested, c.state().activeItToolCategoryId}) {
        for (const ITToolCategory& category : categories) {
            if (category.id == id) return id;
        }
    }
    return categories.first().id;
}

QString Actions::resolveToolId(const QString& requestedCategory, const QString& requestedTool) const {
    const QList<ITToolCategory>& categories = c.state().itToolCategories;
    if (categories.isEmpty()) return {};
    // The category is settled first, and the tool is then sought inside it alone. An active tool
    // from another category therefore gives way to this category's first tool.
    const QString categoryId = resolveCategoryId(requestedCategory);
    const ITToolCategory* category = &categories.first();
    for (const ITToolCategory& candidate : categories) {
        if (candidate.id == categoryId) category = &candidate;
    }
    if (category->tools.isEmpty()) return {};
    for (const QString& id : {requestedTool, c.state().activeItToolId}) {
        for (const ITToolItem& tool : category->tools) {
            if (tool.id == id) return id;
        }
    }
    return category->tools.first().id;
}

void Actions::selectTool(const QString& toolId) {
    const auto at = locate(toolId);
    // Returning here also skips the notification and the save.
    if (!at) return;
    c.setState(c.state().copyWith({.activeItToolCategoryId = c.state().itToolCategories[at->first].id,
                                   .activeItToolId = toolId}));
    c.notifyAndPersist();
}

// Unlike selectTool, an unknown id is not ignored: it falls back, and the outcome is still stored
// and announced.
void Actions::selectCategory(const QString& categoryId) {
    const QString category = resolveCategoryId(categoryId);
    const QString tool = resolveToolId(category, c.state().activeItToolId);
    c.setState(c.state().copyWith({.activeItToolCategoryId = category, .activeItToolId = tool}));
    c.notifyAndPersist();
}

void Actions::recordRun(const QString& toolId, const QString& detail, const QString& result) {
    const auto at = locate(toolId);
    if (!at) return;
    // Works on a copy: writing through the reference detaches the list, so the current state stays
    // as it was until setState.
    QList<ITToolCategory> categories = c.state().itToolCategories;
    ITToolItem& tool = categories[at->first].tools[at->second];
    const QString time = currentTimestamp();
    // The record's order is time, result, detail, while the parameters come as detail, result.
    QList<ITToolRunRecord> runs = {{time, result, detail}};
    // Five old runs plus the new one make six; a seventh drops off the end.
    runs += tool.recentRuns.mid(0, 5);
    tool.recentRuns = runs;
    tool.lastRunAt = time;
    c.setState(c.state().copyWith({.itToolCategories = categories}));
    c.notifyAndPersist();
}

}  // namespace vantory
