/*
 * Builds a sideways-scrolling row of buttons from a table and keeps their state in step with one
 * NoteEditor. A click runs the matching editor command, returns focus to the text and calls
 * refresh; signals from the editor and its document lead to refresh as well. The buttons hold no
 * state of their own that counts: refresh reads it from the editor each time. The editor is held
 * through a QPointer, which the click handler and refresh test before use.
 */
#include "features/notes/presentation/editor/note_editor_toolbar.h"

#include "shell/kit/prompt_dialog.h"
#include "shell/kit/theme.h"
#include "features/notes/presentation/editor/note_editor.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QTextDocument>
#include <QToolButton>

namespace vantory {

namespace {
// The name has several jobs: it forms the object name, is stored as the "noteAction" property and
// is passed to the editor as the list kind or inline attribute. A new row is treated as an inline
// attribute unless the click handler and refresh both get a branch for it.
struct ToolbarAction {
    const char* name;
    const char* icon;
    const char* tip;
};
constexpr ToolbarAction kActions[] = {
    {"undo", "undo", "撤销"},
    {"redo", "redo", "重做"},
    {"bold", "format_bold", "加粗"},
    {"italic", "format_italic", "斜体"},
    {"underline", "format_underlined", "下划线"},
    {"strike", "format_strikethrough", "删除线"},
    {"ordered", "format_list_numbered", "编号列表"},
    {"bullet", "format_list_bulleted", "项目符号列表"},
    {"unchecked", "checklist", "待办清单"},
    {"link", "link", "链接"},
};
}  // namespace

NoteEditorToolbar::NoteEditorToolbar(NoteEditor* editor, QWidget* parent) : QWidget(parent), m_editor(editor) {
    setObjectName(QStringLiteral("noteEditorToolbar"));
    // One row: the editor below takes every spare pixel.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* row = new QWidget(scroll);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(themespacing::kLabelGap, themespacing::kLabelGap, themespacing::kLabelGap, themespacing::kLabelGap);
    layout->setSpacing(themespacing::kTextLineGap);
    for (const ToolbarAction& action : kActions) {
        auto* button = new QToolButton(row);
        const QString name = QString::fromLatin1(action.name);
        button->setObjectName(name + QStringLiteral("Button"));
        button->setProperty("noteAction", name);
        button->setIcon(materialIcon(QString::fromLatin1(action.icon), themeColor(themecolor::kIcon)));
        button->setIconSize(QSize(20, 20));
        button->setToolTip(QString::fromUtf8(action.tip));
        button->setAutoRaise(true);
        // Without this a click would take keyboard focus from the text being edited.
        button->setFocusPolicy(Qt::NoFocus);
        setKit(button, kit::kIconButton);
        const bool toggles = name != QLatin1String("undo") && name != QLatin1String("redo");
        button->setCheckable(toggles);
        layout->addWidget(button);
        m_buttons.append(button);
        connect(button, &QToolButton::clicked, this, [this, name] {
            if (!m_editor) {
                return;
            }
            if (name == QLatin1String("undo")) {
                m_editor->undo();
            } else if (name == QLatin1String("redo")) {
                m_editor->redo();
            } else if (name == QLatin1String("link")) {
                editLink();
            } else if (name == QLatin1String("ordered") || name == QLatin1String("bullet") || name == QLatin1String("unchecked")) {
                m_editor->toggleListKind(name);
            } else {
                m_editor->toggleInlineAttribute(name);
            }
            m_editor->setFocus();
            // A click on a checkable button flips its check mark by itself; refresh sets it back
            // to what the text has. That causes no loop, since setChecked does not emit clicked.
            refresh();
        });
    }
    // The undo and redo signals belong to the document, not the editor, so they must be connected
    // again after a replacement. UniqueConnection prevents a second connection if the document is
    // still the same one.
    const auto followDocument = [this, editor] {
        connect(editor->document(), &QTextDocument::undoAvailable, this, &NoteEditorToolbar::refresh, Qt::UniqueConnection);
        connect(editor->document(), &QTextDocument::redoAvailable, this, &NoteEditorToolbar::refresh, Qt::UniqueConnection);
    };
    followDocument();
    connect(editor, &NoteEditor::documentReplaced, this, [this, followDocument] {
        followDocument();
        refresh();
    });
    // A note shown read-only gets a dimmed row at once, not when the editor next takes focus.
    editor->installEventFilter(this);
    layout->addStretch(1);
    scroll->setWidget(row);
    // Measured only now that the buttons are in the row; an empty layout would give little more
    // than its margins.
    scroll->setFixedHeight(row->sizeHint().height() + 2);
    outer->addWidget(scroll);
    connect(editor, &QTextEdit::cursorPositionChanged, this, &NoteEditorToolbar::refresh);
    connect(editor, &QTextEdit::currentCharFormatChanged, this, &NoteEditorToolbar::refresh);
    connect(editor, &QTextEdit::selectionChanged, this, &NoteEditorToolbar::refresh);
    refresh();
}

// Returns null for a name that is not in the table.
QToolButton* NoteEditorToolbar::button(const QString& action) const {
    for (QToolButton* button : m_buttons) {
        if (button->property("noteAction").toString() == action) {
            return button;
        }
    }
    return nullptr;
}

// Undo and redo depend on the document's history and are not checkable, so they leave the loop
// early. The others show whether the selection or cursor has the format, and stay checked but
// disabled in a read-only note.
void NoteEditorToolbar::refresh() {
    if (!m_editor) {
        return;
    }
    const bool editable = !m_editor->isReadOnly();
    for (QToolButton* button : m_buttons) {
        const QString name = button->property("noteAction").toString();
        if (name == QLatin1String("undo")) {
            button->setEnabled(editable && m_editor->document()->isUndoAvailable());
            continue;
        }
        if (name == QLatin1String("redo")) {
            button->setEnabled(editable && m_editor->document()->isRedoAvailable());
            continue;
        }
        bool on = false;
        // The checklist button stands for both states of an item, so a selection of ticked items
        // lights it as well.
        if (name == QLatin1String("ordered") || name == QLatin1String("bullet") || name == QLatin1String("unchecked")) {
            on = m_editor->selectionHasListKind(name) ||
                 (name == QLatin1String("unchecked") && m_editor->selectionHasListKind(QStringLiteral("checked")));
        } else if (name == QLatin1String("link")) {
            on = !m_editor->linkAtCursor().isEmpty();
        } else {
            on = m_editor->selectionHasInlineAttribute(name);
        }
        button->setChecked(on);
        button->setEnabled(editable);
    }
}

bool NoteEditorToolbar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_editor && event->type() == QEvent::ReadOnlyChange) {
        refresh();
    }
    // The event is only observed; the base class decides the result, so the editor still receives
    // it.
    return QWidget::eventFilter(watched, event);
}

// With a selection that already has a link, the button passes an empty address without asking.
// Otherwise it opens a prompt filled with the link at the cursor, which is empty when there is
// none.
void NoteEditorToolbar::editLink() {
    if (!m_editor->linkAtCursor().isEmpty() && m_editor->textCursor().hasSelection()) {
        m_editor->setLinkOnSelection(QString());
        return;
    }
    TextPromptRequest request;
    request.objectName = QStringLiteral("noteLinkPrompt");
    request.title = QStringLiteral("链接");
    request.fieldLabel = QStringLiteral("链接地址");
    request.fieldObjectName = QStringLiteral("noteLinkField");
    request.confirmLabel = QStringLiteral("确定");
    request.initialValue = m_editor->linkAtCursor();
    request.namesFile = false;
    // The callback holds a guarded copy of the editor pointer rather than the toolbar, so an
    // answer that comes after the editor is gone does nothing.
    QPointer<NoteEditor> editor = m_editor;
    showTextPrompt(this, request, [editor](const std::optional<QString>& address) {
        if (editor && address) {
            editor->setLinkOnSelection(*address);
        }
    });
}

}  // namespace vantory
