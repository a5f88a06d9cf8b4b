#pragma once

#include <QLineF>
#include <QList>
#include <QRect>
#include <QString>
#include <QStyledItemDelegate>

#include "features/notes/domain/note_models.h"
#include "shell/kit/theme_metrics.h"

#include <functional>
#include <utility>

class QTreeView;

namespace vantory {
class DesktopShellState;
}

namespace vantory {

// Pixel geometry of the notes tree rows. A level is indented by one step; an entry's content
// starts one chevron further in, so its icon lines up under its sibling folders' icons.
namespace notestree {
inline constexpr int kIndentStep = 12;
inline constexpr int kGuideInset = 7;  // x of a level's vertical guide inside its step
inline constexpr int kFolderConnectorEnd = 8;
inline constexpr int kEntryConnectorEnd = 26;
inline constexpr int kChevronWidth = 18;
inline constexpr int kIconSize = 16;
inline constexpr int kChevronIconSize = 16;
inline constexpr int kStarSize = 14;
inline constexpr int kGap = themespacing::kCardItemGap;
inline constexpr int kRowHeight = 30;
inline constexpr int kPaddingY = themespacing::kTextLineGap;
inline constexpr int kPaddingRight = themespacing::kLabelGap;
inline constexpr int kRowRadius = themeradius::kRow;
}  // namespace notestree

// The guides of one row, fixed when the row is laid out.
struct TreeGuides {
    int depth = 0;
    int connectorEnd = notestree::kEntryConnectorEnd;
    bool drawChildStem = false;  // an expanded folder with at least one child
};

// An icon of the notes lists: filled in its colour, or traced with a thin pen.
void drawIcon(QPainter* painter, const QRect& rect, const QString& name, int size, QRgb colour, bool filled);
// The icon of an entry's kind (document, article, file): filled and coloured when active,
// traced in grey otherwise.
void drawEntryKindIcon(QPainter* painter, const QRect& rect, NoteEntryKind kind, int size, bool active);

// The guide lines of a row `height` high, in row coordinates: one full-height line per
// ancestor level, a connector at mid-height into the row, and the stem down to the children.
// A top-level row has none.
QList<QLineF> treeGuideLines(const TreeGuides& guides, qreal height);

// Paints the rows of the notes tree (chevron, icon by kind, name, star, guide lines) over the
// tree model and turns a press on a folder's chevron into expanding or collapsing it without
// activating the folder. The view keeps no indentation of its own: the delegate indents.
class NotesTreeDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    // The active folder and the active note ("" for none), read when a row is painted.
    using ActiveIds = std::function<std::pair<QString, QString>()>;

    NotesTreeDelegate(QTreeView* view, ActiveIds active);

    // Puts the delegate on the notes pane's tree, the active rows read from the shell's state.
    static NotesTreeDelegate* install(QTreeView* view, const DesktopShellState& shell);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static int depthOf(const QModelIndex& index);
    TreeGuides guidesFor(const QModelIndex& index) const;
    // Where a folder row's chevron takes presses, in viewport coordinates; empty for an entry.
    QRect chevronRect(const QModelIndex& index) const;
    bool isActive(const QModelIndex& index) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTreeView* m_view;
    ActiveIds m_active;
    bool m_chevronPressed = false;
};

}  // namespace vantory
