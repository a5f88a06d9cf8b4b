// ctest-labels: ui
#include "features/notes/presentation/editor/note_document_disposal.h"
#include "features/notes/presentation/editor/note_document_layout.h"

#include <QPointer>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <memory>

using namespace vantory;

namespace {

// A document of that many lines laid out by the note layout, with an undo step.
QTextDocument* longDocument(int lines, QObject* parent) {
    auto* document = new QTextDocument(parent);
    document->setDocumentLayout(new NoteDocumentLayout(document));
    QStringList text;
    for (int i = 0; i < lines; ++i) {
        text.append(QStringLiteral("line %1 of a long note").arg(i));
    }
    document->setPlainText(text.join(QLatin1Char('\n')));
    document->setPageSize(QSizeF(600, 800));
    QTextCursor(document).insertText(QStringLiteral("typed "));
    return document;
}

}  // namespace

class TestNoteDocumentDisposal : public QObject {
    Q_OBJECT

private slots:
    // A document retired is taken over (its owner going does not delete it), stops its layout's
    // work and loses its undo steps at once, but is freed between events: emptied from its end,
    // its first lines staying where they are, then deleted; the oldest goes first.
    void freesRetiredDocumentsBetweenEvents() {
        auto owner = std::make_unique<QObject>();
        QTextDocument* first = longDocument(5000, owner.get());
        QTextDocument* second = longDocument(300, owner.get());
        auto* layout = static_cast<NoteDocumentLayout*>(first->documentLayout());
        QVERIFY(layout->isMeasuring());
        QVERIFY(first->isUndoAvailable());
        const QString top = first->begin().text();

        NoteDocumentDisposal disposal;
        QList<QTextDocument*> deleted;
        for (QTextDocument* document : {first, second}) {
            connect(document, &QObject::destroyed, this, [&deleted, document] { deleted.append(document); });
            // Each change takes lines off the end.
            connect(document, &QTextDocument::contentsChange, this, [document](int position, int, int added) {
                QCOMPARE(added, 0);
                QCOMPARE(document->characterCount(), position + 1);
            });
        }
        disposal.retire(first);
        disposal.retire(second);
        owner.reset();
        QCOMPARE(disposal.held(), 2);
        QCOMPARE(first->blockCount(), 5000);
        QVERIFY(!layout->isMeasuring());
        QVERIFY(!first->isUndoAvailable());
        QVERIFY(!second->isUndoAvailable());

        const QPointer<QTextDocument> watched(first);
        QTRY_VERIFY(!watched || watched->blockCount() < 5000);
        if (watched) {
            QCOMPARE(watched->begin().text(), top);
        }
        QTRY_COMPARE(disposal.held(), 0);
        QCOMPARE(deleted, (QList<QTextDocument*>{first, second}));
    }

    // What is still held when the disposal goes goes with it.
    void goesWithWhatItHolds() {
        QPointer<QTextDocument> document = longDocument(3000, nullptr);
        {
            NoteDocumentDisposal disposal;
            disposal.retire(document);
        }
        QVERIFY(!document);
    }
};

QTEST_MAIN(TestNoteDocumentDisposal)
#include "test_note_document_disposal.moc"
