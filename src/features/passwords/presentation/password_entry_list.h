#pragma once

#include "app/models/password_models.h"
#include "features/passwords/domain/password_health.h"

#include <QAbstractListModel>
#include <QList>
#include <QStyledItemDelegate>

namespace vantory {

// The entries of the current vault as the list shows them, each with its health.
class PasswordEntryListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { IdRole = Qt::UserRole + 1, AccountRole, HealthLabelRole, HealthToneRole, TagsRole, FavoriteRole };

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

// Paints one entry tile: title, account (or "未填写账号"), tags and the health pill.
class PasswordEntryDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The theme role of a health or strength tone.
QColor passwordToneColor(password_health::Tone tone);

}  // namespace vantory
