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

// The page's filters as each category and link is held against them: the query (ignoring
// case), favourites-only and the selected tag.
class NavLinkFilter {
public:
    NavLinkFilter() = default;
    NavLinkFilter(const QString& query, bool favoritesOnly, const std::optional<QString>& tag);

    // A query or favourites-only is on (a tag alone hides no card).
    bool filtering() const { return !m_needle.isEmpty() || m_favoritesOnly; }
    bool favoritesOnly() const { return m_favoritesOnly; }
    // The query matches the category's name or description.
    bool matchesCategory(const NavCategory& category) const;
    // The link passes favourites-only and the tag, and the query when its category did not match.
    bool shows(const NavItem& item, bool categoryMatches) const;
    // Whether a category keeps its card with `shown` of its links passing.
    bool keepsCard(bool categoryMatches, qsizetype shown) const {
        return !filtering() || shown > 0 || (categoryMatches && !m_favoritesOnly);
    }

    friend bool operator==(const NavLinkFilter&, const NavLinkFilter&) = default;

private:
    bool contains(const QString& text) const;

    QString m_needle;  // trimmed, lower-cased
    bool m_asciiNeedle = true;
    bool m_favoritesOnly = false;
    std::optional<QString> m_tag;
};

// The page's filtered view. A link shows when it passes favourites-only and the selected tag
// (exact), and the query is empty, its category's name or description matches, or its title,
// address, description or a tag contains the query (ignoring case). A tag alone never hides a
// card; with a query or favourites-only on, a card with nothing to show goes unless the query
// matched the category itself and favourites-only is off.
QList<NavCategory> visibleNavigatorCategories(const QList<NavCategory>& categories, const QString& query,
                                              bool favoritesOnly, const std::optional<QString>& tag);

}  // namespace vantory
