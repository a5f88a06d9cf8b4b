#include "shell/kit/prompt_dialog.h"

#include "shell/kit/dialog_service.h"
#include "core/storage/shared_storage_helpers.h"
#include "shell/kit/theme.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantory {

namespace {

QWidget* dialogParent(QWidget* context) { return context ? context->window() : nullptr; }

constexpr char kEnterKeepsOpen[] = "promptEnterKeepsOpen";

// Enter in a one-line field confirms, as the confirm button would (its checks included);
// Escape cancels (QDialog's own). Multi-line fields and lists keep Enter for themselves.
class PromptDialogWindow : public QDialog {
public:
    using QDialog::QDialog;
    QPointer<QPushButton> confirm;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const bool enter = (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
                           (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        QWidget* focus = focusWidget();
        if (enter && !event->isAutoRepeat() && isVisible() && qobject_cast<QLineEdit*>(focus) &&
            !focus->property(kEnterKeepsOpen).toBool() && confirm && confirm->isEnabled()) {
            event->accept();
            confirm->click();
            return;
        }
        QDialog::keyPressEvent(event);
    }
};

}  // namespace

QLabel* addPromptHeading(QVBoxLayout* column, const QString& title, QWidget* parent) {
    auto* heading = new QLabel(title, parent);
    QFont font = themeFont(FontRole::pageTitle);
    heading->setFont(font);
    column->addWidget(heading);
    return heading;
}

QLabel* promptText(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

PromptDialog makePromptDialog(QWidget* context, const QString& objectName, const QString& title,
                              const QString& confirmLabel, PromptTone tone) {
    auto* dialog = new PromptDialogWindow(dialogParent(context));
    dialog->setObjectName(objectName);
    dialog->setWindowTitle(title);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(themespacing::kDialogInset);
    column->setSpacing(themespacing::kMedium);
    addPromptHeading(column, title, dialog)->setObjectName(QStringLiteral("promptHeading"));
    auto* content = new QVBoxLayout;
    content->setSpacing(themespacing::kSnug);
    column->addLayout(content);
    // Plain buttons, not a button box: a box makes its accept button the default on show.
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("取消"), dialog);
    cancel->setObjectName(QStringLiteral("promptCancel"));
    auto* confirm = new QPushButton(confirmLabel, dialog);
    confirm->setObjectName(QStringLiteral("promptConfirm"));
    for (QPushButton* button : {cancel, confirm}) {
        button->setAutoDefault(false);
        button->setDefault(false);
        buttons->addWidget(button);
    }
    if (tone == PromptTone::danger) {
        setTone(confirm, tone::kDanger);
    }
    dialog->confirm = confirm;
    QObject::connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    column->addLayout(buttons);
    return {dialog, content, confirm, cancel};
}

void showConfirmationPrompt(QWidget* context, const QString& objectName, const QString& title, const QString& text,
                            const QString& confirmLabel, std::function<void(bool)> done) {
    PromptDialog prompt = makePromptDialog(context, objectName, title, confirmLabel, PromptTone::danger);
    auto* message = promptText(text, prompt.dialog);
    message->setObjectName(QStringLiteral("promptMessage"));
    prompt.content->addWidget(message);
    prompt.dialog->setMinimumWidth(360);
    dialogService().showDialog(prompt.dialog, [done = std::move(done)](int result) {
        if (done) {
            done(result == QDialog::Accepted);
        }
    });
}

void keepPromptOpenOnEnter(QWidget* field) { field->setProperty(kEnterKeepsOpen, true); }

void showTextPrompt(QWidget* context, const TextPromptRequest& request,
                    std::function<void(const std::optional<QString>&)> done) {
    PromptDialog prompt = makePromptDialog(context, request.objectName, request.title, request.confirmLabel);
    if (request.width > 0) {
        prompt.dialog->setFixedWidth(request.width);
    } else {
        prompt.dialog->setMinimumWidth(360);
    }
    prompt.content->addWidget(promptText(request.fieldLabel, prompt.dialog));
    auto* field = new QLineEdit(request.initialValue, prompt.dialog);
    field->setObjectName(request.fieldObjectName);
    if (!request.enterConfirms) {
        keepPromptOpenOnEnter(field);
    }
    if (!request.initialValue.isEmpty()) {
        field->selectAll();
    }
    if (request.namesFile) {
        // Cut as typed or pasted, so the name shown is the name saved.
        QObject::connect(field, &QLineEdit::textChanged, field, [field](const QString& text) {
            if (text.toUtf8().size() > StorageFs::kMaxNameBytes) {
                field->setText(StorageFs::cutToUtf8Bytes(text, StorageFs::kMaxNameBytes));
            }
        });
    }
    prompt.content->addWidget(field);
    field->setFocus(Qt::OtherFocusReason);
    dialogService().showDialog(prompt.dialog, [field = QPointer<QLineEdit>(field), done = std::move(done)](int result) {
        if (!done) {
            return;
        }
        const QString text = field ? field->text().trimmed() : QString();
        done(result == QDialog::Accepted && !text.isEmpty() ? std::optional<QString>(text) : std::nullopt);
    });
}

}  // namespace vantory
