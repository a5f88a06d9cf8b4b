/*
 * Works out what the navigator page shows: a space's categories, the tags on offer, and the cards
 * and links left by the filters. Filtering goes category by category: the category's own text is
 * tested first, that result is passed into the test of each link, and the number of links that
 * passed then decides whether the card stays. The functions return new lists and leave their input
 * unchanged.
 */
#include "features/navigator/domain/navigator_filter.h"

#include <QHash>

#include <algorithm>

namespace vantory {

QList<NavCategory> navCategoriesForSpace(const QList<NavCategory>& all, const NavSpace& space) {
    // Holds pointers into `all`, which must stay unmodified while the map is used. insert()
    // replaces, so of two categories with one id the later wins.
    QHash<QString, const NavCategory*> byId;
    for (const NavCategory& category : all) byId.insert(category.id, &category);
    QList<NavCategory> out;
    for (const QString& id : space.categoryIds) {
        if (const NavCategory* category = byId.value(id)) out.append(*category);
    }
    return out;
}

QStringList availableNavigatorTags(const QList<NavCategory>& categories) {
    QStringList tags;
    for (const NavCategory& category : categories) {
        for (const NavItem& item : category.items) {
            for (const QString& tag : item.tags) {
                const QString trimmed = tag.trimmed();
                // The comparison is exact, so "Work" and "work" both stay; the stable sort then
                // leaves them in the order they were first seen.
                if (!trimmed.isEmpty() && !tags.contains(trimmed)) tags.append(trimmed);
            }
        }
    }
    std::stable_sort(tags.begin(), tags.end(), [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
    return tags;
}

namespace {

bool isAscii(QStringView text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

}  // namespace

// m_asciiNeedle is computed from m_needle, so m_needle must stay declared before it in the class.
NavLinkFilter::NavLinkFilter(const QString& query, bool favoritesOnly, const std::optional<QString>& tag)
    : m_needle(query.trimmed().toLower()), m_asciiNeedle(isAscii(m_needle)), m_favoritesOnly(favoritesOnly), m_tag(tag) {}

bool NavLinkFilter::contains(const QString& text) const {
    // Between plain ASCII texts, ignoring case is lowering both: no lowered copy per field,
    // which is most of the cost of a keystroke over thousands of links.
    if (m_asciiNeedle && isAscii(text)) return text.contains(m_needle, Qt::CaseInsensitive);
    return text.toLower().contains(m_needle);
}

// An empty query matches no category, although contains() would find an empty needle in any text.
bool NavLinkFilter::matchesCategory(const NavCategory& category) const {
    return !m_needle.isEmpty() && (contains(category.name) || contains(category.description));
}

bool NavLinkFilter::shows(const NavItem& item, bool categoryMatches) const {
    if (m_favoritesOnly && !item.favorite) return false;
    if (m_tag && !item.tags.contains(*m_tag)) return false;
    // A matching category spares its links only the text test; favourites-only and the tag have
    // already been applied above.
    return m_needle.isEmpty() || categoryMatches || contains(item.title) || contains(item.url) ||
           contains(item.description) ||
           std::any_of(item.tags.begin(), item.tags.end(), [this](const QString& tag) { return contains(tag); });
}

QList<NavCategory> visibleNavigatorCategories(const QList<NavCategory>& categories, const QString& query,
                                              bool favoritesOnly, const std::optional<QString>& tag) {
    const NavLinkFilter filter(query, favoritesOnly, tag);
    QList<NavCategory> visible;
    for (const NavCategory& category : categories) {
        const bool categoryMatches = filter.matchesCategory(category);
        NavCategory shown = category;
        shown.items.clear();
        for (const NavItem& item : category.items) {
            if (filter.shows(item, categoryMatches)) shown.items.append(item);
        }
        // With a query that matches only the category's name and a tag no link has, the count is 0
        // and the card stays; favourites-only would remove it.
        if (!filter.keepsCard(categoryMatches, shown.items.size())) continue;
        visible.append(shown);
    }
    return visible;
}

}  // namespace vantory
