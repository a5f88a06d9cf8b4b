#include "shell/kit/prompt_dialog.h"

#include "shell/kit/dialog_service.h"
#include "core/storage/shared_storage_helpers.h"
#include "shell/kit/theme.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTextLayout>
#include <QtMath>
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

namespace {

// Plain text that wraps like a label, except that a long run without a break (a title of Latin
// letters, a path) fills the line and breaks inside itself, instead of being pushed whole onto
// the next line and leaving a character or two behind. text() stays what was set.
class PromptTextLabel : public QLabel {
    static constexpr int kUnwrappedWidth = 100000;

public:
    PromptTextLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
        setWordWrap(true);
        setTextFormat(Qt::PlainText);
    }

    int heightForWidth(int width) const override {
        const QMargins m = contentsMargins();
        return qCeil(layOut(width - m.left() - m.right(), nullptr)) + m.top() + m.bottom();
    }
    QSize sizeHint() const override {
        const int width = QLabel::sizeHint().width();
        return {width, heightForWidth(width)};
    }
    // The height is that of the unwrapped lines: the window that holds the label is sized by
    // height for width, and a minimum taken at the narrowest width would stretch every label
    // (a short CJK label would claim a line per character).
    QSize minimumSizeHint() const override {
        const int width = std::min(QLabel::minimumSizeHint().width(), fontMetrics().averageCharWidth() * 16);
        return {width, heightForWidth(kUnwrappedWidth)};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        const QRect area = contentsRect();
        layOut(area.width(), &painter, area.topLeft());
    }

private:
    // The text with zero-width spaces between the characters of runs longer than a short word.
    QString breakable() const {
        const QString source = text();
        QString out;
        out.reserve(source.size());
        qsizetype runStart = 0;
        const auto flush = [&](qsizetype end) {
            const QStringView run = QStringView(source).mid(runStart, end - runStart);
            if (run.size() <= 12) {
                out += run;
                return;
            }
            for (qsizetype i = 0; i < run.size(); ++i) {
                out += run[i];
                const bool pairContinues = run[i].isHighSurrogate() && i + 1 < run.size();
                const bool markFollows = i + 1 < run.size() && run[i + 1].isMark();
                if (!pairContinues && !markFollows && i + 1 < run.size()) {
                    out += QChar(0x200B);
                }
            }
        };
        for (qsizetype i = 0; i < source.size(); ++i) {
            const QChar c = source[i];
            if (c.isSpace() || c.unicode() >= 0x2E80) {  // a break may follow spaces and CJK anyway
                flush(i);
                out += c;
                runStart = i + 1;
            }
        }
        flush(source.size());
        return out;
    }

    qreal layOut(int width, QPainter* painter, QPoint origin = {}) const {
        QTextLayout layout(breakable(), font());
        QTextOption option(alignment());
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        qreal y = 0;
        const qreal leading = fontMetrics().leading();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(std::max(width, 1));
            line.setPosition(QPointF(0, y));
            y += line.height() + leading;
        }
        layout.endLayout();
        if (painter) {
            layout.draw(painter, origin);
        }
        return y;
    }
};

}  // namespace

QLabel* promptText(const QString& text, QWidget* parent) { return new PromptTextLabel(text, parent); }

PromptDialog makePromptDialog(QWidget* context, const QString& objectName, const QString& title,
                              const QString& confirmLabel, PromptTone tone) {
    auto* dialog = new PromptDialogWindow(dialogParent(context));
    dialog->setObjectName(objectName);
    dialog->setWindowTitle(title);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(themespacing::kDialogInset);
    column->setSpacing(themespacing::kSectionGap);
    addPromptHeading(column, title, dialog)->setObjectName(QStringLiteral("promptHeading"));
    auto* content = new QVBoxLayout;
    content->setSpacing(themespacing::kCardItemGap);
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
