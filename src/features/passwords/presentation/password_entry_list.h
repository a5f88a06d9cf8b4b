#pragma once

#include "features/passwords/domain/password_models.h"
#include "features/passwords/domain/password_health.h"

#include <QAbstractListModel>
#include <QList>
#include <QStyledItemDelegate>

#include <utility>

namespace vantory {

// The entries of the current vault as the list shows them, each with its health.
class PasswordEntryListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        AccountRole,
        HealthLabelRole,
        HealthToneRole,
        // The tile's small tags: "收藏", the website's host, the tags joined by " / ".
        MiniTagsRole,
        ScoreRole,
    };

    using QAbstractListModel::QAbstractListModel;

    // Resets only when what the rows show changed, so the view keeps its scroll position.
    void setEntries(const QList<PasswordEntry>& entries, const QSet<QString>& reusedIds, std::int64_t nowMicros);
    int rowOf(const QString& entryId) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    struct Row {
        PasswordEntry entry;
        password_health::Assessment health;
        bool operator==(const Row& o) const {
            return entry == o.entry && health.health == o.health.health && health.score == o.health.score;
        }
    };
    QList<Row> m_rows;
};

// A list tile with a "…" menu button: a click on the button reports `menuRequested` (under the
// button) and does not select the row; the view still reports it as a click on the row, so
// the owner asks takeMenuClick() first.
class PasswordTileDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool takeMenuClick() { return std::exchange(m_menuClicked, false); }

signals:
    void menuRequested(const QModelIndex& index, const QPoint& globalPos);

protected:
    virtual QRect menuButtonFor(const QRect& itemRect) const = 0;
    // The rounded card: selected fill and accent border when selected, the card's otherwise.
    static void paintCard(QPainter* painter, const QRectF& card, bool selected);

private:
    bool m_menuClicked = false;
};

// Paints one entry tile: title, health pill, account (or "未填写账号"), small tags and the
// "…" button of the row's menu.
class PasswordEntryDelegate : public PasswordTileDelegate {
    Q_OBJECT

public:
    using PasswordTileDelegate::PasswordTileDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // Where a tile of `itemRect` draws its menu button.
    static QRect menuButtonRect(const QRect& itemRect);

protected:
    QRect menuButtonFor(const QRect& itemRect) const override { return menuButtonRect(itemRect); }
};

// Paints one vault tile of the pane: drag handle, name, description, counts and the "…" button.
// Item data: Qt::DisplayRole the name, DescriptionRole, CountsRole (empty while locked).
class PasswordVaultDelegate : public PasswordTileDelegate {
    Q_OBJECT

public:
    enum Role { IdRole = Qt::UserRole, DescriptionRole, CountsRole };

    using PasswordTileDelegate::PasswordTileDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    static QRect menuButtonRect(const QRect& itemRect);
    // Where a press may start a reorder: the handle at the tile's left.
    static QRect handleRect(const QRect& itemRect);

protected:
    QRect menuButtonFor(const QRect& itemRect) const override { return menuButtonRect(itemRect); }
};

// The theme role of a health or strength tone.
QColor passwordToneColor(password_health::Tone tone);

}  // namespace vantory
