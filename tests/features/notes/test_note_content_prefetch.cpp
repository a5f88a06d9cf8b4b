// ctest-labels: ui
#include "features/notes/presentation/note_content_prefetch.h"

#include "support/notes_files.h"
#include "support/note_content_views.h"
#include "support/temp_root.h"

#include <QTest>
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
};

QTEST_MAIN(TestNoteContentPrefetch)
#include "test_note_content_prefetch.moc"
