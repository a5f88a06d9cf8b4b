#include "features/schedule/infrastructure/schedule_storage.h"

#include "core/storage/path_utils.h"
#include "core/storage/shared_storage_helpers.h"
#include "core/support/clock.h"
#include "core/support/string_pool.h"
#include "features/schedule/domain/schedule_rules.h"

#include <QDebug>
#include <QSet>

#include <functional>
#include <map>
#include <type_traits>

namespace vantory {
namespace {

const QString kEntrySeparator = QStringLiteral("::");

// The event list last read from or written to each events file, with the file's stamp then.
// A persist that changed something else hands over the very same list (shared, not copied);
// while the file is as it was left, there is nothing to sort, encode or write.
struct KnownEvents {
    QList<ScheduleEvent> events;
    StorageFs::Stamp stamp;
};

// The categories file's bytes as last written, with the file's stamp then.
struct WrittenCategories {
    QByteArray bytes;
    StorageFs::Stamp stamp;
};

}  // namespace

// Each file by its path; a memory used for another root holds that root's files beside.
struct ScheduleFilesMemory::Files {
    std::map<QString, KnownEvents> events;
    std::map<QString, WrittenCategories> categories;
    // Files the read could not take as they are (a broken copy was kept), with the list it
    // gave: they stay as they are while the list handed to a writer is still that one.
    std::map<QString, QList<ScheduleEvent>> damagedEvents;
    std::map<QString, QStringList> damagedCategories;
};

ScheduleFilesMemory::ScheduleFilesMemory() = default;
ScheduleFilesMemory::~ScheduleFilesMemory() = default;
ScheduleFilesMemory::ScheduleFilesMemory(ScheduleFilesMemory&&) noexcept = default;
ScheduleFilesMemory& ScheduleFilesMemory::operator=(ScheduleFilesMemory&&) noexcept = default;

namespace {

QString scheduleDirectory(const QString& root) { return PathUtils::join(root, QStringLiteral("schedule")); }

// Whether the UTF-8 text is nothing but white space. A calendar of thousands of events starts
// with "[": only a text that starts with something else than ASCII is decoded to tell.
bool isBlankText(const QByteArray& bytes) {
    for (const char c : bytes) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            continue;
        }
        return static_cast<unsigned char>(c) >= 0x80 && QString::fromUtf8(bytes).trimmed().isEmpty();
    }
    return true;
}

// Dates, times, categories and the like recur across a calendar: each is kept once.
void shareRecurringTexts(ScheduleEvent& event, StringPool& pool) {
    if (event.seriesId == event.id) {
        event.seriesId = event.id;
    }
    for (QString* text : {&event.date, &event.time, &event.endDate, &event.endTime, &event.repeat, &event.type,
                          &event.owner, &event.createdAt, &event.reminderAt, &event.reminderNotifiedAt}) {
        pool.shareIn(*text);
    }
    event.updatedAt = event.updatedAt == event.createdAt ? event.createdAt : pool.share(event.updatedAt);
}

// A hand edit or a sync tool's merge may leave several events under one id, while every
// operation picks its event by id: each later one gets an id of its own, as a new event would.
// The file keeps the repeated ids until the next write. True when an id was given.
bool giveRepeatedIdsTheirOwn(QList<ScheduleEvent>& events) {
    QSet<QString> ids;
    ids.reserve(events.size());
    QList<qsizetype> repeated;
    for (qsizetype i = 0; i < events.size(); ++i) {
        const qsizetype before = ids.size();
        ids.insert(events.at(i).id);
        if (ids.size() == before) {
            repeated.append(i);
        }
    }
    for (const qsizetype i : repeated) {
        QString id;
        do {
            id = scheduleEventId(Clock::uniqueMicros());
        } while (ids.contains(id));
        ids.insert(id);
        qDebug().noquote() << "[schedule] event id" << events.at(i).id << "repeated, read as" << id;
        events[i].id = id;
    }
    return !repeated.isEmpty();
}

// The events of a file in the form this program writes them, read without a document; nullopt
// for any other text, and for one with an event that would be skipped, which the general reader
// then reads (and reports) as before.
std::optional<QList<ScheduleEvent>> readWrittenEvents(const QByteArray& bytes) {
    QList<ScheduleEvent> events;
    StringPool pool;
    bool usable = true;
    const bool flat = forEachFlatJsonMap(std::string_view(bytes.constData(), std::size_t(bytes.size())),
                                         [&](const FlatJsonMap& map) {
                                             if (!usable) {
                                                 return;
                                             }
                                             try {
                                                 events.append(ScheduleEvent::fromJson(map));
                                                 shareRecurringTexts(events.last(), pool);
                                             } catch (const JsonTypeError&) {
                                                 usable = false;
                                             }
                                         });
    if (!flat || !usable) {
        return std::nullopt;
    }
    return events;
}

template <typename List>
void writeList(const QString& file, const List& items) {
    Json list = Json::array();
    for (const auto& item : items) {
        if constexpr (std::is_same_v<List, QStringList>) {
            list.push_back(jsonString(item));
        } else {
            list.push_back(item.toJson());
        }
    }
    StorageFs::writeFileAtomically(file, QByteArray::fromStdString(encodePrettyJson(list)));
}

// What the text of a list file gave: a list, something that is not a list, or nothing usable.
template <typename List>
struct ListParse {
    enum class Kind { list, notList, unusable } kind = Kind::unusable;
    List list;
};

// The whole text parsed first, then the list decoded; a decode that throws JsonTypeError makes
// the file unusable.
template <typename List>
ListParse<List> parseWhole(const QString& root, const QString& file, const QByteArray& bytes,
                           const std::function<List(const Json&)>& decode) {
    using Kind = typename ListParse<List>::Kind;
    const std::optional<Json> parsed = tryParseJson(bytes.toStdString());
    if (!parsed) {
        return {};
    }
    if (!parsed->is_array()) {
        return {Kind::notList, {}};
    }
    try {
        return {Kind::list, decode(*parsed)};
    } catch (const JsonTypeError& error) {
        qDebug().noquote() << "[schedule] unreadable entry in" << StorageFs::relativePathFromRoot(root, file) << ":"
                           << error.what();
        return {};
    }
}

// The message that names a schedule file the read could not take as it is, and the copy of it
// kept beside it, both from the data root. The copy is made here, before anything could
// replace the file.
QString keepDamaged(const QString& root, const QString& file, const QString& why) {
    const QString copy = StorageFs::keepBrokenCopy(file);
    qDebug().noquote() << "[schedule]" << StorageFs::relativePathFromRoot(root, file) << why << "- kept as" << copy;
    return StorageFs::relativePathFromRoot(root, file) + QStringLiteral(": ") + why + QStringLiteral("，原文件保留为 ") +
           StorageFs::relativePathFromRoot(root, copy);
}

// The file's list, read by parse. The fallback stands in for a missing file, and is written
// then. A file that holds something else than a usable list gives `unusable` (nothing of the
// seed: it is not the user's) and is left as it is, with a broken copy kept beside it and
// `damage` saying so. A file that cannot even be read throws.
template <typename List>
List readListFile(const QString& root, const QString& file, const List& fallback, const List& unusable,
                  const std::function<ListParse<List>(const QByteArray&)>& parse,
                  const std::function<void(const QString&, const List&)>& write, QString& damage,
                  QByteArray* bytesRead = nullptr) {
    using Kind = typename ListParse<List>::Kind;
    StorageFs::createDirectories(scheduleDirectory(root));
    // A link counts as missing (the write then replaces the link itself): what it points to is
    // not the user's calendar, and must never be copied into the root.
    const std::optional<QByteArray> bytes = StorageFs::readTreeFile(file);
    if (bytes && bytesRead) {
        *bytesRead = *bytes;
    }
    if (!bytes) {
        write(root, fallback);
        return fallback;
    }
    if (isBlankText(*bytes)) {
        return List();
    }
    ListParse<List> parsed = parse(*bytes);
    if (parsed.kind == Kind::list) {
        return std::move(parsed.list);
    }
    damage = keepDamaged(root, file,
                         parsed.kind == Kind::notList ? QStringLiteral("内容不是一个列表，无法读取")
                                                      : QStringLiteral("内容已损坏（不是完整的 JSON），无法读取"));
    return unusable;
}

// Before a list replaces a file kept as it was read, the file has its broken copy (made at the
// read, and again should it have gone since).
void keepCopyBeforeReplacing(const QString& file) {
    if (StorageFs::stampOf(file).exists) {
        StorageFs::keepBrokenCopy(file);
    }
}

}  // namespace

// The memory's files, made on first use; none without a memory.
ScheduleFilesMemory::Files* ScheduleModuleStorage::filesOf(ScheduleFilesMemory* memory) {
    if (!memory) {
        return nullptr;
    }
    if (!memory->m_files) {
        memory->m_files = std::make_unique<ScheduleFilesMemory::Files>();
    }
    return memory->m_files.get();
}

QString ScheduleModuleStorage::eventsFile(const QString& root) {
    return PathUtils::join(scheduleDirectory(root), QStringLiteral("events.json"));
}

QString ScheduleModuleStorage::categoriesFile(const QString& root) {
    return PathUtils::join(scheduleDirectory(root), QStringLiteral("categories.json"));
}

QList<ScheduleEvent> ScheduleModuleStorage::read(const QString& root, const QList<ScheduleEvent>& fallbackEvents,
                                                 ScheduleFilesMemory* memory, QStringList* damaged) {
    const QString file = eventsFile(root);
    // One bad event is skipped, not the calendar: the others are kept, and the file stays as it
    // is, with a broken copy beside it, until the user changes the schedule.
    bool clean = false;  // the file holds exactly the events read
    QString damage;
    // The events are decoded as the parser meets them, so the calendar never stands in memory
    // as one large document besides the events.
    const auto parse = [&root, &file, &clean, &damage](const QByteArray& bytes) {
        using Parse = ListParse<QList<ScheduleEvent>>;
        Parse parsed;
        if (std::optional<QList<ScheduleEvent>> written = readWrittenEvents(bytes)) {
            clean = !giveRepeatedIdsTheirOwn(*written);
            parsed.kind = Parse::Kind::list;
            parsed.list = sortScheduleEvents(std::move(*written));
            return parsed;
        }
        QStringList skippedBecause;
        int skipped = 0;
        StringPool pool;
        const JsonListRead read = forEachJsonListItem(
            std::string_view(bytes.constData(), std::size_t(bytes.size())), [&](const Json& item) {
                if (!item.is_object()) {
                    ++skipped;
                    return;
                }
                try {
                    parsed.list.append(ScheduleEvent::fromJson(item));
                    shareRecurringTexts(parsed.list.last(), pool);
                } catch (const JsonTypeError& error) {
                    ++skipped;
                    skippedBecause.append(QString::fromUtf8(error.what()));
                }
            });
        if (read != JsonListRead::list) {
            return Parse{read == JsonListRead::notList ? Parse::Kind::notList : Parse::Kind::unusable, {}};
        }
        for (const QString& reason : skippedBecause) {
            qDebug().noquote() << "[schedule] event skipped in" << StorageFs::relativePathFromRoot(root, file) << ":"
                               << reason;
        }
        if (skipped > 0) {
            damage = keepDamaged(root, file, QStringLiteral("有 %1 项无法读取，已跳过").arg(skipped));
        }
        clean = !giveRepeatedIdsTheirOwn(parsed.list) && skipped == 0;
        parsed.kind = Parse::Kind::list;
        parsed.list = sortScheduleEvents(std::move(parsed.list));
        return parsed;
    };
    // The fallback takes the form it has once written and read back, so the state equals what
    // the next start reads from disk.
    QList<ScheduleEvent> fallback;
    fallback.reserve(fallbackEvents.size());
    for (const ScheduleEvent& event : fallbackEvents) {
        fallback.append(ScheduleEvent::fromJson(event.toJson()));
    }
    ScheduleFilesMemory::Files* const known = filesOf(memory);
    if (known) {
        known->events.erase(file);
        known->damagedEvents.erase(file);
    }
    QList<ScheduleEvent> events = readListFile<QList<ScheduleEvent>>(
        root, file, sortScheduleEvents(fallback), {}, parse,
        [memory](const QString& at, const QList<ScheduleEvent>& list) { write(at, list, memory); }, damage);
    if (!damage.isEmpty()) {
        if (known) {
            known->damagedEvents[file] = events;
        }
        if (damaged) {
            damaged->append(damage);
        }
    } else if (clean && known) {
        known->events[file] = KnownEvents{events, StorageFs::stampOf(file)};
    }
    return events;
}

void ScheduleModuleStorage::write(const QString& root, const QList<ScheduleEvent>& events,
                                  ScheduleFilesMemory* memory) {
    const QString file = eventsFile(root);
    ScheduleFilesMemory::Files* const files = filesOf(memory);
    if (files) {
        if (const auto kept = files->damagedEvents.find(file); kept != files->damagedEvents.end()) {
            // Until the user changes the schedule, a file the read could not take stays as it is.
            if (kept->second.isSharedWith(events) || kept->second == events) {
                return;
            }
            keepCopyBeforeReplacing(file);
            files->damagedEvents.erase(kept);
        }
        const auto known = files->events.find(file);
        // The list is compared by value only when it is not the very same one (an edit elsewhere
        // in the schedule's state may have rebuilt it unchanged).
        if (known != files->events.end() && !events.isEmpty() &&
            (known->second.events.isSharedWith(events) || known->second.events == events) &&
            known->second.stamp == StorageFs::stampOf(file)) {
            return;
        }
        files->events.erase(file);
    }
    writeList(file, sortScheduleEvents(events));
    if (files) {
        files->events[file] = KnownEvents{events, StorageFs::stampOf(file)};
    }
}

QStringList ScheduleModuleStorage::readCategories(const QString& root, const QStringList& fallbackCategories,
                                                  ScheduleFilesMemory* memory, QStringList* damaged) {
    const QString file = categoriesFile(root);
    QString damage;
    const auto decode = [&root, &file, &damage](const Json& list) {
        QStringList entries;
        int foreign = 0;
        for (const Json& item : list) {
            foreign += item.is_string() ? 0 : 1;
            entries.append(jsonfield::textForm(item));
        }
        // A write would store the entries as text; what was there in another form is kept.
        if (foreign > 0) {
            damage = keepDamaged(root, file, QStringLiteral("有 %1 项不是文字，已按文字读取").arg(foreign));
        }
        return normalizeScheduleCategories(entries);
    };
    ScheduleFilesMemory::Files* const known = filesOf(memory);
    if (known) {
        known->categories.erase(file);
        known->damagedCategories.erase(file);
    }
    const StorageFs::Stamp stamp = StorageFs::stampOf(file);
    QByteArray bytes;
    // A file that cannot be used shows the default categories, which are not written over it.
    const QStringList defaults = normalizeScheduleCategories(fallbackCategories);
    const QStringList categories = readListFile<QStringList>(
        root, file, defaults, defaults,
        [&root, &file, &decode](const QByteArray& text) { return parseWhole<QStringList>(root, file, text, decode); },
        [memory](const QString& at, const QStringList& list) { writeCategories(at, list, memory); }, damage, &bytes);
    if (!damage.isEmpty()) {
        if (known) {
            known->damagedCategories[file] = categories;
        }
        if (damaged) {
            damaged->append(damage);
        }
        return categories;
    }
    // A file that already holds exactly what the next write would put there is remembered as
    // written, so an unchanged list is not written again. The stamp is the one before the read:
    // a change made while reading makes it differ, and the next write goes ahead.
    if (known && !known->categories.count(file) && !bytes.isEmpty() &&
        bytes == QByteArray::fromStdString(encodePrettyJson(jsonStringList(categories)))) {
        known->categories[file] = {bytes, stamp};
    }
    return categories;
}

void ScheduleModuleStorage::writeCategories(const QString& root, const QStringList& categories,
                                            ScheduleFilesMemory* memory) {
    // Written at every persist: while the file is as the last write left it, with these bytes,
    // it is not written again.
    ScheduleFilesMemory::Files* const files = filesOf(memory);
    const QString file = categoriesFile(root);
    const QStringList normalized = normalizeScheduleCategories(categories);
    const QByteArray bytes = QByteArray::fromStdString(encodePrettyJson(jsonStringList(normalized)));
    if (files) {
        if (const auto kept = files->damagedCategories.find(file); kept != files->damagedCategories.end()) {
            // Until the user changes the categories, a file the read could not take stays as it is.
            if (kept->second == normalized) {
                return;
            }
            keepCopyBeforeReplacing(file);
            files->damagedCategories.erase(kept);
        }
        const auto known = files->categories.find(file);
        if (known != files->categories.end() && known->second.bytes == bytes &&
            known->second.stamp == StorageFs::stampOf(file)) {
            return;
        }
        files->categories.erase(file);
    }
    StorageFs::writeFileAtomically(file, bytes);
    if (files) {
        files->categories[file] = {bytes, StorageFs::stampOf(file)};
    }
}

QString buildScheduleCategoryEntry(const QString& name, const QString& color) {
    const QString normalized = normalizeScheduleCategoryName(name);
    if (normalized.isEmpty()) {
        return {};
    }
    return normalized + kEntrySeparator + normalizeScheduleCategoryColorHex(color, normalized);
}

QString scheduleCategoryEntryColorHex(const QString& entry) {
    const QString trimmed = entry.trimmed();
    const qsizetype separator = trimmed.indexOf(kEntrySeparator);
    if (separator < 0) {
        return defaultScheduleCategoryColorHex(trimmed);
    }
    return normalizeScheduleCategoryColorHex(trimmed.mid(separator + kEntrySeparator.size()),
                                             scheduleCategoryEntryName(trimmed));
}

std::optional<QString> scheduleCategoryEntryForName(const QStringList& entries, const QString& name) {
    const QString wanted = normalizeScheduleCategoryName(name).toLower();
    for (const QString& entry : entries) {
        if (scheduleCategoryEntryName(entry).toLower() == wanted) {
            return entry;
        }
    }
    return std::nullopt;
}

}  // namespace vantory
