// ctest-labels: ui
#include "features/notes/presentation/editor/note_delta_document.h"
#include "features/notes/presentation/editor/note_document_layout.h"
#include "features/notes/presentation/editor/note_sliced_fill.h"

#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <memory>

using namespace vantory;

namespace {

std::shared_ptr<const RichTextDelta> longNote(int lines) {
    RichTextDelta delta = Json::array();
    for (int i = 0; i < lines; ++i) {
        delta.push_back(Json{{"insert", "line " + std::to_string(i) + " " + std::string(size_t(i % 50), 'w')}});
        delta.push_back(i % 4 ? Json{{"insert", "\n"}} : Json{{"insert", "\n"}, {"attributes", Json{{"list", "bullet"}}}});
    }
    return std::make_shared<const RichTextDelta>(normalizeEditorDelta(delta));
}

}  // namespace

class TestNoteSlicedFill : public QObject {
    Q_OBJECT

private slots:
    // The rest of a load goes in between events (none of it in the call), or all at once when
    // finished; either way the document ends as the whole note, `filled` is told once, and every
    // line goes in with the view quiet and the fill saying so. Dropped, nothing more goes in.
    void fillsTheRest_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("between events") << QStringLiteral("slices");
        QTest::newRow("finished at once") << QStringLiteral("finish");
        QTest::newRow("dropped") << QStringLiteral("drop");
    }
    void fillsTheRest() {
        QFETCH(QString, how);
        QObject view;
        NoteSlicedFill sliced(view);
        QTextDocument document;
        const std::shared_ptr<const RichTextDelta> note = longNote(6000);
        auto fill = std::make_unique<DeltaDocumentFill>(document, note);
        QVERIFY(!fill->fill(300, 0, QDeadlineTimer(0)));
        const int first = document.blockCount();
        int loudChanges = 0;
        connect(&document, &QTextDocument::contentsChange, &view,
                [&] { loudChanges += sliced.isFillingNow() && view.signalsBlocked() ? 0 : 1; });
        QSignalSpy filled(&sliced, &NoteSlicedFill::filled);

        sliced.hold(std::move(fill));
        QVERIFY(sliced.isFilling());
        QCOMPARE(document.blockCount(), first);
        if (how == QLatin1String("slices")) {
            QCoreApplication::processEvents();
            QVERIFY(document.blockCount() > first);
            QTRY_VERIFY(!sliced.isFilling());
        } else if (how == QLatin1String("finish")) {
            sliced.finish();
            QVERIFY(!sliced.isFilling());
            QCOMPARE(filled.count(), 1);
        } else {
            sliced.drop();
            QVERIFY(!sliced.isFilling());
            for (int i = 0; i < 5; ++i) {
                QCoreApplication::processEvents();
            }
            QCOMPARE(document.blockCount(), first);
            QCOMPARE(filled.count(), 0);
            return;
        }
        QCOMPARE(filled.count(), 1);
        QCOMPARE(loudChanges, 0);
        QVERIFY(!view.signalsBlocked());
        QVERIFY(!sliced.isFillingNow());
        QCOMPARE(QByteArray::fromStdString(documentDelta(document).dump()), QByteArray::fromStdString(note->dump()));
        sliced.finish();
        QCOMPARE(filled.count(), 1);
    }

    // A load puts a long note's first screen in now, as far as the kept selection at least, and
    // holds the rest; a short note, or one not to be sliced, goes in whole. Whatever was held
    // before is dropped.
    void loadsTheFirstScreenNow_data() {
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("sliced");
        QTest::addColumn<int>("keptLine");
        QTest::addColumn<bool>("whole");
        QTest::newRow("long note") << 6000 << true << 0 << false;
        QTest::newRow("selection far down") << 6000 << true << 2500 << false;
        QTest::newRow("not sliced") << 6000 << false << 0 << true;
        QTest::newRow("short note") << 200 << true << 0 << true;
    }
    void loadsTheFirstScreenNow() {
        QFETCH(int, lines);
        QFETCH(bool, sliced);
        QFETCH(int, keptLine);
        QFETCH(bool, whole);
        QObject view;
        NoteSlicedFill fill(view);
        QTextDocument document;
        document.setDocumentLayout(new NoteDocumentLayout(&document));
        fill.load(document, longNote(7000), true, 0);
        QVERIFY(fill.isFilling());
        const std::shared_ptr<const RichTextDelta> note = longNote(lines);
        QTextDocument loaded;
        loadNormalisedDeltaIntoDocument(loaded, *note);
        const int keptOffset = loaded.findBlockByNumber(keptLine).position();
        fill.load(document, note, sliced, keptOffset);
        QCOMPARE(fill.isFilling(), !whole);
        if (!whole) {
            QVERIFY(document.blockCount() >= std::max(300, keptLine + 1));
            QVERIFY(document.blockCount() < lines);
            QVERIFY(document.findBlockByNumber(keptLine).text().startsWith(QStringLiteral("line %1 ").arg(keptLine)));
            fill.finish();
        }
        QCOMPARE(document.blockCount(), lines);
        QCOMPARE(QByteArray::fromStdString(documentDelta(document).dump()), QByteArray::fromStdString(note->dump()));
    }
};

QTEST_MAIN(TestNoteSlicedFill)
#include "test_note_sliced_fill.moc"
