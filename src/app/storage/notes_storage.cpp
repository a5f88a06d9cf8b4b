#include "app/storage/notes_storage.h"

#include "app/storage/shared_storage_helpers.h"

namespace vantory {

QString NotesModuleStorage::relativePathFromRoot(const QString& root, const QString& path) {
    return StorageFs::relativePathFromRoot(root, path);
}

QString NotesModuleStorage::extensionOf(const QString& name) { return StorageFs::extensionOf(name); }

QString NotesModuleStorage::noteMetaFile(const QString& path) { return StorageFs::sideMetaFile(path); }

}  // namespace vantory
