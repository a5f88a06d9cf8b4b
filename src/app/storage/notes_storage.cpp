#include "app/storage/notes_storage.h"

namespace vantory {

QString NotesModuleStorage::relativePathFromRoot(const QString& root, const QString& path) {
    QString r = root;
    QString p = path;
    r.replace(QLatin1Char('\\'), QLatin1Char('/'));
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString prefix = r + QLatin1Char('/');
    if (p.startsWith(prefix)) {
        return p.mid(prefix.size());
    }
    return p;
}

QString NotesModuleStorage::extensionOf(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == name.size() - 1) {
        return {};
    }
    return name.mid(dot);
}

QString NotesModuleStorage::noteMetaFile(const QString& path) { return path + QLatin1String(".meta.json"); }

}  // namespace vantory
