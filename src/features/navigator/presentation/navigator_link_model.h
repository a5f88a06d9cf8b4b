#pragma once

#include "features/navigator/domain/nav_models.h"
#include "features/navigator/domain/navigator_filter.h"

#include <QAbstractListModel>
#include <QSortFilterProxyModel>

namespace vantory {

// The links of one category, in their stored order: the tiles of its card, filters aside.
class NavLinkModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        UrlRole,
        FavoriteRole,
    };

    explicit NavLinkModel(QObject* parent = nullptr);

    // The category's links. The same links in the same order only change in place (their rows,
    // and the view's current tile, stay); any other list starts the model over. True when
    // anything changed.
    bool setItems(const QList<NavItem>& items);
    const QList<NavItem>& items() const { return m_items; }
    const NavItem& item(int row) const { return m_items.at(row); }

    int rowCount(const QModelIndex& parent = {}) const override;
    // Display: the title; tooltip: the address, description and tags, one a line.
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<NavItem> m_items;
};

// The links of a category that the page's filters let through.
class NavLinkFilterModel : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit NavLinkFilterModel(NavLinkModel* links, QObject* parent = nullptr);

    // Filters anew only when the filter or the category's match changed.
    void setFilter(const NavLinkFilter& filter, bool categoryMatches);
    bool categoryMatches() const { return m_categoryMatches; }
    NavLinkModel* links() const { return m_links; }
    const NavItem& item(int row) const;
    // The links let through, in order.
    QList<NavItem> shownItems() const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    NavLinkModel* m_links;
    NavLinkFilter m_filter;
    bool m_categoryMatches = false;
};

// The link behind an index of a NavLinkModel or of a proxy over one; null for any other.
const NavItem* navItemAt(const QModelIndex& index);

// A link's tooltip: the trimmed address, the description and "标签：" with its tags.
QString navItemHoverText(const NavItem& item);

}  // namespace vantory
