// ctest-labels: ui
#include "features/notes/presentation/note_content_prefetch.h"

#include "features/notes/presentation/editor/note_delta_document.h"
#include "features/notes/presentation/editor/note_editor.h"

#include "support/notes_files.h"
#include "support/note_content_views.h"
#include "support/temp_root.h"

#include <QTest>
#include <QTextBlock>
#include <QThread>
#include <QThreadPool>

using namespace vantory;

using test::listedInFile;
using test::shownText;

class TestNoteContentPrefetch : public QObject {
    Q_OBJECT

private slots:
    // The view made ahead is taken once, by the note it was made for: asked for by another note
    // it is let go and none is given.
    void madeOnAWorkerAndTakenOnce() {
        test::TempRoot root;
        root.write(QStringLiteral("notes/A.note"), test::noteDoc("alpha"));
        root.write(QStringLiteral("notes/B.note"), test::noteDoc("beta"));
        const NoteEntry a = listedInFile(root, QStringLiteral("notes/A.note"));
        const NoteEntry b = listedInFile(root, QStringLiteral("notes/B.note"));
        NoteContentPrefetch prefetch;
        prefetch.start(a, root.path());
        QVERIFY(prefetch.holds(a));
        QVERIFY(!prefetch.holds(b));
        const std::shared_ptr<const NoteContentView> view = prefetch.take(a, root.path());
        QVERIFY(view);
        QCOMPARE(view->noteId, a.id);
        QCOMPARE(shownText(*view), QStringLiteral("alpha"));
        QVERIFY(!prefetch.holds(a));
        QVERIFY(!prefetch.take(a, root.path()));

        prefetch.start(a, root.path());
        QVERIFY(!prefetch.take(b, root.path()));
        QVERIFY(!prefetch.holds(a));
    }

    // A file another program wrote after the view was begun is not what was made: none is given.
    void aFileChangedSinceListedIsNotTaken() {
        test::TempRoot root;
        root.write(QStringLiteral("notes/A.note"), test::noteDoc("alpha"));
        const NoteEntry a = listedInFile(root, QStringLiteral("notes/A.note"));
        NoteContentPrefetch prefetch;
        prefetch.start(a, root.path(), true);
        QThreadPool::globalInstance()->waitForDone();
        root.write(QStringLiteral("notes/A.note"), test::noteDoc("rewritten, and longer"));
        QVERIFY(!prefetch.take(a, root.path()));
    }

    // A view not taken is let go after a while; one kept until taken is not.
    void aViewNotTakenExpiresUnlessKept() {
        test::TempRoot root;
        root.write(QStringLiteral("notes/A.note"), test::noteDoc("alpha"));
        root.write(QStringLiteral("notes/B.note"), test::noteDoc("beta"));
        const NoteEntry a = listedInFile(root, QStringLiteral("notes/A.note"));
        const NoteEntry b = listedInFile(root, QStringLiteral("notes/B.note"));
        constexpr int kKeptMs = 30;
        NoteContentPrefetch prefetch(nullptr, kKeptMs);
        prefetch.start(a, root.path());
        QTRY_VERIFY(!prefetch.holds(a));
        prefetch.start(b, root.path(), true);
        QTest::qWait(5 * kKeptMs);
        QVERIFY(prefetch.holds(b));
        QVERIFY(prefetch.take(b, root.path()));
    }

    // A long note's editor document, filled ahead on a worker, goes to the editor with the view
    // it was filled from: it shows, types, exports and undoes as the note filled where it is
    // shown. Another delta (even an equal one), a second ask or a short note gets none.
    void aLongNotesDocumentIsFilledAheadForItsView() {
        test::TempRoot root;
        QByteArray text;
        for (int i = 0; i < 400; ++i) {
            text += "line " + QByteArray::number(i) + "\\n";
        }
        root.write(QStringLiteral("notes/Long.note"), test::noteDoc(text.chopped(2).constData()));
        root.write(QStringLiteral("notes/Short.note"), test::noteDoc("alpha"));
        const NoteEntry note = listedInFile(root, QStringLiteral("notes/Long.note"));
        const NoteEntry shortNote = listedInFile(root, QStringLiteral("notes/Short.note"));
        NoteContentPrefetch prefetch;
        const auto filledAhead = [&](const NoteEntry& entry) {
            prefetch.start(entry, root.path(), true, true);
            QThreadPool::globalInstance()->waitForDone();
            return prefetch.take(entry, root.path());
        };
        std::shared_ptr<const NoteContentView> view = filledAhead(shortNote);
        QVERIFY(!prefetch.takeDocument(view->editorDelta));
        view = filledAhead(note);
        QVERIFY(view->lines >= 400);
        const RichTextDelta equal = view->editorDelta;
        QVERIFY(!prefetch.takeDocument(equal));
        QVERIFY(!prefetch.takeDocument(view->editorDelta));

        view = filledAhead(note);
        std::unique_ptr<QTextDocument> filled = prefetch.takeDocument(view->editorDelta);
        QVERIFY(filled);
        QCOMPARE(filled->thread(), QThread::currentThread());
        QVERIFY(!prefetch.takeDocument(view->editorDelta));
        const QTextDocument* shown = filled.get();
        NoteEditor editor;
        editor.resize(700, 500);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        const RichTextDelta& loaded = view->editorDelta;
        editor.loadNormalDelta(std::shared_ptr<const RichTextDelta>(view, &loaded), std::move(filled));
        QCOMPARE(editor.document(), shown);
        QCOMPARE(editor.document()->blockCount(), 400);
        QVERIFY(editor.delta() == loaded);
        QVERIFY(!editor.document()->isUndoAvailable());
        // Typed far down: the line's export is made again, not the one filled ahead.
        const int far = editor.document()->findBlockByNumber(300).position();
        editor.setFocus();
        editor.setDeltaSelection(far, far);
        QTest::keyClicks(&editor, QStringLiteral("typed "));
        QCOMPARE(editor.document()->findBlockByNumber(300).text(), QStringLiteral("typed line 300"));
        QVERIFY(QString::fromStdString(documentDelta(*editor.document()).dump()).contains(QStringLiteral("typed line 300")));
        QVERIFY(editor.document()->isUndoAvailable());
        while (editor.document()->isUndoAvailable()) {
            editor.undo();
        }
        QVERIFY(editor.delta() == loaded);
    }
};

QTEST_MAIN(TestNoteContentPrefetch)
#include "test_note_content_prefetch.moc"
