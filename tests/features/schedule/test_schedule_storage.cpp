/*
 * Exercises the storage of schedule events and categories against real files in a temporary root.
 * A typical test puts chosen bytes into schedule/events.json or schedule/categories.json, calls
 * ScheduleModuleStorage, then checks three things: the list returned, the bytes left in the file,
 * and the copies named .broken-* beside it. Data functions supply the contents for the tests of
 * the same name. Where a ScheduleFilesMemory is passed, the same object goes to the read and to
 * the writes after it, since it is what lets a write leave a file alone. The last test needs no
 * file and checks the category text helpers directly.
 */
#include "features/schedule/infrastructure/schedule_storage.h"
#include "core/storage/shared_storage_helpers.h"
#include "support/temp_root.h"

#include <QtTest>

#include <algorithm>

using namespace vantory;
using vantory::test::TempRoot;

namespace {

// Goes through fromJson, so fields not set here get the values a stored record without them would
// get. The time is fixed, which leaves the date to decide the order.
ScheduleEvent event(const char* id, const char* date) {
    Json map = Json::object();
    map["id"] = id;
    map["title"] = std::string("Title ") + id;
    map["date"] = date;
    map["time"] = "09:00";
    return ScheduleEvent::fromJson(map);
}

// Given out of calendar order on purpose.
QList<ScheduleEvent> fallbackEvents() { return {event("late", "2024-05-02"), event("early", "2024-05-01")}; }

// Keeps the order of the list, so comparing ids also checks the sorting.
QStringList idsOf(const QList<ScheduleEvent>& events) {
    QStringList ids;
    for (const ScheduleEvent& e : events) {
        ids.append(e.id);
    }
    return ids;
}

// The exact bytes expected on disk for a list of records.
QByteArray encoded(const Json& list) { return QByteArray::fromStdString(encodePrettyJson(list)); }

// The broken copies kept beside schedule/<name>.
QStringList brokenCopies(const TempRoot& root, const QString& name) {
    // entryList gives bare names, so callers put "schedule/" in front before reading a copy. A
    // missing folder gives an empty list.
    return QDir(root.file(QStringLiteral("schedule"))).entryList({name + QStringLiteral(".broken-*")}, QDir::Files);
}

// A new QFileInfo for each call, because one kept around may answer with a cached time.
QDateTime modifiedAt(const QString& path) { return QFileInfo(path).fileTime(QFileDevice::FileModificationTime); }

}  // namespace

// Qt Test runs the private slots in order of declaration. A slot ending in _data only fills the
// table, and its partner then runs once per row.
class TestScheduleStorage : public QObject {
    Q_OBJECT

private slots:
    void missingFilesAreSeeded() {
        TempRoot root;
        // The read itself creates the file here. The fallback goes in as late, early and must come
        // back, and be stored, by date.
        const QList<ScheduleEvent> events = ScheduleModuleStorage::read(root.path(), fallbackEvents());
        QCOMPARE(idsOf(events), (QStringList{"early", "late"}));
        QCOMPARE(root.read("schedule/events.json"), encoded(jsonRecordList(events)));

        // Covers three rules at once: the name is trimmed and its colour put in capitals, a name
        // without a colour gets its default (#C63B3B for 紧急), and a second entry for 待办 is
        // dropped, so #000000 never shows.
        const QStringList categories =
            ScheduleModuleStorage::readCategories(root.path(), {" 待办 ::#2d68c4", "紧急", "待办::#000000"});
        QCOMPARE(categories, (QStringList{"待办::#2D68C4", "紧急::#C63B3B"}));
        // Pins the stored form: two spaces of indent, text outside ASCII left unescaped, and no
        // newline at the end.
        QCOMPARE(root.read("schedule/categories.json"), QByteArray("[\n  \"待办::#2D68C4\",\n  \"紧急::#C63B3B\"\n]"));
    }

    // A calendar repeats its dates, times and categories: the events read keep one copy of each
    // such text, and the same values as before.
    void eventsReadShareTextsThatRecur() {
        TempRoot root;
        QList<ScheduleEvent> events;
        for (const char* id : {"a", "b", "c"}) {
            Json map = Json::object();
            map["id"] = id;
            map["title"] = id;
            // The same text as the id, so sharing can be checked inside one event as well as
            // between events.
            map["seriesId"] = id;
            map["date"] = "2024-05-01";
            map["time"] = "10:00";
            map["type"] = "紧急";
            map["createdAt"] = "2024-04-01 08:00";
            events.append(ScheduleEvent::fromJson(map));
        }
        ScheduleModuleStorage::write(root.path(), events);

        const QList<ScheduleEvent> read = ScheduleModuleStorage::read(root.path(), {});
        QCOMPARE(read, events);
        // constData() is compared by address. Equal addresses mean both strings use one buffer,
        // which comparing the texts would not show. The map sets no updatedAt, yet it must share
        // the buffer of createdAt.
        for (const ScheduleEvent& e : read) {
            QVERIFY(e.seriesId.constData() == e.id.constData());
            QVERIFY(e.updatedAt.constData() == e.createdAt.constData());
        }
        // Pointers to members let one loop check every field listed, with the name as the failure
        // message. Fields the maps leave out, such as endDate and owner, are checked too.
        const QList<std::pair<const char*, QString ScheduleEvent::*>> fields = {
            {"date", &ScheduleEvent::date},       {"time", &ScheduleEvent::time},   {"endDate", &ScheduleEvent::endDate},
            {"endTime", &ScheduleEvent::endTime}, {"repeat", &ScheduleEvent::repeat}, {"type", &ScheduleEvent::type},
            {"owner", &ScheduleEvent::owner},     {"createdAt", &ScheduleEvent::createdAt}};
        for (const auto& [name, field] : fields) {
            // The third event against the first, so sharing has to reach across the list and not
            // only between neighbours.
            QVERIFY2((read[2].*field).constData() == (read[0].*field).constData(), name);
        }
    }

    void storedEvents_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<bool>("copied");  // kept beside the file at once, and named

        // An empty list and a blank file both mean no events: no copy is kept, and the fallback is
        // not used in their place.
        QTest::newRow("empty list") << QByteArray("[]") << QStringList() << false;
        QTest::newRow("blank") << QByteArray(" \n\t") << QStringList() << false;
        // A write would leave the number out: the original is kept first.
        QTest::newRow("number skipped") << QByteArray(R"([7, {"id": "a", "title": "A", "date": "2024-01-01"}])")
                                        << QStringList{"a"} << true;
        QTest::newRow("no object at all") << QByteArray(R"([7, "b", [1]])") << QStringList() << true;
        // Not the user's events, and nothing of the seed either.
        QTest::newRow("object") << QByteArray(R"({"id": "x"})") << QStringList() << true;
        QTest::newRow("string") << QByteArray(R"("events")") << QStringList() << true;
        // One bad event is skipped and the others kept; the original survives in the copy.
        QTest::newRow("no title") << QByteArray(R"([{"id": "a", "date": "2024-01-01"}, {"id": "b", "title": "B"}])")
                                  << QStringList{"b"} << true;
        // A text where a bool belongs costs the whole event, not just that field.
        QTest::newRow("wrong kind") << QByteArray(R"([{"id": "a", "title": "A", "allDay": "yes"}])") << QStringList()
                                    << true;
        QTest::newRow("not json") << QByteArray(R"([{"id": )") << QStringList() << true;
        // The bytes FF and FE cannot occur in UTF-8, so the text fails although its brackets and
        // quotes match.
        QTest::newRow("invalid utf-8") << QByteArray("[\"\xff\xfe\"]") << QStringList() << true;
        // Events are decoded as the parser meets them: whatever breaks the text after them still
        // makes the whole file unusable, and those events are not taken.
        QTest::newRow("broken after an event") << QByteArray(R"([{"id": "a", "title": "A"}, {"id": )")
                                               << QStringList() << true;
        // A complete list followed by a second one: the event in the first must not be taken.
        QTest::newRow("text after the list") << QByteArray(R"([{"id": "a", "title": "A"}] [])") << QStringList()
                                             << true;
        // The 300 opening brackets are all closed again, so nothing but the depth can make this
        // text fail.
        QTest::newRow("too deep after an event")
            << QByteArray(R"([{"id": "a", "title": "A"}, )") + QByteArray(300, '[') + QByteArray(300, ']') + "]"
            << QStringList() << true;
        // Nested lists under a key of the event are no damage: the event is read and no copy is
        // made.
        QTest::newRow("lists inside an event") << QByteArray(R"([{"id": "a", "title": "A", "x": [1, {"y": [[]]}]}])")
                                               << QStringList{"a"} << false;
    }

    // A read never writes over a file that is there.
    void storedEvents() {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, ids);
        QFETCH(bool, copied);
        TempRoot root;
        root.write("schedule/events.json", content);

        QStringList damaged;
        // The fallback is passed although the file exists, so "early" or "late" among the ids
        // would show that the seed was used for a damaged file.
        const QList<ScheduleEvent> events = ScheduleModuleStorage::read(root.path(), fallbackEvents(), nullptr, &damaged);
        QCOMPARE(idsOf(events), ids);
        const QStringList copies = brokenCopies(root, "events.json");
        QCOMPARE(copies.size(), copied ? 1 : 0);
        QCOMPARE(damaged.size(), copied ? 1 : 0);
        if (copied) {
            QCOMPARE(root.read("schedule/" + copies.first()), content);
            // The message starts with the file's path relative to the root and names the copy, so
            // whoever is told can find the original bytes.
            QVERIFY2(damaged.first().startsWith("schedule/events.json: ") &&
                         damaged.first().contains("schedule/" + copies.first()),
                     qPrintable(damaged.first()));
        }
        QCOMPARE(root.read("schedule/events.json"), content);
    }

    // Given a memory, a file the read could not take stays as it is while the writers are handed
    // the list the read gave; another list replaces it, its broken copy kept.
    void damagedFileIsWrittenOnlyOnceItsListChanges_data() {
        // Chooses between the events file and the categories file; the steps are the same for
        // both.
        QTest::addColumn<bool>("events");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("events cut") << true << QByteArray(R"([{"id": "a", "title": "A"}, {"id": )");
        // The second event has no title, so the read gives only "a", and a write of that list
        // would lose "b".
        QTest::newRow("event skipped") << true << QByteArray(R"([{"id": "a", "title": "A"}, {"id": "b"}])");
        QTest::newRow("categories cut") << false << QByteArray("[\"Work::#123456\", \"Ho");
        QTest::newRow("categories not text") << false << QByteArray("[\"Work::#123456\", 7]");
    }
    void damagedFileIsWrittenOnlyOnceItsListChanges() {
        QFETCH(bool, events);
        QFETCH(QByteArray, content);
        TempRoot root;
        const QString file = events ? "schedule/events.json" : "schedule/categories.json";
        root.write(file, content);
        ScheduleFilesMemory memory;
        if (events) {
            const QList<ScheduleEvent> read = ScheduleModuleStorage::read(root.path(), fallbackEvents(), &memory);
            ScheduleModuleStorage::write(root.path(), read, &memory);
            // A list built anew from the same elements. It must count as unchanged, so what
            // matters is the values and not which list object is passed.
            ScheduleModuleStorage::write(root.path(), QList<ScheduleEvent>(read.cbegin(), read.cend()), &memory);
            QCOMPARE(root.read(file), content);
            // Removes the copy made by the read. The one found at the end can then only come from
            // the write that replaces the file.
            QFile::remove(root.file("schedule/" + brokenCopies(root, "events.json").first()));
            // The leading :: is needed: inside this class a plain event would find QObject::event
            // first.
            ScheduleModuleStorage::write(root.path(), read + QList<ScheduleEvent>{::event("new", "2024-06-01")}, &memory);
            QCOMPARE(ScheduleModuleStorage::read(root.path(), {}),
                     sortScheduleEvents(read + QList<ScheduleEvent>{::event("new", "2024-06-01")}));
        } else {
            // The fallback stands in when the text is cut, while the row with a 7 in it still
            // gives entries of its own. Either way, writing back the list that was read must not
            // touch the file.
            const QStringList read = ScheduleModuleStorage::readCategories(root.path(), {"重要"}, &memory);
            ScheduleModuleStorage::writeCategories(root.path(), read, &memory);
            QCOMPARE(root.read(file), content);
            QFile::remove(root.file("schedule/" + brokenCopies(root, "categories.json").first()));
            ScheduleModuleStorage::writeCategories(root.path(), read + QStringList{"学习"}, &memory);
            // 学习 was given without a colour and is stored with #2D68C4. It stays at the end, as
            // categories keep their order.
            QCOMPARE(ScheduleModuleStorage::readCategories(root.path(), {}), read + QStringList{"学习::#2D68C4"});
        }
        // The copy made again before the file was replaced.
        const QStringList copies = brokenCopies(root, QFileInfo(file).fileName());
        QCOMPARE(copies.size(), 1);
        QCOMPARE(root.read("schedule/" + copies.first()), content);
    }

    // Events in the form this program writes are read without a document; every file reads as
    // the document read it: the same events, field by field, and the same broken copy.
    void eventsReadAsTheDocumentReadsThem_data() {
        QTest::addColumn<QByteArray>("content");

        // Stored with the later date first, so the read also has to sort what it takes from the
        // file.
        QList<ScheduleEvent> written{::event("b", "2024-05-02"), ::event("a", "2024-05-01")};
        // Line break, quotes, backslash and tab all need escapes in JSON. The emoji is two UTF-16
        // units in a QString but four bytes in UTF-8.
        written[0].description = QStringLiteral("two\nlines, \"quoted\", a \\ and a tab\t, 日程 😀");
        written[1].title = QStringLiteral("  padded title  ");
        written[1].allDay = true;
        written[1].done = true;
        QTest::newRow("as written") << encoded(jsonRecordList(written));
        QTest::newRow("compact, fields missing, null and unknown")
            << QByteArray(R"([{"id":"x","title":"X","date":null,"time":"7:5","other":"o","done":null}])");
        QTest::newRow("escaped texts") << QByteArray(R"([{"id": "e\u00e9", "title": "\t\u4e2d\/", "type": "\u0000"}])");
        QTest::newRow("wrong kind") << QByteArray(R"([{"id": "a", "title": "A", "done": "yes"}, {"id": "b", "title": "B"}])");
        QTest::newRow("title missing") << QByteArray(R"([{"id": "a"}, {"id": "b", "title": "B"}])");
        QTest::newRow("title null") << QByteArray(R"([{"id": "a", "title": null}])");
        // Both readings have to settle on the same one of the two titles.
        QTest::newRow("repeated key") << QByteArray(R"([{"id": "a", "title": "A", "title": "B"}])");
        QTest::newRow("surrogate pair") << QByteArray(R"([{"id": "a", "title": "\ud83d\ude00"}])");
        QTest::newRow("number beside") << QByteArray(R"([{"id": "a", "title": "A", "n": 1}])");
        QTest::newRow("not a map") << QByteArray(R"([{"id": "a", "title": "A"}, 5])");
        // The three bytes of a UTF-8 byte order mark in front of an otherwise plain list.
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF[{\"id\": \"a\", \"title\": \"A\"}]");
        // C0 80 is an overlong form of the zero character, which UTF-8 does not allow.
        QTest::newRow("invalid utf-8") << QByteArray("[{\"id\": \"a\", \"title\": \"\xC0\x80\"}]");
        // The event is complete and only the closing bracket is missing.
        QTest::newRow("cut") << QByteArray(R"([{"id": "a", "title": "A"})");
    }

    void eventsReadAsTheDocumentReadsThem() {
        QFETCH(QByteArray, content);
        // The document's reading: items parsed one by one, maps decoded, the rest skipped.
        QList<ScheduleEvent> expected;
        bool skipped = false;
        const JsonListRead list = forEachJsonListItem(
            std::string_view(content.constData(), std::size_t(content.size())), [&](const Json& item) {
                // Caught for each item, so one of the wrong kind is skipped and those after it are
                // still read.
                try {
                    expected.append(ScheduleEvent::fromJson(jsonfield::expectMap(item, "event")));
                } catch (const JsonTypeError&) {
                    skipped = true;
                }
            });
        // Items may have been handed over before the text turned out to be broken. Those already
        // collected are dropped, as a file that is not a whole list gives no events.
        if (list != JsonListRead::list) {
            expected.clear();
            skipped = true;
        }
        TempRoot root;
        root.write("schedule/events.json", content);
        const QList<ScheduleEvent> events = ScheduleModuleStorage::read(root.path(), fallbackEvents());
        // expected is still in file order, while the read returns its events sorted.
        QCOMPARE(events, sortScheduleEvents(expected));
        QCOMPARE(brokenCopies(root, "events.json").size(), skipped ? 1 : 0);
    }

    // A hand edit or a sync tool's merge may store several events under one id, while every
    // operation finds its event by id: each later one is read with an id of its own, the rest of
    // it as stored, and the next write stores the ids given.
    void eventsUnderOneIdAreReadApart_data() {
        QTest::addColumn<QByteArray>("content");
        // Three events share the id "a" and are not in order of date. The last also has "a" as its
        // seriesId, which must stay when its id changes.
        const QByteArray events =
            R"({"id": "a", "title": "First", "date": "2024-05-02"},
               {"id": "a", "title": "Second", "date": "2024-05-01", "reminderAt": "2024-05-01T08:45:00.000"},
               {"id": "b", "title": "B", "date": "2024-05-01"},
               {"id": "a", "title": "Third", "date": "2024-05-03", "seriesId": "a", "generated": true})";
        QTest::newRow("as written") << "[" + events + "]";
        QTest::newRow("beside an event that is skipped") << "[" + events + R"(, {"id": "c"}])";
    }
    void eventsUnderOneIdAreReadApart() {
        QFETCH(QByteArray, content);
        QList<ScheduleEvent> stored;
        forEachJsonListItem(std::string_view(content.constData(), std::size_t(content.size())), [&](const Json& item) {
            // Leaves out the event "c" of the second row, which has no title and is skipped by the
            // read.
            if (item.contains("title")) {
                stored.append(ScheduleEvent::fromJson(item));
            }
        });
        TempRoot root;
        root.write("schedule/events.json", content);
        ScheduleFilesMemory memory;
        const QList<ScheduleEvent> events = ScheduleModuleStorage::read(root.path(), {}, &memory);

        QCOMPARE(events.size(), stored.size());
        QStringList ids = idsOf(events);
        // If any id occurred twice, the list would now be shorter than the events.
        ids.removeDuplicates();
        QCOMPARE(ids.size(), events.size());
        // Matched by title, because the ids are what the read may have changed.
        for (const ScheduleEvent& original : stored) {
            const auto read = std::find_if(events.cbegin(), events.cend(),
                                           [&](const ScheduleEvent& e) { return e.title == original.title; });
            QVERIFY(read != events.cend());
            // First keeps the id since it comes first in the file, although Second has the earlier
            // date and stands before it once sorted. Ids are therefore settled by place in the
            // file, not by date.
            if (original.title == u"First" || original.title == u"B") {
                QCOMPARE(read->id, original.id);
            } else {
                QVERIFY2(read->id.startsWith(u"event-"), qPrintable(read->id));
            }
            // With the old id put back the event must equal the stored one, so the id is the only
            // thing the read changed; reminderAt and seriesId came through as they were.
            ScheduleEvent asStored = *read;
            asStored.id = original.id;
            QCOMPARE(asStored, original);
        }

        // A file with an event that was skipped stays as it is until the list changes; a write
        // without the memory always writes.
        ScheduleModuleStorage::write(root.path(), events, &memory);
        // With no copy kept, the write above has to have stored the new ids by itself. Otherwise
        // the write without the memory does it, and the last read must find the same ids again.
        if (!brokenCopies(root, "events.json").isEmpty()) {
            QCOMPARE(root.read("schedule/events.json"), content);
            ScheduleModuleStorage::write(root.path(), events);
        }
        QCOMPARE(ScheduleModuleStorage::read(root.path(), {}), events);
    }

    void unusableFileWithEmptyFallbackIsOnlyCopied() {
        TempRoot root;
        root.write("schedule/categories.json", "not json");
        // With nothing to fall back on the result is an empty list, and that list must not be
        // written over the text.
        QCOMPARE(ScheduleModuleStorage::readCategories(root.path(), {}), QStringList());
        QCOMPARE(root.read("schedule/categories.json"), QByteArray("not json"));
        QCOMPARE(brokenCopies(root, "categories.json").size(), 1);
        // Reading it again keeps no second copy of the same bytes.
        ScheduleModuleStorage::readCategories(root.path(), {});
        QCOMPARE(brokenCopies(root, "categories.json").size(), 1);
    }

    void fileThatCannotBeReadIsNotReplaced() {
        TempRoot root;
        // A folder in place of the file makes reading fail while the path exists. This must raise
        // an error and not pass for a missing file, which would be seeded.
        QVERIFY(QDir().mkpath(root.file("schedule/events.json")));
        QVERIFY_THROWS_EXCEPTION(StorageError, ScheduleModuleStorage::read(root.path(), fallbackEvents()));
        QVERIFY(QFileInfo(root.file("schedule/events.json")).isDir());
    }

    void storedCategories_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("entries");

        // The first 待办 wins over the second, the empty text is dropped, Work gets the default
        // colour, and the number 7 is kept as the text "7".
        QTest::newRow("mixed") << QByteArray("[\" 待办 ::#abcdef\", \"待办::#111111\", \"\", \"Work\", 7]")
                               << QStringList{"待办::#ABCDEF", "Work::#2D68C4", "7::#2D68C4"};
        QTest::newRow("blank") << QByteArray("  ") << QStringList();
        // Valid JSON that is not a list gives the fallback, just like text that cannot be parsed.
        // A blank file, in contrast, is an empty list.
        QTest::newRow("object") << QByteArray(R"({"a": 1})") << QStringList{"重要::#C48A2D"};
        QTest::newRow("not json") << QByteArray("[\"a\",") << QStringList{"重要::#C48A2D"};
    }

    void storedCategories() {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, entries);
        TempRoot root;
        root.write("schedule/categories.json", content);
        QCOMPARE(ScheduleModuleStorage::readCategories(root.path(), {" 重要 "}), entries);
    }

    void everyWriteReplacesTheFile() {
        TempRoot root;
        const QString events = ScheduleModuleStorage::eventsFile(root.path());
        const QString categories = ScheduleModuleStorage::categoriesFile(root.path());
        QCOMPARE(events, root.path() + "/schedule/events.json");
        // What the last write left is remembered here; a file changed since (its time, here) is
        // written again.
        ScheduleFilesMemory memory;
        // The first run creates the files and then sets their times back to 2020. The second run
        // passes the same lists, but must notice the changed times and write again.
        for (int run = 0; run < 2; ++run) {
            ScheduleModuleStorage::write(root.path(), fallbackEvents(), &memory);
            // "work" differs from "Work" only in case, so it is the same category and the first
            // spelling stays.
            ScheduleModuleStorage::writeCategories(root.path(), {"Work::#a1b2c3", "work"}, &memory);
            // A file the second run left alone would still carry its 2020 time and fail here.
            QVERIFY(modifiedAt(events) > QDateTime::currentDateTime().addSecs(-60));
            QVERIFY(modifiedAt(categories) > QDateTime::currentDateTime().addSecs(-60));
            for (const QString& path : {events, categories}) {
                QFile f(path);
                // Setting the time needs an open file. ReadWrite keeps the content, where
                // WriteOnly alone would empty it.
                QVERIFY(f.open(QIODevice::ReadWrite));
                QVERIFY(f.setFileTime(QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC),
                                      QFileDevice::FileModificationTime));
            }
        }
        QCOMPARE(idsOf(ScheduleModuleStorage::read(root.path(), {})), (QStringList{"early", "late"}));
        QCOMPARE(root.read("schedule/categories.json"), QByteArray("[\n  \"Work::#A1B2C3\"\n]"));
        // No temporary file may be left behind by the writes.
        QVERIFY(QDir(root.file("schedule")).entryList({"*.tmp"}, QDir::Files).isEmpty());

        // Left as the last write made them, the same lists are not written again.
        ScheduleModuleStorage::write(root.path(), fallbackEvents(), &memory);
        ScheduleModuleStorage::writeCategories(root.path(), {"Work::#a1b2c3", "work"}, &memory);
        // The loop ended with the times set back, so the two writes above replace the files once
        // more and bring the memory up to date. Only the writes after these stamps are expected to
        // do nothing.
        const StorageFs::Stamp eventsBefore = StorageFs::stampOf(events);
        const StorageFs::Stamp categoriesBefore = StorageFs::stampOf(categories);
        ScheduleModuleStorage::write(root.path(), fallbackEvents(), &memory);
        ScheduleModuleStorage::writeCategories(root.path(), {"Work::#a1b2c3", "work"}, &memory);
        // The content would be the same either way. The inode tells whether the file was replaced,
        // since a replacement is a new file under the old name.
        QCOMPARE(StorageFs::stampOf(events).inode, eventsBefore.inode);
        QCOMPARE(StorageFs::stampOf(categories).inode, categoriesBefore.inode);
        // Without that memory, every write replaces the file.
        ScheduleModuleStorage::write(root.path(), fallbackEvents());
        QVERIFY(StorageFs::stampOf(events).inode != eventsBefore.inode);

        // A read remembers a file that holds exactly what a write of its list would; one in
        // another form is written once, in the stored form.
        for (const QByteArray& content : {QByteArray("[\n  \"Work::#A1B2C3\"\n]"), QByteArray("[\"Work::#a1b2c3\"]")}) {
            root.write("schedule/categories.json", content);
            ScheduleFilesMemory fresh;
            const QStringList read = ScheduleModuleStorage::readCategories(root.path(), {}, &fresh);
            // Taken after the read and before the write, so a changed inode can only be due to the
            // write.
            const StorageFs::Stamp readStamp = StorageFs::stampOf(categories);
            ScheduleModuleStorage::writeCategories(root.path(), read, &fresh);
            // The line break marks the content already in the stored form, whose file must stay.
            // The one on a single line has to be replaced.
            QCOMPARE(StorageFs::stampOf(categories).inode == readStamp.inode, content.contains('\n'));
            QCOMPARE(root.read("schedule/categories.json"), QByteArray("[\n  \"Work::#A1B2C3\"\n]"));
        }
    }

    void categoryEntries() {
        // A colour of three digits is not accepted: #abc gives way to #1D7F88, the default for
        // this name.
        QCOMPARE(buildScheduleCategoryEntry(" Focus ", "#abc"), QStringLiteral("focus::#1D7F88"));
        QCOMPARE(buildScheduleCategoryEntry("工作", " #a1b2c3 "), QStringLiteral("工作::#A1B2C3"));
        // A blank name gives an empty text, even with a valid colour.
        QCOMPARE(buildScheduleCategoryEntry("  ", "#123456"), QString());

        QCOMPARE(scheduleCategoryEntryColorHex("Work::#a1b2c3"), QStringLiteral("#A1B2C3"));
        // The extra ::x makes the colour part invalid, so the default colour for 重要 is given and
        // not #A1B2C3.
        QCOMPARE(scheduleCategoryEntryColorHex("重要::#A1B2C3::x"), QStringLiteral("#C48A2D"));
        QCOMPARE(scheduleCategoryEntryColorHex(" 紧急 "), QStringLiteral("#C63B3B"));

        const QStringList entries{"Home::#111111", " Work ::#222222", "work::#333333"};
        // Names are compared without outer spaces or case, and the first match wins, here before
        // work::#333333. The entry comes back exactly as it stands in the list, spaces included.
        QCOMPARE(scheduleCategoryEntryForName(entries, "work"), std::optional<QString>(" Work ::#222222"));
        // Only the name part of what is looked for counts; its #999999 is ignored.
        QCOMPARE(scheduleCategoryEntryForName(entries, " HOME::#999999"), std::optional<QString>("Home::#111111"));
        QCOMPARE(scheduleCategoryEntryForName(entries, "Gym"), std::nullopt);
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc output is included below because
// a class with Q_OBJECT in a source file needs it in the same unit.
QTEST_GUILESS_MAIN(TestScheduleStorage)
#include "test_schedule_storage.moc"
