/*
 * Turns a block kind into a form, and the text of that form into a new block. The order of the
 * labels in shapeFor is what ties the two halves together: showNoteBlockDialog makes one editor
 * and one reader per label, and noteBlockFromDialogFields picks the collected text by index.
 * Reordering labels without changing those indexes would put text into the wrong attribute. Any
 * ending other than acceptance, a press outside the dialog included, reaches the caller as
 * nullptr.
 */
#include "features/notes/presentation/editor/note_block_dialogs.h"

#include "shell/kit/dialog_service.h"
#include "shell/kit/prompt_dialog.h"
#include "core/support/clock.h"
#include "features/notes/domain/attachment_ref.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

namespace vantory {

namespace {

// The whole trimmed text must be a number that fits 64 bits: " 1500 " gives 1500, while "12 ms" or
// a blank gives none instead of 0.
std::optional<std::int64_t> parsedInteger(const QString& text) {
    bool ok = false;
    const qlonglong value = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<std::int64_t>(value) : std::nullopt;
}

// A list shorter than the kind's form reads as blank at the end, so callers may leave trailing
// fields out. The index must not be negative.
QString field(const QStringList& fields, int index) { return index < fields.size() ? fields[index] : QString(); }

// labels and initial are matched by index. initial may be the shorter one, and editors past its
// end start empty.
struct DialogShape {
    QString objectName;
    QString title;
    int width;
    QStringList labels;
    QStringList initial;
};

// The order of labels here is the order in which noteBlockFromDialogFields expects its fields,
// with the required one first. A value outside the enum gets a shape without labels.
DialogShape shapeFor(NoteBlockDialogKind kind) {
    switch (kind) {
    case NoteBlockDialogKind::linkCard:
        // The three blanks in front place "globe" at index 3, the icon field.
        return {QStringLiteral("linkCardBlockDialog"), QStringLiteral("新建链接卡片"), 480,
                {QStringLiteral("链接地址"), QStringLiteral("标题"), QStringLiteral("描述"), QStringLiteral("图标标识")},
                {QString(), QString(), QString(), QStringLiteral("globe")}};
    case NoteBlockDialogKind::video:
        return {QStringLiteral("videoBlockDialog"), QStringLiteral("新建视频块"), 460,
                {QStringLiteral("本地路径"), QStringLiteral("封面路径"), QStringLiteral("时长（毫秒）")}, {}};
    case NoteBlockDialogKind::audio:
        return {QStringLiteral("audioBlockDialog"), QStringLiteral("新建音频块"), 460,
                {QStringLiteral("本地路径"), QStringLiteral("标题"), QStringLiteral("时长（毫秒）")}, {}};
    case NoteBlockDialogKind::file:
        return {QStringLiteral("fileBlockDialog"), QStringLiteral("新建文件块"), 460,
                {QStringLiteral("本地路径"), QStringLiteral("MIME 类型")},
                {QString(), QStringLiteral("application/octet-stream")}};
    case NoteBlockDialogKind::image:
        return {QStringLiteral("imageBlockDialog"), QStringLiteral("新建图片块"), 460,
                {QStringLiteral("本地路径"), QStringLiteral("说明文字"), QStringLiteral("宽度"), QStringLiteral("高度")}, {}};
    }
    return {};
}

// Closes the dialog, unanswered, on a press anywhere outside it.
class OutsideClickCloser : public QObject {
public:
    // The filter sits on the application because a press outside the dialog is never delivered to
    // the dialog itself. As a child of the dialog it is deleted, and so uninstalled, together with
    // it.
    explicit OutsideClickCloser(QDialog* dialog) : QObject(dialog), m_dialog(dialog) { qApp->installEventFilter(this); }

protected:
    // Runs for events of every widget, so the cheap type test comes first. Qt also offers a press
    // to the native window object, which is no QWidget; that one fails the cast and passes
    // through.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress && m_dialog && m_dialog->isVisible()) {
            auto* widget = qobject_cast<QWidget*>(watched);
            const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            // Both tests are needed. The first spares the dialog's own children; the second spares
            // a separate window, such as a popup, where it lies over the dialog's frame.
            if (widget && widget->window() != m_dialog && !m_dialog->frameGeometry().contains(global)) {
                m_dialog->reject();
                // Swallows the press, so the widget under it does not react to the click that
                // closed the dialog.
                return true;
            }
        }
        return false;
    }

private:
    // Reads null once the dialog is being destroyed, so a late event does not call into it.
    QPointer<QDialog> m_dialog;
};

}  // namespace

void closeOnOutsideClick(QDialog* dialog) { new OutsideClickCloser(dialog); }

// Only the first field is required, for every kind; the others fall back to a default, an empty
// text or none.
NoteBlockPtr noteBlockFromDialogFields(NoteBlockDialogKind kind, const QStringList& fields) {
    const QString first = field(fields, 0).trimmed();
    if (first.isEmpty()) {
        return nullptr;
    }
    const QString id = QStringLiteral("block-%1").arg(Clock::uniqueMicros());
    switch (kind) {
    case NoteBlockDialogKind::linkCard: {
        const QString icon = field(fields, 3).trimmed();
        // A cleared icon field gets the same "globe" that shapeFor fills in, so the two must
        // change together.
        return std::make_shared<LinkCardBlock>(id, first, field(fields, 1).trimmed(), field(fields, 2).trimmed(),
                                               icon.isEmpty() ? QStringLiteral("globe") : icon, std::nullopt);
    }
    case NoteBlockDialogKind::video: {
        const QString poster = field(fields, 1).trimmed();
        return std::make_shared<VideoBlock>(id, attachmentFromInput(QStringLiteral("video/*"), QStringLiteral("video"), first),
                                            poster.isEmpty() ? std::nullopt : std::optional<QString>(poster),
                                            parsedInteger(field(fields, 2)));
    }
    case NoteBlockDialogKind::audio:
        return std::make_shared<AudioBlock>(id, attachmentFromInput(QStringLiteral("audio/*"), QStringLiteral("audio"), first),
                                            field(fields, 1).trimmed(), parsedInteger(field(fields, 2)));
    case NoteBlockDialogKind::file: {
        const QString mime = field(fields, 1).trimmed();
        return std::make_shared<FileBlock>(
            id, attachmentFromInput(mime.isEmpty() ? QStringLiteral("application/octet-stream") : mime, QStringLiteral("file"), first));
    }
    case NoteBlockDialogKind::image:
        // Width and height are parsed apart: "640" with a blank height gives 640 and none.
        return std::make_shared<ImageBlock>(id, attachmentFromInput(QStringLiteral("image/*"), QStringLiteral("image"), first),
                                            field(fields, 1).trimmed(), parsedInteger(field(fields, 2)),
                                            parsedInteger(field(fields, 3)));
    }
    return nullptr;
}

void showNoteBlockDialog(QWidget* context, NoteBlockDialogKind kind, std::function<void(NoteBlockPtr)> done) {
    const DialogShape shape = shapeFor(kind);
    PromptDialog prompt = makePromptDialog(context, shape.objectName, shape.title, QStringLiteral("保存"));
    prompt.dialog->setFixedWidth(shape.width);
    closeOnOutsideClick(prompt.dialog);

    QWidget* host = prompt.dialog;
    QVBoxLayout* column = prompt.content;
    // The image form goes into a scroll area. Pointing host and column at its inner widget lets
    // the loop below fill either layout with the same code.
    if (kind == NoteBlockDialogKind::image) {
        auto* scroll = new QScrollArea(prompt.dialog);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto* inner = new QWidget(scroll);
        column = new QVBoxLayout(inner);
        column->setContentsMargins(0, 0, 0, 0);
        // inner already has its layout here, as QScrollArea expects of a widget it takes over.
        scroll->setWidget(inner);
        prompt.content->addWidget(scroll);
        host = inner;
    }
    // Each field reads back as text, in the dialog's order.
    auto readers = std::make_shared<QList<std::function<QString()>>>();
    QHBoxLayout* sizeRow = nullptr;
    for (int i = 0; i < shape.labels.size(); ++i) {
        const QString initial = i < shape.initial.size() ? shape.initial[i] : QString();
        auto* label = new QLabel(shape.labels[i], host);
        QWidget* editor = nullptr;
        // Index 2 of the link card is its description, the one field that takes several lines.
        // Line breaks inside it survive, since only the ends are trimmed later.
        if (kind == NoteBlockDialogKind::linkCard && i == 2) {
            auto* text = new QPlainTextEdit(initial, host);
            const int line = text->fontMetrics().lineSpacing();
            // Between three and five lines tall: a line spacing of 20 gives 72 to 112 pixels.
            text->setMinimumHeight(line * 3 + 12);
            text->setMaximumHeight(line * 5 + 12);
            readers->append([text] { return text->toPlainText(); });
            editor = text;
        } else {
            auto* line = new QLineEdit(initial, host);
            // Matches on the label text, so rewording a label in shapeFor can lose the hint. The
            // hint only guides input methods; letters can still be typed, and parsedInteger then
            // gives none.
            if (shape.labels[i].contains(QStringLiteral("毫秒")) || shape.labels[i] == u"宽度" ||
                shape.labels[i] == u"高度") {
                line->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
            }
            readers->append([line] { return line->text(); });
            editor = line;
        }
        editor->setObjectName(QStringLiteral("blockField%1").arg(i));
        // Index 2 creates the shared row and index 3 joins it, which puts width and height side by
        // side. The continue keeps both out of the column, where adding them would move them from
        // their cells.
        if (kind == NoteBlockDialogKind::image && i >= 2) {
            if (!sizeRow) {
                sizeRow = new QHBoxLayout;
                column->addLayout(sizeRow);
            }
            auto* cell = new QVBoxLayout;
            cell->addWidget(label);
            cell->addWidget(editor);
            sizeRow->addLayout(cell);
            continue;
        }
        column->addWidget(label);
        column->addWidget(editor);
    }
    // The callback may run after this function has returned, so it shares ownership of the
    // readers. They hold plain pointers to the editors and therefore must be called while the
    // dialog still exists.
    dialogService().showDialog(prompt.dialog, [kind, readers, done](int result) {
        if (result != QDialog::Accepted) {
            done(nullptr);
            return;
        }
        QStringList fields;
        for (const auto& read : *readers) {
            fields.append(read());
        }
        done(noteBlockFromDialogFields(kind, fields));
    });
}

}  // namespace vantory
