/*
 * Draws a foldable menu of tool categories, each a card holding a list of its tools, and passes
 * choices on to the workspace controller. A refresh reduces the state's ids and fold flags to one
 * key and rebuilds the cards only when that key changes; otherwise it just moves the selection.
 * The lists paint their own rows from model roles, and hit testing, size hints and painting share
 * one fixed row geometry. Choosing a tool does not light its row directly: the highlight moves
 * when a state with the new active tool id comes back through the refresh.
 */
#include "features/ittools/presentation/ittools_pane.h"

#include "workspace/workspace_controller.h"
#include "workspace/workspace_state.h"
#include "shell/kit/theme.h"
#include "features/ittools/actions/workspace_controller_ittools.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace vantory {

using namespace Qt::StringLiterals;

namespace {

constexpr int kRowPadding = themespacing::kBlockGap;
constexpr int kRowRadius = themeradius::kRow;
constexpr int kTitleGap = themespacing::kLabelGap;  // between a row's title and its summary
constexpr int kRowSpacing = themespacing::kCardItemGap;
// These two widths go only into the size hints; painting and hit testing use the viewport's real
// width.
constexpr int kRowWidth = 200;
constexpr int kRowMinimumWidth = 80;

// Blends each colour channel linearly: t = 0 gives `from`, t = 1 gives `to`, and a channel going
// from 0.2 to 0.6 is 0.3 at t = 0.25. Alpha is not carried over, so the result is opaque.
QColor mix(QRgb from, QRgb to, qreal t) {
    const QColor a = themeColor(from);
    const QColor b = themeColor(to);
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t);
}

// The first `maxLines` lines of `text` wrapped to `width`, the last one elided.
QStringList wrappedLines(const QString& text, const QFont& font, int width, int maxLines) {
    QStringList lines;
    QTextLayout layout(text, font);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // On the last allowed line all the remaining text is taken, not just what the layout put
        // on it, so the elision can tell that something was cut. With maxLines = 2, the first pass
        // appends a plain line and the second elides the whole rest to the width.
        if (lines.size() == maxLines - 1) {
            lines << QFontMetrics(font).elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    // Reached after the break as well, so each beginLayout() is matched.
    layout.endLayout();
    return lines;
}

// A category of the menu: its border turns to the accent while it is the active category.
class CategoryCard : public QFrame {
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // An unset property reads as false, so a new card starts unselected. Changing the property
        // does not repaint by itself; whoever sets it must also call update().
        const bool selected = property("selected").toBool();
        p.setPen(QPen(themeColor(selected ? themecolor::kAccent : themecolor::kCardBorder), 1));
        p.setBrush(themeColor(themecolor::kCard));
        // The half-pixel inset centres the one-pixel border on the pixel grid and keeps it inside
        // the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), themeradius::kCard, themeradius::kCard);
    }
};

QFont boldOf(QFont font) {
    font.setBold(true);
    return font;
}

}  // namespace

// ---- menu list ----

ItToolMenuList::ItToolMenuList(QWidget* parent) : FlatItemView(parent) {
    setFrameShape(QFrame::NoFrame);
    // Both scroll bars stay off because the list asks for the height of all its rows and leaves
    // scrolling to the pane's scroll area.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The lit row comes from the active tool id, not from Qt's selection, so selecting is turned
    // off.
    setSelectionMode(NoSelection);
    setEditTriggers(NoEditTriggers);
    // As the buttons the rows once were: a click focuses the list, and the ring shows on its row.
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(false);
    // Without tracking, move events would arrive only while a button is held, and the hover cursor
    // would not change.
    viewport()->setMouseTracking(true);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QString ItToolMenuList::toolAt(int row) const {
    return model()->index(row, 0, rootIndex()).data(kToolIdRole).toString();
}

// Returns the first matching row, or -1 when this list does not hold the tool. Each category has
// its own list, so -1 is an ordinary result.
int ItToolMenuList::rowOf(const QString& toolId) const {
    for (int row = 0; row < count(); ++row) {
        if (toolAt(row) == toolId) return row;
    }
    return -1;
}

// Two summary lines are always reserved, even for a short summary, so all rows are equally high
// and positions can be computed by multiplication. The sum must match the steps paintEvent() takes
// down a row.
int ItToolMenuList::rowHeight() const {
    const QFontMetrics title(boldOf(font()));
    const QFontMetrics summary(font());
    return kRowPadding * 2 + title.height() + kTitleGap + summary.lineSpacing() * 2;
}

QRect ItToolMenuList::rowRect(int row) const {
    return {0, row * (rowHeight() + kRowSpacing), viewport()->width(), rowHeight()};
}

// The width is ignored because the row height does not depend on it: long text is elided rather
// than given more lines. The gap is counted only between rows, so three rows of 60 with a gap of 8
// need 3 * 60 + 2 * 8 = 196.
int ItToolMenuList::heightForWidth(int) const {
    const int rows = count();
    return rows == 0 ? 0 : rows * rowHeight() + (rows - 1) * kRowSpacing;
}

QSize ItToolMenuList::sizeHint() const { return {kRowWidth, heightForWidth(kRowWidth)}; }

QSize ItToolMenuList::minimumSizeHint() const { return {kRowMinimumWidth, heightForWidth(kRowMinimumWidth)}; }

int ItToolMenuList::rowAt(const QPoint& point) const {
    if (point.y() < 0 || point.x() < 0 || point.x() >= viewport()->width()) return -1;
    // The division counts the gap as part of the row above it, and the rectangle test then rejects
    // it. With rows of 60 and a gap of 8, y = 65 divides to row 0, which covers 0 to 59, so the
    // result is -1.
    const int row = point.y() / (rowHeight() + kRowSpacing);
    return row < count() && rowRect(row).contains(point) ? row : -1;
}

QRect ItToolMenuList::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || index.parent() != rootIndex() || index.row() >= count()) return {};
    return rowRect(index.row());
}

// Half a row plus one gap vertically, which is 38 for a row of 60 and a gap of 8; nothing
// horizontally.
QSize ItToolMenuList::scrollMargins(const QRect& item) const { return {0, item.height() / 2 + kRowSpacing}; }

QModelIndex ItToolMenuList::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
    const int rows = count();
    if (rows == 0) return {};
    const int row = currentRow();
    // The rows form a single column, so left and right act as up and down. `next` may step outside
    // the list, to -1 from the first row or to the row count from the last, and is passed to
    // landing() unclamped together with the count. For other actions it stays on the current row.
    int next = row;
    switch (action) {
    case MoveUp:
    case MoveLeft:
    case MovePrevious:
        next = row - 1;
        break;
    case MoveDown:
    case MoveRight:
    case MoveNext:
        next = row + 1;
        break;
    default:
        break;
    }
    return landing(action, row, next, rows);
}

void ItToolMenuList::setActiveTool(const QString& toolId, bool animate) {
    // An unchanged id is skipped only if it is empty or already has a highlight value. A tool this
    // list had no row for therefore gets looked up again.
    if (toolId == m_active && (toolId.isEmpty() || m_highlights.contains(toolId))) return;
    const QString previous = std::exchange(m_active, toolId);
    for (const QString& id : {previous, toolId}) {
        if (id.isEmpty() || rowOf(id) < 0) continue;
        const qreal target = id == toolId ? 1.0 : 0.0;
        QVariantAnimation*& fade = m_fades[id];
        // A running fade must stop before the value is set directly, or its next step would
        // overwrite it.
        if (fade) fade->stop();
        if (!animate) {
            m_highlights[id] = target;
            continue;
        }
        // One animation is kept per tool id and reused, so the signal is connected only once for
        // each.
        if (!fade) {
            fade = new QVariantAnimation(this);
            fade->setDuration(kHighlightMs);
            fade->setEasingCurve(QEasingCurve::InOutQuad);
            connect(fade, &QVariantAnimation::valueChanged, this, [this, id](const QVariant& value) {
                m_highlights[id] = value.toReal();
                viewport()->update();
            });
        }
        // Starting from the present value avoids a jump when the selection changes in mid-fade: a
        // row at 0.4 that loses the selection fades from 0.4 to 0, not from 1. An id without a
        // value starts at 0.
        fade->setStartValue(m_highlights.value(id));
        fade->setEndValue(target);
        fade->start();
    }
    viewport()->update();
}

void ItToolMenuList::paintEvent(QPaintEvent* event) {
    const int rows = count();
    if (rows == 0) return;
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    const QRect exposed = event->rect();
    const int width = viewport()->width() - 2 * kRowPadding;
    const QFont titleFont = boldOf(font());
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics metrics(font());
    // The ring follows the keyboard's current row and shows only while the list has focus; it is
    // independent of the active tool's highlight.
    const int current = hasFocus() && currentIndex().isValid() ? currentIndex().row() : -1;
    // Starts at the first row that can touch the exposed area and stops at the first one below it,
    // so a small repaint does not lay out the text of the whole list.
    for (int row = std::max(0, exposed.top() / (rowHeight() + kRowSpacing)); row < rows; ++row) {
        const QRect place = rowRect(row);
        if (place.top() > exposed.bottom()) break;
        const QModelIndex index = model()->index(row, 0, rootIndex());
        const qreal highlight = m_highlights.value(index.data(kToolIdRole).toString());
        const QRectF box = QRectF(place).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(mix(themecolor::kCardBorder, themecolor::kAccent, highlight), 1));
        p.setBrush(mix(themecolor::kSurface, themecolor::kSelectedFill, highlight));
        p.drawRoundedRect(box, kRowRadius, kRowRadius);
        if (row == current) {
            p.setPen(QPen(themeColor(themecolor::kFocusRing), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box.adjusted(1, 1, -1, -1), kRowRadius - 1, kRowRadius - 1);
        }
        int y = place.top() + kRowPadding;
        p.setFont(titleFont);
        p.setPen(themeColor(themecolor::kText));
        p.drawText(QRect(kRowPadding, y, width, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, width));
        y += titleMetrics.height() + kTitleGap;
        p.setFont(font());
        p.setPen(themeColor(themecolor::kSecondaryText));
        // The summary is read from the tooltip role, where the pane stores it when it fills the
        // model.
        for (const QString& line : wrappedLines(index.data(Qt::ToolTipRole).toString(), font(), width, 2)) {
            p.drawText(QRect(kRowPadding, y, width, metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += metrics.lineSpacing();
        }
    }
}

// Mouse and keyboard both end here; the range check turns a row of -1 into no action.
void ItToolMenuList::choose(int row) {
    if (row >= 0 && row < count()) emit toolChosen(toolAt(row));
}

void ItToolMenuList::pressed(int row, QMouseEvent*) {
    if (row >= 0) setCurrentIndex(rowIndex(row));
}

// Pressing only moves the current row. The choice is made on release, and only if the pointer is
// inside the row's rectangle, so dragging off the row cancels it.
void ItToolMenuList::released(int row, QMouseEvent* event) {
    if (rowRect(row).contains(event->position().toPoint())) choose(row);
}

void ItToolMenuList::moved(int row, QMouseEvent*) {
    if (row >= 0) {
        viewport()->setCursor(Qt::PointingHandCursor);
    } else {
        viewport()->unsetCursor();
    }
}

bool ItToolMenuList::trigger(const QModelIndex& index, Trigger trigger) {
    // The menu key and a copy are the view's own (a copy copies the tool's title).
    if (trigger != Trigger::enter && trigger != Trigger::space) return false;
    choose(index.row());
    return true;
}

// ---- pane ----

ItToolsPane::ItToolsPane(DesktopShellState& shell, QWidget* parent) : QWidget(parent), m_shell(shell) {
    setObjectName(u"itToolsPane"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(themespacing::kSectionGap, themespacing::kCardPadding, themespacing::kSectionGap, themespacing::kSectionGap);
    auto* title = new QLabel(u"工具分类"_s, this);
    QFont bold = title->font();
    bold.setBold(true);
    // The style sheet may size fonts in pixels, leaving no point size to scale.
    if (bold.pointSizeF() > 0) bold.setPointSizeF(bold.pointSizeF() * 1.2);
    else if (bold.pixelSize() > 0) bold.setPixelSize(qRound(bold.pixelSize() * 1.2));
    title->setFont(bold);
    m_count = new QLabel(this);
    m_count->setObjectName(u"itToolsCount"_s);
    setTone(m_count, tone::kMuted);
    auto* scroll = new QScrollArea(this);
    // The content widget takes the viewport's width, so the cards need no horizontal scrolling.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    m_list = new QVBoxLayout(content);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(themespacing::kBlockGap);
    scroll->setWidget(content);
    layout->addWidget(title);
    layout->addWidget(m_count);
    layout->addWidget(scroll, 1);
}

// The key holds category ids, fold signs and tool ids in order: an open category `a` with tools
// `x` and `y` gives `|a+,x,y`, and `|a-,x,y` once folded. Folding therefore changes the key and
// forces a rebuild. The total adds up the categories, so a tool listed in two of them counts
// twice.
void ItToolsPane::refresh(const WorkspaceState& state) {
    int tools = 0;
    QString key;
    for (const ITToolCategory& category : state.itToolCategories) {
        tools += int(category.tools.size());
        key += u'|' + category.id + (m_collapsed.contains(category.id) ? u"-"_s : u"+"_s);
        for (const ITToolItem& tool : category.tools) key += u',' + tool.id;
    }
    m_count->setText(u"%1 个分类 / %2 个工具"_s.arg(state.itToolCategories.size()).arg(tools));
    if (key == m_shownKey) {
        // Only the selection changed: the rows stay, so their highlight can fade.
        showSelection(state, true);
        return;
    }
    m_shownKey = key;
    // Both containers hold plain pointers into the cards about to be removed, so they are emptied
    // first; showSelection() would otherwise reach deleted widgets.
    m_categoryCards.clear();
    m_lists.clear();
    while (QLayoutItem* item = m_list->takeAt(0)) {
        // Later: the press that changed the list may still be running inside one of its buttons.
        if (QWidget* widget = item->widget()) {
            // Hiding and unparenting takes the old card off the page at once, although its
            // deletion waits for the event loop.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        // takeAt() hands over the layout item, and deleting it does not delete its widget. The
        // trailing stretch is an item without a widget.
        delete item;
    }
    if (state.itToolCategories.isEmpty()) {
        auto* none = new QLabel(u"没有匹配的分类或工具。"_s);
        none->setAlignment(Qt::AlignCenter);
        m_list->addWidget(none);
        return;
    }
    WorkspaceController& controller = m_shell.workspaceController();
    for (const ITToolCategory& category : state.itToolCategories) {
        auto* card = new CategoryCard;
        card->setObjectName(u"itToolCategory-"_s + category.id);
        m_categoryCards.insert(category.id, card);
        auto* v = new QVBoxLayout(card);
        v->setContentsMargins(themespacing::inset(themespacing::kControlGap));
        v->setSpacing(themespacing::kCardItemGap);
        auto* head = new QHBoxLayout;
        const bool collapsed = m_collapsed.contains(category.id);
        auto* chevron = new QToolButton(card);
        chevron->setObjectName(u"itToolCategoryChevron-"_s + category.id);
        chevron->setArrowType(collapsed ? Qt::RightArrow : Qt::DownArrow);
        chevron->setToolTip(collapsed ? u"展开分类"_s : u"折叠分类"_s);
        setKit(chevron, kit::kIconButton);
        connect(chevron, &QToolButton::clicked, this, [this, id = category.id] {
            // remove() reports whether the id was present, so one line toggles the fold. The
            // refresh then rebuilds the cards, including the button whose click is being handled.
            if (!m_collapsed.remove(id)) m_collapsed.insert(id);
            refresh(m_shell.workspaceState());
        });
        auto* name = new QPushButton(u"%1   %2 个工具"_s.arg(category.name, QString::number(category.tools.size())), card);
        name->setObjectName(u"itToolCategoryTitle-"_s + category.id);
        name->setFlat(true);
        name->setStyleSheet(u"text-align: left; font-weight: bold;"_s);
        // The id is captured by value because the handler outlives the loop and the state it
        // reads. A click on the title opens a folded category but never folds an open one, and the
        // refresh afterwards applies the changed fold.
        connect(name, &QPushButton::clicked, this, [this, &controller, id = category.id] {
            m_collapsed.remove(id);
            controller.itTools().selectCategory(id);
            refresh(m_shell.workspaceState());
        });
        head->addWidget(chevron);
        head->addWidget(name, 1);
        v->addLayout(head);
        // A focus text that is empty or only spaces gives way to the description.
        auto* focus = new QLabel(category.focus.trimmed().isEmpty() ? category.description : category.focus, card);
        focus->setWordWrap(true);
        setTone(focus, tone::kSecondary);
        v->addWidget(focus);
        if (!collapsed && !category.tools.isEmpty()) {
            // A view does not own its model, so the card is made the parent and both go away with
            // it.
            auto* tools = new QStandardItemModel(card);
            for (const ITToolItem& tool : category.tools) {
                auto* row = new QStandardItem(tool.title);
                row->setToolTip(tool.summary);
                row->setData(tool.id, ItToolMenuList::kToolIdRole);
                row->setEditable(false);
                tools->appendRow(row);
            }
            auto* list = new ItToolMenuList(card);
            list->setObjectName(u"itToolList-"_s + category.id);
            list->setModel(tools);
            connect(list, &ItToolMenuList::toolChosen, this,
                    [&controller](const QString& id) { controller.itTools().selectTool(id); });
            v->addWidget(list);
            m_lists.append(list);
        }
        m_list->addWidget(card);
    }
    // The stretch takes up spare height, keeping the cards at the top at their own size.
    m_list->addStretch(1);
    // New lists have no highlight yet, so the active row is lit at once instead of fading in after
    // each rebuild.
    showSelection(state, false);
}

void ItToolsPane::showSelection(const WorkspaceState& state, bool animate) {
    for (auto it = m_categoryCards.cbegin(); it != m_categoryCards.cend(); ++it) {
        const bool selected = it.key() == state.activeItToolCategoryId;
        // Only cards whose flag really changes are repainted, usually the old and the new active
        // category.
        if (it.value()->property("selected").toBool() != selected) {
            it.value()->setProperty("selected", selected);
            it.value()->update();
        }
    }
    // The highlight follows the tool id only, so a tool listed twice is lit in both places.
    for (ItToolMenuList* list : std::as_const(m_lists)) list->setActiveTool(state.activeItToolId, animate);
}

}  // namespace vantory
