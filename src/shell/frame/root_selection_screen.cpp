/*
 * Lets the user type, pick or accept a suggested data root and reports the choice through one
 * signal. The field's text is what gets confirmed; beside it the screen remembers the last path
 * set by code and the bookmark that came with it. Both are replaced together in setRootPathText,
 * and the bookmark is sent only if the field still matches that path. Confirming sets
 * m_submitting, which is not reset here, and from then on picking and confirming do nothing.
 */
#include "shell/frame/root_selection_screen.h"

#include "shell/kit/directory_picker.h"
#include "shell/kit/flow_layout.h"
#include "workspace/workspace_store.h"
#include "shell/kit/theme.h"

#include <QDebug>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace vantory {

namespace {

QPushButton* makeButton(const QString& text, const QString& objectName, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setMinimumHeight(36);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

}  // namespace

// The initial path goes straight into the field and not through setRootPathText, so it does not
// count as picked and carries no bookmark.
RootSelectionScreen::RootSelectionScreen(const QString& initialPath, const std::optional<QString>& message,
                                         QWidget* parent)
    : QWidget(parent), m_initialPath(initialPath) {
    auto* card = new QFrame(this);
    markAsCard(card);
    card->setMaximumWidth(560);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);

    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(themespacing::inset(themespacing::kDialogPadding));
    column->setSpacing(0);

    auto* title = new QLabel(QStringLiteral("设置数据根目录"), card);
    QFont titleFont = themeFont(FontRole::pageTitle);
    title->setFont(titleFont);
    column->addWidget(title);
    column->addSpacing(themespacing::kSectionGap);

    auto* explanation = new QLabel(card);
    explanation->setTextFormat(Qt::RichText);
    explanation->setWordWrap(true);
    setTone(explanation, tone::kSecondary);
    // Rich text is used for the line height, so the sentence itself is escaped before it goes into
    // the markup.
    explanation->setText(QStringLiteral("<div style=\"line-height:160%;\">%1</div>")
                             .arg(QStringLiteral("Vantory需要先选择一个本地数据根目录，然后才会加载工作区。"
                                                 "复制这个目录到另一台机器后，重新选择该目录即可继续使用。")
                                      .toHtmlEscaped()));
    column->addWidget(explanation);
    column->addSpacing(themespacing::kPageEdge);

    // A message of blanks alone is treated like none, and m_messageLabel then stays null.
    if (message && !message->trimmed().isEmpty()) {
        m_messageLabel = new QLabel(*message, card);
        m_messageLabel->setObjectName(QStringLiteral("rootSelectionMessage"));
        // Plain text shows characters such as < in the message literally instead of reading them
        // as markup.
        m_messageLabel->setTextFormat(Qt::PlainText);
        m_messageLabel->setWordWrap(true);
        m_messageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        setTone(m_messageLabel, tone::kWarning);
        column->addWidget(m_messageLabel);
        column->addSpacing(themespacing::kCardPadding);
    }

    auto* fieldLabel = new QLabel(QStringLiteral("数据根目录路径"), card);
    fieldLabel->setFont(themeFont(TextStyle::labelLarge));
    column->addWidget(fieldLabel);
    column->addSpacing(themespacing::kCardItemGap);
    m_field = new QLineEdit(initialPath, card);
    m_field->setPlaceholderText(QStringLiteral("请选择本地数据存储根目录"));
    m_field->setMinimumHeight(38);
    fieldLabel->setBuddy(m_field);
    column->addWidget(m_field);
    column->addSpacing(themespacing::kCardPadding);

    auto* buttons = new QWidget(card);
    auto* row = new FlowLayout(buttons, 12);
    m_pickButton = makeButton(QStringLiteral("选择文件夹"), QStringLiteral("rootSelectionPick"), buttons);
    m_pickButton->setIcon(materialIcon(QStringLiteral("folder")));
    m_suggestedButton = makeButton(QStringLiteral("使用推荐路径"), QStringLiteral("rootSelectionSuggested"), buttons);
    m_confirmButton = makeButton(QStringLiteral("创建并打开"), QStringLiteral("rootSelectionConfirm"), buttons);
    m_confirmButton->setDefault(true);
    setTone(m_confirmButton, tone::kPrimary);
    row->addWidget(m_pickButton);
    row->addWidget(m_suggestedButton);
    row->addWidget(m_confirmButton);
    column->addWidget(buttons);

    // Centred, as wide as the page allows up to the card's maximum.
    auto* middle = new QHBoxLayout;
    middle->addStretch(1);
    // With 1020 pixels to share, the factors alone would give the card 1000; its maximum holds it
    // at 560 and each side takes 230. On a narrow page the sides shrink to almost nothing.
    middle->addWidget(card, 100);
    middle->addStretch(1);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(themespacing::inset(themespacing::kDialogPadding));
    page->addStretch(1);
    page->addLayout(middle);
    page->addStretch(1);

    // Return in the field and the confirm button lead to the same method, where m_submitting lets
    // only the first of them through.
    connect(m_field, &QLineEdit::returnPressed, this, &RootSelectionScreen::confirmRootPath);
    connect(m_pickButton, &QPushButton::clicked, this, &RootSelectionScreen::pickRootDirectory);
    connect(m_suggestedButton, &QPushButton::clicked, this,
            [this] { setRootPathText(WorkspaceStore::suggestedRootPath()); });
    connect(m_confirmButton, &QPushButton::clicked, this, &RootSelectionScreen::confirmRootPath);
}

// Only the first show moves the focus; later ones leave it where the user put it. The field is the
// timer's context, so the call is dropped if the field is gone by then.
void RootSelectionScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_focusedOnce) {
        m_focusedOnce = true;
        // After the frame, so that the window can take the focus first.
        QTimer::singleShot(0, m_field, [field = m_field] { field->setFocus(Qt::OtherFocusReason); });
    }
}

// The comparison is with the last path handed in, not with the field, so the same path arriving
// again does not overwrite what the user has typed since.
void RootSelectionScreen::setInitialPath(const QString& path) {
    if (path == m_initialPath) {
        return;
    }
    m_initialPath = path;
    // Setting an equal text again would go through setRootPathText and lose the bookmark of a
    // folder already picked.
    if (path != m_field->text()) {
        setRootPathText(path);
    }
}

// Without a bookmark argument the old one is cleared, so a bookmark cannot be left over from an
// earlier path.
void RootSelectionScreen::setRootPathText(const QString& path, const std::optional<QString>& bookmarkBase64) {
    m_pickedPath = path;
    m_pickedBookmark = bookmarkBase64;
    m_field->setText(path);
    m_field->setCursorPosition(int(path.size()));
}

// Only blanks at the ends are removed: "  /data " becomes "/data". Blank text gives no value.
std::optional<QString> RootSelectionScreen::normalizedRootPath(const QString& text) {
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

std::optional<QString> RootSelectionScreen::selectedBookmarkForCurrentInput() const {
    if (!m_pickedPath || !m_pickedBookmark) {
        return std::nullopt;
    }
    // After picking /data/a, typing on to /data/ab withholds the bookmark, and deleting the b
    // brings it back, because the stored pair is not changed by typing. An empty field gives no
    // value and so never equals the picked path.
    return normalizedRootPath(m_field->text()) == m_pickedPath ? m_pickedBookmark : std::nullopt;
}

void RootSelectionScreen::pickRootDirectory() {
    if (m_submitting) {
        return;
    }
    pickDirectorySelection(normalizedRootPath(m_field->text()), this, [this](const PickedPathOutcome& outcome) {
        if (!outcome.isOk()) {
            qDebug().noquote() << "[root_selection] folder picker failed:" << outcome.failure().text();
            return;
        }
        const std::optional<PickedFileSystemPath>& picked = outcome.value();
        // The outcome arrives in a callback, and the screen may have been confirmed meanwhile, so
        // the flag is tested again. An outcome without a usable path leaves the field and its
        // bookmark alone.
        if (m_submitting || !picked || picked->path.trimmed().isEmpty()) {
            return;
        }
        setRootPathText(picked->path, picked->bookmarkBase64);
    });
}

void RootSelectionScreen::confirmRootPath() {
    if (m_submitting) {
        return;
    }
    // Set before anything else, so that a second call arriving during the steps below returns at
    // once.
    m_submitting = true;
    for (QWidget* input : {static_cast<QWidget*>(m_field), static_cast<QWidget*>(m_pickButton),
                           static_cast<QWidget*>(m_suggestedButton), static_cast<QWidget*>(m_confirmButton)}) {
        input->setEnabled(false);
    }
    const QString path = m_field->text().trimmed();
    const std::optional<QString> bookmark = selectedBookmarkForCurrentInput();
    // The signal comes last, after path and bookmark are copied into locals, so no member is used
    // once a receiver has reacted. The path may be empty, which the receiver has to handle.
    emit confirmed(path, bookmark);
}

}  // namespace vantory
