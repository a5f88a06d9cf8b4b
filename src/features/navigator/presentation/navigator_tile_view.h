#pragma once

#include "features/navigator/domain/nav_models.h"
#include "shell/kit/flat_item_view.h"

#include <QAbstractItemDelegate>
#include <QHash>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QPointer>

#include <functional>

class QFrame;
class QLabel;
class QTimer;

namespace vantory {

class NavTileButton;

// Paints link tiles: the card, the site icon, the title on at most two lines, and the star, copy
// and menu buttons. Every tile has the same parts in the same places; they are measured once on
// a tile built of real widgets (never shown), whose buttons also lend the style their looks.
class NavTileDelegate : public QAbstractItemDelegate {
    Q_OBJECT

public:
    enum class Part { none, face, star, copy, menu };
    // The tile's icon for a link at a device pixel ratio, 36 px square.
    using IconSource = std::function<QPixmap(const NavItem& item, qreal dpr)>;
    // What a tile shows besides its link: the part under the pointer, the part held down, and
    // the part with the keyboard focus (none: the focus is on the tile as a whole).
    struct TileState {
        Part hovered = Part::none;
        Part pressed = Part::none;
        bool focused = false;
        Part focusedPart = Part::none;
    };

    // `host` parents the measuring tile (the page the tiles are painted on).
    NavTileDelegate(QWidget* host, IconSource icons, QObject* parent = nullptr);
    ~NavTileDelegate() override;

    static constexpr int kTileWidth = 132;
    static constexpr int kIconSize = 36;
    QSize tileSize() const { return m_tileSize; }
    // Where a part sits in a tile at the origin; an empty rect for none.
    QRect partRect(Part part) const;
    // The button or face under a point of a tile at the origin; none elsewhere.
    Part partAt(const QPoint& point) const;
    static QString partToolTip(Part part, const NavItem& item);
    // The title as the tile shows it: at most two lines, the second ending in an ellipsis when
    // more is left.
    QString faceText(const QString& title) const;
    QFont faceFont() const;

    void paintTile(QPainter* painter, const QRect& rect, const NavItem& item, const TileState& state,
                   qreal dpr) const;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return m_tileSize; }

private:
    enum class Look { starOn, starOff, copy, menu };
    QPixmap buttonPixmap(Look look, Part part, const TileState& state, qreal dpr) const;
    QPixmap cardPixmap(qreal dpr) const;

    IconSource m_icons;
    QPointer<QFrame> m_template;
    QLabel* m_face = nullptr;
    NavTileButton* m_star = nullptr;
    NavTileButton* m_copy = nullptr;
    NavTileButton* m_menu = nullptr;
    QSize m_tileSize;
    mutable QHash<QString, QString> m_faceTexts;
    mutable QHash<QString, QPixmap> m_pixmaps;  // buttons in each state, and the card
};

// One category's links as a grid of equal tiles, left to right, wrapping into rows: as tall as
// its rows (height for width), so the page scrolls and the view never does. Only the tiles in
// the part on screen are painted; a link costs no widget.
//
// The mouse: a click on a tile opens its link, a click on a button presses it; resting on the
// icon and title shows the tooltip after kTooltipDelayMs. The keyboard: Tab walks each tile's
// star, copy and menu buttons in order and then leaves the view; the arrows, Home and End move
// between tiles; Space presses the focused button, Enter opens the link, the menu key opens the
// link's menu and Copy copies its address.
class NavTileView : public FlatItemView {
    Q_OBJECT

public:
    using Part = NavTileDelegate::Part;

    NavTileView(NavTileDelegate* tiles, int gap, QWidget* parent = nullptr);

    static constexpr int kTooltipDelayMs = 250;

    void setModel(QAbstractItemModel* model) override;
    QRect visualRect(const QModelIndex& index) const override;
    // Where a part of the tile of `index` sits in the viewport.
    QRect partRect(const QModelIndex& index, Part part) const;
    // The part of the current tile that has the keyboard focus (none: the tile itself).
    Part focusedPart() const { return m_focusedPart; }
    // The place of the tile at `row`, at the view's width.
    QRect slotRect(int row) const;

    static int heightFor(int count, int width, QSize tile, int gap);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void openRequested(const QModelIndex& index);
    void favoriteRequested(const QModelIndex& index);
    void copyRequested(const QModelIndex& index);
    // `anchor` is the global point below the menu button the menu opens at.
    void menuRequested(const QModelIndex& index, const QPoint& anchor);

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void paintEvent(QPaintEvent* event) override;
    bool viewportEvent(QEvent* event) override;

    int rowAt(const QPoint& point) const override;
    bool trigger(const QModelIndex& index, Trigger trigger) override;
    void pressed(int row, QMouseEvent* event) override;
    void released(int row, QMouseEvent* event) override;
    void moved(int row, QMouseEvent* event) override;
    void focusEntered(Qt::FocusReason reason) override;
    bool stepFocus(bool next) override;
    QSize scrollMargins(const QRect& item) const override;

private:
    int columns(int width) const;
    void countChanged();
    void hover(int row, Part part, const QPoint& global);
    void updateRow(int row);
    void activate(const QModelIndex& index, Part part);

    NavTileDelegate* m_tiles;
    int m_gap;
    int m_count = -1;  // rows when last measured
    int m_hoveredRow = -1;
    Part m_hoveredPart = Part::none;
    Part m_pressedPart = Part::none;
    Part m_focusedPart = Part::none;
    QPoint m_hoverGlobal;
    QTimer* m_tooltipTimer = nullptr;
};

}  // namespace vantory
