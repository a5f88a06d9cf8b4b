#pragma once

#include "core/records/task_models.h"
#include "features/boards/presentation/board_drag.h"
#include "features/boards/presentation/board_lane.h"
#include "features/boards/presentation/task_card.h"

#include <QColor>
#include <QFont>
#include <QDeadlineTimer>
#include <QHash>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>

class QCheckBox;
class QGridLayout;
class QMenu;
class QToolButton;
class QVBoxLayout;

namespace vantory {

class BoardStatusPill;
class ClampedTextLabel;
class ElidedLabel;
class DesktopShellState;
class PassiveHoverPreview;
class TaskCardDropFrame;
class TaskFrameList;
class WorkspaceController;
class BoardsPageActions;

struct QuadrantTaskEntry {
    QString spaceId;
    QString spaceName;
    QString boardId;
    QString boardName;
    TaskItem task;

    friend bool operator==(const QuadrantTaskEntry&, const QuadrantTaskEntry&) = default;
};

struct QuadrantLook {
    QString id;
    QString title;
    QRgb accent;
};
// The four sections, left to right.
const std::array<QuadrantLook, 4>& quadrantLooks();

int compareQuadrantTaskEntries(const QuadrantTaskEntry& a, const QuadrantTaskEntry& b);
QList<QuadrantTaskEntry> quadrantEntriesForWorkspaces(const QList<TaskWorkspace>& spaces, const QString& quadrantId,
                                                      bool showCompleted);
QString quadrantTaskTooltipMessage(const QuadrantTaskEntry& entry, const std::optional<QString>& description);

// The drop area at the end of a section.
class QuadrantDropArea : public TaskListDropArea {
    Q_OBJECT

public:
    explicit QuadrantDropArea(QWidget* parent = nullptr);
};

// A task in a section: checkbox, title, menu. No tags, pill or description.
class QuadrantTaskCard : public QWidget {
    Q_OBJECT

public:
    QuadrantTaskCard(BoardsPageActions& actions, QWidget* parent = nullptr);
    void setEntry(const QuadrantTaskEntry& entry, bool compact, bool dense);
    const QuadrantTaskEntry& entry() const { return m_entry; }
    QCheckBox* checkBox() const { return m_check; }
    ClampedTextLabel* titleLabel() const { return m_title; }
    QToolButton* menuButton() const { return m_menuButton; }
    // Built on first use.
    QMenu* menu() const;
    PassiveHoverPreview* hoverPreview() const { return m_preview; }
    void setFaded(bool faded);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BoardsPageActions& m_actions;
    QuadrantTaskEntry m_entry;
    bool m_hasEntry = false;
    bool m_compact = false;
    bool m_dense = false;
    QCheckBox* m_check;
    ClampedTextLabel* m_title;
    QToolButton* m_menuButton;
    mutable QMenu* m_menu = nullptr;
    PassiveHoverPreview* m_preview;
};

// Heights of quadrant task cards without building them, read off one hidden probe card that
// lives under `host` (so that it is styled as the real ones).
class QuadrantCardMeasure {
public:
    QuadrantCardMeasure(BoardsPageActions& actions, QWidget* host);
    ~QuadrantCardMeasure();
    // The height of the entry's card (in its drop frame) at `width`.
    int heightFor(const QuadrantTaskEntry& entry, int width, bool compact, bool dense);

private:
    void calibrate(int width, bool compact, bool dense);

    QPointer<QuadrantTaskCard> m_probe;
    int m_width = -1;
    bool m_compact = false;
    bool m_dense = false;
    int m_maxLines = 2;
    int m_titleWidth = 0;
    int m_rowMinimum = 0;
    int m_verticalMargins = 0;
    int m_lineSpacing = 0;
    qreal m_em = 0;
    QFont m_titleFont;
    CharWidths m_titleWidths;
};

// One quadrant: header (title, add button, count pill), its task cards, its drop area.
class QuadrantSectionCard : public QWidget {
    Q_OBJECT

public:
    QuadrantSectionCard(const QuadrantLook& look, BoardsPageActions& actions, DesktopShellState* shellState,
                        QWidget* parent = nullptr);
    ~QuadrantSectionCard() override;
    // Set before the first entries: task cards are then built only near the task window.
    void setMeasure(QuadrantCardMeasure* measure) { m_measure = measure; }
    void setEntries(const QList<QuadrantTaskEntry>& entries, bool compact, bool dense);
    const QList<QuadrantTaskEntry>& entries() const { return m_entries; }
    QString quadrantId() const { return m_look.id; }
    // The built cards, top to bottom.
    QList<TaskCardDropFrame*> taskFrames() const;
    QuadrantTaskCard* taskCard(const QString& taskId) const;
    QWidget* cardBox() const { return m_cardBox; }
    // The part of the card list on screen, in the card box's coordinates, and the box's width.
    void setTaskWindow(const QRect& window, int width);
    // Where the card box goes in the section at `width`, worked out from the section's parts:
    // its left, top and width (no height).
    QRect cardListPlace(int width) const;
    // Builds task cards near the task window until `deadline`; true once none is left.
    bool buildTasksAhead(const QDeadlineTimer& deadline);
    QuadrantDropArea* dropArea() const { return m_dropArea; }
    BoardStatusPill* countPill() const { return m_pill; }
    ElidedLabel* titleLabel() const { return m_title; }
    QToolButton* addButton() const { return m_addButton; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void dropAt(const DraggedTask& task, int targetIndex);
    void placeCountPill();
    // The card list's widgets (see QuadrantCardList).
    friend class QuadrantCardList;
    TaskCardDropFrame* makeCardFrame(QWidget* box);
    void fillCardFrame(TaskCardDropFrame* frame, int index);

    QuadrantLook m_look;
    BoardsPageActions& m_actions;
    DesktopShellState* m_shellState;
    QList<QuadrantTaskEntry> m_entries;
    QuadrantCardMeasure* m_measure = nullptr;
    bool m_compact = false;
    bool m_dense = false;
    QVBoxLayout* m_column;
    QGridLayout* m_header;
    ElidedLabel* m_title;
    QToolButton* m_addButton;
    BoardStatusPill* m_pill;
    QWidget* m_cardBox;
    std::unique_ptr<TaskFrameList> m_cardList;
    QuadrantDropArea* m_dropArea;
};

// The width of each of the four sections in a view `viewWidth` wide.
double quadrantColumnWidth(int viewWidth);

// The four sections side by side, scrolling vertically.
class BoardsQuadrantView : public WindowedScrollArea {
    Q_OBJECT

public:
    BoardsQuadrantView(BoardsPageActions& actions, DesktopShellState* shellState, QWidget* parent = nullptr);
    ~BoardsQuadrantView() override;
    void setSpaces(const QList<TaskWorkspace>& spaces, bool showCompleted);
    QuadrantSectionCard* section(int index) const { return m_sections[static_cast<std::size_t>(index)]; }
    QuadrantSectionCard* section(const QString& quadrantId) const;
    double columnWidth() const;
    bool isCompact() const { return columnWidth() < 250; }
    bool isDense() const { return columnWidth() < 210; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void relayout() override;
    // Builds the task cards on the visible part of each section and lets the far ones go.
    void placeWindows(const QRect& view) override;
    bool buildAhead(const QDeadlineTimer& deadline) override;

private:
    void fillSections();

    std::array<QuadrantSectionCard*, 4> m_sections{};
    QWidget* m_row;
    std::unique_ptr<QuadrantCardMeasure> m_measure;
    QList<TaskWorkspace> m_spaces;
    bool m_showCompleted = true;
    bool m_lastCompact = false;
    bool m_lastDense = false;
};

}  // namespace vantory
