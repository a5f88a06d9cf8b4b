#pragma once

#include "features/notes/domain/note_models.h"

#include <QString>

#include <optional>

class QWidget;

namespace vantory {
class DesktopShellState;
}

namespace vantory {

// The notes prompts and confirmations, through the dialog seam. Each acts on the trimmed,
// non-blank text when confirmed; cancelling or a blank text does nothing.
void promptCreateNote(DesktopShellState& shell, QWidget* context, const QString& folderId);
void promptCreateFolder(DesktopShellState& shell, QWidget* context, const std::optional<QString>& parentId);
void promptRenameNote(DesktopShellState& shell, QWidget* context, const NoteEntry& note);
void promptRenameFolder(DesktopShellState& shell, QWidget* context, const NoteFolder& folder);
void confirmDeleteNote(DesktopShellState& shell, QWidget* context, const NoteEntry& note);
void confirmDeleteFolder(DesktopShellState& shell, QWidget* context, const NoteFolder& folder);

// A note's title as rows and prompts show it: trimmed, or "未命名笔记" when blank.
QString noteTitleLabel(const NoteEntry& note);

}  // namespace vantory
