/*
 * Turns password entries into list rows and paints them, together with the vault tiles, as rounded
 * cards. The entry model assesses each entry when it is set and hands the results out through item
 * roles, and the entry delegate reads those roles back while painting. Both delegates take their
 * "…" button from one static rectangle function that serves painting, tooltips and the mouse
 * handling in the shared base class, so the picture and the hit area stay together. Each size hint
 * must add the gap that its tile rectangle cuts off and leave room for the lines its paint method
 * draws.
 */
#include "features/passwords/presentation/password_entry_list.h"

#include "shell/kit/theme.h"
#include "features/passwords/domain/password_display.h"
#include "features/passwords/presentation/passwords_palette.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>

namespace vantory {

// The switch has no default. Neutral breaks out to the last return, and so does a value outside
// the enumerators, which matters because paint() casts a plain int from item data back to a Tone.
QColor passwordToneColor(password_health::Tone tone) {
    using password_health::Tone;
    switch (tone) {
    case Tone::good: return themeColor(themecolor::kPasswordsGood);
    case Tone::caution: return themeColor(themecolor::kPasswordsCaution);
    case Tone::danger: return themeColor(themecolor::kPasswordsDanger);
    case Tone::info: return themeColor(themecolor::kPasswordsInfo);
    case Tone::neutral: break;
    }
    return themeColor(themecolor::kPasswordsNeutral);
}

// The new rows are built aside and compared before the model is touched. Because the assessment
// depends on `nowMicros`, the same entries can give different rows later, and then the list does
// reset.
void PasswordEntryListModel::setEntries(const QList<PasswordEntry>& entries, const QSet<QString>& reusedIds,
                                        std::int64_t nowMicros) {
    QList<Row> rows;
    rows.reserve(entries.size());
    for (const PasswordEntry& entry : entries) rows.append({entry, password_health::assess(entry, reusedIds, nowMicros)});
    // A reset also makes an attached view drop its selection and current index, so an unchanged
    // refresh must end here.
    if (rows == m_rows) return;
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

// Scans from the top, so the first row wins if an id occurs twice, and -1 means no such entry. The
// number holds only until the next reset.
int PasswordEntryListModel::rowOf(const QString& entryId) const {
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].entry.id == entryId) return i;
    }
    return -1;
}

// A valid parent is itself a row, and the rows of a flat list have no children.
int PasswordEntryListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant PasswordEntryListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size()) return {};
    const Row& row = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole: return row.entry.title;
    case IdRole: return row.entry.id;
    case AccountRole:
        // A blank account, spaces included, shows the placeholder. Any other account is returned
        // as stored, without trimming.
        return row.entry.account.trimmed().isEmpty() ? QStringLiteral("未填写账号") : row.entry.account;
    case HealthLabelRole: return password_health::label(row.health.health);
    // The tone travels as an int inside the QVariant, and PasswordEntryDelegate::paint() casts it
    // back.
    case HealthToneRole: return int(password_health::tone(row.health.health));
    case ScoreRole: return row.health.score;
    // The order matters: paint() draws from the left and stops when the room runs out, so the
    // favorite mark is the last to be lost on a narrow tile.
    case MiniTagsRole: {
        QStringList tags;
        if (row.entry.favorite) tags.append(QStringLiteral("收藏"));
        if (!row.entry.website.trimmed().isEmpty()) tags.append(password_display::hostnameLabel(row.entry.website));
        if (!row.entry.tags.isEmpty()) tags.append(row.entry.tags.join(QStringLiteral(" / ")));
        return tags;
    }
    default: return {};
    }
}

namespace {

constexpr int kTileGap = themespacing::kBlockGap;  // between two tiles

// The gap is taken from the bottom of the item, so sizeHint() has to add the same kTileGap or the
// card would shrink.
QRect tileRect(const QRect& itemRect) { return itemRect.adjusted(2, 0, -2, -kTileGap); }

}  // namespace

// Returning true keeps the event from the view's normal handling. Press and double click on the
// button are swallowed as well as the release, but only the release asks for the menu.
bool PasswordTileDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) {
    if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseButtonPress ||
        event->type() == QEvent::MouseButtonDblClick) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Both the item rectangle and the mouse position are in viewport coordinates, so they can
        // be compared directly.
        const QRect button = menuButtonFor(option.rect);
        if (mouse->button() == Qt::LeftButton && button.contains(mouse->position().toPoint())) {
            // The button's own click: it does not select the row.
            if (event->type() == QEvent::MouseButtonRelease) {
                // Raised before the signal, so a slot that calls takeMenuClick() already sees it.
                // It stays up until that call reads and clears it.
                m_menuClicked = true;
                const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
                // The menu is anchored to the button's lower left corner, which needs the viewport
                // to become a screen position. With no view to ask, the pointer's position stands
                // in.
                emit menuRequested(index, view ? view->viewport()->mapToGlobal(button.bottomLeft())
                                               : mouse->globalPosition().toPoint());
            }
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// Leaves the painter's pen changed, so callers wrap it in save() and restore() and set their own
// pen before drawing text.
void PasswordTileDelegate::paintCard(QPainter* painter, const QRectF& card, bool selected) {
    QPainterPath path;
    path.addRoundedRect(card, 10, 10);
    painter->fillPath(path, themeColor(selected ? themecolor::kSelectedFill : themecolor::kCard));
    painter->setPen(themeColor(selected ? themecolor::kAccent : themecolor::kCardBorder));
    painter->drawPath(path);
}

// QRect::right() is the last pixel inside, not one past it. For an item 300 wide at x 0 the tile
// ends at 297, so the button starts at 297 - 36 = 261 and covers 261 to 284.
QRect PasswordEntryDelegate::menuButtonRect(const QRect& itemRect) {
    const QRect tile = tileRect(itemRect);
    return {tile.right() - 12 - 24, tile.bottom() - 8 - 24, 24, 24};
}

// The 26 holds the 8 pixels of padding above and below plus the spacing between the three text
// lines. With a line height of 16 the card is 48 + 26 = 74 high, and the gap comes on top.
QSize PasswordEntryDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), option.fontMetrics.height() * 3 + 26 + kTileGap};
}


// Away from the button the base class looks for Qt::ToolTipRole, for which PasswordEntryListModel
// returns nothing.
bool PasswordEntryDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) {
    if (event->type() == QEvent::ToolTip && menuButtonRect(option.rect).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), QStringLiteral("条目操作"), view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

void PasswordEntryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The half pixel puts the centre of the one pixel border in the middle of a pixel. On whole
    // coordinates antialiasing would spread it over two.
    const QRectF card = QRectF(tileRect(option.rect)).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool selected = option.state & QStyle::State_Selected;
    paintCard(painter, card, selected);

    const QRect inner = card.toRect().adjusted(12, 8, -12, -8);
    const int line = option.fontMetrics.height();
    QFont bold = option.font;
    bold.setBold(true);

    // The health pill at the top right.
    const QString pill = index.data(PasswordEntryListModel::HealthLabelRole).toString();
    const QColor tone = passwordToneColor(
        static_cast<password_health::Tone>(index.data(PasswordEntryListModel::HealthToneRole).toInt()));
    const QFontMetrics boldMetrics(bold);
    // Measured with the bold font because the label is drawn bold; the 16 leaves 8 pixels on each
    // side.
    const int pillWidth = boldMetrics.horizontalAdvance(pill) + 16;
    const QRect pillRect(inner.right() - pillWidth, inner.top(), pillWidth, line + 4);
    QPainterPath pillPath;
    pillPath.addRoundedRect(pillRect, themeradius::kPill, themeradius::kPill);
    painter->fillPath(pillPath, themeWash(tone, 0.12));
    painter->setFont(bold);
    painter->setPen(tone);
    painter->drawText(pillRect, Qt::AlignCenter, pill);

    painter->setPen(themeColor(themecolor::kText));
    // The title gives up the pill's width and 8 pixels more, so a long one is elided before it
    // reaches the pill. With 260 pixels inside and a pill of 60, it gets 192.
    const QRect titleRect(inner.left(), inner.top(), inner.width() - pillWidth - 8, line + 4);
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                      boldMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, titleRect.width()));

    painter->setFont(option.font);
    painter->setPen(themeColor(themecolor::kSecondaryText));
    // The title box is line + 4 high, so starting at line + 6 leaves 2 pixels between the two.
    const QRect accountRect(inner.left(), inner.top() + line + 6, inner.width(), line);
    painter->drawText(accountRect, Qt::AlignLeft | Qt::AlignVCenter,
                      option.fontMetrics.elidedText(index.data(PasswordEntryListModel::AccountRole).toString(),
                                                    Qt::ElideRight, accountRect.width()));

    // Small tags, as many as fit before the menu button.
    const QRect menu = menuButtonRect(option.rect);
    QFont small = option.font;
    small.setPixelSize(10);
    const QFontMetrics smallMetrics(small);
    painter->setFont(small);
    int x = inner.left();
    const int tagsTop = inner.top() + 2 * line + 10;
    const int tagHeight = smallMetrics.height() + 4;
    for (const QString& tag : index.data(PasswordEntryListModel::MiniTagsRole).toStringList()) {
        const int room = menu.left() - 8 - x;
        // Less than 40 pixels is too narrow for a readable tag. A tag cut to the remaining room
        // also ends the loop: with the menu at 261 and x at 15 the room is 238, x moves to 259,
        // and the next room is -6.
        if (room < 40) break;
        const int w = std::min(smallMetrics.horizontalAdvance(tag) + 14, room);
        QPainterPath chip;
        const QRect chipRect(x, tagsTop, w, tagHeight);
        chip.addRoundedRect(chipRect, themeradius::kChip, themeradius::kChip);
        painter->fillPath(chip, themeColor(themecolor::kChipFill));
        painter->setPen(themeColor(themecolor::kSecondaryText));
        // The text box is w - 10 wide while w was the text plus 14, so a tag that fits has 4
        // pixels to spare and is not elided.
        painter->drawText(chipRect.adjusted(5, 0, -5, 0), Qt::AlignCenter, smallMetrics.elidedText(tag, Qt::ElideRight, w - 10));
        x += w + 6;
    }

    // The row menu's "…" button.
    const QColor iconColor = themeColor(selected ? themecolor::kAccent : themecolor::kIcon);
    // Taking 2 pixels off each side of the 24 pixel button gives the 20 the icon is rendered at,
    // so it is not rescaled.
    painter->drawPixmap(menu.adjusted(2, 2, -2, -2),
                        materialIconPixmap(QStringLiteral("more_horiz"), 20, iconColor, painter->device()->devicePixelRatioF()));
    painter->restore();
}

// ---------------------------------------------------------------------------------------------
// vault tiles

namespace {

constexpr int kVaultGap = themespacing::kCardItemGap;

QRect vaultTileRect(const QRect& itemRect) { return itemRect.adjusted(1, 0, -1, -kVaultGap); }

}  // namespace

// The button sits at the top here, beside the name, because the tile's height varies with its
// lines.
QRect PasswordVaultDelegate::menuButtonRect(const QRect& itemRect) {
    const QRect tile = vaultTileRect(itemRect);
    return {tile.right() - 8 - 24, tile.top() + 8, 24, 24};
}

// 28 pixels wide: the 4 before the icon, the icon's 18 and the 6 before the text. It runs the full
// height of the tile, so the target is larger than the icon drawn.
QRect PasswordVaultDelegate::handleRect(const QRect& itemRect) {
    const QRect tile = vaultTileRect(itemRect);
    return {tile.left(), tile.top(), 4 + 18 + 6, tile.height()};
}

// These two conditions must match the ones in paint(), or a line would be cut off or leave a hole.
// With a line height of 16, a name alone needs 16 + 20 = 36 and all three lines need 48 + 8 + 20 =
// 76, each plus the gap.
QSize PasswordVaultDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    int lines = 1;
    if (!index.data(DescriptionRole).toString().trimmed().isEmpty()) ++lines;
    if (!index.data(CountsRole).toString().isEmpty()) ++lines;
    return {option.rect.width(), option.fontMetrics.height() * lines + 4 * (lines - 1) + 20 + kVaultGap};
}


bool PasswordVaultDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) {
    if (event->type() == QEvent::ToolTip) {
        if (menuButtonRect(option.rect).contains(event->pos())) {
            QToolTip::showText(event->globalPos(), QStringLiteral("密码库操作"), view);
        } else if (handleRect(option.rect).contains(event->pos())) {
            QToolTip::showText(event->globalPos(), QStringLiteral("拖动可调整顺序"), view);
        } else {
            // Clears a tip left from the button or the handle. Since every tooltip event returns
            // true, the base class never looks up Qt::ToolTipRole for a vault tile.
            QToolTip::hideText();
        }
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

void PasswordVaultDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(vaultTileRect(option.rect)).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool selected = option.state & QStyle::State_Selected;
    paintCard(painter, card, selected);

    const qreal dpr = painter->device()->devicePixelRatioF();
    const QRect handle(int(card.left()) + 4, int(card.top()) + 10, 18, 18);
    painter->drawPixmap(handle, materialIconPixmap(QStringLiteral("drag_indicator"), 18, themeColor(themecolor::kIconMuted), dpr));
    const QRect menu = menuButtonRect(option.rect);
    painter->drawPixmap(menu.adjusted(2, 2, -2, -2),
                        materialIconPixmap(QStringLiteral("more_horiz"), 20,
                                           themeColor(selected ? themecolor::kAccent : themecolor::kIcon), dpr));

    const int line = option.fontMetrics.height();
    const int left = handle.right() + 6;
    // Every line keeps clear of the button's column, so all are cut at the same edge. For an item
    // 240 wide at x 0, the text starts at 28, the button at 206, and 172 remain.
    const int width = menu.left() - 6 - left;
    int y = int(card.top()) + 10;
    QFont bold = option.font;
    bold.setBold(true);
    painter->setFont(bold);
    painter->setPen(themeColor(themecolor::kText));
    painter->drawText(QRect(left, y, width, line), Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(bold).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, width));
    y += line + 4;
    // The theme sizes fonts in pixels (their point size reads -1).
    QFont small = option.font;
    // A font sized in points reports a pixel size of -1, so the size must be scaled in the unit
    // that is set. A font of 13 pixels gives 11.7, rounded to 12; the lower bound keeps the size
    // above zero, which Qt requires.
    if (option.font.pixelSize() > 0) {
        small.setPixelSize(std::max(1, qRound(option.font.pixelSize() * 0.9)));
    } else {
        small.setPointSizeF(option.font.pointSizeF() * 0.9);
    }
    const QFontMetrics smallMetrics(small);
    painter->setFont(small);
    const QString description = index.data(DescriptionRole).toString().trimmed();
    if (!description.isEmpty()) {
        painter->setPen(themeColor(themecolor::kSecondaryText));
        painter->drawText(QRect(left, y, width, line), Qt::AlignLeft | Qt::AlignVCenter,
                          smallMetrics.elidedText(description, Qt::ElideRight, width));
        // Moves down only when a description was drawn, so without one the counts take its place,
        // as sizeHint() expects.
        y += line + 4;
    }
    const QString counts = index.data(CountsRole).toString();
    if (!counts.isEmpty()) {
        painter->setPen(themeColor(themecolor::kMutedText));
        painter->drawText(QRect(left, y, width, line), Qt::AlignLeft | Qt::AlignVCenter, counts);
    }
    painter->restore();
}

}  // namespace vantory
