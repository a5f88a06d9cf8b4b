#pragma once

#include "features/schedule/domain/schedule_models.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace vantory {

class ScheduleModuleStorage;

// What ScheduleModuleStorage last left in each schedule file. It belongs to whoever reads and
// writes the root (the controller, through its WorkspaceStoreMemory) and goes with it; a new
// one remembers nothing. One thread at a time.
class ScheduleFilesMemory {
public:
    ScheduleFilesMemory();
    ~ScheduleFilesMemory();
    ScheduleFilesMemory(ScheduleFilesMemory&&) noexcept;
    ScheduleFilesMemory& operator=(ScheduleFilesMemory&&) noexcept;

    struct Files;

private:
    friend class ScheduleModuleStorage;
    std::unique_ptr<Files> m_files;
};

// The two schedule files under <root>/schedule: every stored event, and the category entries.
// All calls are synchronous and throw StorageError on a file-system failure.
//
// Given a ScheduleFilesMemory, the storage keeps in it what each file held when it last read
// or wrote it, with the file's stamp then: a writer whose list is what the file still holds
// leaves the file alone. Without one, the writers always write.
class ScheduleModuleStorage {
public:
    ScheduleModuleStorage() = delete;

    static QString eventsFile(const QString& root);
    static QString categoriesFile(const QString& root);

    // The stored events, sorted. A missing file gives the fallback, which is written; a blank
    // file gives no events; a file that is not a list or not JSON gives no events, and one that
    // holds events that cannot be read gives the others. Such a file is kept as a broken copy
    // at once and `damaged` gets a message naming it and the copy from the data root; given a
    // memory, the writers leave the file as it is until they are handed another list.
    static QList<ScheduleEvent> read(const QString& root, const QList<ScheduleEvent>& fallbackEvents,
                                     ScheduleFilesMemory* memory = nullptr, QStringList* damaged = nullptr);
    static void write(const QString& root, const QList<ScheduleEvent>& events, ScheduleFilesMemory* memory = nullptr);

    // The stored entries, normalised; the same rules as read, except that a file that is not a
    // list or not JSON gives the normalised fallback (not written over it).
    static QStringList readCategories(const QString& root, const QStringList& fallbackCategories,
                                      ScheduleFilesMemory* memory = nullptr, QStringList* damaged = nullptr);
    static void writeCategories(const QString& root, const QStringList& categories,
                                ScheduleFilesMemory* memory = nullptr);

private:
    static ScheduleFilesMemory::Files* filesOf(ScheduleFilesMemory* memory);
};

// "<name>::#RRGGBB" with the name normalised and the colour checked; "" for a blank name.
QString buildScheduleCategoryEntry(const QString& name, const QString& color);
// The entry's colour, or its name's default colour when it has none that is valid.
QString scheduleCategoryEntryColorHex(const QString& entry);
// The first entry whose name equals name ignoring case, exactly as stored.
std::optional<QString> scheduleCategoryEntryForName(const QStringList& entries, const QString& name);

}  // namespace vantory
