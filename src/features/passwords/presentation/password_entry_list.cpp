#include "features/passwords/presentation/password_entry_list.h"

#include "app/theme.h"

#include <QPainter>
#include <QPainterPath>

namespace vantory {

QColor passwordToneColor(password_health::Tone tone) {
    using password_health::Tone;
    switch (tone) {
    case Tone::good: return themeColor(themecolor::kToneNotes);
    case Tone::caution: return themeColor(themecolor::kToneSchedule);
    case Tone::danger: return themeColor(themecolor::kDanger);
    case Tone::info: return themeColor(themecolor::kAccent);
    case Tone::neutral: break;
    }
    return themeColor(themecolor::kMutedText);
}

void PasswordEntryListModel::setEntries(const QList<PasswordEntry>& entries, const QSet<QString>& reusedIds,
                                        std::int64_t nowMicros) {
    QList<Row> rows;
    rows.reserve(entries.size());
    for (const PasswordEntry& entry : entries) rows.append({entry, password_health::assess(entry, reusedIds, nowMicros)});
    if (rows == m_rows) return;
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int PasswordEntryListModel::rowOf(const QString& entryId) const {
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].entry.id == entryId) return i;
    }
    return -1;
}

int PasswordEntryListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant PasswordEntryListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size()) return {};
    const Row& row = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole: return row.entry.title;
    case IdRole: return row.entry.id;
    case AccountRole:
        return row.entry.account.trimmed().isEmpty() ? QStringLiteral("未填写账号") : row.entry.account;
    case HealthLabelRole: return password_health::label(row.health.health);
    case HealthToneRole: return int(password_health::tone(row.health.health));
    case TagsRole: return row.entry.tags;
    case FavoriteRole: return row.entry.favorite;
    default: return {};
    }
}

QSize PasswordEntryDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), option.fontMetrics.height() * 3 + 24};
}

void PasswordEntryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(option.rect).adjusted(2, 3, -2, -3);
    const bool selected = option.state & QStyle::State_Selected;
    QPainterPath path;
    path.addRoundedRect(card, 10, 10);
    painter->fillPath(path, themeColor(selected ? themecolor::kSelectedFill : themecolor::kCard));
    painter->setPen(themeColor(selected ? themecolor::kAccent : themecolor::kCardBorder));
    painter->drawPath(path);

    const QRect inner = card.toRect().adjusted(12, 8, -12, -8);
    const int line = option.fontMetrics.height();
    QFont bold = option.font;
    bold.setBold(true);

    // The health pill at the top right.
    const QString pill = index.data(PasswordEntryListModel::HealthLabelRole).toString();
    const QColor tone = passwordToneColor(
        static_cast<password_health::Tone>(index.data(PasswordEntryListModel::HealthToneRole).toInt()));
    const QFontMetrics boldMetrics(bold);
    const int pillWidth = boldMetrics.horizontalAdvance(pill) + 16;
    const QRect pillRect(inner.right() - pillWidth, inner.top(), pillWidth, line + 4);
    QPainterPath pillPath;
    pillPath.addRoundedRect(pillRect, 8, 8);
    painter->fillPath(pillPath, themeWash(tone, 0.14));
    painter->setFont(bold);
    painter->setPen(tone);
    painter->drawText(pillRect, Qt::AlignCenter, pill);

    QString title = index.data(Qt::DisplayRole).toString();
    if (index.data(PasswordEntryListModel::FavoriteRole).toBool()) title = QStringLiteral("★ ") + title;
    painter->setPen(themeColor(themecolor::kText));
    const QRect titleRect(inner.left(), inner.top(), inner.width() - pillWidth - 8, line + 4);
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                      boldMetrics.elidedText(title, Qt::ElideRight, titleRect.width()));

    painter->setFont(option.font);
    painter->setPen(themeColor(themecolor::kSecondaryText));
    const QRect accountRect(inner.left(), inner.top() + line + 6, inner.width(), line);
    painter->drawText(accountRect, Qt::AlignLeft | Qt::AlignVCenter,
                      option.fontMetrics.elidedText(index.data(PasswordEntryListModel::AccountRole).toString(),
                                                    Qt::ElideRight, accountRect.width()));

    int x = inner.left();
    const int tagsTop = inner.top() + 2 * line + 10;
    for (const QString& tag : index.data(PasswordEntryListModel::TagsRole).toStringList()) {
        const int w = option.fontMetrics.horizontalAdvance(tag) + 12;
        if (x + w > inner.right()) break;
        QPainterPath chip;
        const QRect chipRect(x, tagsTop, w, line);
        chip.addRoundedRect(chipRect, 6, 6);
        painter->fillPath(chip, themeColor(themecolor::kChipFill));
        painter->setPen(themeColor(themecolor::kSecondaryText));
        painter->drawText(chipRect, Qt::AlignCenter, tag);
        x += w + 6;
    }
    painter->restore();
}

}  // namespace vantory
