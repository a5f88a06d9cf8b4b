#pragma once

#include "core/support/json.h"
#include "features/notes/domain/note_block.h"

#include <QList>

#include <cstdint>

namespace vantory {

// The content of a native note: an ordered list of typed blocks.
struct NoteDocument {
    std::int64_t schemaVersion = 1;
    QList<NoteBlockPtr> blocks;

    // {"schemaVersion", "blocks"}: the domain form.
    Json toJson() const;
    // Throws JsonTypeError on a value of the wrong kind; no partial document is produced.
    static NoteDocument fromJson(const Json& map);

    NoteDocument copyWith(QList<NoteBlockPtr> newBlocks) const { return NoteDocument{schemaVersion, std::move(newBlocks)}; }

    // Same schema version and pairwise equal blocks.
    bool sameAs(const NoteDocument& other) const;
};

}  // namespace vantory
