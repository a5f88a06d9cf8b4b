#pragma once

#include "features/notes/infrastructure/notes_storage.h"

#include <QDateTime>
#include <QFileInfo>

#include <cstdint>

namespace vantory::test {

inline std::int64_t localMicros(int y, int mo, int d, int h, int mi) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime).toMSecsSinceEpoch() * 1000;
}

// The entry for a live note id, read as the listing reads it.
inline NoteEntry entryFor(const QString& root, const QString& id) {
    return NotesModuleStorage::readNoteEntry(root, root + QLatin1Char('/') + id,
                                             id.section(QLatin1Char('/'), 0, -2), false);
}

// fsyncs only cost time here; a memory file system keeps the tests fast.
inline void useMemoryTempDir() {
    if (QFileInfo(QStringLiteral("/dev/shm")).isWritable()) {
        qputenv("TMPDIR", "/dev/shm");
    }
}

}  // namespace vantory::test
