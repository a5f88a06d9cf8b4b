#include "features/navigator/domain/navigator_filter.h"

#include <QHash>

#include <algorithm>

namespace vantory {

QList<NavCategory> navCategoriesForSpace(const QList<NavCategory>& all, const NavSpace& space) {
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
                if (!trimmed.isEmpty() && !tags.contains(trimmed)) tags.append(trimmed);
            }
        }
    }
    std::stable_sort(tags.begin(), tags.end(), [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
    return tags;
}

QList<NavCategory> visibleNavigatorCategories(const QList<NavCategory>& categories, const QString& query,
                                              bool favoritesOnly, const std::optional<QString>& tag) {
    const QString needle = query.trimmed().toLower();
    const auto ascii = [](QStringView text) {
        return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
    };
    const bool asciiNeedle = ascii(needle);
    const auto contains = [&](const QString& text) {
        // Between plain ASCII texts, ignoring case is lowering both: no lowered copy per field,
        // which is most of the cost of a keystroke over thousands of links.
        if (asciiNeedle && ascii(text)) return text.contains(needle, Qt::CaseInsensitive);
        return text.toLower().contains(needle);
    };
    QList<NavCategory> visible;
    for (const NavCategory& category : categories) {
        const bool categoryMatches = !needle.isEmpty() && (contains(category.name) || contains(category.description));
        NavCategory shown = category;
        shown.items.clear();
        for (const NavItem& item : category.items) {
            if (favoritesOnly && !item.favorite) continue;
            if (tag && !item.tags.contains(*tag)) continue;
            const bool matches = needle.isEmpty() || categoryMatches || contains(item.title) || contains(item.url) ||
                                 contains(item.description) ||
                                 std::any_of(item.tags.begin(), item.tags.end(), contains);
            if (matches) shown.items.append(item);
        }
        const bool filtering = !needle.isEmpty() || favoritesOnly;
        if (filtering && shown.items.isEmpty() && (!categoryMatches || favoritesOnly)) continue;
        visible.append(shown);
    }
    return visible;
}

}  // namespace vantory
