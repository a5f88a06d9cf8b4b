#pragma once

#include "shell/kit/desktop_shell_state.h"
#include "features/navigator/domain/nav_models.h"
#include "features/navigator/domain/navigator_filter.h"

#include <QFrame>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QAbstractItemModel;
class QBoxLayout;
class QLabel;
class QLayout;
class QPropertyAnimation;
class QScrollArea;
class QTimer;
class QToolButton;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QHBoxLayout;

namespace vantory {
class ElidedLabel;
class NavCardColumn;
class NavLinkFilterModel;
class NavLinkModel;
class NavTileDelegate;
class NavTileView;
class WorkspaceSelectionTile;
}

namespace vantory {

// The navigator route's page: the search box (the shell's shared search), the favourites-only
// chip, the create, new-category and import buttons, the tag chips, and one card per visible
// category holding its links as tiles. Each category's links are a model, filtered by a proxy;
// the card's view paints the tiles the proxy lets through. Only the cards near the part of the
// page on screen are built; the others hold their place at the height they would have.
class NavigatorPage : public QWidget, public ShellRouteView {
    Q_OBJECT

public:
    explicit NavigatorPage(DesktopShellState& shell, QWidget* parent = nullptr);
    void refresh(const WorkspaceState& state) override;

    // From this width on, the search box and the actions share one row.
    static constexpr int kWideToolbar = 1040;
    bool isToolbarWide() const;
    QScrollArea* scrollArea() const { return m_scroll; }
    // The card of a category, when it is on the page and built (near the view, or in use).
    QWidget* cardFor(const QString& categoryId) const;
    // Where a category's card sits in the scrolled body, built or not; an empty rect when it is
    // not on the page.
    QRect cardPlace(const QString& categoryId) const;
    // The tiles of a category's card, when it is shown expanded.
    NavTileView* tileViewFor(const QString& categoryId) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A category of the current space: its links and the filter over them, and its card while
    // it is built. The card is built from the category's name and description; the links only
    // change the models.
    struct CardEntry {
        NavLinkModel* links = nullptr;
        NavLinkFilterModel* shownLinks = nullptr;  // made when the card is first built
        NavLinkFilter filter;                      // what shownLinks is to let through
        bool categoryMatches = false;
        QString root;  // the data root the links are of
        QPointer<QFrame> card;
        NavCategory built;  // the name and description (no links), as the card shows them
        bool collapsed = false;
        int shown = 0;            // links the filters let through
        int shownFavourites = 0;  // of those, favourites
        QString currentLink;      // the current tile's link when the card was let go
        QLabel* name = nullptr;
        ElidedLabel* about = nullptr;
        QLabel* linkCount = nullptr;
        QLabel* favourites = nullptr;
        QLabel* collapsedNote = nullptr;  // collapsed cards only
        QLabel* emptyNote = nullptr;      // expanded cards only
        NavTileView* tiles = nullptr;     // expanded cards only
        bool listed = false;              // met on this refresh (a category listed twice gets one card)
    };

    void layOutToolbar();
    void showTagChips(const QStringList& tags, const std::optional<QString>& selected);
    QPixmap tileIcon(const NavItem& item, qreal dpr);
    void buildCard(CardEntry& entry, QAbstractItemModel* tiles, QWidget* parent);
    void showFiltered(CardEntry& entry);
    NavLinkFilterModel* shownLinksOf(CardEntry& entry);
    // The column's hooks: a card built near the view, let go far from it, measured unbuilt.
    QWidget* buildCardFor(const QString& categoryId, int width);
    void releaseCard(const QString& categoryId, QWidget* card);
    QSize measureCard(const QString& categoryId, int width);
    void dropCard(CardEntry& entry);
    // Tab walks the built cards top to bottom, whatever order they were built in.
    void orderTabStops();
    // Before Tab leaves a card, the card it goes to is built.
    void buildNextForTab(bool next);
    // The category as its card shows it: its links that the filters let through.
    NavCategory shownCategory(const QString& categoryId) const;
    QWidget* buildEmptyState(const QString& title, const QString& body, const QString& button,
                             const QString& buttonName, std::function<void()> action);
    void showItemMenu(const QString& categoryId, const NavItem& item, const QPoint& anchor);
    void toggleFavourite(const NavItem& item);
    void copyLink(const NavItem& item);
    void scrollToCard(const QString& categoryId);
    void fitCategoryDescription(QWidget& card, int width);

    DesktopShellState& m_shell;
    QBoxLayout* m_toolbar = nullptr;
    QLineEdit* m_search = nullptr;
    QWidget* m_actions = nullptr;
    QAbstractButton* m_favorites = nullptr;
    QLabel* m_unreadable = nullptr;
    QWidget* m_tagRow = nullptr;
    QLayout* m_tagLayout = nullptr;
    QScrollArea* m_scroll = nullptr;
    NavCardColumn* m_cards = nullptr;
    QPropertyAnimation* m_scrollAnimation = nullptr;
    QHash<QString, CardEntry> m_cardCache;
    QPointer<QWidget> m_emptyState;
    // A card of each kind (expanded, collapsed) that is never shown: cards not built are
    // measured on it.
    CardEntry m_measuring[2];
    QAbstractItemModel* m_measuringTiles = nullptr;
    QHash<QString, QSize> m_measured;  // by width, kind, counts and texts
    NavTileDelegate* m_tileLook = nullptr;
    QStringList m_chipTags;  // the tag chips shown, and the one selected
    std::optional<QString> m_chipSelected;
    bool m_chipsShown = false;
    QHash<QString, QPixmap> m_glyphIcons;
    QHash<QString, QPixmap> m_siteIcons;  // by icon file, address and pixel ratio
    QHash<QString, bool> m_webTargets;    // addresses: web (else local), for the stand-in glyph
};

// The navigator route's middle pane: the spaces, to pick, create, rename and delete, and to
// reorder by dragging a tile's handle.
class NavigatorPane : public QWidget, public ShellRouteView {
    Q_OBJECT

public:
    explicit NavigatorPane(DesktopShellState& shell, QWidget* parent = nullptr);
    void refresh(const WorkspaceState& state) override;

    // The mime type a dragged space travels as (its id).
    static QString spaceMimeType();

private:
    void rebuildTiles(const WorkspaceState& state);
    void startDrag(const QString& spaceId, QWidget* handle);
    // The reorder position for a drop at `y` in the list: the tiles whose middle lies above it.
    int gapAt(int y) const;
    void showGap(int gap);

    DesktopShellState& m_shell;
    QLabel* m_count = nullptr;
    QWidget* m_listHost = nullptr;
    QVBoxLayout* m_list = nullptr;
    QWidget* m_gapIndicator = nullptr;
    QList<WorkspaceSelectionTile*> m_tiles;
    QStringList m_tileIds;
};

}  // namespace vantory
