#pragma once

#include "features/notes/domain/note_models.h"
#include "core/support/json.h"
#include "features/notes/domain/note_document.h"

#include <QString>

#include <optional>
#include <string>

// The "blocks_v1" text of a ".note" file: {"format", "version", "blocks"} with flat block
// objects. Attachments keep only their path (and a file block its media type); code blocks,
// tables, bookmark embeds and unknown blocks are stored as paragraphs of their plain text.
namespace vantory {

// "block-" followed by a strictly increasing microsecond clock, so ids never repeat.
QString nextNoteBlockId();

Json noteBlockToStorageJson(const NoteBlock& block);
// The file text: two-space pretty JSON, raw UTF-8, no final line break.
QString serializeNoteDocument(const NoteDocument& document);

// Throw JsonTypeError on a value of the wrong kind.
NoteBlockPtr noteBlockFromStorageJson(const Json& map);
NoteDocument noteDocumentFromStorageJson(const Json& map);

// The entry's whole text (line ends made "\n", trimmed) as one paragraph.
NoteDocument legacyNoteDocument(const NoteEntry& entry);
// The document to show and edit for an entry; never fails and never touches the file.
NoteDocument noteDocumentFor(const NoteEntry& entry);

// Block kinds in the entry's content that this program cannot show or save without loss (written
// by a newer version); such a note should not be edited here. Empty for legacy content.
QStringList unknownNoteBlockKinds(const NoteEntry& entry);
// noteDocumentFor and unknownNoteBlockKinds from one reading of the content.
NoteDocument noteDocumentFor(const NoteEntry& entry, QStringList& unknownKinds);

// The two readers behind noteDocumentFor, which must agree. The stored form read block by
// block from the trimmed text, without a JSON tree of the whole; none where the answer is left
// to the other reader (another form, a text that is not JSON, anything it cannot tell before
// the end). And the reader that parses the whole text first.
std::optional<NoteDocument> storedNoteDocumentBlockByBlock(const std::string& text, QStringList& unknownKinds);
NoteDocument noteDocumentFromWholeText(const NoteEntry& entry, QStringList& unknownKinds);

QString noteDocumentPlainText(const NoteDocument& document);

}  // namespace vantory
