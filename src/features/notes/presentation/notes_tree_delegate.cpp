/*
 * Paints the rows of the notes tree and handles presses on the folder chevrons. The view's own
 * indentation is switched off; a row's depth, counted from its parents, places its guide lines,
 * chevron, icon and title instead. Painting and hit testing work out the chevron's place
 * separately, so a change to one offset has to be made in the other too. Which rows are active is
 * asked through a callback at each paint rather than stored, so a repaint is enough to show a new
 * active folder or note.
 */
#include "features/notes/presentation/notes_tree_delegate.h"

#include "shell/kit/desktop_shell_state.h"
#include "features/notes/domain/note_models.h"
#include "workspace/workspace_state.h"
#include "shell/kit/theme.h"
#include "features/notes/presentation/notes_palette.h"
#include "features/notes/presentation/notes_tree_model.h"

#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTreeView>

namespace vantory {

using namespace notestree;

namespace {

// Deeper than this a model must be looping; real trees never get there.
constexpr int kMaxDepth = 256;

// The icon's name is drawn as text, and the icon font turns it into the shape. Font and pen stay
// changed afterwards, so a caller sets its own before drawing anything else.
void drawGlyph(QPainter* painter, const QRect& rect, const QString& name, int size, QRgb colour) {
    painter->setFont(materialIconFont(size));
    painter->setPen(themeColor(colour));
    painter->drawText(rect, Qt::AlignCenter, name);
}

// The icon font has filled shapes only; an idle icon is the same shape traced with a thin pen.
void drawOutlinedGlyph(QPainter* painter, const QRect& rect, const QString& name, int size, QRgb colour) {
    const QFont font = materialIconFont(size);
    const QFontMetricsF metrics(font);
    QPainterPath path;
    const qreal x = rect.left() + (rect.width() - metrics.horizontalAdvance(name)) / 2;
    // addText places text by its baseline, not its top: with a 20 px rect, a font height of 16 and
    // an ascent of 14, the baseline lies 2 + 14 = 16 px below the top.
    const qreal baseline = rect.top() + (rect.height() - metrics.height()) / 2 + metrics.ascent();
    path.addText(QPointF(x, baseline), font, name);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(themeColor(colour), 1.1));
    painter->drawPath(path);
    painter->restore();
}


// Centred in height only; `left` is taken as it is. A size of 16 in a band of 24 starts 4 px down,
// and in a band of 25 the odd pixel goes below.
QRect centredSquare(int left, const QRect& band, int size) {
    return {left, band.top() + (band.height() - size) / 2, size, size};
}

}  // namespace

void drawIcon(QPainter* painter, const QRect& rect, const QString& name, int size, QRgb colour, bool filled) {
    filled ? drawGlyph(painter, rect, name, size, colour) : drawOutlinedGlyph(painter, rect, name, size, colour);
}

// A kind other than text or binary file gets the note icon. The kind's colour shows only on an
// active row; idle icons share one grey-level role and differ by shape alone.
void drawEntryKindIcon(QPainter* painter, const QRect& rect, NoteEntryKind kind, int size, bool active) {
    QString glyph = QStringLiteral("description");
    QRgb colour = themecolor::kNotesNativeNoteIcon;
    if (kind == NoteEntryKind::textFile) {
        glyph = QStringLiteral("article");
        colour = themecolor::kNotesTextFileIcon;
    } else if (kind == NoteEntryKind::binaryFile) {
        glyph = QStringLiteral("insert_drive_file");
        colour = themecolor::kNotesBinaryFileIcon;
    }
    drawIcon(painter, rect, glyph, size, active ? colour : themecolor::kNotesTreeEntryIcon, active);
}

// Coordinates are relative to the row's top left corner. At depth 2 there are verticals in columns
// 0 and 1, running the full height to meet those of the neighbouring rows, and a connector from
// column 1 towards the row's content. A row at depth 0 gets no lines, not even a child stem.
QList<QLineF> treeGuideLines(const TreeGuides& guides, qreal height) {
    QList<QLineF> lines;
    if (guides.depth <= 0) {
        return lines;
    }
    for (int level = 0; level < guides.depth; ++level) {
        const qreal x = level * kIndentStep + kGuideInset;
        lines.append(QLineF(x, 0, x, height));
    }
    const qreal middle = height / 2;
    lines.append(QLineF((guides.depth - 1) * kIndentStep + kGuideInset, middle,
                        guides.connectorEnd + guides.depth * kIndentStep, middle));
    // The stem starts at the middle and runs down in the column where the children draw their last
    // vertical, so the two join.
    if (guides.drawChildStem) {
        const qreal x = guides.depth * kIndentStep + kGuideInset;
        lines.append(QLineF(x, middle, x, height));
    }
    return lines;
}

NotesTreeDelegate::NotesTreeDelegate(QTreeView* view, ActiveIds active)
    : QStyledItemDelegate(view), m_view(view), m_active(std::move(active)) {
    // The view does not take ownership of a delegate; being its QObject child is what frees this
    // one.
    view->setItemDelegate(this);
    view->setIndentation(0);
    view->setRootIsDecorated(false);
    // Mouse events of a scroll area arrive at its viewport, not at the view itself.
    view->viewport()->installEventFilter(this);
    // Which rows are active follows the current row the pane sets from the state.
    if (QItemSelectionModel* selection = view->selectionModel()) {
        // Bound to the selection model of this moment, and setting a model gives the view a new
        // one: the model has to be set before the delegate is made.
        connect(selection, &QItemSelectionModel::currentChanged, view->viewport(), [viewport = view->viewport()] {
            viewport->update();
        });
    }
}

NotesTreeDelegate* NotesTreeDelegate::install(QTreeView* view, const DesktopShellState& shell) {
    const QPointer<const DesktopShellState> guard(&shell);
    return new NotesTreeDelegate(view, [guard]() -> std::pair<QString, QString> {
        // Without a shell both ids are empty, and isActive matches no row against an empty id.
        if (!guard) {
            return {};
        }
        const WorkspaceState& state = guard->workspaceState();
        return {state.activeFolderId, state.activeNoteId};
    });
}

// A top-level row has depth 0, its children 1.
int NotesTreeDelegate::depthOf(const QModelIndex& index) {
    int depth = 0;
    for (QModelIndex at = index.parent(); at.isValid() && depth < kMaxDepth; at = at.parent()) {
        ++depth;
    }
    return depth;
}

TreeGuides NotesTreeDelegate::guidesFor(const QModelIndex& index) const {
    const bool folder = index.data(NotesTreeModel::IsFolderRole).toBool();
    TreeGuides guides;
    guides.depth = depthOf(index);
    guides.connectorEnd = folder ? kFolderConnectorEnd : kEntryConnectorEnd;
    // An expanded folder without children gets no stem, as there is no row below for it to lead
    // to.
    guides.drawChildStem = folder && m_view->isExpanded(index) && index.model()->rowCount(index) > 0;
    return guides;
}

QRect NotesTreeDelegate::chevronRect(const QModelIndex& index) const {
    if (!index.isValid() || !index.data(NotesTreeModel::IsFolderRole).toBool()) {
        // The empty rectangle contains no point, so a press on a note or below the last row goes
        // on to the view.
        return {};
    }
    const QRect row = m_view->visualRect(index);
    return {row.left() + depthOf(index) * kIndentStep, row.top(), kChevronWidth, row.height()};
}

bool NotesTreeDelegate::isActive(const QModelIndex& index) const {
    const auto [folderId, noteId] = m_active ? m_active() : std::pair<QString, QString>();
    const QString id = index.data(NotesTreeModel::IdRole).toString();
    // Checked first, because a row without an id would otherwise equal an empty active id.
    if (id.isEmpty()) {
        return false;
    }
    // Folder and note are compared separately, so one of each can be active at once.
    return index.data(NotesTreeModel::IsFolderRole).toBool() ? id == folderId : id == noteId;
}

QSize NotesTreeDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), kRowHeight};
}

void NotesTreeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QRect row = option.rect;
    const bool folder = index.data(NotesTreeModel::IsFolderRole).toBool();
    const bool active = isActive(index);
    const TreeGuides guides = guidesFor(index);
    painter->save();

    if (active) {
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(themeColor(themecolor::kNotesTreeActiveFill));
        painter->drawRoundedRect(QRectF(row), kRowRadius, kRowRadius);
        // Smoothing is for the rounded corners only; left on, it would blur the guide lines.
        painter->setRenderHint(QPainter::Antialiasing, false);
    }

    // Behind the content, crisp 1-pixel lines.
    painter->setPen(QPen(themeColor(active ? themecolor::kNotesTreeGuideActive : themecolor::kNotesTreeGuide), 0));
    for (const QLineF& line : treeGuideLines(guides, row.height())) {
        painter->drawLine(line.translated(row.topLeft()));
    }

    painter->setRenderHint(QPainter::TextAntialiasing);
    const QRect content = row.adjusted(0, kPaddingY, -kPaddingRight, -kPaddingY);
    int x = row.left() + guides.depth * kIndentStep;
    if (folder) {
        const QRect chevron(x, content.top(), kChevronWidth, content.height());
        drawGlyph(painter, chevron, m_view->isExpanded(index) ? QStringLiteral("expand_more") : QStringLiteral("chevron_right"),
                  kChevronIconSize, themecolor::kNotesTreeFolderIcon);
        x += kChevronWidth;
        drawIcon(painter, centredSquare(x, content, kIconSize), QStringLiteral("folder"), kIconSize,
                 active ? themecolor::kNotesNativeNoteIcon : themecolor::kNotesTreeFolderIcon, active);
    } else {
        // There is no chevron here, but its width is kept so that icons at one depth line up with
        // those of folders.
        x += kChevronWidth;
        drawEntryKindIcon(painter, centredSquare(x, content, kIconSize),
                          NoteEntryKind(index.data(NotesTreeModel::EntryKindRole).toInt()), kIconSize, active);
    }
    x += kIconSize + kGap;

    // QRect::right() is the last pixel inside, hence the + 1 below. With right at 199, a 12 px
    // star covers 188 to 199, and with a gap of 6 the title may then reach 182.
    int right = content.right();
    if (!folder && index.data(NotesTreeModel::StarredRole).toBool()) {
        const QRect star(right - kStarSize + 1, content.top() + (content.height() - kStarSize) / 2, kStarSize, kStarSize);
        drawGlyph(painter, star, QStringLiteral("star"), kStarSize, themecolor::kNotesStar);
        right = star.left() - kGap;
    }

    QFont font = themeFont(FontRole::body);
    font.setWeight(active ? QFont::Bold : folder ? QFont::Medium : QFont::Normal);
    painter->setFont(font);
    painter->setPen(themeColor(active ? themecolor::kNotesTreeActiveText : themecolor::kNotesTreeText));
    // In a very narrow pane x can pass `right`; the width is then 0 instead of negative.
    const QRect text(x, content.top(), std::max(0, right - x + 1), content.height());
    // The title is shortened with the painter's current metrics, so the font with its final weight
    // must be set before this.
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, text.width()));

    // The keyboard's place, where it is not the highlighted row already.
    if (option.state & QStyle::State_HasFocus && m_view->hasFocus() && !active) {
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(themeColor(themecolor::kFocusRing), 1));
        painter->setBrush(Qt::NoBrush);
        // Half a pixel inwards, the 1 px pen falls on whole pixels and stays inside the row.
        painter->drawRoundedRect(QRectF(row).adjusted(0.5, 0.5, -0.5, -0.5), kRowRadius, kRowRadius);
    }
    painter->restore();
}

bool NotesTreeDelegate::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_view->viewport()) {
        return QStyledItemDelegate::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    // The second of two quick presses arrives as a double click, so both are handled and each one
    // toggles the folder.
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) {
            break;
        }
        const QPoint point = mouse->position().toPoint();
        const QModelIndex index = m_view->indexAt(point);
        if (chevronRect(index).contains(point)) {
            // The chevron only opens or closes; the row's own press would activate the folder.
            m_chevronPressed = true;
            m_view->setExpanded(index, !m_view->isExpanded(index));
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        // The view never saw the press, so the release is kept from it as well.
        if (m_chevronPressed) {
            m_chevronPressed = false;
            return true;
        }
        break;
    default: break;
    }
    return false;
}

}  // namespace vantory
