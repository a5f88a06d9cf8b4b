/*
 * Puts up the navigator's dialogs for links, categories and spaces and turns their answers into
 * workspace changes. An entry point builds or requests a prompt and hands over a callback; an
 * accepted answer goes through the shell's navigator actions, where a thrown standard exception
 * becomes a message on screen. Field dialogs share small helpers that append labelled fields in
 * call order, and a confirm check that keeps the dialog open while an answer is unusable.
 * Callbacks may run after the entry point has returned, so they hold the shell weakly and carry
 * ids rather than references to the models. Changes to links and categories usually end by
 * scrolling to the affected category.
 */
#include "features/navigator/presentation/navigator_prompts.h"

#include "shell/kit/desktop_shell_state.h"
#include "shell/kit/dialog_service.h"
#include "shell/kit/flow_layout.h"
#include "shell/kit/prompt_dialog.h"
#include "workspace/workspace_controller.h"
#include "features/navigator/actions/workspace_controller_navigator.h"
#include "workspace/workspace_state.h"
#include "shell/kit/theme.h"
#include "features/navigator/domain/navigator_filter.h"
#include "features/navigator/domain/navigator_links.h"
#include "features/navigator/presentation/navigator_chip.h"
#include "features/navigator/presentation/navigator_module.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace vantory {

namespace {

// Asked of the shell at each use instead of being kept, so a callback reaches the actions only
// after it has checked that the shell still exists.
WorkspaceControllerNavigatorActions& navigator(DesktopShellState& shell) {
    return shell.workspaceController().navigator();
}

// The label and then the field go to the end of the content column, so the order of calls is the
// order on screen. The dialog owns both; the returned pointer is good only while the dialog lives.
QLineEdit* addLineField(PromptDialog& prompt, const QString& label, const QString& objectName, const QString& value) {
    prompt.content->addWidget(promptText(label, prompt.dialog));
    auto* field = new QLineEdit(value, prompt.dialog);
    field->setObjectName(objectName);
    prompt.content->addWidget(field);
    return field;
}

QPlainTextEdit* addTextField(PromptDialog& prompt, const QString& label, const QString& objectName,
                             const QString& value, int lines) {
    prompt.content->addWidget(promptText(label, prompt.dialog));
    auto* field = new QPlainTextEdit(value, prompt.dialog);
    field->setObjectName(objectName);
    // Tab moves to the next field instead of typing a tab character, so the keyboard can leave a
    // multi-line field.
    field->setTabChangesFocus(true);
    const int line = field->fontMetrics().lineSpacing();
    // The height follows the field's font: 3 lines at a line spacing of 17 give 3 * 17 + 14 = 65
    // pixels. Longer text scrolls inside the field and the dialog does not grow.
    field->setFixedHeight(lines * line + 14);
    prompt.content->addWidget(field);
    return field;
}

// Each entry shows the category's name and carries its id as data. Answers are read from the data,
// so two categories with the same name stay distinct.
QComboBox* addCategoryField(PromptDialog& prompt, const QList<NavCategory>& categories, const QString& selected) {
    prompt.content->addWidget(promptText(QStringLiteral("所属分组"), prompt.dialog));
    auto* combo = new QComboBox(prompt.dialog);
    combo->setObjectName(QStringLiteral("navCategoryField"));
    for (const NavCategory& category : categories) combo->addItem(category.name, category.id);
    // findData() gives -1 for an id that is not in the list, such as a selection from another
    // space; max() turns that into the first entry.
    combo->setCurrentIndex(std::max(0, combo->findData(selected)));
    prompt.content->addWidget(combo);
    return combo;
}

// Starts hidden and takes up no room until a check fails. Callers add it after their fields, so
// the message appears below them.
QLabel* addErrorLabel(PromptDialog& prompt) {
    auto* error = new QLabel(prompt.dialog);
    error->setObjectName(QStringLiteral("promptError"));
    error->setProperty("tone", "danger");
    error->setWordWrap(true);
    error->hide();
    prompt.content->addWidget(error);
    return error;
}

// The row holding the prompt's "取消" and confirm buttons.
QBoxLayout* buttonRowOf(const PromptDialog& prompt) {
    QLayout* column = prompt.dialog->layout();
    for (int i = 0; column && i < column->count(); ++i) {
        // An item that holds a widget has no layout, and the cast of null gives null, so such
        // items are passed over. Only rows placed directly in the dialog's own layout are found,
        // not deeper ones.
        auto* row = qobject_cast<QBoxLayout*>(column->itemAt(i)->layout());
        if (row && row->indexOf(prompt.cancel) >= 0) return row;
    }
    return nullptr;
}

// The confirm button checks the fields first; `check` gives the error to show, or "" to accept.
void validateOnConfirm(PromptDialog& prompt, QLabel* error, std::function<QString()> check) {
    // Drops whatever already ties the button to the dialog. A connection left over that accepts
    // the dialog would close it on a click even when the check fails. It also means a second call
    // replaces the first check instead of adding to it.
    QObject::disconnect(prompt.confirm, nullptr, prompt.dialog, nullptr);
    QObject::connect(prompt.confirm, &QPushButton::clicked, prompt.dialog,
                     [dialog = prompt.dialog, error, check = std::move(check)] {
                         // The check runs at the click, so it sees the fields as they are then. On
                         // a message the dialog stays open with everything typed still in it.
                         const QString message = check();
                         if (message.isEmpty()) {
                             dialog->accept();
                         } else {
                             error->setText(message);
                             error->show();
                         }
                     });
}

// Used both to fix the dialog's width and to work out how the emoji chips wrap. The two must
// agree, or the height reserved for the chips would be for the wrong number of rows.
constexpr int kLinkDialogWidth = 480;

// The emoji offered as chips under the emoji field; the frame and the gear carry U+FE0F.
const QStringList& emojiChoices() {
    // Built on the first call and shared afterwards, in the order the chips appear. Chips are
    // matched to the field by exact text, so a gear typed without U+FE0F does not select the gear
    // chip.
    static const QStringList choices{
        QStringLiteral("🔗"), QStringLiteral("🌐"), QStringLiteral("📎"), QStringLiteral("📌"), QStringLiteral("🧭"),
        QStringLiteral("🚀"), QStringLiteral("🎨"), QStringLiteral("🖼\uFE0F"), QStringLiteral("📘"),
        QStringLiteral("📚"), QStringLiteral("📝"), QStringLiteral("📁"), QStringLiteral("💼"), QStringLiteral("🧰"),
        QStringLiteral("⚙\uFE0F"), QStringLiteral("💻"), QStringLiteral("🧪"), QStringLiteral("🎧"),
        QStringLiteral("🎬"), QStringLiteral("🛒"), QStringLiteral("🏠"), QStringLiteral("⭐")};
    return choices;
}

// One chip per emoji choice, bound to `field`: a chip shows selected while the field holds its
// emoji; choosing it puts the emoji in, or takes it out when it is already there.
QWidget* emojiChips(QWidget* parent, QLineEdit* field, int width) {
    auto* host = new QWidget(parent);
    host->setObjectName(QStringLiteral("navEmojiChips"));
    auto* flow = new FlowLayout(host, 6);
    flow->setContentsMargins(0, 0, 0, 0);
    QList<NavChip*> chips;
    for (const QString& choice : emojiChoices()) {
        auto* chip = new NavChip(choice, host);
        chip->setObjectName(QStringLiteral("navEmojiChip"));
        chip->setFixedSize(40, 32);
        flow->addWidget(chip);
        chips.append(chip);
    }
    // The field is the only source of truth: each chip's state is worked out again from the
    // trimmed text, so at most one of these distinct choices is selected, and none for an emoji
    // that is not offered.
    const auto sync = [field, chips] {
        const QString current = field->text().trimmed();
        for (NavChip* chip : chips) {
            // Setting the state from code must not look like a user's change to anything listening
            // to the chip.
            const QSignalBlocker quiet(chip);
            chip->setChecked(chip->text() == current);
        }
    };
    for (NavChip* chip : chips) {
        QObject::connect(chip, &NavChip::clicked, host, [field, chip, sync] {
            // With 🔗 in the field, clicking 🔗 empties it, while clicking 🚀 replaces it with 🚀 and
            // the 🔗 chip is cleared by the sync.
            field->setText(field->text().trimmed() == chip->text() ? QString() : chip->text());
            sync();  // a click toggled the chip itself; the field decides
        });
    }
    // Covers text typed by hand as well as text put in by a chip. The host is the context, so the
    // connection ends when the chips are destroyed.
    QObject::connect(field, &QLineEdit::textChanged, host, sync);
    // Shows the emoji the field already holds when an existing link is edited; no textChanged has
    // been seen for it yet.
    sync();
    // The dialog sizes itself from size hints, which know nothing of wrapping: reserve the rows.
    host->setMinimumHeight(flow->heightForWidth(width));
    return host;
}

// What the link dialog hands back once accepted. It is filled by position, so the order of the
// members must match the braces that build it in showLinkDialog.
struct LinkAnswer {
    QString categoryId;
    QString title;
    QString url;
    QString description;
    bool favorite = false;
    QStringList tags;
    // Empty when the emoji field was left blank, so that no emoji is told apart from an emoji of
    // empty text.
    std::optional<QString> emoji;
};

// Serves both creating and editing: without `initial` the fields start blank, with it they start
// from the link. `done` is called only when the dialog is accepted, and the category it gets may
// differ from `categoryId`, since the user can pick another one.
void showLinkDialog(QWidget* context, const QList<NavCategory>& categories, const QString& categoryId,
                    const std::optional<NavItem>& initial, std::function<void(const LinkAnswer&)> done) {
    const bool editing = initial.has_value();
    PromptDialog prompt = makePromptDialog(context, QStringLiteral("navItemDialog"),
                                           editing ? QStringLiteral("编辑链接") : QStringLiteral("新建链接"),
                                           QStringLiteral("确定"));
    prompt.dialog->setFixedWidth(kLinkDialogWidth);
    QComboBox* category = addCategoryField(prompt, categories, categoryId);
    QLineEdit* title = addLineField(prompt, QStringLiteral("标题"), QStringLiteral("navTitleField"),
                                    initial ? initial->title : QString());
    QLineEdit* url = addLineField(prompt, QStringLiteral("链接地址"), QStringLiteral("navUrlField"),
                                  initial ? initial->url : QString());
    url->setPlaceholderText(QStringLiteral("https://example.com 或本地路径"));
    QPlainTextEdit* description = addTextField(prompt, QStringLiteral("说明"), QStringLiteral("navDescriptionField"),
                                               initial ? initial->description : QString(), 3);
    auto* pick = new QPushButton(QStringLiteral("选择本地应用"), prompt.dialog);
    pick->setObjectName(QStringLiteral("navPickLocal"));
    setKit(pick, "outlined");
    prompt.content->addWidget(pick, 0, Qt::AlignLeft);
    QLineEdit* emoji = addLineField(prompt, QStringLiteral("图标 Emoji"), QStringLiteral("navEmojiField"),
                                    initial ? initial->emoji.value_or(QString()) : QString());
    emoji->setPlaceholderText(QStringLiteral("例如：🔗"));
    // The chips get what is left between the dialog's side margins: with margins of 24 on each
    // side, 480 - 24 - 24 = 432 pixels to wrap in.
    const QMargins margins = prompt.dialog->layout()->contentsMargins();
    prompt.content->addWidget(emojiChips(prompt.dialog, emoji, kLinkDialogWidth - margins.left() - margins.right()));
    QLineEdit* tags = addLineField(prompt, QStringLiteral("标签"), QStringLiteral("navTagsField"),
                                   initial ? initial->tags.join(QStringLiteral(", ")) : QString());
    tags->setPlaceholderText(QStringLiteral("设计, 产品, 工具"));
    auto* favorite = new QCheckBox(QStringLiteral("收藏"), prompt.dialog);
    favorite->setObjectName(QStringLiteral("navFavoriteField"));
    favorite->setChecked(initial && initial->favorite);
    prompt.content->addWidget(favorite);
    QLabel* error = addErrorLabel(prompt);
    QObject::connect(pick, &QPushButton::clicked, prompt.dialog,
                     [title = QPointer(title), url = QPointer(url), error = QPointer(error)] {
        // The picker answers through a callback, and the link dialog may be gone by then, so the
        // fields are held as QPointers and tested before use.
        if (!url) return;
        dialogService().pickPath({FileDialogRequest::Kind::file, QStringLiteral("选择本地应用"),
                                  initialDirectoryForLocalAppPicker(url->text())},
                                 [title, url, error](const std::optional<QString>& path) {
                                     // A cancelled picker, a blank path or a closed dialog leaves
                                     // the fields as they were.
                                     if (!path || path->trimmed().isEmpty() || !url) return;
                                     url->setText(*path);
                                     // An error from an earlier confirm may be about the address
                                     // that has just been filled in; the next confirm checks
                                     // again.
                                     if (error) {
                                         error->clear();
                                         error->hide();
                                     }
                                     // The title is derived from the path only when the user has
                                     // not typed one, so picking an application never overwrites a
                                     // title.
                                     if (title && title->text().trimmed().isEmpty()) {
                                         title->setText(navigatorTitleFromLocalPath(*path));
                                     }
                                 });
    });
    // Text of spaces alone counts as empty. The title is checked first, so with both fields blank
    // only the title's message shows. The form of the address is not checked here, which lets
    // local paths through.
    validateOnConfirm(prompt, error, [title, url] {
        if (title->text().trimmed().isEmpty()) return QStringLiteral("标题不能为空。");
        if (url->text().trimmed().isEmpty()) return QStringLiteral("链接内容不能为空。");
        return QString();
    });
    title->setFocus(Qt::OtherFocusReason);
    // The lambda copies the field pointers and reads them once the result is known, so the answer
    // holds the final text.
    dialogService().showDialog(prompt.dialog, [=, done = std::move(done)](int result) {
        if (result != QDialog::Accepted) return;
        const QString emojiText = emoji->text().trimmed();
        // Values are trimmed here, so the text that passed the check as non-empty is stored
        // without the spaces around it.
        done({category->currentData().toString(), title->text().trimmed(), url->text().trimmed(),
              description->toPlainText().trimmed(), favorite->isChecked(), navigatorTagsFromText(tags->text()),
              emojiText.isEmpty() ? std::nullopt : std::optional<QString>(emojiText)});
    });
}

// The answer for both categories and spaces, which are edited through the same dialog.
struct NameAnswer {
    QString name;
    QString description;
};

// `objectName`, the titles and the error text tell a category's dialog from a space's; the fields
// and the flow are the same. Empty `name` and `description` make it a creation dialog.
void showNameDialog(QWidget* context, const QString& objectName, const QString& title, const QString& nameLabel,
                    const QString& emptyError, const QString& name, const QString& description,
                    std::function<void(const NameAnswer&)> done) {
    PromptDialog prompt = makePromptDialog(context, objectName, title, QStringLiteral("保存"));
    prompt.dialog->setFixedWidth(440);
    QLineEdit* nameField = addLineField(prompt, nameLabel, QStringLiteral("navNameField"), name);
    // The description's label reuses the first two characters of the name's label: "分组名称" gives
    // "分组说明" and "空间名称" gives "空间说明". A new caller's label must therefore start with a
    // two-character noun.
    QPlainTextEdit* descriptionField =
        addTextField(prompt, nameLabel.left(2) + QStringLiteral("说明"), QStringLiteral("navDescriptionField"),
                     description, 3);
    QLabel* error = addErrorLabel(prompt);
    // Only the name is required; an empty description is accepted.
    validateOnConfirm(prompt, error, [nameField, emptyError] {
        return nameField->text().trimmed().isEmpty() ? emptyError : QString();
    });
    // When renaming, the first key typed replaces the old name.
    nameField->selectAll();
    nameField->setFocus(Qt::OtherFocusReason);
    dialogService().showDialog(prompt.dialog, [=, done = std::move(done)](int result) {
        if (result == QDialog::Accepted) done({nameField->text().trimmed(), descriptionField->toPlainText().trimmed()});
    });
}

// The exception's text is read as UTF-8, so messages with Chinese text survive the conversion.
QString errorText(const std::exception& error) { return QString::fromUtf8(error.what()); }

}  // namespace

// Falls back when the active id matches no space: with spaces A and B and an active id of neither,
// A is used. With no spaces at all the result is a default NavSpace, so callers get a value in
// every case.
NavSpace navigatorCurrentSpace(const WorkspaceState& state) {
    for (const NavSpace& space : state.navSpaces) {
        if (space.id == state.activeNavSpaceId) return space;
    }
    return state.navSpaces.isEmpty() ? NavSpace{} : state.navSpaces.first();
}

QList<NavCategory> navigatorCurrentCategories(const WorkspaceState& state) {
    return navCategoriesForSpace(state.navCategories, navigatorCurrentSpace(state));
}

// Runs `op` at once. A throw skips the rest of `op`, so a scroll or a success message placed after
// the change happens only if the change went through. Exceptions not derived from std::exception
// pass on to the caller.
void runNavigatorAction(DesktopShellState& shell, QWidget* context, const std::function<void()>& op) {
    try {
        op();
    } catch (const std::exception& error) {
        shell.showPlanMessage(context, QStringLiteral("操作失败：") + errorText(error), 2600);
    }
}

void openNavItem(DesktopShellState& shell, QWidget* context, const NavItem& item) {
    const QUrl url = navigatorOpenUrl(item.url);
    // The tests run left to right, so an invalid or empty address is never handed to the desktop.
    // A true result says that the desktop took the request, not that the target loaded.
    if (!url.isValid() || url.isEmpty() || !QDesktopServices::openUrl(url)) {
        shell.showPlanMessage(context, QStringLiteral("无法打开这个链接。"));
        return;
    }
    // Recorded only after the link was opened. If recording fails, the message shows but the link
    // stays open.
    runNavigatorAction(shell, context, [&] { navigator(shell).markVisited(item.id); });
}

void promptCreateNavItem(DesktopShellState& shell, QWidget* context, const std::optional<QString>& categoryId) {
    const QList<NavCategory> categories = navigatorCurrentCategories(shell.workspaceState());
    // A link has to go into a category. The early return also protects the first() below, which is
    // evaluated even when another id is chosen.
    if (categories.isEmpty()) {
        shell.showPlanMessage(context, QStringLiteral("请先在当前空间里创建分组。"));
        return;
    }
    NavigatorModule& module = NavigatorModule::of(shell);
    // The caller's category wins, then the one selected in the module, then the first. If the
    // winner is not in the current space, the combo box shows its first entry.
    const QString preset = categoryId.value_or(module.selectedCategoryId().value_or(categories.first().id));
    const QPointer<DesktopShellState> guard(&shell);
    showLinkDialog(context, categories, preset, std::nullopt, [guard, context](const LinkAnswer& answer) {
        if (!guard) return;
        DesktopShellState& shell = *guard;
        // A search still in force could hide the link just made.
        shell.setGlobalSearchFieldText(QString());
        // Under favourites-only a new link that is not a favourite would not show; a favourite one
        // leaves the filter as it is.
        if (!answer.favorite) NavigatorModule::of(shell).setFavoritesOnly(false);
        runNavigatorAction(shell, context, [&] {
            // Scrolls only when the action reports a created link.
            if (navigator(shell).createItem(answer.categoryId, answer.title, answer.url, answer.description,
                                            answer.favorite, answer.tags, answer.emoji)) {
                NavigatorModule::of(shell).scrollToCategory(answer.categoryId);
            }
        });
    });
}

void promptEditNavItem(DesktopShellState& shell, QWidget* context, const QString& categoryId, const NavItem& item) {
    const QPointer<DesktopShellState> guard(&shell);
    // The id and digest are copied out, because the callback can run after `item` is gone. The
    // digest stands for the state the user started editing from.
    showLinkDialog(context, navigatorCurrentCategories(shell.workspaceState()), categoryId, item,
                   [guard, context, id = item.id, digest = item.fileDigest](const LinkAnswer& answer) {
                       if (!guard) return;
                       DesktopShellState& shell = *guard;
                       shell.setGlobalSearchFieldText(QString());
                       // A link no longer a favourite would vanish under favourites-only.
                       if (!answer.favorite) NavigatorModule::of(shell).setFavoritesOnly(false);
                       runNavigatorAction(shell, context, [&] {
                           // Against the file as it was when the dialog opened: a reload while it
                           // was open may already show an edit made elsewhere that it never showed.
                           if (navigator(shell).updateItem(answer.categoryId, id, answer.title, answer.url,
                                                           answer.description, answer.favorite, answer.tags,
                                                           answer.emoji, digest)) {
                               // The target is the category chosen in the dialog, so a link moved
                               // to another category is followed there.
                               NavigatorModule::of(shell).scrollToCategory(answer.categoryId);
                           }
                       });
                   });
}

void promptDeleteNavItem(DesktopShellState& shell, QWidget* context, const NavItem& item) {
    const QPointer<DesktopShellState> guard(&shell);
    // The title is used only for the question; the deletion goes by the copied id, so a rename in
    // the meantime does not matter.
    showConfirmationPrompt(context, QStringLiteral("navDeleteItem"), QStringLiteral("删除链接"),
                           QStringLiteral("删除“%1”？").arg(item.title), QStringLiteral("删除"),
                           [guard, context, id = item.id](bool confirmed) {
                               if (!guard || !confirmed) return;
                               runNavigatorAction(*guard, context, [&] { navigator(*guard).deleteItem(id); });
                           });
}

void promptImportNavItems(DesktopShellState& shell, QWidget* context) {
    const QList<NavCategory> categories = navigatorCurrentCategories(shell.workspaceState());
    if (categories.isEmpty()) {
        shell.showPlanMessage(context, QStringLiteral("请先在当前空间里创建分组。"));
        return;
    }
    const QString preset = NavigatorModule::of(shell).selectedCategoryId().value_or(categories.first().id);
    PromptDialog prompt = makePromptDialog(context, QStringLiteral("navImportDialog"), QStringLiteral("导入链接"),
                                           QStringLiteral("导入"));
    prompt.dialog->setFixedWidth(520);
    QComboBox* category = addCategoryField(prompt, categories, preset);
    QPlainTextEdit* links = addTextField(prompt, QStringLiteral("链接列表"), QStringLiteral("navImportText"), {}, 8);
    links->setPlaceholderText(QStringLiteral("https://example.com\n示例网站 | https://example.org"));
    QLineEdit* tags = addLineField(prompt, QStringLiteral("标签"), QStringLiteral("navTagsField"), {});
    tags->setPlaceholderText(QStringLiteral("设计, 研究"));
    QLabel* error = addErrorLabel(prompt);
    auto* paste = new QPushButton(materialIcon(QStringLiteral("content_paste")), QStringLiteral("粘贴剪贴板"), prompt.dialog);
    paste->setObjectName(QStringLiteral("navImportPaste"));
    setKit(paste, kit::kOutlined);
    // Inserting at the cancel button's index puts the paste button directly before it.
    if (auto* buttons = buttonRowOf(prompt)) buttons->insertWidget(buttons->indexOf(prompt.cancel), paste);
    QObject::connect(paste, &QPushButton::clicked, prompt.dialog, [links, error] {
        const QString text = QApplication::clipboard()->text().trimmed();
        // A clipboard without text leaves the list untouched and only shows the error.
        if (text.isEmpty()) {
            error->setText(QStringLiteral("剪贴板中没有可用的纯文本内容。"));
            error->show();
            return;
        }
        // Replaces the whole list instead of adding to it.
        links->setPlainText(text);
        error->clear();
        error->hide();
    });
    // Parses exactly as the accept step does, so an accepted dialog yields at least one draft.
    // Text with no usable line keeps the dialog open.
    validateOnConfirm(prompt, error, [links, tags] {
        return parseNavImportDrafts(links->toPlainText(), navigatorTagsFromText(tags->text())).isEmpty()
                   ? QStringLiteral("请至少输入一条非空链接，或使用“标题 | 链接”的格式。")
                   : QString();
    });
    links->setFocus(Qt::OtherFocusReason);
    const QPointer<DesktopShellState> guard(&shell);
    dialogService().showDialog(prompt.dialog, [=](int result) {
        if (!guard || result != QDialog::Accepted) return;
        DesktopShellState& shell = *guard;
        const QList<NavItemDraft> drafts =
            parseNavImportDrafts(links->toPlainText(), navigatorTagsFromText(tags->text()));
        const QString categoryId = category->currentData().toString();
        shell.setGlobalSearchFieldText(QString());
        // The import dialog has no favourite box, so the filter is lifted for each import rather
        // than depending on the answer.
        NavigatorModule::of(shell).setFavoritesOnly(false);
        runNavigatorAction(shell, context, [&] {
            // The count in the message is that of the ids returned, not of the drafts sent. With
            // no ids there is neither a scroll nor a message.
            const QStringList ids = navigator(shell).createItems(categoryId, drafts);
            if (!ids.isEmpty()) {
                NavigatorModule::of(shell).scrollToCategory(categoryId);
                shell.showPlanMessage(context, QStringLiteral("已导入 %1 个链接。").arg(ids.size()));
            }
        });
    });
}

void promptCreateNavCategory(DesktopShellState& shell, QWidget* context) {
    const QPointer<DesktopShellState> guard(&shell);
    showNameDialog(context, QStringLiteral("navCategoryDialog"), QStringLiteral("新建分组"), QStringLiteral("分组名称"),
                   QStringLiteral("分组名称不能为空。"), {}, {}, [guard, context](const NameAnswer& answer) {
                       if (!guard) return;
                       guard->setGlobalSearchFieldText(QString());
                       runNavigatorAction(*guard, context, [&] {
                           // The new category's id is known only from the result, and it is needed
                           // for the scroll; without one nothing moves.
                           if (auto id = navigator(*guard).createCategory(answer.name, answer.description)) {
                               NavigatorModule::of(*guard).scrollToCategory(*id);
                           }
                       });
                   });
}

void promptEditNavCategory(DesktopShellState& shell, QWidget* context, const NavCategory& category) {
    const QPointer<DesktopShellState> guard(&shell);
    showNameDialog(context, QStringLiteral("navCategoryDialog"), QStringLiteral("编辑分组"), QStringLiteral("分组名称"),
                   QStringLiteral("分组名称不能为空。"), category.name, category.description,
                   [guard, context, id = category.id](const NameAnswer& answer) {
                       if (!guard) return;
                       runNavigatorAction(*guard, context, [&] {
                           // Scrolls to the id that the update returns, not to the one captured
                           // before it. An update without a result leaves the page where it is.
                           if (auto changed = navigator(*guard).updateCategory(id, answer.name, answer.description)) {
                               NavigatorModule::of(*guard).scrollToCategory(*changed);
                           }
                       });
                   });
}

void promptDeleteNavCategory(DesktopShellState& shell, QWidget* context, const NavCategory& shown) {
    const QPointer<DesktopShellState> guard(&shell);
    // An empty category gets the short question, one with 3 links also names the number 3. Both
    // values go into a single arg() call, so a name that itself contains "%2" is kept as written;
    // chained calls would put the count into it.
    showConfirmationPrompt(
        context, QStringLiteral("navDeleteCategory"), QStringLiteral("删除分组"),
        shown.items.isEmpty() ? QStringLiteral("删除“%1”？").arg(shown.name)
                              : QStringLiteral("删除“%1”以及其中的 %2 个链接？").arg(shown.name, QString::number(shown.items.size())),
        QStringLiteral("删除"), [guard, context, id = shown.id](bool confirmed) {
            if (!guard || !confirmed) return;
            runNavigatorAction(*guard, context, [&] { navigator(*guard).deleteCategory(id); });
        });
}

void promptCreateNavSpace(DesktopShellState& shell, QWidget* context) {
    const QPointer<DesktopShellState> guard(&shell);
    // No scroll follows here, unlike for a category: the callback only passes the name and
    // description on.
    showNameDialog(context, QStringLiteral("navSpaceDialog"), QStringLiteral("新建空间"), QStringLiteral("空间名称"),
                   QStringLiteral("空间名称不能为空。"), {}, {}, [guard, context](const NameAnswer& answer) {
                       if (!guard) return;
                       runNavigatorAction(*guard, context,
                                          [&] { navigator(*guard).createSpace(answer.name, answer.description); });
                   });
}

void promptEditNavSpace(DesktopShellState& shell, QWidget* context, const NavSpace& space) {
    const QPointer<DesktopShellState> guard(&shell);
    // The current name and description prefill the dialog, and the space is found again by its id
    // when the answer comes.
    showNameDialog(context, QStringLiteral("navSpaceDialog"), QStringLiteral("编辑空间"), QStringLiteral("空间名称"),
                   QStringLiteral("空间名称不能为空。"), space.name, space.description,
                   [guard, context, id = space.id](const NameAnswer& answer) {
                       if (!guard) return;
                       runNavigatorAction(*guard, context, [&] {
                           navigator(*guard).renameSpace(id, answer.name, answer.description);
                       });
                   });
}

void promptDeleteNavSpace(DesktopShellState& shell, QWidget* context, const NavSpace& space) {
    // Tested before asking, so the user is not led through a confirmation for a deletion that
    // would be refused.
    if (!navigator(shell).canDeleteSpace()) {
        shell.showPlanMessage(context, QStringLiteral("至少保留一个导航空间。"));
        return;
    }
    const QPointer<DesktopShellState> guard(&shell);
    showConfirmationPrompt(context, QStringLiteral("navDeleteSpace"), QStringLiteral("删除空间"),
                           QStringLiteral("删除“%1”后，空间里的分组和链接也会一起删除。").arg(space.name),
                           QStringLiteral("删除"),
                           [guard, context = QPointer<QWidget>(context), id = space.id](bool confirmed) {
                               if (!guard || !confirmed) return;
                               // deleteSpace() can still refuse by returning false. The shell and
                               // the widget are tested again after it returns, before the message
                               // is shown on them.
                               runNavigatorAction(*guard, context, [&] {
                                   // Another space may have gone while the question was open.
                                   if (!navigator(*guard).deleteSpace(id) && guard && context) {
                                       guard->showPlanMessage(context, QStringLiteral("至少保留一个导航空间。"));
                                   }
                               });
                           });
}

}  // namespace vantory
