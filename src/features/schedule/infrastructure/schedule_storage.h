#pragma once

#include "features/schedule/domain/schedule_models.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vantory {

// The two schedule files under <root>/schedule: every stored event, and the category entries.
// Both are rewritten on every call of the writers. All calls are synchronous and throw
// StorageError on a file-system failure.
class ScheduleModuleStorage {
public:
    ScheduleModuleStorage() = delete;

    static QString eventsFile(const QString& root);
    static QString categoriesFile(const QString& root);

    // The stored events, sorted. A missing file gives the fallback, which is written; a blank
    // file gives no events; a file that is not a list, not JSON, or holds an event that cannot
    // be read gives the fallback. An unusable file is kept as a broken copy before anything can
    // replace it.
    static QList<ScheduleEvent> read(const QString& root, const QList<ScheduleEvent>& fallbackEvents);
    static void write(const QString& root, const QList<ScheduleEvent>& events);

    // The stored entries, normalised; the same rules as read, with the normalised fallback.
    static QStringList readCategories(const QString& root, const QStringList& fallbackCategories);
    static void writeCategories(const QString& root, const QStringList& categories);
};

// "<name>::#RRGGBB" with the name normalised and the colour checked; "" for a blank name.
QString buildScheduleCategoryEntry(const QString& name, const QString& color);
// The entry's colour, or its name's default colour when it has none that is valid.
QString scheduleCategoryEntryColorHex(const QString& entry);
// The first entry whose name equals name ignoring case, exactly as stored.
std::optional<QString> scheduleCategoryEntryForName(const QStringList& entries, const QString& name);

}  // namespace vantory
