// ctest-labels: ui
#include "features/notes/presentation/editor/note_block_dialogs.h"

#include "shell/kit/dialog_service.h"
#include "features/notes/domain/note_editor_mapping.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTest>

using namespace vantory;
using namespace vantory;

// Drives the note block dialogs through a hook that answers the next dialog, then checks what the
// completion callback receives. Each test passes an answer to run(), which queues it, opens the
// dialog for one kind and waits for the callback. The answer fills the fields by object name and
// then accepts or dismisses the dialog. A saved block is turned into an editor delta and compared
// as JSON text, while a null block means nothing was made. The metatype lets the dialog kind be a
// column of a data-driven test.
Q_DECLARE_METATYPE(NoteBlockDialogKind)

namespace {

// Shows the dialog, lets `answer` act on it, and gives the block it answered with.
std::optional<NoteBlockPtr> run(QWidget* context, NoteBlockDialogKind kind, DialogTestHook::Answer answer) {
    // Two levels of emptiness: no value means the callback never came within the wait, while a
    // value holding a null pointer means the dialog closed without making a block.
    std::optional<NoteBlockPtr> result;
    // The answer has to be queued before the dialog is shown, since the hook acts on the next one
    // to open.
    DialogTestHook::answerNextDialog(std::move(answer));
    showNoteBlockDialog(context, kind, [&result](NoteBlockPtr block) { result = block; });
    (void)QTest::qWaitFor([&result] { return result.has_value(); }, 5000);
    return result;
}

// Builds the expected text for an embed alone on its line: the embed's insert, then the newline
// that ends the line.
QByteArray embedLine(const Json& insert) {
    Json delta = Json::array();
    delta.push_back(Json{{"insert", insert}});
    delta.push_back(Json{{"insert", "\n"}});
    return QByteArray::fromStdString(delta.dump());
}

// Fields are found by position: fields[0] goes to "blockField0", fields[1] to "blockField1" and so
// on. Each one is either a QLineEdit or a QPlainTextEdit.
void fill(QDialog& dialog, const QStringList& fields) {
    for (int i = 0; i < fields.size(); ++i) {
        QWidget* field = dialog.findChild<QWidget*>(QStringLiteral("blockField%1").arg(i));
        QVERIFY(field);
        if (auto* line = qobject_cast<QLineEdit*>(field)) {
            line->setText(fields[i]);
        } else {
            qobject_cast<QPlainTextEdit*>(field)->setPlainText(fields[i]);
        }
    }
}

}  // namespace

class TestNoteBlockDialogs : public QObject {
    Q_OBJECT

private slots:
    // The delta column has three readings: "null" means no block, image rows carry a marker for
    // the width because the block id is not known beforehand, and other rows hold the exact JSON
    // text.
    void savedFieldsMakeEditorContent_data() {
        QTest::addColumn<NoteBlockDialogKind>("kind");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QByteArray>("delta");
        // The spaces around the address are gone in the result, and with no title the address
        // itself becomes the linked text.
        QTest::newRow("link card with only an address")
            << NoteBlockDialogKind::linkCard << QStringList{" https://a.example ", "", "", ""}
            << QByteArray("[{\"insert\":\"https://a.example\",\"attributes\":{\"link\":\"https://a.example\"}},{\"insert\":\"\\n\"}]");
        QTest::newRow("blank first field makes nothing") << NoteBlockDialogKind::linkCard << QStringList{"  ", "t", "d", "globe"}
                                                         << QByteArray("null");
        QTest::newRow("video") << NoteBlockDialogKind::video << QStringList{"/home/u/v.mp4", "poster.png", "12x"}
                               << QByteArray("[{\"insert\":{\"video\":\"/home/u/v.mp4\"}},{\"insert\":\"\\n\"}]");
        // Nothing follows the slash in "music/" and the title is only a space, so the name falls
        // back to "audio" and the extension is empty.
        QTest::newRow("audio with a blank title ending in a slash")
            << NoteBlockDialogKind::audio << QStringList{"music/", " ", "1000"}
            << embedLine(customEmbedInsertMap(QStringLiteral("audio_file"),
                                              Json::parse("{\"kind\":\"audio\",\"path\":\"music/\",\"name\":\"audio\",\"extension\":\"\"}")));
        QTest::newRow("file with a blank MIME type")
            << NoteBlockDialogKind::file << QStringList{"docs/r.pdf", ""}
            << embedLine(customEmbedInsertMap(QStringLiteral("file_attachment"),
                                              Json::parse("{\"kind\":\"file\",\"path\":\"docs/r.pdf\",\"name\":\"r.pdf\",\"extension\":\".pdf\"}")));
        QTest::newRow("image with letters as width") << NoteBlockDialogKind::image << QStringList{"a.png", "cap", "abc", "9"}
                                                     << QByteArray("no width");
        QTest::newRow("image with width") << NoteBlockDialogKind::image << QStringList{"a.png", "cap", "320", ""}
                                          << QByteArray("width 320");
    }
    void savedFieldsMakeEditorContent() {
        QFETCH(NoteBlockDialogKind, kind);
        QFETCH(QStringList, fields);
        QFETCH(QByteArray, delta);
        QWidget context;
        const std::optional<NoteBlockPtr> block = run(&context, kind, [fields](QDialog& dialog) {
            fill(dialog, fields);
            dialog.accept();
        });
        QVERIFY(block);
        if (delta == "null") {
            // The outer optional was checked above, so this asks for the null pointer inside it.
            QVERIFY(!*block);
            return;
        }
        QVERIFY(*block);
        const QByteArray made = QByteArray::fromStdString(editorDeltaForBlock(**block).dump());
        if (kind != NoteBlockDialogKind::image) {
            QCOMPARE(made, delta);
            return;
        }
        // The image's embed id is the new block's id, and the caption line follows.
        const QString id = (*block)->id;
        QVERIFY(id.startsWith(QStringLiteral("block-")));
        // "width 320" expects the number 320; the "no width" row, whose field held "abc", expects
        // none.
        const std::optional<double> width = delta == "width 320" ? std::optional<double>(320) : std::nullopt;
        Json expected = Json::array();
        expected.push_back(Json{{"insert", notesEditorImageAttachmentInsertMap(QStringLiteral("a.png"), width, id)}});
        expected.push_back(Json{{"insert", "\ncap\n"}});
        QCOMPARE(made, QByteArray::fromStdString(expected.dump()));
    }

    void closingWithoutSavingMakesNothing_data() {
        QTest::addColumn<int>("how");
        QTest::newRow("cancel button") << 0;
        QTest::newRow("escape") << 1;
        QTest::newRow("click outside") << 2;
    }
    void closingWithoutSavingMakesNothing() {
        QFETCH(int, how);
        QWidget context;
        context.resize(300, 200);
        context.show();
        const std::optional<NoteBlockPtr> block = run(&context, NoteBlockDialogKind::file, [how, &context](QDialog& dialog) {
            // With a path filled in, a null block can only come from the dismissal, not from a
            // blank first field.
            fill(dialog, {QStringLiteral("a.pdf"), QString()});
            if (how == 0) {
                QTest::mouseClick(dialog.findChild<QWidget*>(QStringLiteral("promptCancel")), Qt::LeftButton);
            } else if (how == 1) {
                QTest::keyClick(&dialog, Qt::Key_Escape);
            } else {
                // A global point far outside the 300 by 200 context stands for the click outside;
                // the press goes straight to the context widget, in its own coordinates.
                const QPoint far(5000, 5000);
                QMouseEvent press(QEvent::MouseButtonPress, context.mapFromGlobal(far), far, Qt::LeftButton, Qt::LeftButton,
                                  Qt::NoModifier);
                QApplication::sendEvent(&context, &press);
            }
        });
        // Dismissing must still call back, with a null block, rather than leave the caller
        // waiting.
        QVERIFY(block);
        QVERIFY(!*block);
    }
};

QTEST_MAIN(TestNoteBlockDialogs)
#include "test_note_block_dialogs.moc"
