#pragma once

#include "features/navigator/domain/nav_models.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vantory {

// The categories a space lists, in the space's order; ids no category has are skipped.
QList<NavCategory> navCategoriesForSpace(const QList<NavCategory>& all, const NavSpace& space);

// Every tag of the given categories' links, trimmed, once each, ordered ignoring case.
QStringList availableNavigatorTags(const QList<NavCategory>& categories);

// The page's filtered view. A link shows when it passes favourites-only and the selected tag
// (exact), and the query is empty, its category's name or description matches, or its title,
// address, description or a tag contains the query (ignoring case). A tag alone never hides a
// card; with a query or favourites-only on, a card with nothing to show goes unless the query
// matched the category itself and favourites-only is off.
QList<NavCategory> visibleNavigatorCategories(const QList<NavCategory>& categories, const QString& query,
                                              bool favoritesOnly, const std::optional<QString>& tag);

}  // namespace vantory
