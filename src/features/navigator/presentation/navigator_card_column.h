#pragma once

#include <QLayout>
#include <QList>
#include <QRect>

#include <functional>

namespace vantory {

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
