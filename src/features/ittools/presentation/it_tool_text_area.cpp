#include "features/ittools/presentation/it_tool_text_area.h"

#include "shell/kit/clipboard_text_reader.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextCursor>

namespace vantory {

using namespace Qt::StringLiterals;

ItToolTextArea::ItToolTextArea(QWidget* parent) : QPlainTextEdit(parent) {
    // Wrapped lines keep the layout of one long line within the width of the field.
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
}

void ItToolTextArea::setEditable(bool editable) {
    m_editable = editable;
    setReadOnly(!editable || m_preview);
}

QString ItToolTextArea::fullText() const { return m_preview ? m_full : toPlainText(); }

void ItToolTextArea::setFullText(const QString& text) {
    if (text.size() <= kPreviewChars) {
        m_preview = false;
        m_full.clear();
        setReadOnly(!m_editable);
        setPlainText(text);
        return;
    }
    m_full = text;
    m_preview = true;
    setReadOnly(true);
    // Cut between code units of a pair would show a stray half character.
    qsizetype cut = kPreviewShownChars;
    if (text.at(cut - 1).isHighSurrogate()) --cut;
    setPlainText(text.left(cut) +
                 u"\n\n…［文本共 %1 个字符，这里只显示前 %2 个；复制、粘贴替换和工具操作都使用完整内容］"_s.arg(text.size()).arg(cut));
}

QMimeData* ItToolTextArea::createMimeDataFromSelection() const {
    if (!m_preview) return QPlainTextEdit::createMimeDataFromSelection();
    // The menu's copy and a drag come here: like the keyboard's copy they give the whole text,
    // never the shown part with its note.
    auto* data = new QMimeData;
    data->setText(m_full);
    return data;
}

void ItToolTextArea::insertFromMimeData(const QMimeData* source) {
    if (!source) return;
    if (source == QApplication::clipboard()->mimeData(QClipboard::Clipboard)) {
        // Megabytes from another program come over without holding the window; the text goes
        // where the caret is once it is here.
        readClipboardText(this, [this](std::optional<QString> text) {
            if (text && (m_preview ? m_editable : !isReadOnly())) insertPasted(*text);
        });
        return;
    }
    if (source->hasText()) insertPasted(source->text());
}

void ItToolTextArea::insertPasted(const QString& pasted) {
    if (m_preview) {
        // A paste over a preview replaces the whole text.
        setFullText(pasted);
        return;
    }
    QTextCursor cursor = textCursor();
    const qsizetype from = cursor.selectionStart();
    const qsizetype to = cursor.selectionEnd();
    const qsizetype length = document()->characterCount() - 1 - (to - from) + pasted.size();
    if (length <= kPreviewChars) {
        cursor.insertText(pasted);
        setTextCursor(cursor);
        ensureCursorVisible();
        return;
    }
    // Pasting into an empty field (the usual case) keeps the clipboard's text without a copy;
    // otherwise the three parts are joined once (replace() in place moves megabytes slowly).
    const QString before = toPlainText();
    if (from == 0 && to == before.size()) {
        setFullText(pasted);
        return;
    }
    QString text;
    text.reserve(before.size() - (to - from) + pasted.size());
    text.append(QStringView(before).left(from)).append(pasted).append(QStringView(before).mid(to));
    setFullText(text);
}

void ItToolTextArea::keyPressEvent(QKeyEvent* event) {
    if (m_preview && event->matches(QKeySequence::Copy)) {
        QApplication::clipboard()->setText(m_full);
        return;
    }
    if (m_preview && m_editable && event->matches(QKeySequence::Paste)) {
        insertFromMimeData(QApplication::clipboard()->mimeData());
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

}  // namespace vantory
