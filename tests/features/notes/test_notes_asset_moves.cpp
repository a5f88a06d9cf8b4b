// ctest-labels: ui
#include "features/notes/actions/workspace_controller_notes.h"
#include "features/notes/domain/note_editor_mapping.h"
#include "features/notes/domain/rich_text_delta.h"
#include "features/notes/presentation/editor/note_editor.h"
#include "features/notes/presentation/editor/note_editor_clipboard.h"
#include "features/notes/presentation/notes_module.h"
#include "features/notes/presentation/notes_page.h"
#include "support/notes_files.h"
#include "support/png_bytes.h"
#include "support/ui_harness.h"

#include <QtTest>

using namespace vantory;

namespace {

const QByteArray kRed = test::pngBytes(QSize(40, 30), Qt::red);

// Gamma.note at the root: "pic ", an image, " file ", a file card, each from its assets folder.
QByteArray gammaDocument() {
    Json delta = Json::array();
    delta.push_back({{"insert", "pic "}});
    delta.push_back({{"insert", {{"image", "Gamma.note.assets/red.png"}}}});
    delta.push_back({{"insert", " file "}});
    delta.push_back({{"insert", customEmbedInsertMap(QStringLiteral("file_attachment"),
                                                     noteAttachmentPayload(QStringLiteral("file"),
                                                                           QStringLiteral("Gamma.note.assets/card.pdf"),
                                                                           QStringLiteral("card.pdf")))}});
    delta.push_back({{"insert", "\n"}});
    Json block = {{"id", "b"}, {"type", "paragraph"}, {"delta", delta}};
    Json document = {{"format", "blocks_v1"}, {"version", 1}, {"blocks", Json::array({block})}};
    return QByteArray::fromStdString(document.dump());
}

// A shell on the notes route over Gamma.note (newest, so open), Beta.note beside it and
// 项目/Alpha.note in a folder.
struct Harness : test::ShellHarness {
    Harness() {
        fx.configureRoot();
        fx.write("notes/项目/meta.json", "{\n  \"createdAt\": \"2026-01-01T08:00:00.000\"\n}");
        fx.write("notes/项目/Alpha.note", test::noteDoc("alpha"));
        fx.write("notes/项目/Alpha.note.meta.json", test::noteSide("2026-02-01T08:00:00.000"));
        fx.write("notes/Beta.note", test::noteDoc("beta"));
        fx.write("notes/Beta.note.meta.json", test::noteSide("2026-02-02T08:00:00.000"));
        fx.write("notes/Gamma.note", gammaDocument());
        fx.write("notes/Gamma.note.meta.json", test::noteSide("2026-03-01T08:00:00.000"));
        fx.write("notes/Gamma.note.assets/red.png", kRed);
        fx.write("notes/Gamma.note.assets/card.pdf", "%PDF-card");
        lastCopiedEmbed().reset();
        lastCopiedSelection().reset();
        controller.load();
        showShell();
        controller.setRoute(WorkspaceRoute::notes);
        QTRY_VERIFY(page() && editor()->toPlainText().startsWith(QStringLiteral("pic ")));
    }
    NotesPage* page() const { return shell->findChild<NotesPage*>(); }
    NoteEditor* editor() const { return page()->editor(); }
    NotesModule& module() { return NotesModule::of(shell->shellState()); }
    void open(const QString& id) {
        module().changes().activateNote(id);
        QTRY_COMPARE(data().activeNoteId, id);
        QCoreApplication::processEvents();
    }
    // Writes the open note's draft and waits for the file.
    void save() {
        module().draft().flush();
        controller.waitForWriter();
    }
    // What the note on disk embeds: its delta's embed inserts as JSON texts.
    QString storedText(const QString& id) const { return QString::fromUtf8(fx.read(id)); }
};

// The file a reference in a note names, read from disk.
QByteArray fileNamed(const test::WorkspaceFixture& fx, const QString& noteId, const QString& reference) {
    return fx.read(noteId.section(QLatin1Char('/'), 0, -2) + QLatin1Char('/') + reference);
}

}  // namespace

class TestNotesAssetMoves : public QObject {
    Q_OBJECT

private slots:
    // An image cut from one note and pasted into another (beside it, in another folder, or
    // back into the same note) is still there after the notes were left and the program
    // started again: the note it lands in owns a copy, and the note it left deletes its file
    // only once nothing names it any more.
    void cutImageSurvivesAMoveAndARestart_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("reference");  // what the target names afterwards
        QTest::newRow("a note beside it") << "notes/Beta.note" << "Beta.note.assets/red.png";
        QTest::newRow("a note in another folder") << "notes/项目/Alpha.note" << "Alpha.note.assets/red.png";
        QTest::newRow("the same note") << "notes/Gamma.note" << "Gamma.note.assets/red.png";
    }
    void cutImageSurvivesAMoveAndARestart() {
        QFETCH(QString, target);
        QFETCH(QString, reference);
        Harness h;
        h.editor()->setDeltaSelection(4, 5);
        QVERIFY(h.editor()->copySelection(true));
        QVERIFY(!h.editor()->toPlainText().contains(QChar::ObjectReplacementCharacter + QStringLiteral(" file")));
        h.save();
        QVERIFY(!h.storedText("notes/Gamma.note").contains(QStringLiteral("red.png")));

        // Leaving the note runs its clean-up: the clipboard still names the image.
        h.open(target);
        QVERIFY(QFileInfo::exists(h.fx.rootFile("notes/Gamma.note.assets/red.png")));
        h.editor()->setDeltaSelection(0, 0);
        h.editor()->pasteFromClipboard();
        h.save();
        QVERIFY2(h.storedText(target).contains(reference), qPrintable(h.storedText(target)));
        QCOMPARE(fileNamed(h.fx, target, reference), kRed);

        // Both notes left, then a fresh start with its own clean-up.
        h.open(QStringLiteral("notes/Beta.note") == target ? QStringLiteral("notes/项目/Alpha.note")
                                                            : QStringLiteral("notes/Beta.note"));
        h.save();
        h.shell.reset();
        WorkspaceController restarted;
        restarted.load();
        QVERIFY(restarted.state().notes.size() == 3);
        QVERIFY(h.storedText(target).contains(reference));
        QCOMPARE(fileNamed(h.fx, target, reference), kRed);
        QVERIFY(QFileInfo::exists(h.fx.rootFile("notes/Gamma.note.assets/card.pdf")));
    }

    // A rich copy pasted into a note in another folder shows its image and opens its file:
    // both embeds name copies in that note's assets folder.
    void richCopyIntoAnotherFolderKeepsItsFiles() {
        Harness h;
        h.editor()->setDeltaSelection(0, 12);
        QVERIFY(h.editor()->copySelection(false));
        h.open(QStringLiteral("notes/项目/Alpha.note"));
        h.editor()->setDeltaSelection(0, 0);
        h.editor()->pasteFromClipboard();
        h.save();
        const QString stored = h.storedText(QStringLiteral("notes/项目/Alpha.note"));
        QVERIFY2(stored.contains(QStringLiteral("Alpha.note.assets/red.png")), qPrintable(stored));
        QVERIFY2(stored.contains(QStringLiteral("Alpha.note.assets/card.pdf")), qPrintable(stored));
        QVERIFY(!stored.contains(QStringLiteral("Gamma.note.assets")));
        QCOMPARE(h.fx.read("notes/项目/Alpha.note.assets/red.png"), kRed);
        QCOMPARE(h.fx.read("notes/项目/Alpha.note.assets/card.pdf"), QByteArray("%PDF-card"));
        // The note copied from keeps its own files and embeds.
        QCOMPARE(h.fx.read("notes/Gamma.note"), gammaDocument());
        QCOMPARE(h.fx.read("notes/Gamma.note.assets/red.png"), kRed);
    }

    // An image removed from a note comes back with undo after the note was left and opened
    // again: the undo step still names it, so leaving the note does not delete its file.
    void undoStepKeepsItsImage() {
        Harness h;
        h.editor()->setDeltaSelection(4, 5);
        QTest::keyClick(h.editor(), Qt::Key_Delete);
        h.save();
        QVERIFY(!h.storedText("notes/Gamma.note").contains(QStringLiteral("red.png")));
        h.module().changes().activateFolder(QStringLiteral("notes/项目"));
        QTRY_COMPARE(h.data().activeNoteId, QString());
        QVERIFY(QFileInfo::exists(h.fx.rootFile("notes/Gamma.note.assets/red.png")));
        h.open(QStringLiteral("notes/Gamma.note"));
        QVERIFY(h.editor()->document()->isUndoAvailable());
        h.editor()->undo();
        h.save();
        QVERIFY(h.storedText("notes/Gamma.note").contains(QStringLiteral("Gamma.note.assets/red.png")));
        QCOMPARE(h.fx.read("notes/Gamma.note.assets/red.png"), kRed);
    }

    // Leaving a note works out on a worker which of its files nothing names, and deletes them
    // once that is known, unless the note was opened again meanwhile: a file imported into it
    // then is named by nothing the worker read, and must stay. The worker is held back until
    // after the import, so that it sees the imported file.
    void cleanupAfterLeavingSparesAFileImportedMeanwhile_data() {
        QTest::addColumn<bool>("openedAgain");
        QTest::newRow("left") << false;
        QTest::newRow("opened again, a file imported") << true;
    }
    void cleanupAfterLeavingSparesAFileImportedMeanwhile() {
        QFETCH(bool, openedAgain);
        Harness h;
        h.fx.write("notes/Gamma.note.assets/old.png", kRed);
        h.fx.write("outside/new.png", kRed);
        QThreadPool* pool = QThreadPool::globalInstance();
        QSemaphore release;
        for (int i = 0; i < pool->maxThreadCount(); ++i) {
            pool->start([&release] { release.acquire(); });
        }
        h.module().changes().activateNote(QStringLiteral("notes/Beta.note"));
        QString imported;
        if (openedAgain) {
            h.module().changes().activateNote(QStringLiteral("notes/Gamma.note"));
            imported = h.controller.notes().importFileIntoNote(QStringLiteral("notes/Gamma.note"), h.fx.rootFile("outside/new.png"));
            QCOMPARE(imported, QStringLiteral("Gamma.note.assets/new.png"));
        }
        release.release(pool->maxThreadCount());
        pool->waitForDone();
        QCoreApplication::processEvents();
        if (openedAgain) {
            QCOMPARE(h.fx.read("notes/" + imported), kRed);
        }
        QCOMPARE(QFileInfo::exists(h.fx.rootFile("notes/Gamma.note.assets/old.png")), openedAgain);
        QCOMPARE(h.fx.read("notes/Gamma.note.assets/red.png"), kRed);
        QCOMPARE(h.fx.read("notes/Gamma.note.assets/card.pdf"), QByteArray("%PDF-card"));
    }
};

QTEST_MAIN(TestNotesAssetMoves)
#include "test_notes_asset_moves.moc"
