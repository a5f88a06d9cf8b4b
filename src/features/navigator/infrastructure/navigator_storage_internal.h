#pragma once

// What the navigator storage's files share; not for use outside it.

#include "features/navigator/infrastructure/navigator_storage.h"

#include "core/storage/shared_storage_helpers.h"

#include <QString>
#include <QStringList>

#include <sys/stat.h>

namespace vantory::navigator_storage_detail {

inline QString slashed(QString text) {
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return text;
}

inline void appendOnce(QStringList& list, const QString& value) {
    if (!list.contains(value)) list.append(value);
}

// Non-blank elements, each once, in order.
inline QStringList distinctNonBlank(const QStringList& list) {
    QStringList out;
    for (const QString& value : list) {
        if (!value.trimmed().isEmpty()) appendOnce(out, value);
    }
    return out;
}

inline QString replaceFirst(const QString& text, const QString& from, const QString& to) {
    const qsizetype at = text.indexOf(from);
    if (at < 0) return text;
    QString out = text;
    out.replace(at, from.size(), to);
    return out;
}

inline bool isDirectory(const QString& path) {
    const StorageFs::Stamp stamp = StorageFs::stampOf(path);
    return stamp.exists && S_ISDIR(stamp.type);
}

// Both sides are taken as they are on disk, where a name may begin or end with a space
// (PathUtils::join trims, and would name another folder or none).
inline QString joinPath(const QString& base, const QString& name) { return base + QLatin1Char('/') + name; }

inline QString parentOf(const QString& path) { return path.left(path.lastIndexOf(QLatin1Char('/'))); }

inline QString relativeTo(const QString& root, const QString& path) { return StorageFs::relativePathFromRoot(root, path); }

inline void refuseOutside(const QString& id) {
    throw StorageError(QStringLiteral("Refused a navigator path outside the navigation folder"), id);
}

// Journalled changes and deletes, finished after a kill (navigator_storage_repair.cpp).
void applyPendingMove(const QString& root, const NavPendingMove& move);
void changeUnderJournal(const QString& root, const NavMetadata& before, NavMetadata after, NavPendingMove move);
void applyPendingDelete(const QString& root, const NavMetadata& metadata, const NavPendingDelete& pending);

// A category's link files, and its order with the files no order names yet (navigator_storage_read.cpp).
QStringList itemFileIds(const QString& root, const QString& directory, const StorageFs::TreeListing& listing);
QStringList itemOrderWith(const NavMetadata& metadata, const QString& categoryId, const QStringList& fileIds);

}  // namespace vantory::navigator_storage_detail
