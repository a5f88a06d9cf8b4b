// ctest-labels: ui
#include "features/notes/presentation/note_content_cache.h"

#include "support/notes_files.h"
#include "support/note_content_views.h"
#include "support/temp_root.h"

#include <QTest>
#include <QThreadPool>

using namespace vantory;

using test::listedInFile;
using test::shownText;

class TestNoteContentCache : public QObject {
    Q_OBJECT

private slots:
    // The last view is kept: the same note with the same content is not read again, another
    // note or another content is; a note whose file has gone shows nothing, and says why.
    void keepsTheLastView() {
        test::TempRoot root;
        root.write(QStringLiteral("notes/B.note"), test::noteDoc("beta"));
        NoteEntry a;
        a.id = QStringLiteral("notes/A.note");
        a.content = QString::fromUtf8(test::noteDoc("alpha"));
        const NoteEntry b = listedInFile(root, QStringLiteral("notes/B.note"));
        NoteContentCache cache;
        const std::shared_ptr<const NoteContentView> first = cache.view(a, root.path());
        QCOMPARE(shownText(*first), QStringLiteral("alpha"));
        QVERIFY(first->readProblem.isEmpty());
        QVERIFY(cache.holds(a));
        QCOMPARE(cache.view(a, root.path()), first);
        QCOMPARE(shownText(*cache.view(b, root.path())), QStringLiteral("beta"));
        QVERIFY(!cache.holds(a));
        NoteEntry edited = a;
        edited.content = QString::fromUtf8(test::noteDoc("alpha two"));
        QCOMPARE(shownText(*cache.view(edited, root.path())), QStringLiteral("alpha two"));
        QVERIFY(QFile::remove(root.file(QStringLiteral("notes/B.note"))));
        const std::shared_ptr<const NoteContentView> gone = cache.view(b, root.path());
        QVERIFY(!gone->readProblem.isEmpty());
        QCOMPARE(shownText(*gone), QString());
    }

    // What a save wrote is kept as the view of the note it now holds: showing it reads nothing.
    void keepsWhatASaveWrote() {
        test::TempRoot root;
        NoteEntry saved;
        saved.id = QStringLiteral("notes/S.note");
        saved.content = QString::fromUtf8(test::noteDoc("written"));
        NoteContentCache cache;
        NoteContentView view;
        view.noteId = saved.id;
        view.content = saved.content;
        view.fromEditor = true;
        const std::shared_ptr<const NoteContentView> kept = cache.keep(view);
        QCOMPARE(cache.view(saved, root.path()), kept);
    }

    // A view made ahead is taken when its note is shown, and let go when another is; none is
    // made ahead for the note kept, nor for a file that is not a note.
    void usesTheViewMadeAhead() {
        test::TempRoot root;
        root.write(QStringLiteral("notes/A.note"), test::noteDoc("alpha"));
        root.write(QStringLiteral("notes/B.note"), test::noteDoc("beta"));
        const NoteEntry a = listedInFile(root, QStringLiteral("notes/A.note"));
        const NoteEntry b = listedInFile(root, QStringLiteral("notes/B.note"));
        NoteContentCache cache;
        cache.prefetch(a, root.path(), false);
        QVERIFY(cache.ahead().holds(a));
        QCOMPARE(shownText(*cache.view(a, root.path())), QStringLiteral("alpha"));
        QVERIFY(!cache.ahead().holds(a));
        cache.prefetch(a, root.path(), false);
        QVERIFY(!cache.ahead().holds(a));
        NoteEntry picture = b;
        picture.kind = NoteEntryKind::textFile;
        cache.prefetch(picture, root.path(), false);
        QVERIFY(!cache.ahead().holds(picture));
        cache.prefetch(b, root.path(), true);
        QVERIFY(cache.ahead().holds(b));
        QCOMPARE(shownText(*cache.view(a, root.path())), QStringLiteral("alpha"));
        QVERIFY(cache.ahead().holds(b));
        NoteEntry c = a;
        c.id = QStringLiteral("notes/C.note");
        c.content = QString::fromUtf8(test::noteDoc("gamma"));
        QCOMPARE(shownText(*cache.view(c, root.path())), QStringLiteral("gamma"));
        QVERIFY(!cache.ahead().holds(b));
    }
};

QTEST_MAIN(TestNoteContentCache)
#include "test_note_content_cache.moc"
