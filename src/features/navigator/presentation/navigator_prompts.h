#pragma once

#include "features/navigator/domain/nav_models.h"

#include <QString>

#include <functional>

#include <optional>

class QWidget;

namespace vantory {

class DesktopShellState;
struct WorkspaceState;

// The space the navigator shows: the active one, else the first (empty when there is none).
NavSpace navigatorCurrentSpace(const WorkspaceState& state);
// The current space's categories, in its order.
QList<NavCategory> navigatorCurrentCategories(const WorkspaceState& state);

// The create, edit, import and delete flows. Each opens its dialog through the dialog seam and,
// when answered, runs one navigator operation; an error of that operation is shown as a toast.
void promptCreateNavItem(DesktopShellState& shell, QWidget* context, const std::optional<QString>& categoryId);
void promptEditNavItem(DesktopShellState& shell, QWidget* context, const QString& categoryId, const NavItem& item);
void promptDeleteNavItem(DesktopShellState& shell, QWidget* context, const NavItem& item);
void promptImportNavItems(DesktopShellState& shell, QWidget* context);
void promptCreateNavCategory(DesktopShellState& shell, QWidget* context);
void promptEditNavCategory(DesktopShellState& shell, QWidget* context, const NavCategory& category);
void promptDeleteNavCategory(DesktopShellState& shell, QWidget* context, const NavCategory& shown);
void promptCreateNavSpace(DesktopShellState& shell, QWidget* context);
void promptEditNavSpace(DesktopShellState& shell, QWidget* context, const NavSpace& space);
void promptDeleteNavSpace(DesktopShellState& shell, QWidget* context, const NavSpace& space);

// Opens the link with the desktop and records the visit; a failed open is reported and not
// recorded.
void openNavItem(DesktopShellState& shell, QWidget* context, const NavItem& item);

// Runs op; an error it throws becomes a toast naming it.
void runNavigatorAction(DesktopShellState& shell, QWidget* context, const std::function<void()>& op);

}  // namespace vantory
