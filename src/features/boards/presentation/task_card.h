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
#include <QMargins>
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

// What lanes task cards share: their measures, read off one hidden probe card laid out with
// widgets under `host` (so that it is styled as the cards are), and the images of the check box
// and the menu button that the cards draw until they make their own.
class TaskCardMeasure {
public:
    explicit TaskCardMeasure(QWidget* host);
    ~TaskCardMeasure();

    // The places of a card's parts at `width`, its tags left out.
    struct Places {
        QRect check;
        QRect title;
        QRect pill;
        QRect menu;
        int rowBottom = 0;  // below the row of check box, title, pill and menu
    };
    Places placesFor(const QString& pillText, qsizetype titleLines, int width);
    // The width of the card's parts beside the title, with that pill.
    int besideTitle(const QString& pillText);
    // The title's width on a card of `width` with that pill.
    int titleWidthFor(const QString& pillText, int width);
    // The title's lines at `titleWidth`, as a ClampedTextLabel of two lines wraps them; one that
    // fits is not laid out.
    QStringList titleLinesFor(const QString& title, int titleWidth);
    // The height of the task's card (in its drop frame) at `width`.
    int heightFor(const TaskItem& task, int width);
    const QFont& titleFont(bool struckOut);
    int lineSpacing();
    QMargins margins();
    int tagGap();
    // The check box and the menu button as the widgets draw themselves, at the pixel ratio.
    QPixmap checkImage(bool checked, qreal pixelRatio);
    QPixmap menuImage(bool tinted, qreal pixelRatio);
    // The size of the status pill that shows `text`, read off one hidden pill, which also gives
    // the margins and the font the pills are drawn with.
    QSize pillSize(const QString& text);
    BoardStatusPill& pillProbe();

private:
    class Probe;
    void calibrate();
    QPixmap partImage(bool menu, bool on, qreal pixelRatio);

    QPointer<Probe> m_probe;
    bool m_calibrated = false;
    QMargins m_margins;
    int m_rowGap = 0;
    int m_tagGap = 0;
    QRect m_check;            // from the card's top left
    QRect m_menuFromRight;    // x counted from the card's right edge
    int m_pillRightInset = 0; // from the pill's right end to the card's
    int m_pillTop = 0;
    int m_titleLeft = 0;
    int m_titleRightInset = 0;  // from the title's right end to the pill's left
    int m_rowMinimum = 0;
    int m_lineSpacing = 0;
    qreal m_em = 0;
    QFont m_titleFont;
    QFont m_struckTitleFont;
    CharWidths m_titleWidths;
    QHash<QString, int> m_tagHeights;  // by tags, state and width
    QHash<quint64, QPixmap> m_images;  // by part, state and pixel ratio
    std::unique_ptr<BoardStatusPill> m_pillProbe;
    QHash<QString, QSize> m_pillSizes;  // by text
};

// The task card of the lanes view: checkbox, title, pill, menu; the tags below. Updated in place.
// The card draws itself, its check box and menu button too: those are made as widgets only when
// the pointer or the keyboard comes to the card (or when asked for), as most cards on screen are
// only looked at, and a screenful of cards with widgets of their own is slow to show.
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
    bool hasControls() const { return m_check != nullptr; }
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
    struct Lines {
        int width = -1;
        QStringList lines;
    };
    TaskCardMeasure& look() const;
    const QStringList& linesAt(int width) const;
    // The places of the parts at the card's width.
    TaskCardMeasure::Places places() const;
    void placeChildren();
    bool forwardMouse(QMouseEvent* event);

    TaskCardMeasure* m_look;
    mutable std::unique_ptr<TaskCardMeasure> m_ownLook;
    TaskItem m_task;
    bool m_highlighted = false;
    bool m_placeholder = false;
    bool m_hasTask = false;
    QString m_pillText;
    QColor m_pillColor;
    mutable Lines m_lines;
    mutable QCheckBox* m_check = nullptr;
    mutable QToolButton* m_menuButton = nullptr;
    QPointer<QWidget> m_pressTarget;  // a drawn control pressed before it was made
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
