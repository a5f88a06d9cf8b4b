// ctest-labels: ui
#include "features/notes/presentation/note_draft.h"
#include "features/notes/actions/workspace_controller_notes.h"
#include "features/notes/domain/note_editor_mapping.h"
#include "workspace/workspace_controller.h"
#include "workspace/workspace_state.h"
#include "support/notes_files.h"
#include "support/waits.h"
#include "support/workspace_fixture.h"

#include <QSemaphore>
#include <QThreadPool>
#include <QFutureWatcher>
#include <QtTest>

#include <memory>

using namespace vantory;
using vantory::test::WorkspaceFixture;

namespace {

const QByteArray kBigBody = QByteArray("big words ").repeated(int(NoteDraft::kSaveOffThreadChars / 10) + 10);

RichTextDelta deltaOf(const QString& text) {
    return Json::array({Json::object({{"insert", (text + u'\n').toStdString()}})});
}

// The note's text as the editor shows it, without the closing newline.
QString plainText(const NoteDocument& document) {
    QString text;
    for (const Json& op : documentEditorDelta(document)) {
        if (op.contains("insert") && op["insert"].is_string()) {
            text += QString::fromStdString(op["insert"].get<std::string>());
        }
    }
    return text.chopped(1);
}

// A root with two small notes, one in a folder, and a note big enough to be saved off the UI
// thread; the draft of a controller that read it. Every save the draft hands over is listed as
// "<note id>: <its text>", tail of a big note only.
struct DraftHarness {
    WorkspaceFixture fx;
    std::unique_ptr<WorkspaceController> controller;
    std::unique_ptr<NoteDraft> draft;
    QStringList saves;
    // What the editor shows of each note; the draft asks for it when it writes.
    QHash<QString, QString> editors;

    DraftHarness() {
        fx.configureRoot();
        fx.write("notes/A.note", test::noteDoc("alpha"));
        fx.write("notes/f/meta.json", "{\n  \"createdAt\": \"2026-01-01T08:00:00.000\"\n}");
        fx.write("notes/f/B.note", test::noteDoc("beta"));
        fx.write("notes/Big.note", test::noteDoc(kBigBody.constData()));
        controller = std::make_unique<WorkspaceController>();
        controller->load();
        draft = std::make_unique<NoteDraft>(*controller);
        QObject::connect(draft.get(), &NoteDraft::saved, draft.get(),
                         [this](const NoteEntry& before, const QString&, const NoteDocument& document) {
                             saves.append(before.id + QStringLiteral(": ") + plainText(document).right(12));
                         });
    }

    // An edit as the page reports it: the text is taken from the editor when the draft writes.
    void type(const QString& noteId, const QString& text) {
        editors[noteId] = text;
        draft->noteEdited(noteId, [this, noteId]() -> std::optional<DeltaLines> {
            return DeltaLines{std::make_shared<const RichTextDelta>(deltaOf(editors.value(noteId)))};
        });
    }

    QString storedText(const QString& noteId) const {
        for (const NoteEntry& note : controller->state().notes) {
            if (note.id == noteId) {
                return plainText(draft->contentView(note).document).right(12);
            }
        }
        return QStringLiteral("<gone>");
    }
};

// Keeps every thread of the global pool busy until released, so that a job started meanwhile is
// surely still to run.
class PoolHold {
public:
    PoolHold() : m_count(QThreadPool::globalInstance()->maxThreadCount()) {
        for (int i = 0; i < m_count; ++i) {
            QThreadPool::globalInstance()->start([gate = m_gate] { gate->acquire(); });
        }
    }
    ~PoolHold() { release(); }
    void release() { m_gate->release(std::exchange(m_count, 0)); }

private:
    std::shared_ptr<QSemaphore> m_gate = std::make_shared<QSemaphore>();
    int m_count;
};

}  // namespace

class TestNoteDraft : public QObject {
    Q_OBJECT

private slots:
    // Edits in quick succession are saved once, with the text the editor holds at the end; a big
    // note's text is made on a worker thread and lands the same way.
    void autosaveLandsOnceWithTheLastEdit_data() {
        QTest::addColumn<QString>("noteId");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("small note") << "notes/A.note" << QString();
        QTest::newRow("big note") << "notes/Big.note" << QString::fromLatin1(kBigBody);
    }
    void autosaveLandsOnceWithTheLastEdit() {
        QFETCH(QString, noteId);
        QFETCH(QString, prefix);
        DraftHarness h;
        for (const char* typed : {"o", "on", "one"}) {
            h.type(noteId, prefix + QLatin1String(typed));
        }
        QVERIFY(h.draft->isPending());
        QVERIFY(h.saves.isEmpty());
        const QString expected = (prefix + QStringLiteral("one")).right(12);
        QTRY_COMPARE(h.saves, QStringList{noteId + QStringLiteral(": ") + expected});
        QTRY_VERIFY(!h.draft->isPending());  // no second save is due, or it has landed
        QCOMPARE(h.saves.size(), 1);
        QVERIFY(!h.draft->isPending());
        QCOMPARE(h.storedText(noteId), expected);
    }

    // What is typed while a big note's text is being made is saved after it, and moving to
    // another note saves the first before the second.
    void savesLandInTheOrderTyped() {
        DraftHarness h;
        const QString big = QString::fromLatin1(kBigBody);
        PoolHold pool;
        h.type(QStringLiteral("notes/Big.note"), big + QStringLiteral("one"));
        QTRY_VERIFY(h.draft->findChild<QFutureWatcherBase*>());  // its text waits for a worker
        QVERIFY(h.saves.isEmpty());
        h.type(QStringLiteral("notes/Big.note"), big + QStringLiteral("onetwo"));
        pool.release();
        h.type(QStringLiteral("notes/A.note"), QStringLiteral("alpha!"));
        QCOMPARE(h.saves, (QStringList{"notes/Big.note: " + (big + "one").right(12),
                                       "notes/Big.note: " + (big + "onetwo").right(12)}));
        QTRY_COMPARE(h.saves.size(), 3);
        QCOMPARE(h.saves.last(), QStringLiteral("notes/A.note: alpha!"));
        QCOMPARE(h.storedText(QStringLiteral("notes/Big.note")), (big + QStringLiteral("onetwo")).right(12));
    }

    // A note being deleted takes its draft with it, whether the autosave is still to come or its
    // text is being made on a worker; nothing is written for it afterwards.
    void droppedDraftNeverLands_data() {
        QTest::addColumn<QString>("noteId");
        QTest::addColumn<bool>("onWorker");
        QTest::newRow("before the autosave") << "notes/A.note" << false;
        QTest::newRow("made on a worker") << "notes/Big.note" << true;
    }
    void droppedDraftNeverLands() {
        QFETCH(QString, noteId);
        QFETCH(bool, onWorker);
        DraftHarness h;
        const QString before = h.storedText(noteId);
        PoolHold pool;
        h.type(noteId, (onWorker ? QString::fromLatin1(kBigBody) : QString()) + QStringLiteral("typed"));
        if (onWorker) {
            QTRY_VERIFY(h.draft->findChild<QFutureWatcherBase*>());  // its text waits for a worker
            QVERIFY(h.saves.isEmpty());
        }
        h.draft->dropFor(noteId);
        pool.release();
        h.draft->flush();
        QTRY_VERIFY(!h.draft->isPending());  // dropped, or its save has landed
        QVERIFY(!h.draft->isPending());
        QVERIFY(h.saves.isEmpty());
        QCOMPARE(h.storedText(noteId), before);
    }

    // A draft that equals what its last save wrote, or whose editor went with its text, writes
    // nothing.
    void nothingToSaveWritesNothing_data() {
        QTest::addColumn<bool>("editorGone");
        QTest::newRow("same text") << false;
        QTest::newRow("editor gone") << true;
    }
    void nothingToSaveWritesNothing() {
        QFETCH(bool, editorGone);
        DraftHarness h;
        const QString id = QStringLiteral("notes/A.note");
        h.type(id, QStringLiteral("again"));
        h.draft->flush();
        QCOMPARE(h.saves.size(), 1);
        h.controller->waitForWriter();
        const QByteArray written = h.fx.read("notes/A.note");
        if (editorGone) {
            h.draft->noteEdited(id, []() -> std::optional<DeltaLines> { return std::nullopt; });
        } else {
            h.type(id, QStringLiteral("again"));
        }
        h.draft->flush();
        QVERIFY(!h.draft->isPending());
        QCOMPARE(h.saves.size(), 1);
        test::deliverPostedEvents();  // nothing queued writes later either
        h.controller->waitForWriter();
        QCOMPARE(h.fx.read("notes/A.note"), written);
    }

    // A note of many blocks opens whole and in order; opened again after another program
    // rewrote it, between other notes, it shows the file as it is now, not the copy read before,
    // and no open saves anything.
    void manyBlocksOpenWholeAndCurrent() {
        constexpr int kManyBlocks = 2'000;
        const auto manyBlocks = [](const QByteArray& word) {
            QByteArray doc = "{\"format\":\"blocks_v1\",\"version\":1,\"blocks\":[";
            QString text;
            for (int i = 0; i < kManyBlocks; ++i) {
                const QByteArray line = word + QByteArray::number(i);
                doc += QByteArray(i ? "," : "") + "{\"id\":\"b" + QByteArray::number(i) +
                       "\",\"type\":\"paragraph\",\"delta\":[{\"insert\":\"" + line + "\\n\"}]}";
                text += QString::fromLatin1(line) + u'\n';
            }
            return std::make_pair(doc + "]}", text);
        };
        const auto shown = [](const NoteContentView& view) {
            QString text;
            for (const Json& op : view.editorDelta) {
                text += QString::fromStdString(op.at("insert").get<std::string>());
            }
            return text;
        };
        DraftHarness h;
        const auto [first, firstText] = manyBlocks("one");
        h.fx.write("notes/Many.note", first);
        // Listed by a controller that reads the root as it is now.
        h.controller = std::make_unique<WorkspaceController>();
        h.controller->load();
        h.draft = std::make_unique<NoteDraft>(*h.controller);
        const auto note = [&h](const QString& id) {
            for (const NoteEntry& entry : h.controller->state().notes) {
                if (entry.id == id) {
                    return entry;
                }
            }
            return NoteEntry{};
        };
        const NoteEntry many = note(QStringLiteral("notes/Many.note"));
        QCOMPARE(shown(h.draft->contentView(many)), firstText);
        QCOMPARE(h.draft->contentView(many).lines, kManyBlocks);
        QCOMPARE(shown(h.draft->contentView(note(QStringLiteral("notes/A.note")))), QStringLiteral("alpha\n"));
        const auto [second, secondText] = manyBlocks("other");
        h.fx.write("notes/Many.note", second);
        QCOMPARE(shown(h.draft->contentView(many)), secondText);
        QCOMPARE(shown(h.draft->contentView(note(QStringLiteral("notes/A.note")))), QStringLiteral("alpha\n"));
        QCOMPARE(shown(h.draft->contentView(note(QStringLiteral("notes/Many.note")))), secondText);
        QVERIFY(!h.draft->isPending());
        QFile file(h.fx.rootFile(QStringLiteral("notes/Many.note")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), second);
    }

    // A note's view made ahead (the pointer rests on it) shows what opening it would: the note
    // as it is when opened, whether the file changed after the view was begun or not (also when
    // it is kept until shown), and a view made ahead of one note is never shown for another.
    void viewsMadeAheadAreCurrent() {
        DraftHarness h;
        const auto note = [&h](const QString& id) {
            for (const NoteEntry& entry : h.controller->state().notes) {
                if (entry.id == id) {
                    return entry;
                }
            }
            return NoteEntry{};
        };
        const auto shown = [&h](const NoteEntry& entry) { return plainText(h.draft->contentView(entry).document); };
        const NoteEntry a = note(QStringLiteral("notes/A.note"));
        const NoteEntry b = note(QStringLiteral("notes/f/B.note"));
        h.draft->prefetchContentView(a);
        QCOMPARE(shown(a), QStringLiteral("alpha"));
        h.draft->prefetchContentView(b);
        QCOMPARE(shown(a), QStringLiteral("alpha"));
        QCOMPARE(shown(b), QStringLiteral("beta"));
        // A big note's text stays in its file: another program's rewrite is what opens.
        const NoteEntry big = note(QStringLiteral("notes/Big.note"));
        h.draft->prefetchContentView(big);
        QThreadPool::globalInstance()->waitForDone();
        h.fx.write("notes/Big.note", test::noteDoc("rewritten"));
        QCOMPARE(shown(big), QStringLiteral("rewritten"));
        QCOMPARE(shown(b), QStringLiteral("beta"));
        // So is one kept until it is shown (the note the page opens first, made at start).
        const NoteEntry bigAgain = note(QStringLiteral("notes/Big.note"));
        h.draft->prefetchContentView(bigAgain, true);
        QThreadPool::globalInstance()->waitForDone();
        h.fx.write("notes/Big.note", test::noteDoc("rewritten again"));
        QCOMPARE(shown(bigAgain), QStringLiteral("rewritten again"));
        QVERIFY(!h.draft->isPending());
    }
};

QTEST_MAIN(TestNoteDraft)
#include "test_note_draft.moc"
