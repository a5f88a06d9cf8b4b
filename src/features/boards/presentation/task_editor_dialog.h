#pragma once

#include "core/records/task_models.h"

#include <QDate>
#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace vantory {

class DesktopShellState;

struct TaskEditorResult {
    QString workspaceId;
    QString boardId;  // never blank; a board of workspaceId
    QString title;    // trimmed, never blank
    QString description;
    QString due;  // empty or "yyyy-MM-dd"
    QString priority;
    QString importance;
    QString urgency;
    QString colorHex;

    friend bool operator==(const TaskEditorResult&, const TaskEditorResult&) = default;
};

struct TaskEditorOptions {
    QString initialTitle;
    QString initialDescription;
    QString initialDue;
    QString initialPriority = QStringLiteral("medium");
    QString initialImportance = QStringLiteral("low");
    QString initialUrgency = QStringLiteral("low");
    std::optional<QString> initialColorHex;
};

inline constexpr char16_t kImplicitTaskWorkspaceId[] = u"__implicit_workspace__";

// The eight preset colours; the first is the priority's default colour.
QStringList taskEditorColorPresets(const QString& priority);
// The default colour of a priority (the one a task without a colour of its own is stored with).
QString taskEditorDefaultColor(const QString& priority);
QString taskEditorPriorityLabel(const QString& priority);
QString taskEditorImportanceLabel(const QString& importance);
QString taskEditorUrgencyLabel(const QString& urgency);

// The bold heading the boards dialogs start with, added to `column`.
QLabel* addBoardsDialogHeading(QVBoxLayout* column, const QString& title, QWidget* parent);

// Opens the due date picker ("选择截止时间") over the years now − 5 … now + 10; `done` gets the
// chosen date, or none when cancelled.
void showTaskDueDatePicker(QWidget* context, const std::optional<QDate>& initial,
                           std::function<void(const std::optional<QDate>&)> done);

// The dialog's widgets and working state; see showTaskEditorDialog.
class TaskEditorDialog : public QDialog {
    Q_OBJECT

public:
    TaskEditorDialog(const QList<TaskBoard>& boards, const QString& initialBoardId, const QString& initialWorkspaceId,
                     const QString& confirmLabel, const QString& title, const QList<TaskWorkspace>& workspaces,
                     const TaskEditorOptions& options, QWidget* parent = nullptr);

    // The answer once accepted.
    const std::optional<TaskEditorResult>& result() const { return m_result; }

    const QList<TaskWorkspace>& spaces() const { return m_spaces; }
    QString selectedWorkspaceId() const { return m_selectedWorkspaceId; }
    QString selectedBoardId() const { return m_selectedBoardId; }
    QString priority() const { return m_priority; }
    QString importance() const { return m_importance; }
    QString urgency() const { return m_urgency; }
    QString colorHex() const { return m_colorHex; }
    std::optional<QString> titleError() const { return m_titleError; }
    std::optional<QString> dueError() const { return m_dueError; }
    QList<TaskBoard> boardsForWorkspace(const QString& id) const;

    // Validates; closes with a result only when every check passes.
    void accept() override;

    // Choosing a space, a board or a priority as the drop-downs do.
    void chooseWorkspace(const QString& id);
    void chooseBoard(const QString& id);
    void choosePriority(const QString& priority);
    void chooseColorPreset(const QString& preset);
    // The due picker's answer.
    void applyPickedDate(const std::optional<QDate>& date);
    void clearDue();
    void openDuePicker();

    QComboBox* workspaceCombo() const { return m_workspaceCombo; }
    QComboBox* boardCombo() const { return m_boardCombo; }
    QLabel* noBoardsLabel() const { return m_noBoardsLabel; }
    QLineEdit* titleField() const { return m_titleField; }
    QLabel* titleErrorLabel() const { return m_titleErrorLabel; }
    QPlainTextEdit* descriptionField() const { return m_descriptionField; }
    QLineEdit* dueField() const { return m_dueField; }
    QToolButton* dueClearButton() const { return m_dueClear; }
    QToolButton* duePickButton() const { return m_duePick; }
    QLabel* dueErrorLabel() const { return m_dueErrorLabel; }
    QComboBox* priorityCombo() const { return m_priorityCombo; }
    QComboBox* importanceCombo() const { return m_importanceCombo; }
    QComboBox* urgencyCombo() const { return m_urgencyCombo; }
    QLineEdit* colorField() const { return m_colorField; }
    QLabel* previewLabel() const { return m_previewLabel; }
    QWidget* previewBox() const { return m_previewBox; }
    QList<QWidget*> swatches() const { return m_swatches; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildBoardCombo();
    void refreshErrors();
    void refreshDueButtons();
    void refreshSwatches();
    void refreshPreview();

    QList<TaskWorkspace> m_spaces;
    QString m_selectedWorkspaceId;
    QString m_selectedBoardId;
    QString m_priority;
    QString m_importance;
    QString m_urgency;
    QString m_colorHex;
    std::optional<QString> m_titleError;
    std::optional<QString> m_dueError;
    std::optional<TaskEditorResult> m_result;

    QComboBox* m_workspaceCombo = nullptr;
    QVBoxLayout* m_boardBox = nullptr;
    QComboBox* m_boardCombo = nullptr;
    QLabel* m_noBoardsLabel = nullptr;
    QLineEdit* m_titleField = nullptr;
    QLabel* m_titleErrorLabel = nullptr;
    QPlainTextEdit* m_descriptionField = nullptr;
    QLineEdit* m_dueField = nullptr;
    QToolButton* m_dueClear = nullptr;
    QToolButton* m_duePick = nullptr;
    QLabel* m_dueErrorLabel = nullptr;
    QComboBox* m_priorityCombo = nullptr;
    QComboBox* m_importanceCombo = nullptr;
    QComboBox* m_urgencyCombo = nullptr;
    QLineEdit* m_colorField = nullptr;
    QWidget* m_swatchRow = nullptr;
    QList<QWidget*> m_swatches;
    QWidget* m_previewBox = nullptr;
    QLabel* m_previewLabel = nullptr;
};

// The dialog that creates and edits a task. It changes no data; `done` gets the result, or none
// when the dialog is cancelled or dismissed.
void showTaskEditorDialog(DesktopShellState& shell, QWidget* context, const QList<TaskBoard>& boards,
                          const QString& initialBoardId, const QString& initialWorkspaceId,
                          const QString& confirmLabel, const QString& title, const QList<TaskWorkspace>& workspaces,
                          std::function<void(const std::optional<TaskEditorResult>&)> done,
                          const TaskEditorOptions& options = {});

}  // namespace vantory
