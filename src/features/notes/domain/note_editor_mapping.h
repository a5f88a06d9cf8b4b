#pragma once

#include "features/notes/domain/note_document.h"
#include "features/notes/domain/rich_text_delta.h"

#include <QString>

// The note editor edits one delta per note; a note is saved as one paragraph block holding it.
// These map every block kind to editor lines and embeds, and the editor's delta back.
namespace vantory {

// Eight U+2500 characters: how a divider appears in the editor.
QString noteDividerLine();

RichTextDelta listBlockDelta(const QList<NoteListItem>& items, const QString& listKind);
RichTextDelta checkListBlockDelta(const QList<NoteChecklistItem>& items);
// Title, description and address lines (trimmed, blank ones left out); the address carries "link".
RichTextDelta linkLikeDelta(const QString& title, const QString& address, const QString& description = QString());
// The payload of an "audio_file" or "file_attachment" embed: kind, path, name, extension.
Json noteAttachmentPayload(const QString& kind, const QString& path, const QString& name);
// An embed operation followed by "\n".
RichTextDelta embedDelta(const Json& embed);

RichTextDelta editorDeltaForBlock(const NoteBlock& block);
// The editor form of a whole document, normalised; no blocks give one empty line.
RichTextDelta documentEditorDelta(const NoteDocument& document);
// The save form: one paragraph with the base's first block id (a new id without blocks) and
// the normalised delta, in the base's schema version.
NoteDocument noteDocumentFromEditorDelta(const NoteDocument& base, const RichTextDelta& delta);

// The empty block that the "add content" menu appends for a kind that needs no dialog
// ("paragraph", "heading", "bullet_list", "numbered_list", "check_list", "callout", "quote",
// "divider"); nullptr for any other kind.
NoteBlockPtr newNoteBlockForKind(const QString& kind);
// The base document with the block's editor content appended, in save form.
NoteDocument noteDocumentWithAppendedBlock(const NoteDocument& base, const NoteBlock& block);

}  // namespace vantory
