#pragma once

#include <QDeadlineTimer>
#include <QHash>
#include <QSet>
#include <QLayout>
#include <QSize>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

namespace vantory {

// Equal tiles left to right, wrapping into rows, in the order of their ids. Its height follows
// from the number of ids and the width alone, so it is exact before any tile exists: tiles are
// shown only near the part of the page on screen (the window), built there when not built ahead
// (buildAhead), and hidden again when far from it.
class NavTileGrid : public QWidget {
    Q_OBJECT

public:
    // Builds the tile of an id, as a child of the grid.
    using Make = std::function<QWidget*(const QString& id, QWidget* grid)>;

    NavTileGrid(QSize tile, int gap, Make make, QWidget* parent = nullptr);

    // The ids shown, in order. Tiles of ids no longer shown are hidden and kept while the grid
    // is near the window, so that they come back cheaply.
    void setIds(const QStringList& ids);
    const QStringList& ids() const { return m_ids; }
    // The part of the page on screen, in the grid's coordinates.
    void setWindow(const QRect& window);
    // Until the next window, builds nothing (the grid is about to move on the page).
    void forgetWindow() { m_window.reset(); }
    // Far from the window: every tile is hidden (but one holding the focus), until the next window.
    void letGo();
    // Every id the grid may show, filters aside: the ids built ahead, and the tiles kept.
    void setAllIds(const QStringList& ids);
    // Builds tiles of ids not built yet, hidden and styled, until `deadline`; true once every id
    // has its tile.
    bool buildAhead(const QDeadlineTimer& deadline);
    // The tile of an id, when it is built.
    QWidget* tile(const QString& id) const { return m_tiles.value(id); }
    QList<QWidget*> builtTiles() const { return m_tiles.values(); }
    // Where the tile at `index` sits, at the grid's width.
    QRect slotRect(int index) const;

    static int heightFor(int count, int width, QSize tile, int gap);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int columns(int width) const;
    // The index range [first, last) of the rows meeting the band [top, bottom].
    std::pair<int, int> indicesMeeting(int top, int bottom) const;
    void place();
    void release(QWidget* tile);
    QWidget* make(const QString& id);
    void chainFocus();

    QSize m_tile;
    int m_gap;
    Make m_make;
    QStringList m_ids;
    QStringList m_allIds;
    QSet<QString> m_kept;  // m_allIds, for lookups
    QHash<QString, int> m_index;
    QHash<QString, QWidget*> m_tiles;
    std::optional<QRect> m_window;
    bool m_tilesShown = false;  // some tile was shown since the last letGo
};

// Widgets one under the other at the full width and their exact heights (height for width, so
// hidden ones count too). Only those near the part of the page on screen (the window) are
// shown; the others keep their place hidden until they come near.
class NavCardColumn : public QLayout {
public:
    // `window` gives the part on screen in the column's coordinates; `placed` runs after each
    // pass that placed or showed widgets.
    NavCardColumn(QWidget* parent, int spacing, std::function<QRect()> window, std::function<void()> placed);
    ~NavCardColumn() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;
    void invalidate() override;

    // Shows what came near the window and hides what went far, after a scroll.
    void showNear();
    // Where a widget of the column sits, shown or not (an empty rect when it is not in it).
    QRect placeOf(const QWidget* widget) const;

private:
    void computePlaces(int width) const;

    QList<QLayoutItem*> m_items;
    int m_spacing;
    std::function<QRect()> m_window;
    std::function<void()> m_placed;
    QRect m_contents;
    mutable int m_placesWidth = -1;
    mutable QList<QRect> m_places;  // from the contents' top left
    mutable int m_total = 0;
    mutable int m_hintWidth = -1;
    mutable int m_minimumWidth = -1;
};

}  // namespace vantory
