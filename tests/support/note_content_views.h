#pragma once

// Notes listed as the listing leaves big notes (their text in their files), and what a content
// view shows, for tests of the views made of them.
#include "core/storage/shared_storage_helpers.h"
#include "features/notes/presentation/note_content_view.h"

#include "support/temp_root.h"

namespace vantory::test {

// The note at `id` under the root, its text left in its file.
inline NoteEntry listedInFile(const TempRoot& root, const QString& id) {
    NoteEntry note;
    note.id = id;
    const QString path = root.file(id);
    note.content = NoteText::inFile(path, StorageFs::stampOf(path));
    return note;
}

// The view's text, without its closing line break.
inline QString shownText(const NoteContentView& view) {
    QString text;
    for (const Json& op : view.editorDelta) {
        text += QString::fromStdString(op.at("insert").get<std::string>());
    }
    return text.chopped(1);
}

}  // namespace vantory::test
