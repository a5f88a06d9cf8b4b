// ctest-labels: ui
#include "features/notes/presentation/note_changes.h"
#include "features/notes/presentation/note_draft.h"
#include "workspace/workspace_controller.h"
#include "support/notes_files.h"
#include "support/waits.h"
#include "support/workspace_fixture.h"

#include <QtTest>

#include <functional>
#include <memory>

using namespace vantory;
using vantory::test::WorkspaceFixture;

namespace {

using Step = std::function<void(NoteChanges&, const WorkspaceFixture&)>;

}  // namespace

Q_DECLARE_METATYPE(Step)

class TestNoteChanges : public QObject {
    Q_OBJECT

private slots:
    // A step that moves or touches the notes writes the open note's waiting edit before it
    // starts: the edit lands where the note is afterwards, and no late save puts the file back
    // where it was. A step that fails still saved it, and says why.
    void stepsSaveTheOpenDraftFirst_data() {
        QTest::addColumn<Step>("step");
        QTest::addColumn<QString>("noteAfter");
        QTest::addColumn<QString>("failure");  // how the reported failure starts; empty: none
        QTest::newRow("rename the note")
            << Step([](NoteChanges& c, const WorkspaceFixture&) { c.renameNote("notes/f/B.note", "C"); })
            << "notes/f/C.note" << QString();
        QTest::newRow("rename its folder")
            << Step([](NoteChanges& c, const WorkspaceFixture&) { c.renameFolder("notes/f", "g"); })
            << "notes/g/B.note" << QString();
        // The edit goes to the trash with the folder, so a restore brings it back.
        QTest::newRow("delete its folder")
            << Step([](NoteChanges& c, const WorkspaceFixture&) { c.deleteFolder("notes/f"); })
            << "notes/.trash/f/B.note" << QString();
        QTest::newRow("a step that fails")
            << Step([](NoteChanges& c, const WorkspaceFixture& fx) {
                   c.importFilesIntoFolder("settings", {fx.rootFile("notes/A.note")}, nullptr);
               })
            << "notes/f/B.note" << QStringLiteral("导入失败：");
    }
    void stepsSaveTheOpenDraftFirst() {
        QFETCH(Step, step);
        QFETCH(QString, noteAfter);
        QFETCH(QString, failure);
        WorkspaceFixture fx;
        fx.configureRoot();
        fx.write("notes/A.note", test::noteDoc("alpha"));
        fx.write("notes/f/meta.json", "{\n  \"createdAt\": \"2026-01-01T08:00:00.000\"\n}");
        fx.write("notes/f/B.note", test::noteDoc("beta"));
        WorkspaceController controller;
        controller.load();
        NoteDraft draft(controller);
        NoteChanges changes(controller, draft);
        QStringList failures;
        connect(&changes, &NoteChanges::failed, this,
                [&failures](const QString& message, QWidget*) { failures.append(message); });

        draft.noteEdited(QStringLiteral("notes/f/B.note"),
                         Json::array({Json::object({{"insert", "beta edited\n"}})}));
        step(changes, fx);
        QVERIFY(!draft.isPending());
        test::deliverPostedEvents();
        QTRY_VERIFY(!draft.isPending());  // no autosave lands after the step either
        controller.waitForWriter();

        QVERIFY2(fx.read(noteAfter).contains("beta edited"), fx.read(noteAfter).constData());
        if (noteAfter != QStringLiteral("notes/f/B.note")) {
            QVERIFY(!QFileInfo::exists(fx.rootFile("notes/f/B.note")));
        }
        QCOMPARE(failures.size(), failure.isEmpty() ? 0 : 1);
        if (!failure.isEmpty()) {
            QVERIFY2(failures.first().startsWith(failure), qPrintable(failures.first()));
        }
    }
};

QTEST_MAIN(TestNoteChanges)
#include "test_note_changes.moc"
