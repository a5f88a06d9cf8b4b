#pragma once

#include "features/notes/domain/note_block.h"

#include <QStringList>

#include <functional>

class QDialog;
class QWidget;

// The dialogs that ask for a link card, video, audio file, file or image before it is added to
// a note. Each answers with the new block, or nullptr when it was cancelled, closed (Esc, the
// window's close button, a click outside) or saved with a blank first field.
namespace vantory {

enum class NoteBlockDialogKind { linkCard, video, audio, file, image };

// The block that the fields (in the dialog's order) make, nullptr with a blank first field.
// Number fields that do not read as integers give none.
NoteBlockPtr noteBlockFromDialogFields(NoteBlockDialogKind kind, const QStringList& fields);

// Rejects the dialog, unanswered, on a press anywhere outside it.
void closeOnOutsideClick(QDialog* dialog);

// Shown through the dialog seam; `done` runs once.
void showNoteBlockDialog(QWidget* context, NoteBlockDialogKind kind, std::function<void(NoteBlockPtr)> done);

}  // namespace vantory
