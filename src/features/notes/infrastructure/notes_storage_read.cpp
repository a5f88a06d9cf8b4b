// Reading the notes tree: the listing of folders, notes and the trash, and each entry's side file.

#include "features/notes/infrastructure/notes_storage.h"
#include "features/notes/infrastructure/notes_storage_internal.h"

#include "core/storage/shared_storage_helpers.h"
#include "core/support/clock.h"
#include "features/notes/domain/note_side_file.h"

#include <QDebug>
#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <numeric>
#include <vector>

#include <sys/stat.h>

namespace vantory {

using namespace notes_storage_detail;

namespace {

QString decodeText(const QByteArray& bytes, const QString& dataRoot, const QString& file) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    if (decoder.hasError()) {
        qWarning().noquote() << "[notes]" << StorageFs::relativePathFromRoot(dataRoot, file)
                             << "is not UTF-8; shown with replacement characters";
    }
    return text;
}

QString timestampOfMicros(std::int64_t micros) { return formatTaskTimestamp(localDateTimeFromMicros(micros)); }

std::int64_t modifiedMicros(const QString& path) {
    const StorageFs::Stamp stamp = StorageFs::stampOf(path);
    return std::int64_t(stamp.modifiedSeconds) * 1'000'000 + stamp.modifiedNanoseconds / 1000;
}

QString changeTimeOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        return currentTimestamp();
    }
    return timestampOfMicros(std::int64_t(st.st_ctim.tv_sec) * 1'000'000 + st.st_ctim.tv_nsec / 1000);
}

// Entry side-file times: a value without a zone shows as written, one with a zone as UTC.
std::optional<QString> entryTimeLabel(const QString& text) {
    const std::optional<IsoDateTime> parsed = parseIso8601Fields(text);
    if (!parsed) {
        return std::nullopt;
    }
    // The fields as they are: a value in UTC needs no time zone to be shown.
    return formatTaskTimestamp(QDateTime(parsed->date, parsed->time, Qt::UTC));
}

QString storedTimeLabel(const QString& text, const QString& fallback) {
    if (text.trimmed().isEmpty()) {
        return fallback;
    }
    return formatTaskTimestamp(NotesModuleStorage::parseStoredDateTime(text));
}

struct TreeLists {
    QList<NoteFolder> folders;
    QList<NoteEntry> notes;
    QList<NoteFolder> trashFolders;
    QList<NoteEntry> trashNotes;
};

NotesMetaRecord readFolderMeta(const QString& dataRoot, const QString& dir) {
    const QString file = NotesModuleStorage::folderMetaFile(dir);
    std::optional<QByteArray> bytes;
    try {
        bytes = StorageFs::readTreeFile(file);
    } catch (const StorageError& error) {
        qWarning().noquote() << "[notes]" << error.what();
    }
    NotesMetaRecord record = bytes ? parseNotesMetaRecord(*bytes) : NotesMetaRecord{};
    if (!record.wrongTypedKeys.isEmpty()) {
        qWarning().noquote() << "[notes]" << StorageFs::relativePathFromRoot(dataRoot, file)
                             << "has values of the wrong kind, read as defaults:" << record.wrongTypedKeys.join(", ");
    }
    return record;
}

void readFolderTree(const QString& dataRoot, const QString& dir, const QString& parentId, TreeLists& out,
                    bool inTrash) {
    StorageFs::OpenFolder folder(dir);
    const StorageFs::TreeListing listing = folder.list();
    QList<std::pair<QString, bool>> names;  // name, is a directory
    names.reserve(listing.directories.size() + listing.files.size());
    for (const QString& name : listing.directories) {
        names.append({name, true});
    }
    for (const QString& name : listing.files) {
        names.append({name, false});
    }
    std::sort(names.begin(), names.end());
    for (const auto& [name, isDirectory] : names) {
        const QString path = join(dir, name);
        if (!inTrash && isDirectory && name == kTrashName) {
            readFolderTree(dataRoot, path, kNotesRootId, out, true);
            continue;
        }
        if (NotesModuleStorage::isHiddenHelperFile(name)) {
            continue;
        }
        if (isDirectory) {
            const NotesMetaRecord meta = readFolderMeta(dataRoot, path);
            if (inTrash && meta.kind != QLatin1String("folder")) {
                continue;
            }
            NoteFolder folder;
            folder.id = StorageFs::relativePathFromRoot(dataRoot, path);
            folder.name = name;
            if (!inTrash && parentId != kNotesRootId) {
                folder.parentId = parentId;
            }
            const QString changed = changeTimeOf(path);
            folder.createdAt = storedTimeLabel(meta.createdAt, changed);
            if (inTrash) {
                folder.trashedAt = storedTimeLabel(meta.trashedAt, changed);
                out.trashFolders.append(std::move(folder));
            } else {
                const QString folderId = folder.id;
                out.folders.append(std::move(folder));
                readFolderTree(dataRoot, path, folderId, out, false);
            }
            continue;
        }
        NoteEntry entry;
        try {
            // Read inside the open folder where the path is the listed name in it.
            const bool listedName = path.size() == dir.size() + 1 + name.size() && path.endsWith(name) &&
                                    path.startsWith(dir) && path.at(dir.size()) == QLatin1Char('/');
            entry = NotesModuleStorage::readNoteEntryIn(dataRoot, path, inTrash ? kNotesRootId : parentId, inTrash,
                                                        listedName ? &folder : nullptr);
        } catch (const StorageError& error) {
            // One unreadable file costs only its own content.
            qWarning().noquote() << "[notes]" << error.what();
            continue;
        }
        if (inTrash) {
            if (!entry.trashedAt.isEmpty()) {
                out.trashNotes.append(std::move(entry));
            }
        } else {
            out.notes.append(std::move(entry));
        }
    }
}

}  // namespace

// --- reading ---------------------------------------------------------------------------------

NotesSnapshot NotesModuleStorage::read(const QString& dataRoot) {
    const QString notesDir = notesDirectory(dataRoot);
    StorageFs::createDirectories(notesDir);
    seedDefaultContentIfEmpty(dataRoot, notesDir);

    TreeLists lists;
    readFolderTree(dataRoot, notesDir, kNotesRootId, lists, false);

    NotesSnapshot snapshot;
    snapshot.folders = std::move(lists.folders);
    snapshot.trashFolders = std::move(lists.trashFolders);
    snapshot.trashNotes = std::move(lists.trashNotes);
    std::sort(snapshot.folders.begin(), snapshot.folders.end(),
              [](const NoteFolder& a, const NoteFolder& b) { return a.name < b.name || (a.name == b.name && a.id < b.id); });
    // Thousands of entries: their places are sorted and each entry is moved once (ids differ, so
    // the order is the same as sorting the entries themselves). The state keeps the list as long
    // as it runs: no room to grow.
    std::vector<qsizetype> order(std::size_t(lists.notes.size()));
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::sort(order.begin(), order.end(), [&notes = std::as_const(lists.notes)](qsizetype i, qsizetype j) {
        const NoteEntry& a = notes[i];
        const NoteEntry& b = notes[j];
        return a.updatedAt != b.updatedAt ? a.updatedAt > b.updatedAt : a.id < b.id;
    });
    snapshot.notes.reserve(lists.notes.size());
    for (const qsizetype at : order) {
        snapshot.notes.append(std::move(lists.notes[at]));
    }
    snapshot.notes.squeeze();
    std::sort(snapshot.trashFolders.begin(), snapshot.trashFolders.end(), [](const NoteFolder& a, const NoteFolder& b) {
        return a.trashedAt != b.trashedAt ? a.trashedAt > b.trashedAt : a.name.toLower() < b.name.toLower();
    });
    std::sort(snapshot.trashNotes.begin(), snapshot.trashNotes.end(), [](const NoteEntry& a, const NoteEntry& b) {
        return a.trashedAt != b.trashedAt ? a.trashedAt > b.trashedAt : a.fileName.toLower() < b.fileName.toLower();
    });
    return snapshot;
}

NoteEntry NotesModuleStorage::readNoteEntry(const QString& dataRoot, const QString& file, const QString& folderId,
                                            bool inTrash) {
    return readNoteEntryIn(dataRoot, file, folderId, inTrash, nullptr);
}

NoteEntry NotesModuleStorage::readNoteEntryIn(const QString& dataRoot, const QString& file, const QString& folderId,
                                              bool inTrash, const StorageFs::OpenFolder* folder) {
    NoteEntry entry;
    entry.fileName = folder ? file.mid(folder->path().size() + 1) : nameOf(file);
    entry.extension = extensionOf(entry.fileName);
    entry.kind = kindOfFileName(entry.fileName);
    entry.id = entryIdFor(dataRoot, file);
    entry.relativePath = entry.id;
    entry.folderId = folderId;
    entry.title = entry.fileName.left(entry.fileName.size() - entry.extension.size());

    StorageFs::Stamp stamp;
    if (entry.kind != NoteEntryKind::binaryFile) {
        // Read once to tell what cannot be read (an unreadable file is not listed; one that is
        // not UTF-8 is logged once), then left in the file: the state keeps its stamp only.
        std::optional<QByteArray> held;
        const std::optional<QByteArrayView> bytes =
            folder ? folder->readFileToCheck(entry.fileName, &stamp)
                   : (held = StorageFs::readTreeFile(file, &stamp)) ? std::optional<QByteArrayView>(*held)
                                                                    : std::nullopt;
        if (bytes) {
            // Only what decoding would say is wanted here: valid text needs no decoding.
            if (!bytes->isValidUtf8()) {
                decodeText(QByteArray::fromRawData(bytes->data(), bytes->size()), dataRoot, file);
            }
            entry.content = NoteText::inFile(file, stamp);
        }
    } else {
        stamp = StorageFs::stampOf(file);
    }
    // The file's time stands in for what the side file does not say; made only then, since
    // a local time asks for the time zone.
    std::optional<QString> updatedLabel;
    std::optional<QString> createdLabel;

    // A native note's side file as read, for its trash record too.
    std::optional<QByteArray> sideBytes;
    if (entry.kind == NoteEntryKind::nativeNote) {
        const QString sideFile = noteMetaFile(file);
        try {
            sideBytes = folder ? folder->readFile(noteMetaFile(entry.fileName)) : StorageFs::readTreeFile(sideFile);
        } catch (const StorageError& error) {
            qWarning().noquote() << "[notes]" << error.what();
        }
        if (sideBytes) {
            std::optional<NoteSideFile> side = parseNoteSideFile(*sideBytes);
            if (side && side->saving) {
                // A save was under way: until the text is the one it wrote, the time is the one
                // from before.
                std::optional<QByteArray> text;
                try {
                    text = StorageFs::readTreeFile(file);
                } catch (const StorageError& error) {
                    qWarning().noquote() << "[notes]" << error.what();
                }
                if (!text || noteContentDigest(*text) != side->saving->contentDigest) {
                    side->updatedAt = side->saving->updatedAt;
                }
            }
            const std::optional<QString> created =
                side && !side->createdAt.isEmpty() ? entryTimeLabel(side->createdAt) : std::optional<QString>();
            const std::optional<QString> updated =
                side && !side->updatedAt.isEmpty() ? entryTimeLabel(side->updatedAt) : std::optional<QString>();
            const bool readable = side && (side->createdAt.isEmpty() || created) &&
                                  (side->updatedAt.isEmpty() || updated);
            if (readable) {
                entry.starred = side->starred;
                updatedLabel = updated;
                createdLabel = created;
            } else {
                qWarning().noquote() << "[notes]" << StorageFs::relativePathFromRoot(dataRoot, sideFile)
                                     << "cannot be read; defaults are shown";
            }
        }
    }
    if (inTrash) {
        // The record is in the side file the entry brought along, else in the one its move wrote.
        // A note whose side file is missing or of no use is listed by it all the same: otherwise
        // it could be neither restored nor deleted for good.
        QString recordFile = noteMetaFile(file);
        std::optional<QByteArray> record = sideBytes;
        if (!record && entry.kind != NoteEntryKind::nativeNote && StorageFs::isRegularFile(recordFile)) {
            record = StorageFs::readTreeFile(recordFile);
        }
        if (!record) {
            recordFile = trashEntryMetaFile(file);
            record = StorageFs::readTreeFile(recordFile);
        }
        if (record) {
            entry.trashedAt = storedTimeLabel(parseNotesMetaRecord(*record).trashedAt,
                                              timestampOfMicros(modifiedMicros(recordFile)));
        }
    }
    if (!updatedLabel || !createdLabel) {
        const QString fileTime =
            timestampOfMicros(std::int64_t(stamp.modifiedSeconds) * 1'000'000 + stamp.modifiedNanoseconds / 1000);
        updatedLabel = updatedLabel.value_or(fileTime);
        createdLabel = createdLabel.value_or(fileTime);
    }
    entry.updatedAt = *updatedLabel;
    entry.createdAt = *createdLabel;
    return entry;
}

}  // namespace vantory
