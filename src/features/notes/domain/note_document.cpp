/*
 * Converts a note document to and from its domain JSON form and compares two documents. Work on a
 * single block is handed to the block itself, so the blocks list must hold no null pointers.
 */
#include "features/notes/domain/note_document.h"

namespace vantory {

Json NoteDocument::toJson() const {
    Json out = Json::object();
    out["schemaVersion"] = schemaVersion;
    Json list = Json::array();
    for (const NoteBlockPtr& block : blocks) {
        list.push_back(block->toJson());
    }
    out["blocks"] = std::move(list);
    return out;
}

NoteDocument NoteDocument::fromJson(const Json& map) {
    jsonfield::expectMap(map, "document");
    NoteDocument doc;
    doc.schemaVersion = jsonfield::integerOr(map, "schemaVersion", 1);
    if (const Json* list = jsonfield::optionalList(map, "blocks")) {
        for (const Json& item : *list) {
            // An entry that is not a map is skipped, while an exception from reading a map leaves
            // the loop and drops the partly filled doc.
            if (item.is_object()) {
                doc.blocks.append(NoteBlock::fromJson(item));
            }
        }
    }
    return doc;
}

bool NoteDocument::sameAs(const NoteDocument& other) const {
    if (schemaVersion != other.schemaVersion || blocks.size() != other.blocks.size()) {
        return false;
    }
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        if (!blocks[i]->sameAs(*other.blocks[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace vantory
