#pragma once

#include <QString>

#include <functional>
#include <optional>

class QDialog;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace vantory {

// Small prompts built on the dialog seam (DialogService): a heading, content and the two buttons
// "取消" and a confirm button. Every prompt returns at once; `done` runs when it is answered.
// `context` is the calling screen: the dialog is parented to its window.

enum class PromptTone { normal, danger };

struct PromptDialog {
    QDialog* dialog;
    QVBoxLayout* content;  // between the heading and the buttons
    QPushButton* confirm;  // object name "promptConfirm"; accepts
    QPushButton* cancel;   // object name "promptCancel"; rejects
};

// The bold heading a dialog starts with, added to `column`.
QLabel* addPromptHeading(QVBoxLayout* column, const QString& title, QWidget* parent);
// A wrapped plain-text label for a prompt's content.
QLabel* promptText(const QString& text, QWidget* parent);

// The frame of a prompt, not yet shown: fill `content`, then show it with dialogService().
// Enter in a one-line field clicks the confirm button (unless the field keeps the prompt open,
// below); Escape cancels. Neither button is a default one, so Enter on a focused "取消" or in
// a multi-line field never confirms.
PromptDialog makePromptDialog(QWidget* context, const QString& objectName, const QString& title,
                              const QString& confirmLabel, PromptTone tone = PromptTone::normal);

// Enter in this field does not confirm its prompt.
void keepPromptOpenOnEnter(QWidget* field);

// Asks to confirm a destructive step; `done` gets true when confirmed.
void showConfirmationPrompt(QWidget* context, const QString& objectName, const QString& title, const QString& text,
                            const QString& confirmLabel, std::function<void(bool)> done);

struct TextPromptRequest {
    QString objectName;       // the dialog's
    QString title;
    QString fieldLabel;
    QString fieldObjectName;
    QString confirmLabel;
    QString initialValue;     // selected when not empty
    bool enterConfirms = true;
    // The text names a file or folder: it is held to the longest name the storage makes.
    bool namesFile = true;
    // The dialog's width in logical pixels; 0 lets the content decide (at least 360).
    int width = 0;
};

// Asks for one line of text; `done` gets the trimmed, non-blank text, or none.
void showTextPrompt(QWidget* context, const TextPromptRequest& request,
                    std::function<void(const std::optional<QString>&)> done);

}  // namespace vantory
