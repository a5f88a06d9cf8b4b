#pragma once

#include "features/ittools/domain/it_tool_models.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace vantory {

class WorkspaceController;

// The IT-tools menu: which category and tool are active. Tabs and tool states are not
// workspace state; they live with the IT-tools page. Pages reach these as controller.itTools().
class WorkspaceControllerItToolsActions {
public:
    explicit WorkspaceControllerItToolsActions(WorkspaceController& controller) : c(controller) {}
    WorkspaceControllerItToolsActions(const WorkspaceControllerItToolsActions&) = delete;
    WorkspaceControllerItToolsActions& operator=(const WorkspaceControllerItToolsActions&) = delete;

    // Activates the first category holding the tool; an unknown id changes nothing.
    void selectTool(const QString& toolId);
    // The requested category, else the active one, else the first; the active tool stays when
    // the category holds it, else the category's first tool.
    void selectCategory(const QString& categoryId);
    // Puts a run first in the tool's recent runs (six kept) and stamps its last run.
    void recordRun(const QString& toolId, const QString& detail, const QString& result);

    // Indexes (category, tool) of the first tool with that id.
    std::optional<std::pair<int, int>> locate(const QString& toolId) const;
    QString resolveCategoryId(const QString& requested) const;
    QString resolveToolId(const QString& requestedCategory, const QString& requestedTool) const;

private:
    WorkspaceController& c;
};

}  // namespace vantory
