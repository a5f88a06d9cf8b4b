#pragma once

#include <QLayout>
#include <QList>
#include <QRect>
#include <QString>

#include <functional>
#include <utility>

class QWidgetItem;

namespace vantory {

// Cards one under the other at the full width and their exact heights (height for width). Only
// the cards near the part of the page on screen (the window) are built and shown; the others
// hold their place with the height they would have, are built when they come near and let go
// again when they go far, unless in use (holding the focus, say).
class NavCardColumn : public QLayout {
    Q_OBJECT

public:
    // What the column asks of its owner.
    struct Hooks {
        // The part on screen, in the column's coordinates.
        std::function<QRect()> window;
        // What a card not built would ask for at a width: its minimum width, and its height.
        std::function<QSize(const QString& key, int width)> measure;
        // Builds a card, as a child of the column's widget, fitted to a width.
        std::function<QWidget*(const QString& key, int width)> build;
        // A card kept however far it is.
        std::function<bool(QWidget* card)> inUse;
    };

    NavCardColumn(QWidget* parent, int spacing, Hooks hooks);
    ~NavCardColumn() override;

    // The cards, top to bottom: a key and the card when it is built (null: built when it comes
    // near). A card without a key (an empty state) is built and never let go.
    void setCards(const QList<std::pair<QString, QWidget*>>& cards);
    int cardCount() const { return int(m_slots.size()); }
    QString keyAt(int index) const { return m_slots.value(index).key; }
    int indexOf(const QString& key) const;
    // The card at an index, when built.
    QWidget* cardAt(int index) const;
    // Builds the card at an index now, placed and shown, wherever it is.
    QWidget* build(int index);
    // Where a card sits, built or not (an empty rect when it is not in the column).
    QRect placeOf(int index) const;

    // Builds what came near the window and lets go what went far, after a scroll.
    void showNear();

    // QLayout: the built cards only.
    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;
    void invalidate() override;

signals:
    // A card the column no longer holds, for its owner to take.
    void released(const QString& key, QWidget* card);
    // After a pass that built cards (they are placed, in order).
    void cardsBuilt();

private:
    struct Slot {
        QString key;
        QWidgetItem* item = nullptr;
        int measuredWidth = -1;  // what a card not built asks for, at that width
        QSize measured;
    };

    void computePlaces(int width) const;
    int heightAt(int index, int width) const;
    QWidget* buildAt(int index, int width);
    void letGo(int index);

    QList<Slot> m_slots;
    int m_spacing;
    Hooks m_hooks;
    bool m_placing = false;
    QRect m_contents;
    mutable int m_placesWidth = -1;
    mutable QList<QRect> m_places;  // from the contents' top left
    mutable int m_total = 0;
    mutable int m_hintWidth = -1;
    mutable int m_minimumWidth = -1;
};

}  // namespace vantory
