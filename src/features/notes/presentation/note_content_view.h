#pragma once

#include "features/notes/domain/note_document.h"
#include "features/notes/domain/note_models.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace vantory {

// What the page and the draft's save need of one note's content, read once per content: the
// document as stored, its editor delta, the block kinds it cannot save, and the counts.
struct NoteContentView {
    QString noteId;
    // The state's text the view was made from: a note whose text is left in its file keeps
    // matching it without a read for as long as the state holds that same text.
    NoteText content;
    NoteDocument document;
    RichTextDelta editorDelta = Json::array();
    QStringList unknownKinds;
    int words = 0;
    int lines = 0;
    // The content is what a save of the editor's own delta wrote.
    bool fromEditor = false;
    // Why the note cannot be edited as read: its file has gone or cannot be read (then the
    // document is empty), or it holds bytes that are not UTF-8. Empty when it can.
    QString readProblem;
};

// Why a file of the notes tree read as `text` cannot be edited without losing something: it
// has gone, cannot be read (`error`), or is not UTF-8. Empty when it can.
QString noteReadProblem(const std::optional<QString>& text, const QString& error, bool undecodable, bool gone);

// Any thread: the view of the note under the data root `root`, its file read (when its text
// is left there) and parsed.
std::shared_ptr<const NoteContentView> makeNoteContentView(const NoteEntry& note, const QString& root);

}  // namespace vantory
