/*
 * Runs the form for a task's fields, from starting values to a checked result. The constructor
 * settles the selected space, board, priority and colour in members, builds the widgets from them
 * and then calls the refresh methods, which need those widgets. Later the choose methods change a
 * member and bring the dependent widgets into line; priority and colour together drive the
 * swatches and the preview. Accepting checks the input and stores a result before closing, and the
 * function at the end hands that result, or nothing on cancel, to its caller's callback.
 */
#include "features/boards/presentation/task_editor_dialog.h"

#include "shell/kit/dialog_service.h"
#include "shell/kit/date_time_pickers.h"
#include "core/support/clock.h"
#include "shell/kit/prompt_dialog.h"
#include "shell/kit/wheel_guard.h"
#include "shell/kit/theme.h"
#include "shell/kit/tone_button.h"
#include "features/boards/presentation/boards_palette.h"
#include "features/boards/presentation/task_card.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantory {

namespace {

// The widths around the form derive from this: the scroll area is at least 16 px wider (436) and
// the dialog opens 64 px wider (484).
constexpr int kFormWidth = 420;

QLabel* fieldLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(themeFont(TextStyle::labelLarge));
    return label;
}

// Starts hidden and empty; refreshErrors fills and shows it once there is a message, so an unused
// label takes no room in the form.
QLabel* errorLabel(const QString& objectName, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setFont(themeFont(FontRole::caption));
    setTone(label, tone::kDanger);
    label->hide();
    return label;
}

// The stored value travels as item data, apart from the label shown. If `current` matches no
// entry, findData gives -1 and the combo shows no choice, while the dialog's own member keeps the
// unmatched value until the user picks something.
QComboBox* choiceCombo(const QString& objectName, const QList<std::pair<QString, QString>>& entries,
                       const QString& current, QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(objectName);
    for (const auto& [label, value] : entries) {
        combo->addItem(label, value);
    }
    combo->setCurrentIndex(combo->findData(current));
    return combo;
}

// A round colour swatch; a dark ring marks the chosen one. A click reports `tapped`.
class ColorSwatch : public QWidget {
    Q_OBJECT

public:
    // The parameter is moved into m_preset, so the body must read the member and not `preset`.
    // Whether the swatch is chosen is fixed here; a change of choice is shown by building new
    // swatches.
    ColorSwatch(QString preset, QColor fill, bool chosen, QWidget* parent)
        : QWidget(parent), m_preset(std::move(preset)), m_fill(fill), m_chosen(chosen) {
        setFixedSize(24, 24);
        setCursor(Qt::PointingHandCursor);
        setToolTip(m_preset);
        setObjectName(QStringLiteral("task-color-swatch-") + m_preset);
        setProperty("chosen", m_chosen);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal ring = m_chosen ? 2.0 : 1.0;
        painter.setPen(QPen(QColor(m_chosen ? themecolor::kSwatchRing : themecolor::kDivider), ring));
        painter.setBrush(m_fill);
        // Inset by half the pen so the ring is not cut off at the widget's edge: the chosen 2 px
        // ring insets by 1 and leaves a 22 px circle of the 24, the 1 px ring insets by 0.5 and
        // leaves 23.
        painter.drawEllipse(QRectF(rect()).adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The widget that took the press also gets the release when the pointer has moved off it,
        // so the position is checked: dragging away before letting go cancels the choice.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            emit tapped();
        }
    }

signals:
    void tapped();

private:
    QString m_preset;
    QColor m_fill;
    bool m_chosen;
};

// The tinted preview box: fill at 12 %, border at 55 %, corner radius 10.
class PreviewBox : public QWidget {
public:
    explicit PreviewBox(QWidget* parent) : QWidget(parent) {}
    void setColor(const QColor& color) {
        m_color = color;
        update();
    }
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = m_color;
        fill.setAlphaF(0.12);
        QColor border = m_color;
        border.setAlphaF(0.55);
        painter.setPen(QPen(border, 1));
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }

private:
    QColor m_color;
};

// The solid dot beside the preview text. It has no Q_OBJECT, so refreshPreview recognises it by
// dynamic_cast and not by a meta-object cast.
class PreviewDot : public QWidget {
public:
    explicit PreviewDot(QWidget* parent) : QWidget(parent) { setFixedSize(10, 10); }
    void setColor(const QColor& color) {
        m_color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawEllipse(rect());
    }

private:
    QColor m_color;
};

}  // namespace

QLabel* addBoardsDialogHeading(QVBoxLayout* column, const QString& title, QWidget* parent) {
    return addPromptHeading(column, title, parent);
}

// With no colour passed in, the priority alone decides the result.
QString taskEditorDefaultColor(const QString& priority) { return normalizeTaskColorHex(std::nullopt, priority); }

// The priority's default comes first, followed by the fixed swatches, so the first entry changes
// with the priority while the rest stay.
QStringList taskEditorColorPresets(const QString& priority) {
    QStringList presets{taskEditorDefaultColor(priority)};
    for (const QRgb swatch : themecolor::kTaskSwatches) {
        // Upper-case #RRGGBB text, because refreshSwatches finds the chosen preset by comparing
        // strings exactly with m_colorHex.
        presets.append(QColor(swatch).name(QColor::HexRgb).toUpper());
    }
    return presets;
}

// Any value other than "high" or "low", the empty string included, reads as medium.
QString taskEditorPriorityLabel(const QString& priority) {
    if (priority == u"high") {
        return QStringLiteral("高优先");
    }
    if (priority == u"low") {
        return QStringLiteral("低优先");
    }
    return QStringLiteral("中优先");
}

// Two-way: whatever is not "high" reads as ordinary, so an unknown or empty value still gets a
// label. The urgency label below works the same way.
QString taskEditorImportanceLabel(const QString& importance) {
    return importance == u"high" ? QStringLiteral("重要") : QStringLiteral("普通");
}

QString taskEditorUrgencyLabel(const QString& urgency) {
    return urgency == u"high" ? QStringLiteral("紧急") : QStringLiteral("不紧急");
}

// Opens at `initial`, or at today when there is none. The range follows the current year: in 2026
// it runs from 2021-01-01 to 2036-12-31. The answer goes straight to `done`, which must cope with
// an empty date.
void showTaskDueDatePicker(QWidget* context, const std::optional<QDate>& initial,
                           std::function<void(const std::optional<QDate>&)> done) {
    const QDate today = QDate::currentDate();
    showDatePicker(context,
                   {.title = QStringLiteral("选择截止时间"),
                    .initial = initial.value_or(today),
                    .first = QDate(today.year() - 5, 1, 1),
                    .last = QDate(today.year() + 10, 12, 31),
                    .objectName = QStringLiteral("taskDueDatePicker"),
                    .calendarName = QStringLiteral("task-due-calendar"),
                    .confirmName = QStringLiteral("task-due-confirm")},
                   std::move(done));
}

TaskEditorDialog::TaskEditorDialog(const QList<TaskBoard>& boards, const QString& initialBoardId,
                                   const QString& initialWorkspaceId, const QString& confirmLabel,
                                   const QString& title, const QList<TaskWorkspace>& workspaces,
                                   const TaskEditorOptions& options, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("taskEditorDialog"));
    setWindowTitle(title);

    m_spaces = workspaces;
    // Without workspaces, the plain board list is wrapped in one implicit space, so the rest of
    // the dialog can count on at least one space and first() below is valid. When workspaces are
    // given, `boards` is not consulted.
    if (m_spaces.isEmpty()) {
        TaskWorkspace implicit;
        implicit.id = QString::fromUtf16(kImplicitTaskWorkspaceId);
        implicit.name = QStringLiteral("当前空间");
        implicit.boards = boards;
        m_spaces.append(implicit);
    }
    const QString wantedSpace = initialWorkspaceId.trimmed();
    // The first space is the fallback; the wanted id replaces it only if it names a space in the
    // list. A blank or unknown id therefore still leaves a valid selection.
    m_selectedWorkspaceId = m_spaces.first().id;
    for (const TaskWorkspace& space : m_spaces) {
        if (!wantedSpace.isEmpty() && space.id == wantedSpace) {
            m_selectedWorkspaceId = wantedSpace;
            break;
        }
    }
    // Only the chosen space's own boards are candidates, so the preselected board always lies in
    // the chosen space (the `boards` argument already is the implicit space's list).
    const QList<TaskBoard> candidates = boardsForWorkspace(m_selectedWorkspaceId);
    const bool initialFound = std::any_of(candidates.begin(), candidates.end(),
                                          [&](const TaskBoard& b) { return b.id == initialBoardId; });
    // An initial board that is not in the chosen space gives way to that space's first board. A
    // space without boards leaves the id empty, which accept refuses.
    m_selectedBoardId = initialFound ? initialBoardId : (candidates.isEmpty() ? QString() : candidates.first().id);
    m_priority = options.initialPriority;
    m_importance = options.initialImportance;
    m_urgency = options.initialUrgency;
    // Normalised up front, so that the colour field, the swatch comparison and the preview start
    // from the same text.
    m_colorHex = normalizeTaskColorHex(options.initialColorHex, options.initialPriority);

    // ---- layout ----
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(themespacing::kDialogInset);
    outer->setSpacing(themespacing::kSectionGap);
    addBoardsDialogHeading(outer, title, this)->setObjectName(QStringLiteral("taskEditorHeading"));

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("taskEditorScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    auto* form = new QWidget(scroll);
    form->setFixedWidth(kFormWidth);
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(themespacing::kCardItemGap);
    const auto gap = [column](int height) { column->addSpacing(height); };

    // Space
    column->addWidget(fieldLabel(QStringLiteral("所属空间"), form));
    m_workspaceCombo = new QComboBox(form);
    m_workspaceCombo->setObjectName(QStringLiteral("task-workspace"));
    for (const TaskWorkspace& space : m_spaces) {
        m_workspaceCombo->addItem(space.name, space.id);
    }
    m_workspaceCombo->setCurrentIndex(m_workspaceCombo->findData(m_selectedWorkspaceId));
    // `activated` fires for a choice made by the user and not for setCurrentIndex, so
    // chooseWorkspace can set the combo's index itself without being called again. The other
    // combos rely on the same rule.
    connect(m_workspaceCombo, &QComboBox::activated, this,
            [this](int index) { chooseWorkspace(m_workspaceCombo->itemData(index).toString()); });
    column->addWidget(m_workspaceCombo);
    gap(6);

    // Board (rebuilt whenever the space changes)
    column->addWidget(fieldLabel(QStringLiteral("所属看板"), form));
    auto* boardHolder = new QWidget(form);
    m_boardBox = new QVBoxLayout(boardHolder);
    m_boardBox->setContentsMargins(0, 0, 0, 0);
    m_boardBox->setSpacing(themespacing::kLabelGap);
    column->addWidget(boardHolder);
    gap(6);

    // Title
    column->addWidget(fieldLabel(QStringLiteral("任务标题"), form));
    m_titleField = new QLineEdit(options.initialTitle, form);
    m_titleField->setObjectName(QStringLiteral("task-title"));
    // Takes the message away as soon as the title has something other than spaces, without waiting
    // for the next confirm. The check on m_titleError spares a refresh on keystrokes made while no
    // error is shown.
    connect(m_titleField, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (m_titleError && !text.trimmed().isEmpty()) {
            m_titleError.reset();
            refreshErrors();
        }
    });
    column->addWidget(m_titleField);
    m_titleErrorLabel = errorLabel(QStringLiteral("task-title-error"), form);
    column->addWidget(m_titleErrorLabel);
    gap(6);

    // Description
    column->addWidget(fieldLabel(QStringLiteral("任务描述"), form));
    m_descriptionField = new QPlainTextEdit(options.initialDescription, form);
    m_descriptionField->setObjectName(QStringLiteral("task-description"));
    // Tab moves on to the next field; otherwise the editor would insert a tab character and hold
    // keyboard users in it.
    m_descriptionField->setTabChangesFocus(true);
    const int lineHeight = m_descriptionField->fontMetrics().lineSpacing();
    // Room for three to five lines plus 14 px: with a line spacing of 16 that is 62 to 94 px.
    // Longer text scrolls inside the field.
    m_descriptionField->setMinimumHeight(3 * lineHeight + 14);
    m_descriptionField->setMaximumHeight(5 * lineHeight + 14);
    column->addWidget(m_descriptionField);
    gap(6);

    // Due date
    column->addWidget(fieldLabel(QStringLiteral("截止时间"), form));
    auto* dueRow = new QHBoxLayout;
    dueRow->setSpacing(themespacing::kLabelGap);
    m_dueField = new QLineEdit(options.initialDue.trimmed(), form);
    m_dueField->setObjectName(QStringLiteral("task-due"));
    // The text cannot be typed: it comes from the initial value, the picker or the clear button. A
    // click on the field reaches the picker through eventFilter, so the filter installed below is
    // what makes the field usable.
    m_dueField->setReadOnly(true);
    m_dueField->setPlaceholderText(QStringLiteral("可选，例如 2026-04-30"));
    m_dueField->installEventFilter(this);
    dueRow->addWidget(m_dueField, 1);
    m_dueClear = new QToolButton(form);
    m_dueClear->setObjectName(QStringLiteral("task-due-clear"));
    m_dueClear->setToolTip(QStringLiteral("清空日期"));
    m_dueClear->setIcon(materialIcon(QStringLiteral("close"), QColor(themecolor::kMutedText)));
    m_dueClear->setAutoRaise(true);
    setKit(m_dueClear, kit::kIconButton);
    connect(m_dueClear, &QToolButton::clicked, this, &TaskEditorDialog::clearDue);
    // Lets eventFilter handle Enter on this button, as for the pick and cancel buttons; without it
    // the key could trigger the dialog's default button.
    m_dueClear->installEventFilter(this);
    dueRow->addWidget(m_dueClear);
    m_duePick = new QToolButton(form);
    m_duePick->setObjectName(QStringLiteral("task-due-pick"));
    m_duePick->setToolTip(QStringLiteral("选择日期"));
    m_duePick->setIcon(materialIcon(QStringLiteral("calendar_month"), QColor(themecolor::kAccent)));
    m_duePick->setAutoRaise(true);
    setKit(m_duePick, kit::kIconButton);
    connect(m_duePick, &QToolButton::clicked, this, &TaskEditorDialog::openDuePicker);
    m_duePick->installEventFilter(this);
    dueRow->addWidget(m_duePick);
    column->addLayout(dueRow);
    m_dueErrorLabel = errorLabel(QStringLiteral("task-due-error"), form);
    column->addWidget(m_dueErrorLabel);
    auto* note = new QLabel(QStringLiteral("说明：截止时间可留空；设置后，剩余 3 天内会自动视为“紧急”。"), form);
    note->setObjectName(QStringLiteral("task-due-note"));
    note->setWordWrap(true);
    note->setFont(themeFont(FontRole::caption));
    setTone(note, tone::kMuted);
    column->addWidget(note);
    gap(6);

    // Priority, importance, urgency
    column->addWidget(fieldLabel(QStringLiteral("优先级"), form));
    m_priorityCombo = choiceCombo(QStringLiteral("task-priority"),
                                  {{QStringLiteral("低"), QStringLiteral("low")},
                                   {QStringLiteral("中"), QStringLiteral("medium")},
                                   {QStringLiteral("高"), QStringLiteral("high")}},
                                  m_priority, form);
    // Priority goes through a method of its own because it also decides the default colour and the
    // first swatch. Importance and urgency touch nothing but the preview text, so their handlers
    // store the value directly.
    connect(m_priorityCombo, &QComboBox::activated, this,
            [this](int index) { choosePriority(m_priorityCombo->itemData(index).toString()); });
    column->addWidget(m_priorityCombo);
    gap(6);
    column->addWidget(fieldLabel(QStringLiteral("重要性"), form));
    m_importanceCombo = choiceCombo(QStringLiteral("task-importance"),
                                    {{QStringLiteral("重要"), QStringLiteral("high")},
                                     {QStringLiteral("普通"), QStringLiteral("low")}},
                                    m_importance, form);
    connect(m_importanceCombo, &QComboBox::activated, this, [this](int index) {
        m_importance = m_importanceCombo->itemData(index).toString();
        refreshPreview();
    });
    column->addWidget(m_importanceCombo);
    gap(6);
    column->addWidget(fieldLabel(QStringLiteral("紧急性"), form));
    m_urgencyCombo = choiceCombo(QStringLiteral("task-urgency"),
                                 {{QStringLiteral("紧急"), QStringLiteral("high")},
                                  {QStringLiteral("不紧急"), QStringLiteral("low")}},
                                 m_urgency, form);
    connect(m_urgencyCombo, &QComboBox::activated, this, [this](int index) {
        m_urgency = m_urgencyCombo->itemData(index).toString();
        refreshPreview();
    });
    column->addWidget(m_urgencyCombo);
    gap(6);

    // Colour
    column->addWidget(fieldLabel(QStringLiteral("颜色"), form));
    m_colorField = new QLineEdit(m_colorHex, form);
    m_colorField->setObjectName(QStringLiteral("task-color"));
    m_colorField->setPlaceholderText(taskEditorDefaultColor(QStringLiteral("medium")));
    // `textEdited` reports typing but not setText, so choosePriority and chooseColorPreset can
    // write to the field without coming back here. The field keeps the text as typed,
    // half-finished or not, while m_colorHex holds its normalised form for the swatches and the
    // preview.
    connect(m_colorField, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_colorHex = normalizeTaskColorHex(text, m_priority);
        refreshSwatches();
        refreshPreview();
    });
    column->addWidget(m_colorField);
    m_swatchRow = new QWidget(form);
    m_swatchRow->setObjectName(QStringLiteral("task-color-swatches"));
    // refreshSwatches casts this layout back to QHBoxLayout and refills it, so the row must keep a
    // layout of this type.
    auto* swatchLayout = new QHBoxLayout(m_swatchRow);
    swatchLayout->setContentsMargins(0, themespacing::kLabelGap, 0, themespacing::kLabelGap);
    swatchLayout->setSpacing(themespacing::kControlGap);
    column->addWidget(m_swatchRow);
    gap(4);

    // Preview
    auto* preview = new PreviewBox(form);
    preview->setObjectName(QStringLiteral("task-preview"));
    m_previewBox = preview;
    auto* previewRow = new QHBoxLayout(preview);
    previewRow->setContentsMargins(themespacing::inset(themespacing::kSectionGap, themespacing::kBlockGap));
    previewRow->setSpacing(themespacing::kControlGap);
    // The dot must be made before the label: refreshPreview takes the box's first child widget and
    // colours it only if it is the dot. With the label first, the dot would never get its colour.
    previewRow->addWidget(new PreviewDot(preview), 0, Qt::AlignVCenter);
    m_previewLabel = new QLabel(preview);
    m_previewLabel->setObjectName(QStringLiteral("task-preview-text"));
    QFont previewFont = themeFont(FontRole::itemTitle);
    m_previewLabel->setFont(previewFont);
    previewRow->addWidget(m_previewLabel, 1);
    column->addWidget(preview);
    column->addStretch(1);

    scroll->setWidget(form);
    // The horizontal scroll bar is off, so the area must be kept wide enough for the fixed-width
    // form; a cut-off edge could not be scrolled into view. The extra 16 px leave room beside the
    // form.
    scroll->setMinimumWidth(kFormWidth + 16);
    WheelGuard::install(form);
    outer->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("task-editor-cancel"));
    // In a dialog, a push button is auto-default and would become the default button when focused.
    // Turning that off keeps confirm as the default, while Enter on a focused cancel is dealt with
    // in eventFilter.
    cancel->setAutoDefault(false);
    cancel->installEventFilter(this);
    auto* confirm = new QPushButton(confirmLabel, this);
    confirm->setObjectName(QStringLiteral("task-editor-confirm"));
    confirm->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &TaskEditorDialog::reject);
    connect(confirm, &QPushButton::clicked, this, &TaskEditorDialog::accept);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    outer->addLayout(buttons);

    // Comes after the whole form is built: the board combo needs the workspace combo for its tab
    // position, and the refresh methods write to labels, buttons and rows made above.
    rebuildBoardCombo();
    refreshErrors();
    refreshDueButtons();
    refreshSwatches();
    refreshPreview();
    resize(kFormWidth + 64, 640);
    m_titleField->setFocus(Qt::OtherFocusReason);
}

// Returns an empty list for an unknown id, just as for a space without boards; callers that must
// tell the two apart, as chooseWorkspace does, look the id up themselves first.
QList<TaskBoard> TaskEditorDialog::boardsForWorkspace(const QString& id) const {
    for (const TaskWorkspace& space : m_spaces) {
        if (space.id == id) {
            return space.boards;
        }
    }
    return {};
}

// Ignores an id that is not in the list. The selected board is kept if the new space has it too
// and otherwise becomes that space's first board, or empty if there is none: going from boards A,
// B with B selected to a space with C, D selects C. The board must be settled before the combo is
// rebuilt, which reads it.
void TaskEditorDialog::chooseWorkspace(const QString& id) {
    if (std::none_of(m_spaces.begin(), m_spaces.end(), [&](const TaskWorkspace& s) { return s.id == id; })) {
        return;
    }
    m_selectedWorkspaceId = id;
    const QList<TaskBoard> boards = boardsForWorkspace(id);
    const bool keep =
        std::any_of(boards.begin(), boards.end(), [this](const TaskBoard& b) { return b.id == m_selectedBoardId; });
    if (!keep) {
        m_selectedBoardId = boards.isEmpty() ? QString() : boards.first().id;
    }
    m_workspaceCombo->setCurrentIndex(m_workspaceCombo->findData(id));
    rebuildBoardCombo();
}

// An id outside the selected space is ignored, which keeps the selected board inside that space.
void TaskEditorDialog::chooseBoard(const QString& id) {
    const QList<TaskBoard> boards = boardsForWorkspace(m_selectedWorkspaceId);
    if (std::any_of(boards.begin(), boards.end(), [&](const TaskBoard& b) { return b.id == id; })) {
        m_selectedBoardId = id;
        if (m_boardCombo) {
            m_boardCombo->setCurrentIndex(m_boardCombo->findData(id));
        }
    }
}

void TaskEditorDialog::choosePriority(const QString& priority) {
    // Read before m_priority changes, since it is the old priority's default that the field is
    // compared with.
    const QString oldDefault = taskEditorDefaultColor(m_priority);
    m_priority = priority;
    // The colour follows the priority only while the field still shows the old default. Trimming
    // and upper-casing let " #aabbcc" match a default of #AABBCC; any other colour is taken as the
    // user's own and stays.
    if (m_colorField->text().trimmed().toUpper() == oldDefault) {
        m_colorHex = taskEditorDefaultColor(priority);
        m_colorField->setText(m_colorHex);
    }
    m_priorityCombo->setCurrentIndex(m_priorityCombo->findData(priority));
    refreshSwatches();
    refreshPreview();
}

// Sets the member itself, because writing to the field by code does not run the handler for typed
// text.
void TaskEditorDialog::chooseColorPreset(const QString& preset) {
    m_colorHex = preset;
    m_colorField->setText(preset);
    refreshSwatches();
    refreshPreview();
}

// An empty date means nothing was picked and leaves the field as it was; removing a date goes
// through clearDue. A picked date also drops the old error, which no longer fits the new text.
void TaskEditorDialog::applyPickedDate(const std::optional<QDate>& date) {
    if (!date) {
        return;
    }
    m_dueField->setText(formatTaskDate(*date));
    m_dueError.reset();
    refreshErrors();
    refreshDueButtons();
}

void TaskEditorDialog::clearDue() {
    m_dueField->clear();
    m_dueError.reset();
    refreshErrors();
    refreshDueButtons();
}

void TaskEditorDialog::openDuePicker() {
    // A blank or unreadable text parses to no date, so the picker then opens at today.
    showTaskDueDatePicker(this, parseTaskDueDate(m_dueField->text().trimmed()),
                          [self = QPointer<TaskEditorDialog>(this)](const std::optional<QDate>& date) {
                              if (self) {
                                  self->applyPickedDate(date);
                              }
                          });
}

bool TaskEditorDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_dueField && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        openDuePicker();
        return true;
    }
    // Enter on a focused button works that button: passed on, it would reach the dialog's
    // default button and save what the user meant to drop.
    if (auto* button = qobject_cast<QAbstractButton*>(watched); button && event->type() == QEvent::KeyPress) {
        if (clickOnEnter(button, static_cast<QKeyEvent*>(event))) {
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TaskEditorDialog::accept() {
    const QString title = m_titleField->text().trimmed();
    const QString boardId = m_selectedBoardId.trimmed();
    const QList<TaskBoard> boards = boardsForWorkspace(m_selectedWorkspaceId);
    const bool boardInSpace =
        std::any_of(boards.begin(), boards.end(), [&](const TaskBoard& b) { return b.id == boardId; });
    const QString due = m_dueField->text().trimmed();
    if (title.isEmpty()) {
        m_titleError = QStringLiteral("请输入任务标题。");
    } else if (boardId.isEmpty() || !boardInSpace) {
        // A board outside the chosen space would file the task where the user did not put it.
        m_titleError = QStringLiteral("请先选择所属看板。");
    } else if (!due.isEmpty() && !parseTaskDueDate(due)) {
        m_dueError = QStringLiteral("请输入 YYYY-MM-DD 格式的截止时间。");
    } else {
        m_result = TaskEditorResult{
            .workspaceId = m_selectedWorkspaceId,
            .boardId = boardId,
            .title = title,
            .description = m_descriptionField->toPlainText().trimmed(),
            .due = due,
            .priority = m_priority,
            .importance = m_importance,
            .urgency = m_urgency,
            .colorHex = normalizeTaskColorHex(m_colorField->text().trimmed(), m_priority),
        };
        QDialog::accept();
        return;
    }
    refreshErrors();
}

void TaskEditorDialog::rebuildBoardCombo() {
    if (m_boardCombo) {
        m_boardBox->removeWidget(m_boardCombo);
        m_boardCombo->hide();  // takes no focus until it is gone
        m_boardCombo->deleteLater();
    }
    if (!m_noBoardsLabel) {
        m_noBoardsLabel = new QLabel(QStringLiteral("当前空间没有可用看板"), m_boardBox->parentWidget());
        m_noBoardsLabel->setObjectName(QStringLiteral("task-board-empty"));
        m_noBoardsLabel->setFont(themeFont(FontRole::caption));
        setTone(m_noBoardsLabel, tone::kMuted);
        m_boardBox->addWidget(m_noBoardsLabel);
    }
    const QList<TaskBoard> boards = boardsForWorkspace(m_selectedWorkspaceId);
    m_boardCombo = new QComboBox(m_boardBox->parentWidget());
    m_boardCombo->setObjectName(QStringLiteral("task-board-") + m_selectedWorkspaceId);
    for (const TaskBoard& board : boards) {
        m_boardCombo->addItem(board.name, board.id);
    }
    m_boardCombo->setCurrentIndex(m_boardCombo->findData(m_selectedBoardId));
    m_boardCombo->setEnabled(!boards.isEmpty());
    connect(m_boardCombo, &QComboBox::activated, this, [this, combo = m_boardCombo](int index) {
        chooseBoard(combo->itemData(index).toString());
    });
    m_boardBox->insertWidget(0, m_boardCombo);
    // Made after the rest of the form, it would otherwise come last when tabbing.
    setTabOrder(m_workspaceCombo, m_boardCombo);
    m_noBoardsLabel->setVisible(boards.isEmpty());
}

void TaskEditorDialog::refreshErrors() {
    m_titleErrorLabel->setText(m_titleError.value_or(QString()));
    m_titleErrorLabel->setVisible(m_titleError.has_value());
    m_dueErrorLabel->setText(m_dueError.value_or(QString()));
    m_dueErrorLabel->setVisible(m_dueError.has_value());
}

void TaskEditorDialog::refreshDueButtons() { m_dueClear->setVisible(!m_dueField->text().trimmed().isEmpty()); }

void TaskEditorDialog::refreshSwatches() {
    qDeleteAll(m_swatches);
    m_swatches.clear();
    auto* layout = static_cast<QHBoxLayout*>(m_swatchRow->layout());
    while (layout->count() > 0) {
        delete layout->takeAt(0);
    }
    for (const QString& preset : taskEditorColorPresets(m_priority)) {
        auto* swatch = new ColorSwatch(preset, boardTaskColor(preset, m_priority), preset == m_colorHex, m_swatchRow);
        connect(swatch, &ColorSwatch::tapped, this, [this, preset] { chooseColorPreset(preset); });
        layout->addWidget(swatch);
        m_swatches.append(swatch);
    }
    layout->addStretch(1);
}

void TaskEditorDialog::refreshPreview() {
    const QColor color = boardTaskColor(m_colorHex, m_priority);
    static_cast<PreviewBox*>(m_previewBox)->setColor(color);
    if (auto* dot = m_previewBox->findChild<QWidget*>()) {
        if (auto* previewDot = dynamic_cast<PreviewDot*>(dot)) {
            previewDot->setColor(color);
        }
    }
    m_previewLabel->setText(QStringLiteral("预览：") + taskEditorPriorityLabel(m_priority) + QStringLiteral(" / ") +
                            taskEditorImportanceLabel(m_importance) + QStringLiteral(" / ") +
                            taskEditorUrgencyLabel(m_urgency));
}

void showTaskEditorDialog(DesktopShellState&, QWidget* context, const QList<TaskBoard>& boards,
                          const QString& initialBoardId, const QString& initialWorkspaceId,
                          const QString& confirmLabel, const QString& title, const QList<TaskWorkspace>& workspaces,
                          std::function<void(const std::optional<TaskEditorResult>&)> done,
                          const TaskEditorOptions& options) {
    auto* dialog = new TaskEditorDialog(boards, initialBoardId, initialWorkspaceId, confirmLabel, title, workspaces,
                                        options, context ? context->window() : nullptr);
    dialogService().showDialog(dialog, [dialog = QPointer<TaskEditorDialog>(dialog), done](int result) {
        if (!done) {
            return;
        }
        done(result == QDialog::Accepted && dialog ? dialog->result() : std::nullopt);
    });
}

}  // namespace vantory

#include "task_editor_dialog.moc"
