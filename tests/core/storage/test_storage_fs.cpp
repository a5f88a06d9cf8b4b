/*
 * Checks the file layer below the workspace store on real temporary folders: free names, atomic
 * writes, broken copies, tolerant reads, open folders, parallel scans and the folder watch.
 * Several write tests install a hook that runs after the temp file is written and before the
 * rename, so a test can make the write fail there and then look at what is left on disk. That hook
 * and the fixed clock are global state, so cleanup resets both after each test. The open-folder
 * tests take the calls by path as their reference and expect the same results and errors.
 */
#include "workspace/workspace_store.h"
#include "core/storage/directory_watch.h"
#include "core/storage/shared_storage_helpers.h"
#include "core/storage/side_by_side.h"
#include "core/support/clock.h"
#include "support/temp_root.h"

#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>

using namespace vantory;
using vantory::test::TempRoot;

namespace {

// Entries of a folder whose names end in ".tmp".
QStringList tempFilesIn(const QString& directory) {
    // Hidden is included so that a temp file whose name starts with a dot is found as well.
    return QDir(directory).entryList({QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden);
}

QDateTime modifiedAt(const QString& path) { return QFileInfo(path).fileTime(QFileDevice::FileModificationTime); }

// Sets a fixed date in 2020, so that a later rewrite shows in the modification time. A QVERIFY
// that fails in here only leaves this helper; the failure is recorded, but the calling test runs
// on.
void ageFile(const QString& path) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC), QFileDevice::FileModificationTime));
}

// id is inserted before name, and the file text expected further down relies on that order being
// kept.
Json sampleMap() {
    Json map = Json::object();
    map["id"] = "board-1";
    map["name"] = "计划";
    return map;
}

// Names the three ways of writing that the interruption test runs through, one per data row.
enum class Writer { textFile, atomicText, jsonIfChanged };

// All three branches must produce the same bytes, the pretty JSON of sampleMap, because the
// interruption test compares the temp file with that one text whichever writer made it.
void writeWith(Writer writer, const QString& file) {
    switch (writer) {
    case Writer::textFile:
        WorkspaceStore::writeTextFile(file, QString::fromStdString(encodePrettyJson(sampleMap())));
        break;
    case Writer::atomicText:
        StorageFs::atomicWriteText(file, QString::fromStdString(encodePrettyJson(sampleMap())));
        break;
    case Writer::jsonIfChanged:
        StorageFs::writeJsonIfChanged(file, sampleMap());
        break;
    }
}

// The messages logged while it lives, from any thread.
class LogCapture {
public:
    LogCapture() {
        // The pointer has to be set before the handler is installed, because handle uses it
        // without a null check and another thread may log at once. The destructor goes the other
        // way: it puts the old handler back first and clears the pointer after that.
        s_capture = this;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() {
        qInstallMessageHandler(m_previous);
        s_capture = nullptr;
    }
    // How many messages name the skipped link at `path`.
    int skippedLinkLines(const QString& path) const {
        std::lock_guard lock(m_mutex);
        // A line counts only if it holds the phrase and ends with the path, so both the wording
        // and the place of the path in the message are fixed by these tests.
        return int(std::count_if(m_lines.cbegin(), m_lines.cend(), [&](const QString& line) {
            return line.contains(QStringLiteral("symbolic link skipped")) && line.endsWith(path);
        }));
    }

private:
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message) {
        // Threads may log at the same time, so the list is guarded here and in the count. Messages
        // are kept and not passed on to the previous handler, so they do not reach the test output
        // while a capture lives.
        std::lock_guard lock(s_capture->m_mutex);
        s_capture->m_lines.append(message);
    }

    // Qt takes a plain function as handler, so the live object has to be found through this static
    // pointer. Two captures at once would overwrite each other's entry.
    static inline LogCapture* s_capture = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

}  // namespace

Q_DECLARE_METATYPE(Writer)

class TestStorageFs : public QObject {
    Q_OBJECT

private slots:
    // A hook can hold references to locals of the test that installed it, so it has to be gone
    // before another test writes a file.
    void cleanup() {
        StorageFs::setFaultInjectionForTesting(nullptr);
        Clock::setFixedNowMicros(std::nullopt);
    }

    // --- names on disk ---------------------------------------------------------------------

    void nextAvailableNameSkipsTakenNames() {
        TempRoot root;
        QDir(root.path()).mkpath(QStringLiteral("Plan"));
        QDir(root.path()).mkpath(QStringLiteral("Plan 2"));
        root.write(QStringLiteral("a.txt"), "x");
        root.write(QStringLiteral("Plan 3"), "a file blocks a directory name too");

        // Plan and Plan 2 are folders and Plan 3 is a file. Either kind blocks a name, so 4 is the
        // first free number.
        QCOMPARE(StorageFs::nextAvailableName(root.path(), QStringLiteral("Plan"), true), QStringLiteral("Plan 4"));
        QCOMPARE(StorageFs::nextAvailableName(root.path(), QStringLiteral("Plan"), true, QStringLiteral("Plan")),
                 QStringLiteral("Plan"));
        // The last argument is the name the entry has now, which does not block itself. Plan is
        // taken by another folder, and the search then stops at Plan 2 instead of moving the entry
        // on to Plan 4.
        QCOMPARE(StorageFs::nextAvailableName(root.path(), QStringLiteral("Plan"), true, QStringLiteral("Plan 2")),
                 QStringLiteral("Plan 2"));
        // The false stands for a file, where the number goes before the extension.
        QCOMPARE(StorageFs::nextAvailableName(root.path(), QStringLiteral("a.txt"), false), QStringLiteral("a 2.txt"));
        QCOMPARE(StorageFs::nextAvailableName(root.path(), QStringLiteral("new.txt"), false), QStringLiteral("new.txt"));
    }

    void nextAvailableNameRaisesOnUnexpectedErrors() {
        TempRoot root;
        // 300 bytes are more than the 255 a directory entry may have on common Linux file systems,
        // so looking the name up fails. That answer means neither taken nor free and has to be
        // raised, not read as a free name.
        const QString tooLong(300, QLatin1Char('n'));
        try {
            StorageFs::nextAvailableName(root.path(), tooLong, true);
            QFAIL("expected a storage error");
        } catch (const StorageError& error) {
            QCOMPARE(error.message(), QStringLiteral("Exists failed"));
            QCOMPARE(error.path(), root.path() + "/" + tooLong);
            QCOMPARE(error.osError(), ENAMETOOLONG);
        }
    }

    void ensureNamedDirectoryCreatesAndRenames() {
        TempRoot root;
        // The name is trimmed and its slash becomes an underscore, so one folder is made and not
        // two nested ones.
        const QString created = StorageFs::ensureNamedDirectory(QStringLiteral(" 旧/名 "), std::nullopt, root.path());
        QCOMPARE(created, root.path() + QStringLiteral("/旧_名"));
        QVERIFY(QFileInfo(created).isDir());
        root.write(QStringLiteral("旧_名/meta.json"), "{}");

        // Same name: the directory stays where it is.
        QCOMPARE(StorageFs::ensureNamedDirectory(QStringLiteral("旧/名"), created, root.path()), created);

        // New name taken by another directory: renamed with the next free number, content kept.
        QDir(root.path()).mkpath(QStringLiteral("New"));
        const QString renamed = StorageFs::ensureNamedDirectory(QStringLiteral("New"), created, root.path());
        QCOMPARE(renamed, root.path() + QStringLiteral("/New 2"));
        QVERIFY(!QFileInfo::exists(created));
        QCOMPARE(root.read(QStringLiteral("New 2/meta.json")), QByteArray("{}"));
    }

    void ensureNamedDirectoryRecreatesVanishedDirectory() {
        TempRoot root;
        const QString gone = root.path() + QStringLiteral("/Old");
        // The vanished directory comes back under its old name; the next call renames it.
        QCOMPARE(StorageFs::ensureNamedDirectory(QStringLiteral("New"), gone, root.path()), gone);
        QVERIFY(QFileInfo(gone).isDir());
        QCOMPARE(StorageFs::ensureNamedDirectory(QStringLiteral("New"), gone, root.path()),
                 root.path() + QStringLiteral("/New"));
    }

    // --- writes ----------------------------------------------------------------------------

    void writeTextFileReplacesContentAndLeavesNoTempFile() {
        TempRoot root;
        // Neither deep nor er exists yet, so the first write has to create the parent folders as
        // well.
        const QString file = root.file(QStringLiteral("deep/er/content.txt"));
        WorkspaceStore::writeTextFile(file, QStringLiteral("第一版"));
        WorkspaceStore::writeTextFile(file, QStringLiteral("v2"));
        QCOMPARE(root.read(QStringLiteral("deep/er/content.txt")), QByteArray("v2"));
        QVERIFY(tempFilesIn(root.file(QStringLiteral("deep/er"))).isEmpty());
    }

    // Read files are kept in memory (the boards storage remembers every task's files), so each
    // must take about its own size: empty, small, and larger than one read.
    void readTreeFileTakesTheFilesSize_data() {
        QTest::addColumn<int>("size");
        QTest::newRow("empty") << 0;
        QTest::newRow("small") << 300;
        // 204807 is odd, so when a file is read in blocks of an even size the last block is only
        // partly filled.
        QTest::newRow("large") << 200 * 1024 + 7;
    }

    void readTreeFileTakesTheFilesSize() {
        QFETCH(int, size);
        TempRoot root;
        const QByteArray bytes(size, 'x');
        root.write(QStringLiteral("content.txt"), bytes);
        const std::optional<QByteArray> read = StorageFs::readTreeFile(root.file(QStringLiteral("content.txt")));
        QVERIFY(read);
        QCOMPARE(*read, bytes);
        // capacity shows the memory really held, which size would hide. For the large file the
        // limit is 204807 + 64 = 204871 bytes, so keeping a read buffer of 256 KiB, 262144 bytes,
        // would fail.
        QVERIFY2(read->capacity() <= size + 64, qPrintable(QString::number(read->capacity())));
    }

    // A folder held open reads its entries as the path-taking calls read the same paths: the
    // bytes, the stamp, the error (type, text, path) and the skipped-link log.
    void openFolderReadsAsThePathDoes_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("file") << QStringLiteral("meta.json");
        QTest::newRow("empty file") << QStringLiteral("empty.txt");
        QTest::newRow("wide name") << QStringLiteral("笔记 1.note");
        QTest::newRow("missing") << QStringLiteral("gone.txt");
        QTest::newRow("link to a file") << QStringLiteral("link.txt");
        QTest::newRow("dangling link") << QStringLiteral("dangling.txt");
        // This name is created as a folder in the test, so the reader meets a directory where a
        // file is expected.
        QTest::newRow("folder in its place") << QStringLiteral("content.txt");
    }

    void openFolderReadsAsThePathDoes() {
        QFETCH(QString, name);
        TempRoot root;
        root.write(QStringLiteral("task/meta.json"), R"({"id":"t1"})");
        root.write(QStringLiteral("task/empty.txt"), "");
        root.write(QStringLiteral("task/笔记 1.note"), "正文");
        QVERIFY(QFile::link(root.file(QStringLiteral("task/meta.json")), root.file(QStringLiteral("task/link.txt"))));
        // The target comes first in QFile::link. Nothing is ever created at task/nowhere, so this
        // link points to nothing.
        QVERIFY(QFile::link(root.file(QStringLiteral("task/nowhere")), root.file(QStringLiteral("task/dangling.txt"))));
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("task/content.txt")));

        // Gathers what a caller can see of one read: the bytes or none, the stamp, the error and
        // the number of skipped links logged. Comparing whole outcomes covers reads that succeed,
        // find nothing or throw with the same checks.
        struct Outcome {
            std::optional<QByteArray> bytes;
            StorageFs::Stamp stamp;
            QString error;
            int links = 0;
        };
        const QString path = root.file(QStringLiteral("task/") + name);
        // Each read runs under its own LogCapture, so its count starts at zero. The count is taken
        // after the catch blocks, so a read that throws still reports the links it logged.
        const auto outcome = [&path](const std::function<std::optional<QByteArray>(StorageFs::Stamp*)>& read) {
            LogCapture log;
            Outcome out;
            try {
                out.bytes = read(&out.stamp);
            } catch (const UnreadableFileError& error) {
                // The prefix keeps the two error types apart: the same text thrown as a plain
                // StorageError would not compare equal. The path is added so that it is compared
                // too.
                out.error = QStringLiteral("unreadable: ") + QString::fromUtf8(error.what()) + error.path();
            } catch (const StorageError& error) {
                out.error = QString::fromUtf8(error.what());
            }
            out.links = log.skippedLinkLines(path);
            return out;
        };
        // The read by path is the reference; the three reads through the open folder are compared
        // with it field by field.
        const Outcome byPath = outcome([&](StorageFs::Stamp* stamp) { return StorageFs::readTreeFile(path, stamp); });
        const StorageFs::OpenFolder parent(root.path());
        const StorageFs::OpenFolder folder(parent, QStringLiteral("task"));
        const Outcome inFolder = outcome([&](StorageFs::Stamp* stamp) { return folder.readFile(name, stamp); });
        // toUtf8 returns a temporary that lives until the whole return expression has been
        // evaluated, so the pointer stays valid during the call.
        const Outcome byName = outcome(
            [&](StorageFs::Stamp* stamp) { return folder.readFile(name.toUtf8().constData(), stamp); });
        const Outcome checked = outcome([&](StorageFs::Stamp* stamp) -> std::optional<QByteArray> {
            // The result is a view into an array the folder keeps for checks, so the bytes are
            // copied out at once and do not depend on that array afterwards.
            const std::optional<QByteArrayView> view = folder.readFileToCheck(name, stamp);
            return view ? std::optional<QByteArray>(view->toByteArray()) : std::nullopt;
        });
        for (const Outcome* other : {&inFolder, &byName, &checked}) {
            QCOMPARE(other->bytes, byPath.bytes);
            QVERIFY(other->stamp == byPath.stamp);
            QCOMPARE(other->error, byPath.error);
            QCOMPARE(other->links, byPath.links);
        }
    }

    // The array a folder keeps for checks holds each file's bytes exactly, a smaller file after
    // a larger one included.
    void openFolderChecksFileAfterFile() {
        TempRoot root;
        const QByteArray large(200 * 1024 + 7, 'x');
        root.write(QStringLiteral("large.note"), large);
        root.write(QStringLiteral("small.note"), "ab");
        root.write(QStringLiteral("empty.note"), "");
        const StorageFs::OpenFolder folder(root.path());
        // The order matters: after the large file, bytes left in the shared array would show up in
        // the small or the empty one if the view were too long. The large file comes once more to
        // show that the array still serves it after the short ones.
        for (const auto& [name, bytes] : {std::pair{"large.note", large}, std::pair{"small.note", QByteArray("ab")},
                                          std::pair{"empty.note", QByteArray("")}, std::pair{"large.note", large}}) {
            // Each view is compared before the next call, because the next check may write over
            // the same array.
            const std::optional<QByteArrayView> view = folder.readFileToCheck(QLatin1String(name));
            QVERIFY(view);
            QCOMPARE(view->toByteArray(), bytes);
        }
    }

    // Listed through an open folder: the same entries as the path-taking listing, the same
    // leftovers finished, the same errors for a folder that cannot be opened.
    void openFolderListsAsThePathDoes() {
        TempRoot root;
        // Both folders get the same entries because listing finishes leftovers and so may change
        // the folder. Listing one folder twice would compare a first pass with a second one that
        // has less to do.
        for (const char* at : {"a", "b"}) {
            const QString dir = QLatin1String(at);
            root.write(dir + QStringLiteral("/meta.json"), "{}");
            root.write(dir + QStringLiteral("/.move-pending.json"), "{}");
            root.write(dir + QStringLiteral("/content.txt.1797387614920411.tmp"), "half");
            root.write(dir + QStringLiteral("/.deleting-1797387614920411-old/meta.json"), "{}");
            root.write(dir + QStringLiteral("/sub/meta.json"), "{}");
            QVERIFY(QFile::link(root.file(dir + QStringLiteral("/meta.json")), root.file(dir + QStringLiteral("/link"))));
        }
        root.write(QStringLiteral("c/content.txt.1797387614920411.tmp"), "half");
        const StorageFs::TreeListing byPath = StorageFs::listTreeDirectory(root.file(QStringLiteral("a")));
        const StorageFs::OpenFolder parent(root.path());
        StorageFs::OpenFolder folder(parent, QStringLiteral("b"));
        const StorageFs::TreeListing inFolder = folder.list();
        QCOMPARE(inFolder.directories, byPath.directories);
        QCOMPARE(inFolder.files, byPath.files);
        QCOMPARE(inFolder.names, byPath.names);
        // The stamp on the right is taken after the listing, so the listing's own stamp must
        // describe the folder with any cleanup already done. An earlier one would make the folder
        // look changed at once.
        QVERIFY(inFolder.stamp == StorageFs::stampOf(root.file(QStringLiteral("b"))));
        // Hidden brings in the names that start with a dot, and System the links that point to
        // nothing, so a leftover that stayed in just one of the two folders is noticed.
        QCOMPARE(QDir(root.file(QStringLiteral("b"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System),
                 QDir(root.file(QStringLiteral("a"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System));

        StorageFs::OpenFolder cleaned(parent, QStringLiteral("c"));
        // The result follows the marker file named in the call: c has none and gives false, while
        // a still has its marker after being listed and gives true. The temp file in c is removed
        // in either case.
        QCOMPARE(cleaned.cleanLeftovers(".move-pending.json"), false);
        QVERIFY(!root.exists(QStringLiteral("c/content.txt.1797387614920411.tmp")));
        StorageFs::OpenFolder moving(parent, QStringLiteral("a"));
        QCOMPARE(moving.cleanLeftovers(".move-pending.json"), true);

        // Returns an empty text when nothing is thrown, so checking that expected is not empty
        // also proves that the listing by path failed.
        const auto failure = [](const std::function<void()>& open) {
            try {
                open();
            } catch (const StorageError& error) {
                return QString::fromUtf8(error.what());
            }
            return QString();
        };
        // A missing name, a plain file and a link to a file: none can be opened as a folder. Two
        // of them hold a slash, so opening within parent has to cope with a relative path too.
        for (const char* name : {"missing", "a/meta.json", "a/link"}) {
            const QString expected =
                failure([&] { StorageFs::listTreeDirectory(root.file(QLatin1String(name))); });
            QVERIFY(!expected.isEmpty());
            QCOMPARE(failure([&] { StorageFs::OpenFolder(root.file(QLatin1String(name))); }), expected);
            QCOMPARE(failure([&] { StorageFs::OpenFolder(parent, QLatin1String(name)); }), expected);
        }
    }

    // Reading and listing leave access times as they were: the file system would otherwise
    // stamp every file and folder of the root a start reads.
    void readsLeaveAccessTimes() {
        TempRoot root;
        root.write(QStringLiteral("task/meta.json"), R"({"id":"t1"})");
        root.write(QStringLiteral("task/content.txt"), "title: a");
        root.write(QStringLiteral("note.note"), "正文");
        // The empty last entry stands for the root folder itself, which file() is not asked for.
        const QStringList entries = {QStringLiteral("task/meta.json"), QStringLiteral("task/content.txt"),
                                     QStringLiteral("note.note"), QStringLiteral("task"), QString()};
        // Gives -1 when stat fails, which cannot equal the expected time, so a missing entry fails
        // the comparison instead of passing unnoticed.
        const auto accessed = [&root](const QString& entry) {
            struct stat st {};
            const QString path = entry.isEmpty() ? root.path() : root.file(entry);
            return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? std::int64_t(st.st_atim.tv_sec) : -1;
        };
        // Older than the last change, which is when even a lazily stamping mount stamps again.
        const struct timespec times[2] = {{1'577'836'800, 0}, {0, UTIME_OMIT}};
        // The time set is 2020-01-01 00:00 UTC. UTIME_OMIT in the second slot leaves the
        // modification time alone, so it stays later than the access time.
        for (const QString& entry : entries) {
            const QString path = entry.isEmpty() ? root.path() : root.file(entry);
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        }

        // The calls by path and through open folders run one after another before any time is
        // looked at, so one call that stamps an entry fails the test. Their results are checked
        // too, because a read that did nothing would leave the times untouched and pass.
        QVERIFY(StorageFs::readTreeFile(root.file(QStringLiteral("note.note"))));
        QVERIFY(StorageFs::readFileIfExists(root.file(QStringLiteral("task/meta.json"))));
        QCOMPARE(StorageFs::listTreeDirectory(root.path()).directories, QStringList{QStringLiteral("task")});
        StorageFs::OpenFolder parent(root.path());
        QCOMPARE(parent.list().files, QStringList{QStringLiteral("note.note")});
        QVERIFY(parent.readFileToCheck(QStringLiteral("note.note")));
        StorageFs::OpenFolder task(parent, QStringLiteral("task"));
        QCOMPARE(task.list().files.size(), 2);
        QVERIFY(task.readFile("meta.json"));
        QVERIFY(task.readFile(QStringLiteral("content.txt")));

        for (const QString& entry : entries) {
            QCOMPARE(accessed(entry), std::int64_t(1'577'836'800));
        }
    }

    void writeJsonIfChangedSkipsUnchangedFile() {
        TempRoot root;
        const QString file = root.file(QStringLiteral("settings/preferences.json"));
        StorageFs::writeJsonIfChanged(file, sampleMap());
        // The form on disk is fixed here: indented by two spaces, keys in insertion order, text as
        // raw UTF-8 and no line break at the end.
        QCOMPARE(root.read(QStringLiteral("settings/preferences.json")),
                 QByteArray("{\n  \"id\": \"board-1\",\n  \"name\": \"计划\"\n}"));

        // A rewrite would give the file the current time, so finding the 2020 date again means it
        // was not replaced. Without ageing, a quick second write could get the same time stamp as
        // the first and go unnoticed.
        ageFile(file);
        const QDateTime aged = modifiedAt(file);
        StorageFs::writeJsonIfChanged(file, sampleMap());
        QCOMPARE(modifiedAt(file), aged);

        Json changed = sampleMap();
        changed["name"] = "新";
        StorageFs::writeJsonIfChanged(file, changed);
        QVERIFY(modifiedAt(file) != aged);
        QCOMPARE(StorageFs::readJsonIfExists(file), changed);
    }

    void writeJsonIfChangedReplacesUndecodableFile() {
        TempRoot root;
        // The bytes ff and fe never occur in valid UTF-8, so the old content cannot be read as
        // text. That has to count as changed and lead to a write, not to an error.
        root.write(QStringLiteral("meta.json"), "{\"name\": \"\xff\xfe\"}");
        StorageFs::writeJsonIfChanged(root.file(QStringLiteral("meta.json")), sampleMap());
        QCOMPARE(StorageFs::readJsonIfExists(root.file(QStringLiteral("meta.json"))), sampleMap());
    }

    void interruptedWriteKeepsTarget_data() {
        QTest::addColumn<Writer>("writer");
        QTest::newRow("writeTextFile") << Writer::textFile;
        QTest::newRow("atomicWriteText") << Writer::atomicText;
        QTest::newRow("writeJsonIfChanged") << Writer::jsonIfChanged;
    }

    // The process dies after the temp file is written and before the rename.
    void interruptedWriteKeepsTarget() {
        QFETCH(Writer, writer);
        TempRoot root;
        const QByteArray original = "{\n  \"id\": \"old\"\n}";
        root.write(QStringLiteral("meta.json"), original);
        const QString target = root.file(QStringLiteral("meta.json"));

        bool fired = false;
        // A failed check inside the hook returns from the lambda before the throw, so the write
        // would go through and the exception check below would fail as well.
        StorageFs::setFaultInjectionForTesting([&](const QString& temp, const QString& to) {
            fired = true;
            QCOMPARE(to, target);
            // The temp file lies beside its target, with the target's name as prefix, so the
            // rename stays within one folder and one file system.
            QVERIFY(temp.startsWith(target + "."));
            QVERIFY(temp.endsWith(QStringLiteral(".tmp")));
            QFile written(temp);
            QVERIFY(written.open(QIODevice::ReadOnly));
            QCOMPARE(written.readAll(), QByteArray::fromStdString(encodePrettyJson(sampleMap())));
            // The target still has its old bytes while the finished temp file lies next to it, so
            // until the rename a reader sees the complete old version.
            QCOMPARE(root.read(QStringLiteral("meta.json")), original);
            throw std::runtime_error("power lost");
        });
        // runtime_error is not one of the storage layer's own errors, so the writers must let it
        // through unchanged and still clean up on the way out.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, writeWith(writer, target));
        QVERIFY(fired);
        QCOMPARE(root.read(QStringLiteral("meta.json")), original);
        QVERIFY(tempFilesIn(root.path()).isEmpty());
    }

    void writesInOneMicrosecondUseDistinctTempFiles() {
        TempRoot root;
        // With the clock fixed both writes see the same microsecond, so a temp name made from the
        // time alone would repeat.
        Clock::setFixedNowMicros(1'700'000'000'000'000LL);
        QStringList temps;
        // A hook that returns normally lets the rename go ahead, so this one only records the
        // names and both writes complete.
        StorageFs::setFaultInjectionForTesting([&](const QString& temp, const QString&) { temps << temp; });
        const QString file = root.file(QStringLiteral("item.txt"));
        StorageFs::atomicWriteText(file, QStringLiteral("first"));
        StorageFs::atomicWriteText(file, QStringLiteral("second"));
        QCOMPARE(temps.size(), 2);
        QVERIFY(temps[0] != temps[1]);
        QCOMPARE(root.read(QStringLiteral("item.txt")), QByteArray("second"));
    }

    void renameRetries_data() {
        QTest::addColumn<int>("osError");
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("expectedCalls");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("busy twice") << EBUSY << 2 << 3 << true;
        QTest::newRow("access denied once") << EACCES << 1 << 2 << true;
        QTest::newRow("text busy once") << ETXTBSY << 1 << 2 << true;
        // 100 failures are more than the writer will sit out, so the row shows its limit: six
        // calls, the first try and five more.
        QTest::newRow("busy for good") << EBUSY << 100 << 6 << false;
        QTest::newRow("again for good") << EAGAIN << 100 << 6 << false;
        // A full disk and a move across devices end the write after the first call, unlike the
        // errors in the rows above, which are tried again.
        QTest::newRow("disk full is not retried") << ENOSPC << 100 << 1 << false;
        QTest::newRow("cross device is not retried") << EXDEV << 100 << 1 << false;
    }

    void renameRetries() {
        QFETCH(int, osError);
        QFETCH(int, failures);
        QFETCH(int, expectedCalls);
        QFETCH(bool, succeeds);
        TempRoot root;
        root.write(QStringLiteral("entry.tpass"), "old");
        const QString file = root.file(QStringLiteral("entry.tpass"));

        int calls = 0;
        // The hook runs before each rename attempt, so calls counts the attempts. For busy twice,
        // calls 1 and 2 throw and call 3 gets through, which gives the expected 3.
        StorageFs::setFaultInjectionForTesting([&](const QString&, const QString& target) {
            if (++calls <= failures) {
                throw StorageError(QStringLiteral("Cannot rename file"), target, osError);
            }
        });
        if (succeeds) {
            StorageFs::atomicWriteText(file, QStringLiteral("new"));
            QCOMPARE(root.read(QStringLiteral("entry.tpass")), QByteArray("new"));
        } else {
            try {
                StorageFs::atomicWriteText(file, QStringLiteral("new"));
                QFAIL("expected a storage error");
            } catch (const StorageError& error) {
                QCOMPARE(error.osError(), osError);
            }
            // When the retries are used up the old content must still be there in full, as the
            // rename never took place.
            QCOMPARE(root.read(QStringLiteral("entry.tpass")), QByteArray("old"));
        }
        QCOMPARE(calls, expectedCalls);
        QVERIFY(tempFilesIn(root.path()).isEmpty());
    }

    void writeTextFileDoesNotRetry() {
        TempRoot root;
        int calls = 0;
        StorageFs::setFaultInjectionForTesting([&](const QString&, const QString& target) {
            ++calls;
            throw StorageError(QStringLiteral("Cannot rename file"), target, EBUSY);
        });
        QVERIFY_THROWS_EXCEPTION(StorageError, WorkspaceStore::writeTextFile(root.file("a.json"), QStringLiteral("x")));
        // atomicWriteText tries the same EBUSY up to six times, as the table above shows;
        // writeTextFile passes the first failure straight to its caller.
        QCOMPARE(calls, 1);
    }

    void realRenameFailureCleansUp() {
        TempRoot root;
        // A non-empty directory cannot be replaced by a file.
        root.write(QStringLiteral("taken/inside.txt"), "keep");
        try {
            // No hook is installed here: the target is a real folder, so the rename itself is
            // refused by the system.
            StorageFs::atomicWriteText(root.file(QStringLiteral("taken")), QStringLiteral("x"));
            QFAIL("expected a storage error");
        } catch (const StorageError& error) {
            // The error has to name the target the caller asked for, not the temp file, whose name
            // the caller never sees.
            QCOMPARE(error.path(), root.file(QStringLiteral("taken")));
            // The exact code is left open; it only has to be carried over from the failed call, so
            // it must not be zero.
            QVERIFY(error.osError() != 0);
        }
        QCOMPARE(root.read(QStringLiteral("taken/inside.txt")), QByteArray("keep"));
        QVERIFY(tempFilesIn(root.path()).isEmpty());
    }

    // --- broken copies ---------------------------------------------------------------------

    void keepBrokenCopyNamesAndReusesCopies() {
        TempRoot root;
        // 2024-03-05 07:08:09 in Shanghai.
        Clock::setFixedNowMicros(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)).toMSecsSinceEpoch() * 1000);
        root.write(QStringLiteral("events.json"), "{broken");
        const QString file = root.file(QStringLiteral("events.json"));

        const QString first = StorageFs::keepBrokenCopy(file);
        QCOMPARE(first, root.file(QStringLiteral("events.json.broken-20240305-070809")));
        QCOMPARE(root.read(QStringLiteral("events.json.broken-20240305-070809")), QByteArray("{broken"));
        // Keeping a copy does not move the broken file: the original stays where it was with the
        // same bytes.
        QCOMPARE(root.read(QStringLiteral("events.json")), QByteArray("{broken"));

        // The same broken bytes again: no second copy.
        QCOMPARE(StorageFs::keepBrokenCopy(file), first);

        // Other broken bytes in the same second: a unique name.
        root.write(QStringLiteral("events.json"), "[also broken");
        // The stamp in the name has steps of one second, so this copy would get the name of the
        // first. It takes -2 instead of overwriting the other content.
        QCOMPARE(StorageFs::keepBrokenCopy(file), root.file(QStringLiteral("events.json.broken-20240305-070809-2")));
        QCOMPARE(root.read(QStringLiteral("events.json.broken-20240305-070809-2")), QByteArray("[also broken"));
    }

    // The longest name the program makes, with the longest side-file suffix, still gets its
    // temp file, broken copies and the copies' temp files; a name made elsewhere at the limit
    // of one directory entry can still be replaced, copied aside and deleted for good.
    void longNamesNeverOverflowAnEntry_data() {
        QTest::addColumn<QString>("name");
        // This character takes three bytes in UTF-8, so 200 of them make 600 bytes and the name
        // has to be cut. The limits are counted in bytes, not characters.
        const QString made = StorageFs::sanitizeFileSystemName(QString(200, QChar(0x957F)));
        QTest::newRow("made, with a side file") << made + QStringLiteral(".excalidraw.meta.json");
        QTest::newRow("made by fitName") << StorageFs::fitName(QString(300, QLatin1Char('v')),
                                                               QStringLiteral("-password-vault-1734567890123456.kdbx"));
        // 85 characters of three bytes are exactly 255 bytes. Nothing can be appended to such a
        // name, so temp files and broken copies need a shortened form of it.
        QTest::newRow("made elsewhere, 255 bytes") << QString(85, QChar(0x957F));
    }

    void longNamesNeverOverflowAnEntry() {
        QFETCH(QString, name);
        QVERIFY(name.toUtf8().size() <= StorageFs::kMaxEntryNameBytes);
        TempRoot root;
        const QString file = root.file(name);
        StorageFs::writeFileAtomically(file, "{broken");
        StorageFs::writeFileAtomically(file, "{broken again");
        StorageFs::keepBrokenCopy(file);
        root.write(name, "{third");
        StorageFs::keepBrokenCopy(file);
        // Three files are left: the target, the copy of "{broken again" and the copy of "{third".
        // A lost copy or a temp file left behind would change the number.
        QCOMPARE(QDir(root.path()).entryList(QDir::Files).size(), 3);

        const QString dir = root.file(QStringLiteral("d/") + name);
        // The same long name now serves for a folder with a child, since deleting a tree and
        // creating a folder have to work at the limit as well.
        QVERIFY(QDir().mkpath(dir + QStringLiteral("/inner")));
        StorageFs::removeTree(dir);
        QVERIFY(QDir(root.file(QStringLiteral("d"))).isEmpty());
        // The callback puts nothing into the folder, so an empty folder under the full name is the
        // expected result.
        StorageFs::createDirectoryWith(root.file(QStringLiteral("d")), name, [](const QString&) {});
        QVERIFY(QFileInfo(dir).isDir());
    }

    void fitNameLeavesRoomForTheSuffix() {
        const QString suffix = QStringLiteral("-password-vault-1734567890123456.kdbx");
        // 120 characters of three bytes are 360 bytes, too long even before the suffix. The cut
        // has to come out of the name, because the suffix holds the extension and must survive
        // whole.
        const QString fitted = StorageFs::fitName(QString(120, QChar(0x5BC6)), suffix);
        QVERIFY(fitted.endsWith(suffix));
        QVERIFY(fitted.toUtf8().size() <= StorageFs::kMaxNameBytes);
        // Cutting between three-byte characters wastes two bytes at most, so a result three or
        // more bytes below the limit would mean that too much was cut.
        QVERIFY(fitted.toUtf8().size() > StorageFs::kMaxNameBytes - 3);  // cut, on a character
        // The blank at the end of the name is removed before the suffix is added, even though
        // nothing has to be cut.
        QCOMPARE(StorageFs::fitName(QStringLiteral("Work "), suffix), QStringLiteral("Work") + suffix);
    }

    // --- reads -----------------------------------------------------------------------------

    void readJsonIfExistsToleratesBadFiles_data() {
        QTest::addColumn<QByteArray>("content");
        // These files exist but hold no JSON object. They read as an empty object, just as a
        // missing file does, so the result alone does not tell the two apart.
        QTest::newRow("blank") << QByteArray(" \n\t");
        QTest::newRow("list") << QByteArray("[1, 2]");
        QTest::newRow("not json") << QByteArray("{\"a\":");
        QTest::newRow("invalid utf-8") << QByteArray("{\"a\": \"\xff\xfe\"}");
        QTest::newRow("string") << QByteArray("\"x\"");
    }

    void readJsonIfExistsToleratesBadFiles() {
        QFETCH(QByteArray, content);
        TempRoot root;
        root.write(QStringLiteral("meta.json"), content);
        QCOMPARE(StorageFs::readJsonIfExists(root.file(QStringLiteral("meta.json"))), Json::object());
    }

    void readJsonIfExistsMissingOrDirectory() {
        TempRoot root;
        QDir(root.path()).mkpath(QStringLiteral("dir.json"));
        QCOMPARE(StorageFs::readJsonIfExists(root.file(QStringLiteral("missing.json"))), Json::object());
        // A folder under the expected file name also counts as no data and is not raised as an
        // error.
        QCOMPARE(StorageFs::readJsonIfExists(root.file(QStringLiteral("dir.json"))), Json::object());
    }

    void readJsonIfExistsKeepsKeyOrder() {
        TempRoot root;
        root.write(QStringLiteral("meta.json"), "{\"z\": 1, \"a\": {\"y\": 2, \"b\": 3}}");
        const Json map = StorageFs::readJsonIfExists(root.file(QStringLiteral("meta.json")));
        // Order is kept at both levels: a sorted map would put a before z and b before y.
        QCOMPARE(QByteArray::fromStdString(map.dump()), QByteArray("{\"z\":1,\"a\":{\"y\":2,\"b\":3}}"));
    }

    void readStringAndId() {
        const Json map = Json::parse(R"({"id": "  task-1 ", "title": "  ", "n": 3, "z": null})");
        QCOMPARE(StorageFs::readId(map, QStringLiteral("fb")), QStringLiteral("task-1"));
        QCOMPARE(StorageFs::readId(Json::object(), QStringLiteral("fb")), QStringLiteral("fb"));
        // Blank text counts as missing and gives the fallback. null does the same, here with an
        // empty default, but a number throws, so a wrong kind is not hidden behind the fallback.
        QCOMPARE(StorageFs::readString(map, "title", QStringLiteral("无标题")), QStringLiteral("无标题"));
        QCOMPARE(StorageFs::readString(map, "z"), QString());
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, StorageFs::readString(map, "n"));

        // Header values are plain text, so no wrong kind can occur; otherwise they follow the map
        // reads, trimmed and with the fallback for blank values.
        const QMap<QString, QString> header{{QStringLiteral("url"), QStringLiteral(" https://a.example ")},
                                            {QStringLiteral("name"), QStringLiteral(" ")}};
        QCOMPARE(StorageFs::readHeaderValue(header, QStringLiteral("url")), QStringLiteral("https://a.example"));
        QCOMPARE(StorageFs::readHeaderValue(header, QStringLiteral("name"), QStringLiteral("fb")), QStringLiteral("fb"));
        QCOMPARE(StorageFs::readHeaderValue(header, QStringLiteral("missing")), QString());
    }

    // A skipped link is logged once for each load of a data root, however often its folder is
    // scanned, by the threads a scan spreads over too; a new load of the same root (after a
    // switch away and back) logs it again.
    void skippedLinksAreLoggedOncePerLoad() {
        TempRoot root;
        root.write(QStringLiteral("notes/a.md"), "text");
        const QString link = root.file(QStringLiteral("notes/link.md"));
        QVERIFY(QFile::link(root.file(QStringLiteral("notes/a.md")), link));
        // The capture lives to the end of the test and never resets, so the counts checked below,
        // 1, 2, 3 and 5, are running totals.
        LogCapture log;
        {
            // One memory object stands for one load: the two reads that share it log the link
            // once. The new object further down knows nothing of that and logs it again.
            WorkspaceStoreMemory memory;
            WorkspaceStore::readRoot(root.path(), &memory);
            WorkspaceStore::readRoot(root.path(), &memory);
            QCOMPARE(log.skippedLinkLines(link), 1);
        }
        WorkspaceStoreMemory nextLoad;
        WorkspaceStore::readRoot(root.path(), &nextLoad);
        QCOMPARE(log.skippedLinkLines(link), 2);

        const QString folder = root.file(QStringLiteral("notes"));
        StorageFs::SkippedLinkLog links;
        {
            // The scope is set up on this thread, but runSideBySide also works on pool threads.
            // They have to share links, or each thread would log the link for itself and the total
            // would pass 3.
            const StorageFs::SkippedLinkScope scope(&links);
            runSideBySide(8, [&](std::size_t) {
                StorageFs::listTreeDirectory(folder);
                QThread::msleep(5);  // so that the pool's threads take some of the scans
            });
        }
        QCOMPARE(log.skippedLinkLines(link), 3);
        // Outside any reader's scope, every scan says so.
        StorageFs::listTreeDirectory(folder);
        // Without a scope nothing remembers the link, so two scans add two lines and 3 becomes 5.
        StorageFs::listTreeDirectory(folder);
        QCOMPARE(log.skippedLinkLines(link), 5);
    }

    // A pool thread that was busy when the work began joins it once free: a read nested in
    // another (the boards' tasks within the root's read) does not run on alone.
    void sideBySideTakesThreadsThatFreeUpLater() {
        QThreadPool* const pool = QThreadPool::globalInstance();
        // The global pool is shared by the whole process, so its old limit is kept to be restored.
        // With one thread, held for 60 ms, the calling thread has to begin the work alone.
        const int threads = pool->maxThreadCount();
        pool->setMaxThreadCount(1);
        pool->start([] { QThread::msleep(60); });
        std::mutex mutex;
        QSet<Qt::HANDLE> seen;
        // Twelve steps of 20 ms would take one thread 240 ms, so the pool thread, free after about
        // 60 ms, still finds steps to take.
        runSideBySide(12, [&](std::size_t) {
            QThread::msleep(20);
            // The lock is taken after the sleep, so the steps really overlap and only the insert
            // into the set waits for its turn.
            const std::lock_guard lock(mutex);
            seen.insert(QThread::currentThreadId());
        });
        // The pool has to be idle before its limit is put back and before seen is read without the
        // lock. The two ids expected are the calling thread and the single pool thread.
        pool->waitForDone();
        pool->setMaxThreadCount(threads);
        QCOMPARE(seen.size(), 2);
    }

    // The watch names the folders where entries were added, written, touched, renamed or
    // removed since it was last asked; reading changes nothing.
    void directoryWatchNamesChangedFolders() {
        TempRoot root;
        root.write(QStringLiteral("a/file.txt"), "one");
        root.write(QStringLiteral("b/file.txt"), "two");
        root.write(QStringLiteral("c/file.txt"), "three");
        DirectoryWatch watch;
        // Where the watch cannot be used the test is skipped, not failed.
        if (!watch.usable()) {
            QSKIP("no directory watch on this system");
        }
        // a/x is created before a is watched, so its creation must not turn up in the first
        // answer.
        root.write(QStringLiteral("a/x/file.txt"), "nested");
        for (const char* key : {"a", "b", "c"}) {
            watch.watch(root.file(QLatin1String(key)), QLatin1String(key));
        }
        // A folder watched under its parent's key is reported by its whole path of keys.
        watch.watch(root.file(QStringLiteral("a/x")), QStringLiteral("a"), QStringLiteral("x"));
        // An empty set inside the optional says that nothing changed. An optional without a value
        // would not compare equal, so having no answer cannot pass for having no changes.
        QCOMPARE(watch.takeChanged(), std::optional<QSet<QString>>(QSet<QString>()));
        QCOMPARE(root.read(QStringLiteral("a/file.txt")), QByteArray("one"));
        root.write(QStringLiteral("b/file.txt"), "TWO");
        QVERIFY(QFile::rename(root.file(QStringLiteral("c/file.txt")), root.file(QStringLiteral("c/moved.txt"))));
        root.write(QStringLiteral("a/x/file.txt"), "NESTED");
        // a is not in the set, although a/x below it changed: a folder is reported for its own
        // entries, not for those of a subfolder. The read of a/file.txt did not count either.
        QCOMPARE(watch.takeChanged(), std::optional<QSet<QString>>(QSet<QString>{"b", "c", "a/x"}));
        QVERIFY(QDir(root.file(QStringLiteral("a"))).removeRecursively());
        // Deleting a also deletes a/x, so both watched folders are reported, each under its own
        // key.
        QCOMPARE(watch.takeChanged(), std::optional<QSet<QString>>(QSet<QString>{"a", "a/x"}));
        // Each call hands over the changes gathered so far and starts afresh, so the deleted
        // folders are reported once and not again.
        QCOMPARE(watch.takeChanged(), std::optional<QSet<QString>>(QSet<QString>()));
    }
};

QTEST_GUILESS_MAIN(TestStorageFs)
#include "test_storage_fs.moc"
