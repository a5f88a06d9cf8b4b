/*
 * Builds a note's view in one chain: file text, document, editor delta, counts, each made from the
 * one before. A failed read does not stop the chain: the text counts as empty and readProblem says
 * why the note cannot be edited. The view is returned only once complete, and is read-only from
 * then on.
 */
#include "features/notes/presentation/note_content_view.h"

#include "core/storage/shared_storage_helpers.h"
#include "features/notes/domain/note_editor_mapping.h"
#include "features/notes/domain/note_text_counts.h"
#include "features/notes/domain/note_file_format.h"

#include <QDebug>

namespace vantory {

// The order matters: a missing file also has no text, so it is told apart before the general read
// error, the only case logged.
QString noteReadProblem(const std::optional<QString>& text, const QString& error, bool undecodable, bool gone) {
    if (!text && gone) {
        return QStringLiteral("这个文件已不在磁盘上，可能已被其他程序移动或删除，无法打开。点击“刷新目录”可更新列表。");
    }
    if (!text) {
        qWarning().noquote() << "[notes]" << error;
        return QStringLiteral("无法读取这个文件，这里不显示也不修改它的内容。");
    }
    if (undecodable) {
        return QStringLiteral("这个文件不是 UTF-8 编码，无法识别的字节显示为“�”。为免改坏原文件，这里只读显示，请用其他程序编辑。");
    }
    return {};
}

std::shared_ptr<const NoteContentView> makeNoteContentView(const NoteEntry& note, const QString& root) {
    auto view = std::make_shared<NoteContentView>();
    view->noteId = note.id;
    view->content = note.content;
    // One read of the file, kept for the document: whether it could be read whole is known.
    QString error;
    bool undecodable = false;
    const std::optional<QString> text = note.content.read(&error, &undecodable);
    // The disk is asked whether the file exists only when the read gave no text.
    view->readProblem = noteReadProblem(
        text, error, undecodable, !text && !StorageFs::stampOf(root + QLatin1Char('/') + note.id).exists);
    NoteEntry read = note;
    read.content = text.value_or(QString());
    view->document = noteDocumentFor(read, view->unknownKinds);
    view->editorDelta = documentEditorDelta(view->document);
    const NoteTextCounts counts = noteDeltaCounts(view->editorDelta);
    view->words = counts.words;
    view->lines = counts.lines;
    return view;
}

}  // namespace vantory
