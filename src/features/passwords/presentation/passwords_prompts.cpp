/*
 * Builds the dialogs that ask for a master password, a single password, a vault's name and
 * description, or an entry's fields, and hands the answer to a callback instead of returning it.
 * Each dialog starts from a prompt frame, fills it with fields and an error label, and puts its
 * own check behind the confirm button. A failed check shows a message and leaves the dialog open;
 * a passed one accepts it. The result callback then reads the fields and passes on a value, or
 * nullopt for any other way of closing. Nothing is stored here, so saving is up to the caller.
 */
#include "features/passwords/presentation/passwords_prompts.h"

#include "shell/kit/dialog_service.h"
#include "shell/kit/prompt_dialog.h"
#include "shell/kit/theme.h"
#include "core/storage/shared_storage_helpers.h"
#include "features/passwords/domain/password_health.h"
#include "features/passwords/presentation/password_entry_list.h"

#include <QAbstractTextDocumentLayout>
#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vantory {

namespace {

// Starts hidden, so it shows nothing until showError() gives it a message.
QLabel* errorLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("passwordDialogError"));
    label->setWordWrap(true);
    setTone(label, tone::kDanger);
    label->hide();
    return label;
}

// An empty text hides the label again, so passing on a check's result both shows a new problem and
// clears an old one.
void showError(QLabel* label, const QString& text) {
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

QLineEdit* passwordField(const QString& objectName, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(objectName);
    field->setEchoMode(QLineEdit::Password);
    return field;
}

// The "显示密码" switch under the password fields of the gate dialogs.
QCheckBox* revealSwitch(const QList<QLineEdit*>& fields, QWidget* parent) {
    auto* reveal = new QCheckBox(QStringLiteral("显示密码"), parent);
    reveal->setObjectName(QStringLiteral("passwordReveal"));
    // The pointer list is copied into the lambda because the caller's list is a temporary. The
    // callers pass the dialog that also owns the fields, so the connection ends with it.
    QObject::connect(reveal, &QCheckBox::toggled, parent, [fields](bool on) {
        for (QLineEdit* field : fields) field->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password);
    });
    return reveal;
}

// Shows `fewest` lines at first and grows up to `most` before it scrolls.
void setVisibleLines(QPlainTextEdit* edit, int fewest, int most) {
    const int line = edit->fontMetrics().lineSpacing();
    const int frame = 12;
    edit->setMinimumHeight(line * fewest + frame);
    edit->setMaximumHeight(line * most + frame);
    edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // A plain text edit's document reports its height in lines, not pixels, so it can be clamped
    // directly and then multiplied by the line spacing. With limits 3 and 5 and a spacing of 16,
    // one line of text gives 3 * 16 + 12 = 60 pixels, four lines give 76, and nine stop at 92 and
    // scroll.
    auto fit = [edit, line, fewest, most, frame] {
        const int lines = std::clamp(int(edit->document()->size().height()), fewest, most);
        edit->setFixedHeight(line * lines + frame);
    };
    // The document's size also changes when lines wrap differently, so the height follows the
    // width as well as typing.
    QObject::connect(edit->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, edit, fit);
    // The signal reports later changes only; text the edit was created with needs this first call.
    fit();
}

}  // namespace

// Returns the first problem found, or an empty string when the password is acceptable. Trimming
// serves only the blank test: eight spaces count as empty, while a leading space in a longer
// password counts towards its length and must be repeated in the confirmation. The length is in
// UTF-16 units, so a character outside the basic plane counts as two. "abc" against "xyz" reports
// the length, not the mismatch.
QString masterPasswordProblem(const QString& password, const QString& confirmation) {
    if (password.trimmed().isEmpty()) return QStringLiteral("主密码不能为空。");
    if (password.size() < 8) return QStringLiteral("主密码至少需要 8 位。");
    if (password != confirmation) return QStringLiteral("两次输入的主密码不一致。");
    return {};
}

// Passes on the password exactly as typed, without trimming, once both fields agree.
void showMasterPasswordSetupDialog(QWidget* context, std::function<void(const std::optional<QString>&)> done) {
    PromptDialog p = makePromptDialog(context, QStringLiteral("masterPasswordDialog"), QStringLiteral("设置主密码"),
                                      QStringLiteral("确认"));
    p.dialog->setMinimumWidth(420);
    auto* form = new QFormLayout;
    auto* first = passwordField(QStringLiteral("masterPasswordField"), p.dialog);
    auto* second = passwordField(QStringLiteral("masterPasswordConfirmField"), p.dialog);
    form->addRow(QStringLiteral("主密码"), first);
    form->addRow(QStringLiteral("确认主密码"), second);
    p.content->addLayout(form);
    p.content->addWidget(revealSwitch({first, second}, p.dialog));
    QLabel* error = errorLabel(p.dialog);
    p.content->addWidget(error);
    first->setFocus();
    // Removes whatever the confirm button already triggers on the dialog, since a direct accept
    // would close it with unchecked input. It has to come before the connect below, which also has
    // the dialog as receiver and would be removed with the rest.
    QObject::disconnect(p.confirm, nullptr, p.dialog, nullptr);
    // The dialog pointer is copied out of the local prompt struct, which no longer exists when the
    // button is clicked.
    auto confirm = [d = p.dialog, first, second, error] {
        const QString problem = masterPasswordProblem(first->text(), second->text());
        showError(error, problem);
        if (problem.isEmpty()) d->accept();
    };
    QObject::connect(p.confirm, &QPushButton::clicked, p.dialog, confirm);
    // Enter in either field runs the same check as the button, so it can't skip the confirmation.
    QObject::connect(first, &QLineEdit::returnPressed, p.dialog, confirm);
    QObject::connect(second, &QLineEdit::returnPressed, p.dialog, confirm);
    // The field is read when the dialog finishes, so this callback must run while the dialog and
    // its children still exist. One field is enough, because acceptance required both to match.
    dialogService().showDialog(p.dialog, [first, done = std::move(done)](int result) {
        done(result == QDialog::Accepted ? std::optional<QString>(first->text()) : std::nullopt);
    });
}

// Asks for one password and rejects only blank input; the minimum length for a new master password
// isn't applied. The request is used only while the dialog is built and isn't captured, so it need
// not outlive the call.
void showSinglePasswordDialog(QWidget* context, const SinglePasswordRequest& request,
                              std::function<void(const std::optional<QString>&)> done) {
    PromptDialog p = makePromptDialog(context, QStringLiteral("singlePasswordDialog"), request.title, request.confirmLabel);
    p.dialog->setMinimumWidth(420);
    auto* form = new QFormLayout;
    auto* field = passwordField(QStringLiteral("singlePasswordField"), p.dialog);
    form->addRow(request.fieldLabel, field);
    p.content->addLayout(form);
    p.content->addWidget(revealSwitch({field}, p.dialog));
    QLabel* error = errorLabel(p.dialog);
    p.content->addWidget(error);
    field->setFocus();
    // Cleared before the check is connected, so that a click can't accept a blank field.
    QObject::disconnect(p.confirm, nullptr, p.dialog, nullptr);
    // Trimming decides only whether the field is blank; spaces around a password stay part of the
    // result.
    auto confirm = [d = p.dialog, field, error] {
        if (field->text().trimmed().isEmpty()) {
            showError(error, QStringLiteral("密码不能为空。"));
            return;
        }
        d->accept();
    };
    QObject::connect(p.confirm, &QPushButton::clicked, p.dialog, confirm);
    QObject::connect(field, &QLineEdit::returnPressed, p.dialog, confirm);
    dialogService().showDialog(p.dialog, [field, done = std::move(done)](int result) {
        done(result == QDialog::Accepted ? std::optional<QString>(field->text()) : std::nullopt);
    });
}

// An existing vault changes the heading and prefills the fields. The draft is filled with a name
// and description but no id, so the caller must remember which vault is being edited.
void showVaultDialog(QWidget* context, const std::optional<PasswordVault>& existing,
                     std::function<void(const std::optional<VaultDraft>&)> done) {
    PromptDialog p = makePromptDialog(context, QStringLiteral("passwordVaultDialog"),
                                      existing ? QStringLiteral("编辑密码库") : QStringLiteral("新建密码库"),
                                      QStringLiteral("保存"));
    p.dialog->setMinimumWidth(420);
    auto* form = new QFormLayout;
    auto* name = new QLineEdit(existing ? existing->name : QString(), p.dialog);
    name->setObjectName(QStringLiteral("vaultNameField"));
    keepPromptOpenOnEnter(name);
    // The name becomes the vault file's name: cut as typed or pasted to what a file name holds,
    // so the name shown is the name saved.
    QObject::connect(name, &QLineEdit::textChanged, name, [name](const QString& text) {
        // The limit is in UTF-8 bytes, which a line edit's own maximum length can't express: "密码库"
        // is three characters but nine bytes. setText() emits textChanged again, and the nested
        // call ends there because the cut name fits. The connection is made after the field is
        // prefilled, so an existing name is only measured once it is edited.
        if (text.toUtf8().size() > StorageFs::kMaxNameBytes) {
            name->setText(StorageFs::cutToUtf8Bytes(text, StorageFs::kMaxNameBytes));
        }
    });
    auto* description = new QPlainTextEdit(existing ? existing->description : QString(), p.dialog);
    description->setObjectName(QStringLiteral("vaultDescriptionField"));
    // Tab moves on to the next field instead of inserting a tab character.
    description->setTabChangesFocus(true);
    setVisibleLines(description, 3, 5);
    form->addRow(QStringLiteral("名称"), name);
    form->addRow(QStringLiteral("说明"), description);
    p.content->addLayout(form);
    QLabel* error = errorLabel(p.dialog);
    p.content->addWidget(error);
    name->setFocus();
    QObject::disconnect(p.confirm, nullptr, p.dialog, nullptr);
    // Only the name is required. Whether another vault already has it isn't checked here.
    auto confirm = [d = p.dialog, name, error] {
        if (name->text().trimmed().isEmpty()) {
            showError(error, QStringLiteral("名称不能为空。"));
            return;
        }
        d->accept();
    };
    QObject::connect(p.confirm, &QPushButton::clicked, p.dialog, confirm);
    // Both texts are trimmed at the ends, which can only shorten a name already cut to the limit.
    // An empty description is passed on as it is.
    dialogService().showDialog(p.dialog, [name, description, done = std::move(done)](int result) {
        if (result != QDialog::Accepted) return done(std::nullopt);
        done(VaultDraft{name->text().trimmed(), description->toPlainText().trimmed()});
    });
}

// Creates or edits an entry. Without a vault to put it in, the function returns at once: no dialog
// appears and the callback isn't called. When editing, the entry's own vault is preselected and
// preferredVaultId is ignored.
void showEntryDialog(QWidget* context, const QList<PasswordVault>& vaults, const QString& preferredVaultId,
                     const std::optional<PasswordEntry>& existing,
                     std::function<void(const std::optional<PasswordEntryDraft>&)> done) {
    if (vaults.isEmpty()) return;
    PromptDialog p = makePromptDialog(context, QStringLiteral("passwordEntryDialog"),
                                      existing ? QStringLiteral("编辑密码条目") : QStringLiteral("新建密码条目"),
                                      QStringLiteral("保存"));
    p.dialog->setMinimumWidth(480);
    auto* form = new QFormLayout;
    auto* vault = new QComboBox(p.dialog);
    vault->setObjectName(QStringLiteral("entryVaultField"));
    // A long vault name is elided in the box instead of widening the dialog.
    vault->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    vault->setMinimumContentsLength(12);
    vault->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Each row carries the vault's id as its data, and the choice is read back through that id.
    // Two long names that look alike once shortened therefore stay distinct, and the tooltip gives
    // the full name.
    for (const PasswordVault& v : vaults) {
        // The box draws its text clipped, so a name wider than it is elided here.
        vault->addItem(vault->fontMetrics().elidedText(v.name, Qt::ElideRight, 320), v.id);
        vault->setItemData(vault->count() - 1, v.name, Qt::ToolTipRole);
    }
    vault->view()->setTextElideMode(Qt::ElideRight);
    // findData() gives -1 for an id that isn't in the list. The first row is chosen then, and it
    // exists because an empty list has already been turned away.
    const int preferred = vault->findData(existing ? existing->vaultId : preferredVaultId);
    vault->setCurrentIndex(preferred >= 0 ? preferred : 0);
    auto line = [&](const char* objectName, const QString& text) {
        auto* field = new QLineEdit(text, p.dialog);
        field->setObjectName(QString::fromLatin1(objectName));
        return field;
    };
    QLineEdit* title = line("entryTitleField", existing ? existing->title : QString());
    QLineEdit* account = line("entryAccountField", existing ? existing->account : QString());
    QLineEdit* password = line("entryPasswordField", existing ? existing->password : QString());
    password->setEchoMode(QLineEdit::Password);
    const QColor eyeColor = themeColor(themecolor::kIcon);
    QAction* eye = password->addAction(materialIcon(QStringLiteral("visibility"), eyeColor), QLineEdit::TrailingPosition);
    eye->setObjectName(QStringLiteral("entryPasswordReveal"));
    eye->setText(QStringLiteral("显示"));
    eye->setToolTip(QStringLiteral("显示密码"));
    // The flag holds the state before the click, so it also says what the click does: a masked
    // field becomes readable, and the icon and tooltip switch to offer hiding it.
    QObject::connect(eye, &QAction::triggered, password, [password, eye, eyeColor] {
        const bool hidden = password->echoMode() == QLineEdit::Password;
        password->setEchoMode(hidden ? QLineEdit::Normal : QLineEdit::Password);
        eye->setIcon(materialIcon(hidden ? QStringLiteral("visibility_off") : QStringLiteral("visibility"), eyeColor));
        eye->setToolTip(hidden ? QStringLiteral("隐藏密码") : QStringLiteral("显示密码"));
    });
    auto* strength = new QLabel(p.dialog);
    strength->setObjectName(QStringLiteral("entryStrength"));
    auto* generate = new QPushButton(QStringLiteral("生成强密码"), p.dialog);
    generate->setObjectName(QStringLiteral("entryGenerate"));
    // One score drives both the label and its colour, so the two can't disagree.
    auto updateStrength = [strength](const QString& text) {
        const int score = password_health::strengthScore(text);
        strength->setText(QStringLiteral("强度：") + password_health::strengthLabel(score));
        strength->setStyleSheet(QStringLiteral("color: %1; font-weight: bold; font-size: 12px;")
                                    .arg(styleColor(passwordToneColor(password_health::strengthTone(score)))));
    };
    // Rates the prefilled or empty password, which was set before the connection below exists.
    updateStrength(password->text());
    QObject::connect(password, &QLineEdit::textChanged, strength, updateStrength);
    // Replaces whatever the field holds. setText() emits textChanged, so the strength updates by
    // itself, and the echo mode is untouched, so a generated password stays masked until revealed.
    QObject::connect(generate, &QPushButton::clicked, password,
                     [password] { password->setText(password_health::generateStrongPassword()); });
    auto* strengthRow = new QHBoxLayout;
    strengthRow->addWidget(strength, 1);
    strengthRow->addWidget(generate);
    auto* hint = new QLabel(QStringLiteral("固定策略：16 位，包含大小写字母、数字和符号；当前不开放参数配置。"), p.dialog);
    hint->setObjectName(QStringLiteral("entryGeneratorHint"));
    setTone(hint, tone::kSecondary);
    QFont hintFont = hint->font();
    hintFont.setPixelSize(12);
    hint->setFont(hintFont);
    hint->setWordWrap(true);
    QLineEdit* website = line("entryWebsiteField", existing ? existing->website : QString());
    website->setPlaceholderText(QStringLiteral("https://example.com"));
    // Tags are edited as one comma-separated line and split at the commas again on saving, so a
    // tag that contains a comma comes back as two.
    QLineEdit* tags = line("entryTagsField", existing ? existing->tags.join(QStringLiteral(", ")) : QString());
    tags->setPlaceholderText(QStringLiteral("工作, 邮箱, 购物"));
    auto* notes = new QPlainTextEdit(existing ? existing->notes : QString(), p.dialog);
    notes->setObjectName(QStringLiteral("entryNotesField"));
    notes->setTabChangesFocus(true);
    setVisibleLines(notes, 3, 5);
    auto* favorite = new QCheckBox(QStringLiteral("收藏"), p.dialog);
    favorite->setObjectName(QStringLiteral("entryFavoriteField"));
    favorite->setChecked(existing && existing->favorite);
    form->addRow(QStringLiteral("所属密码库"), vault);
    form->addRow(QStringLiteral("标题"), title);
    form->addRow(QStringLiteral("账号"), account);
    form->addRow(QStringLiteral("密码"), password);
    form->addRow(QString(), strengthRow);
    form->addRow(QString(), hint);
    form->addRow(QStringLiteral("网址"), website);
    form->addRow(QStringLiteral("标签"), tags);
    form->addRow(QStringLiteral("备注"), notes);
    form->addRow(QString(), favorite);
    p.content->addLayout(form);
    QLabel* error = errorLabel(p.dialog);
    p.content->addWidget(error);
    title->setFocus();
    QObject::disconnect(p.confirm, nullptr, p.dialog, nullptr);
    // Title and password are required, and the title is checked first, so with both blank only its
    // message shows. The other fields may stay empty.
    auto confirm = [d = p.dialog, title, password, error] {
        if (title->text().trimmed().isEmpty()) return showError(error, QStringLiteral("标题不能为空。"));
        if (password->text().trimmed().isEmpty()) return showError(error, QStringLiteral("密码不能为空。"));
        d->accept();
    };
    QObject::connect(p.confirm, &QPushButton::clicked, p.dialog, confirm);
    // Enter confirms from the single-line fields only; in the notes it starts a new line.
    for (QLineEdit* field : {title, account, password, website, tags}) {
        QObject::connect(field, &QLineEdit::returnPressed, p.dialog, confirm);
    }
    // Runs after this function has returned, so the widget pointers are captured by value. The
    // callback is moved in separately.
    dialogService().showDialog(p.dialog, [=, done = std::move(done)](int result) {
        if (result != QDialog::Accepted) return done(std::nullopt);
        PasswordEntryDraft draft;
        draft.vaultId = vault->currentData().toString();
        // These texts go into the draft untrimmed, unlike the vault dialog's, so the receiver gets
        // them as typed.
        draft.title = title->text();
        draft.account = account->text();
        draft.password = password->text();
        draft.website = website->text();
        draft.notes = notes->toPlainText();
        // The parts keep their spaces, and empty ones are kept too: "工作, 邮箱" gives "工作" and " 邮箱",
        // and an empty field gives one empty tag.
        for (const QString& tag : tags->text().split(QLatin1Char(','))) draft.tags.append(tag);
        draft.favorite = favorite->isChecked();
        done(draft);
    });
}

}  // namespace vantory
