#pragma once

#include "shell/kit/desktop_shell_state.h"
#include "features/navigator/domain/nav_models.h"

#include <QDeadlineTimer>
#include <QFrame>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>

class QAbstractButton;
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
class IdleSlices;
class NavCardColumn;
class NavTileGrid;
class WorkspaceSelectionTile;
}

namespace vantory {

// One link tile: the site icon and the title (their tooltip comes after a short hover), and the
// star, copy and menu buttons. A click anywhere else opens the link.
class NavTile : public QFrame {
    Q_OBJECT

public:
    // `icon` fills the tile's 36 px icon box.
    NavTile(const NavItem& item, const QPixmap& icon, QWidget* parent = nullptr);

    const QString& itemId() const { return m_itemId; }
    QString title() const { return m_title; }
    QString hoverText() const { return m_hoverText; }
    QToolButton* starButton() const { return m_star; }
    QToolButton* copyButton() const { return m_copy; }
    QToolButton* menuButton() const { return m_menu; }
    // The face (icon and title) the tooltip belongs to.
    QWidget* face() const { return m_face; }

    // How long the pointer rests on the face before the tooltip shows.
    static constexpr int kTooltipDelayMs = 250;

signals:
    void openRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_itemId;
    QString m_title;
    QString m_hoverText;
    QWidget* m_face = nullptr;
    QToolButton* m_star = nullptr;
    QToolButton* m_copy = nullptr;
    QToolButton* m_menu = nullptr;
    QTimer* m_tooltipTimer = nullptr;
    bool m_pressed = false;
};

// The navigator route's page: the search box (the shell's shared search), the favourites-only
// chip, the create, new-category and import buttons, the tag chips, and one card per visible
// category holding its links as tiles.
class NavigatorPage : public QWidget, public ShellRouteView {
    Q_OBJECT

public:
    explicit NavigatorPage(DesktopShellState& shell, QWidget* parent = nullptr);
    void refresh(const WorkspaceState& state) override;

    // From this width on, the search box and the actions share one row.
    static constexpr int kWideToolbar = 1040;
    bool isToolbarWide() const;
    QScrollArea* scrollArea() const { return m_scroll; }
    // The card of a category, when it is built.
    QWidget* cardFor(const QString& categoryId) const;
    // Where a category's card sits in the scrolled body, shown or not (cards far from the view
    // are hidden); an empty rect when it is not on the page.
    QRect cardPlace(const QString& categoryId) const;
    // The tile of a link, when it is built: only tiles near the part of the page on screen are.
    NavTile* tileFor(const QString& itemId) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // One category card as built from the stored category; the filters only set the links its
    // tile grid shows and its counts. The grid builds the tiles near the view.
    struct CardEntry {
        QPointer<QFrame> card;
        NavCategory built;  // the data it was built from
        bool collapsed = false;
        QString root;
        NavCategory shown;  // the category as the filters show it now
        QLabel* links = nullptr;
        QLabel* favourites = nullptr;
        QLabel* collapsedNote = nullptr;  // collapsed cards only
        QLabel* emptyNote = nullptr;      // expanded cards only
        NavTileGrid* grid = nullptr;      // expanded cards only
        bool listed = false;              // in the column now (shown or kept hidden far away)
    };

    void layOutToolbar();
    void showTagChips(const QStringList& tags, const std::optional<QString>& selected);
    // Tells every shown tile grid which part of it is on screen.
    void updateTileWindows();
    int tileHeight();
    QPixmap tileIcon(const NavItem& item, qreal dpr);
    NavTile* buildTile(const NavCategory& stored, const NavItem& item, QWidget* grid);
    static bool showsTheSame(const NavCategory& a, const NavCategory& b);
    CardEntry buildCard(const NavCategory& stored);
    void showFiltered(CardEntry& entry, const NavCategory& shown);
    QWidget* buildEmptyState(const QString& title, const QString& body, const QString& button,
                             const QString& buttonName, std::function<void()> action);
    void showItemMenu(const NavCategory& stored, const NavItem& item, QToolButton* anchor);
    void toggleFavourite(const NavItem& item);
    void copyLink(const NavItem& item);
    void scrollToCard(const QString& categoryId);
    void fitCategoryDescription(QWidget& card);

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
    // Tiles of every card are built in short slices while nothing else happens, so a keystroke
    // that brings links into view only shows them.
    IdleSlices* m_buildAhead = nullptr;
    bool buildTilesAhead(const QDeadlineTimer& deadline);
    QStringList m_chipTags;  // the tag chips shown, and the one selected
    std::optional<QString> m_chipSelected;
    bool m_chipsShown = false;
    int m_tileHeight = 0;
    QHash<QString, QPixmap> m_glyphIcons;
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
