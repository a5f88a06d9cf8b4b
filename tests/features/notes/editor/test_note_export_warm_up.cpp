// ctest-labels: ui
#include "features/notes/presentation/editor/note_delta_document.h"
#include "features/notes/presentation/editor/note_export_warm_up.h"

#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

using namespace vantory;

namespace {

RichTextDelta lines(int count) {
    RichTextDelta delta = Json::array();
    for (int i = 0; i < count; ++i) {
        delta.push_back(Json{{"insert", "line " + std::to_string(i)}, {"attributes", Json{{"bold", i % 2 == 0}}}});
        delta.push_back(Json{{"insert", "\n"}, {"attributes", Json{{"list", i % 3 ? "bullet" : "ordered"}}}});
    }
    return delta;
}

// The lines whose exported operations the memo holds.
int warmLines(const QTextDocument& document) {
    int warm = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        warm += block.userData() ? 1 : 0;
    }
    return warm;
}

}  // namespace

class TestNoteExportWarmUp : public QObject {
    Q_OBJECT

private slots:
    // The memo of every line is filled between events, not in the call; a start again begins at
    // the top, so a line edited meanwhile is filled again too; the export is the same.
    void fillsEveryLineBetweenEvents() {
        QTextEdit editor;
        QTextDocument& document = *editor.document();
        keepDeltaExportMemo(document);
        loadDeltaIntoDocument(document, lines(20000));
        const QByteArray cold = QByteArray::fromStdString(documentDelta(document).dump());
        document.findBlockByNumber(0).setUserData(nullptr);
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            block.setUserData(nullptr);
        }
        NoteExportWarmUp warmUp(editor);
        warmUp.start();
        QCOMPARE(warmLines(document), 0);
        while (warmLines(document) == 0) {
            QCoreApplication::processEvents();
        }
        QVERIFY(warmUp.isActive());
        QVERIFY(!document.lastBlock().userData());
        QTextCursor(document.begin()).insertText(QStringLiteral("edited "));
        QVERIFY(!document.begin().userData());
        warmUp.start();
        QTRY_VERIFY(!warmUp.isActive());
        QCOMPARE(warmLines(document), document.blockCount());
        QByteArray edited = cold;
        edited.replace(R"("line 0")", R"("edited line 0")");
        QCOMPARE(QByteArray::fromStdString(documentDelta(document).dump()), edited);
    }

    // It works on the document the editor shows when its turn comes.
    void followsTheEditorsDocument() {
        QTextEdit editor;
        NoteExportWarmUp warmUp(editor);
        warmUp.start();
        auto* next = new QTextDocument(&editor);
        keepDeltaExportMemo(*next);
        loadDeltaIntoDocument(*next, lines(300));
        editor.setDocument(next);
        QTRY_VERIFY(!warmUp.isActive());
        QCOMPARE(warmLines(*next), 300);
    }
};

QTEST_MAIN(TestNoteExportWarmUp)
#include "test_note_export_warm_up.moc"
