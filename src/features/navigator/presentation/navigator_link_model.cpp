/*
 * Holds one category's links as a Qt list model, filters them through a proxy and finds the link
 * behind an index of either. NavLinkModel is filled with setItems; NavLinkFilterModel asks the
 * filter about each source row and keeps the accepted ones in source order, as no sort column is
 * set here. Views read roles, while callers that need the whole link go through item() or
 * navItemAt, which point into the model's own list and hold just until the next setItems.
 */
#include "features/navigator/presentation/navigator_link_model.h"

#include <QAbstractProxyModel>

namespace vantory {

QString navItemHoverText(const NavItem& item) {
    QStringList lines{item.url.trimmed()};
    if (!item.description.trimmed().isEmpty()) lines.append(item.description.trimmed());
    QStringList tags;
    for (const QString& tag : item.tags) {
        if (!tag.trimmed().isEmpty()) tags.append(tag.trimmed());
    }
    if (!tags.isEmpty()) lines.append(QStringLiteral("标签：") + tags.join(QStringLiteral("、")));
    // A blank address leaves an empty first line; it is taken out here, so the text can start with
    // the description or be empty altogether.
    lines.removeAll(QString());
    return lines.join(QLatin1Char('\n'));
}

// ---- links ----

NavLinkModel::NavLinkModel(QObject* parent) : QAbstractListModel(parent) {}

bool NavLinkModel::setItems(const QList<NavItem>& items) {
    bool sameRows = items.size() == m_items.size();
    for (qsizetype i = 0; sameRows && i < items.size(); ++i) sameRows = items[i].id == m_items[i].id;
    if (!sameRows) {
        beginResetModel();
        m_items = items;
        endResetModel();
        return true;
    }
    // Here both lists hold the same ids in the same order, so rows are overwritten one at a time
    // and dataChanged goes out just for those that differ.
    bool changed = false;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items[i] == m_items[i]) continue;
        m_items[i] = items[i];
        const QModelIndex at = index(int(i));
        emit dataChanged(at, at);
        changed = true;
    }
    return changed;
}

int NavLinkModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_items.size()); }

QVariant NavLinkModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const NavItem& link = m_items.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return link.title;
    case Qt::ToolTipRole:
        return navItemHoverText(link);
    case IdRole:
        return link.id;
    case UrlRole:
        return link.url;
    case FavoriteRole:
        return link.favorite;
    default:
        return {};
    }
}

QHash<int, QByteArray> NavLinkModel::roleNames() const {
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(IdRole, "id");
    names.insert(UrlRole, "url");
    names.insert(FavoriteRole, "favorite");
    return names;
}

// ---- filter ----

NavLinkFilterModel::NavLinkFilterModel(NavLinkModel* links, QObject* parent)
    : QSortFilterProxyModel(parent), m_links(links) {
    // Rows stay in the category's order; a changed link is filtered again on its own.
    setDynamicSortFilter(true);
    setSourceModel(links);
}

void NavLinkFilterModel::setFilter(const NavLinkFilter& filter, bool categoryMatches) {
    if (filter == m_filter && categoryMatches == m_categoryMatches) return;
    // Both values are stored before the filter is run again, because filterAcceptsRow reads them
    // from here.
    m_filter = filter;
    m_categoryMatches = categoryMatches;
    invalidateRowsFilter();
}

const NavItem& NavLinkFilterModel::item(int row) const { return m_links->item(mapToSource(index(row, 0)).row()); }

QList<NavItem> NavLinkFilterModel::shownItems() const {
    QList<NavItem> shown;
    const int count = rowCount();
    shown.reserve(count);
    for (int row = 0; row < count; ++row) shown.append(item(row));
    return shown;
}

bool NavLinkFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
    return m_filter.shows(m_links->item(sourceRow), m_categoryMatches);
}

const NavItem* navItemAt(const QModelIndex& index) {
    QModelIndex at = index;
    // Each turn steps one proxy down, so stacked proxies work too; an invalid index, or one of
    // another kind of model, ends in null.
    while (at.isValid()) {
        if (const auto* links = qobject_cast<const NavLinkModel*>(at.model())) return &links->item(at.row());
        const auto* proxy = qobject_cast<const QAbstractProxyModel*>(at.model());
        if (!proxy) return nullptr;
        at = proxy->mapToSource(at);
    }
    return nullptr;
}

}  // namespace vantory
