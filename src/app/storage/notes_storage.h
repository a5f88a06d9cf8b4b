#pragma once

#include <QString>

namespace vantory {

// The notes tree on disk. Its path rules live in the shared storage helpers.
class NotesModuleStorage {
public:
    NotesModuleStorage() = delete;

    // The path relative to root with "/" separators, or the whole path (with "/" separators)
    // when it does not lie under root. Case-sensitive; root is taken as it is, not trimmed.
    static QString relativePathFromRoot(const QString& root, const QString& path);
    // From the last "." to the end (".note"), or "" when there is no point, or it is the first
    // or the last character (hidden files, names ending in a point).
    static QString extensionOf(const QString& name);
    // The side file of a note or other entry.
    static QString noteMetaFile(const QString& path);
};

}  // namespace vantory
