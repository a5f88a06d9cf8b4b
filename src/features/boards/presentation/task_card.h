#pragma once

#include "core/records/task_models.h"
#include "shell/kit/shared_cards.h"
#include "shell/kit/status_pill.h"
#include "shell/kit/windowing.h"
#include "features/boards/presentation/board_drag.h"
#include "features/boards/presentation/task_card_measure.h"
#include "features/boards/presentation/task_title_lines.h"

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QMenu;
class QToolButton;
class QVBoxLayout;

namespace vantory {

class DesktopShellState;
class DragSource;
class TaskCardControls;
class FlowLayout;
class PassiveHoverPreview;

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
// The card draws itself (TaskCardPainter), its check box and menu button too until the pointer or
// the keyboard comes to it (TaskCardControls); its measures come from the lanes' shared
// TaskCardMeasure and its title's lines are kept per width (TaskTitleLines).
class TaskCardSurface : public QWidget {
    Q_OBJECT

public:
    // `look` measures the card and draws the parts all cards share; without one the card makes
    // its own.
    explicit TaskCardSurface(TaskCardMeasure* look = nullptr, QWidget* parent = nullptr);
    ~TaskCardSurface() override;

    void setTask(const TaskItem& task, bool highlighted);
    void setPlaceholder(bool placeholder);

    const TaskItem& task() const { return m_task; }
    bool hasTask() const { return m_hasTask; }
    bool isHighlighted() const { return m_highlighted; }
    bool isPlaceholder() const { return m_placeholder; }
    QColor backgroundColor() const;
    QColor borderColor() const;
    // Made on first use, with the menu button.
    QCheckBox* checkBox() const;
    QToolButton* menuButton() const;
    bool hasControls() const;
    // Makes the check box and the menu button, in their places and in the Tab order after the
    // card's frame.
    void makeControls() const;
    // The title: at most two lines, struck out and greyed once the task is done.
    QColor titleColor() const;
    const QFont& titleFont() const;
    QStringList titleLines() const;
    // The status pill ("高优先", "已完成", ...), drawn as a BoardStatusPill draws itself.
    QString pillText() const { return m_pillText; }
    QColor pillColor() const { return m_pillColor; }
    QRect pillRect() const;
    QRect checkRect() const;
    QRect menuRect() const;
    // Built on first use.
    QMenu* menu() const;
    QStringList shownTags() const;
    PassiveHoverPreview* hoverPreview() const { return m_preview; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void editRequested();
    void scheduleRequested();
    void deletionRequested();
    void completionToggled(bool completed);

protected:
    void enterEvent(QEnterEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    TaskCardMeasure& look() const;
    const QStringList& linesAt(int width) const;
    // The places of the parts at the card's width.
    TaskCardMeasure::Places places() const;
    void placeChildren();

    TaskCardMeasure* m_look;
    mutable std::unique_ptr<TaskCardMeasure> m_ownLook;
    TaskItem m_task;
    bool m_highlighted = false;
    bool m_placeholder = false;
    bool m_hasTask = false;
    QString m_pillText;
    QColor m_pillColor;
    mutable TaskTitleLines m_lines;
    TaskCardControls* m_controls;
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
    // Its card's controls are Tab stops before the next card.
    void prepareForBacktab(QWidget* frame) override;
};

}  // namespace vantory
