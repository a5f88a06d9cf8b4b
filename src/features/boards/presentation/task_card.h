#pragma once

#include "core/records/task_models.h"
#include "shell/kit/shared_cards.h"
#include "shell/kit/status_pill.h"
#include "shell/kit/windowing.h"
#include "features/boards/presentation/board_drag.h"

#include <QColor>
#include <QDeadlineTimer>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QMenu;
class QToolButton;
class QVBoxLayout;

namespace vantory {

class DesktopShellState;
class DragSource;
class FlowLayout;
class PassiveHoverPreview;
class TaskPillPlace;

// ---- texts of the task cards ----------------------------------------------------------------

// "FF" + the normalised colour's hex digits, read as ARGB.
QColor boardTaskColor(const QString& colorHex, const QString& priority);
// The trimmed description; none when empty or the storage placeholder.
std::optional<QString> boardTaskDescriptionText(const TaskItem& task);
// Title, description and creation time, the non-empty ones, a blank line apart.
QString boardTaskTooltipMessage(const TaskItem& task, const std::optional<QString>& description);
// The tags as stored, without blank ones and the storage's "local" marker.
QStringList boardVisibleTaskTags(const TaskItem& task);
// "已完成", else the priority's label; with its colour.
QString taskStatusPillText(const TaskItem& task);
QColor taskStatusPillColor(const TaskItem& task);
// "高优先", "低优先", else "中优先".
QString taskPriorityLabel(const QString& priority);

enum class TaskMenuAction { schedule, edit, delete_ };

// The status pill of the boards cards, in bold 11 px text.
class BoardStatusPill : public StatusPill {
    Q_OBJECT

public:
    BoardStatusPill(const QString& text, const QColor& color, QWidget* parent = nullptr);
    void setPill(const QString& text, const QColor& color);
    QColor color() const { return tone(); }
};

// The three-dot menu button of task and board cards; `tinted` is the blue badge.
// The menu is asked for when the button is clicked.
QToolButton* makeCardMenuButton(const QString& tooltip, std::function<QMenu*()> menu, QWidget* parent);
void setCardMenuButtonTinted(QToolButton* button, bool tinted);
// Adds "排入日程", "编辑", "删除" calling `onAction`.
void addTaskMenuActions(QMenu* menu, const std::function<void(TaskMenuAction)>& onAction);

// The task card of the lanes view: checkbox, title, pill, menu; the tags below. Updated in place.
class TaskCardSurface : public QWidget {
    Q_OBJECT

public:
    explicit TaskCardSurface(QWidget* parent = nullptr);

    void setTask(const TaskItem& task, bool highlighted);
    void setPlaceholder(bool placeholder);

    const TaskItem& task() const { return m_task; }
    bool hasTask() const { return m_hasTask; }
    bool isHighlighted() const { return m_highlighted; }
    bool isPlaceholder() const { return m_placeholder; }
    QColor backgroundColor() const;
    QColor borderColor() const;
    QCheckBox* checkBox() const { return m_check; }
    ClampedTextLabel* titleLabel() const { return m_title; }
    // The status pill ("高优先", "已完成", ...): drawn by the card as a BoardStatusPill draws
    // itself, in a place the card's layout keeps for it. A widget of its own would be styled
    // for every card, which costs more than all the rest of the pill.
    QString pillText() const { return m_pillText; }
    QColor pillColor() const { return m_pillColor; }
    QRect pillRect() const;
    QToolButton* menuButton() const { return m_menuButton; }
    // Built on first use.
    QMenu* menu() const;
    QStringList shownTags() const;
    PassiveHoverPreview* hoverPreview() const { return m_preview; }

signals:
    void editRequested();
    void scheduleRequested();
    void deletionRequested();
    void completionToggled(bool completed);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TaskItem m_task;
    bool m_highlighted = false;
    bool m_placeholder = false;
    bool m_hasTask = false;
    QCheckBox* m_check;
    ClampedTextLabel* m_title;
    QString m_pillText;
    QColor m_pillColor;
    TaskPillPlace* m_pillPlace;
    QLayout* m_pillRow;
    QToolButton* m_menuButton;
    mutable QMenu* m_menu = nullptr;
    QWidget* m_tagBox = nullptr;
    FlowLayout* m_tagLayout = nullptr;
    PassiveHoverPreview* m_preview;
};

// Wraps a task card (of either view) as a drag source and a task drop target: the upper half
// places a drop before the card, the lower half after it. A click without a drag is a tap.
class TaskCardDropFrame : public QWidget {
    Q_OBJECT

public:
    TaskCardDropFrame(QWidget* card, DesktopShellState* shellState, QWidget* parent = nullptr);

    QWidget* card() const { return m_card; }
    void setPayload(DraggedTask payload) { m_payload = std::move(payload); }
    const DraggedTask& payload() const { return m_payload; }
    // `highlighted`: a task card's image shows it highlighted, whatever it shows in place.
    void setDragImage(int width, qreal opacity, bool highlighted = false) {
        m_imageWidth = width, m_imageOpacity = opacity, m_imageHighlighted = highlighted;
    }
    std::optional<TaskDropPlacement> hoverPlacement() const { return m_hover; }
    bool isDragging() const;

signals:
    // The card's own drag started or ended (the card left in place is drawn faded meanwhile).
    void draggingChanged(bool dragging);
    void tapped();
    void dropped(const DraggedTask& task, TaskDropPlacement placement);

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void setHover(std::optional<TaskDropPlacement> placement);
    void startDrag(const QPoint& pressPos);
    std::optional<TaskDropPlacement> placementAt(const QMimeData* data, const QPoint& pos) const;

    QWidget* m_card;
    DesktopShellState* m_shellState;
    DraggedTask m_payload;
    int m_imageWidth = 264;
    qreal m_imageOpacity = 1.0;
    bool m_imageHighlighted = false;
    std::optional<TaskDropPlacement> m_hover;
    HoverTween* m_indicatorFade = nullptr;
    DragSource* m_dragSource;
    QWidget* m_focusRing = nullptr;  // made on the first keyboard focus
};

// The widths of single characters in one font, kept: their sum is a text's width without shaping
// it, give or take the pair kerning of its font, which is a small part of a pixel a pair.
class CharWidths {
public:
    void reset(const QFont& font);
    // The text's width; none when a character is not one code unit (shaped only).
    std::optional<qreal> of(const QString& text);

private:
    std::optional<QFontMetricsF> m_metrics;
    QHash<char16_t, qreal> m_widths;
};

// Lines of `text` wrapped as ClampedTextLabel wraps it in `font` at `width`, at most `maxLines`;
// `em` is the width of a CJK ideograph in `font`. With `widths` (of `font`) a text far enough
// from the width either way is told by its characters' widths, unshaped.
int clampedTextLineCount(const QString& text, const QFont& font, qreal em, int width, int maxLines,
                         CharWidths* widths = nullptr);

// Heights of lanes task cards without building them, read off one hidden probe card that
// lives under `host` (so that it is styled as the real ones).
class TaskCardMeasure {
public:
    explicit TaskCardMeasure(QWidget* host);
    ~TaskCardMeasure();
    // The height of the task's card (in its drop frame) at `width`.
    int heightFor(const TaskItem& task, int width);

private:
    void calibrate(int width);

    QPointer<TaskCardSurface> m_probe;
    int m_width = -1;
    int m_titleWidth = 0;
    int m_rowMinimum = 0;
    int m_verticalMargins = 0;
    int m_tagGap = 0;
    int m_lineSpacing = 0;
    qreal m_em = 0;
    QFont m_titleFont;
    CharWidths m_titleWidths;
    QHash<QString, int> m_tagHeights;  // by tags, state and width
};

// The task cards of one list (a board's or a quadrant section's), windowed: see WindowedColumn.
// A card being dragged stays however far it is scrolled.
class TaskFrameList : public WindowedColumn {
public:
    using WindowedColumn::WindowedColumn;
    // The built cards, top to bottom.
    QList<TaskCardDropFrame*> frames() const;
    TaskCardDropFrame* frame(const QString& taskId) const {
        return static_cast<TaskCardDropFrame*>(widget(taskId));
    }

protected:
    bool inUse(QWidget* frame) const override;
};

}  // namespace vantory
