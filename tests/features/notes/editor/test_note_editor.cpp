// ctest-labels: ui
#include "features/notes/presentation/editor/note_delta_document.h"
#include "features/notes/presentation/editor/note_document_layout.h"
#include "features/notes/presentation/editor/note_editor.h"
#include "features/notes/presentation/editor/note_editor_clipboard.h"
#include "features/notes/presentation/editor/note_editor_toolbar.h"

#include "support/temp_root.h"
#include "support/png_bytes.h"
#include "support/waits.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QImage>
#include <QLibraryInfo>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QHelpEvent>
#include <QToolButton>
#include <QToolTip>
#include <QTranslator>
#include <QWheelEvent>

#include <memory>

using namespace vantory;
using namespace vantory;

namespace {

// Dumps without indentation, so a whole note becomes one line of bytes that a test can compare
// with a literal. The comparison is by text and not by meaning: key order counts, and the expected
// strings put "insert" before "attributes".
QByteArray compact(const Json& value) { return QByteArray::fromStdString(value.dump()); }
Json parse(const QByteArray& text) { return Json::parse(text.toStdString()); }

// Generated embed ids and timestamps made comparable.
QByteArray masked(QByteArray text) {
    // Matches ids such as image_1_2, a prefix with two numbers, and turns them into ID. The
    // hand-written id img-a does not fit the pattern and survives masking, which lets the paste
    // tests tell an original embed from its copy.
    static const QRegularExpression ids(QString::fromUtf8("image_\\d+_\\d+"));
    static const QRegularExpression pasted(QString::fromUtf8("pasted-image-\\d+"));
    QString s = QString::fromUtf8(text);
    // Both kinds of generated name are made constant in one pass: image_17_3 becomes ID and
    // pasted-image-1234.png becomes pasted-image-N.png. The expected text has to go through
    // masked() as well, or its own ids would not match.
    s.replace(ids, QStringLiteral("ID")).replace(pasted, QStringLiteral("pasted-image-N"));
    return s.toUtf8();
}

QByteArray pngBytes() { return test::pngBytes({4, 3}, Qt::green); }

// An image attachment embed, as built by the notes module.
QByteArray imageEmbed(const QString& path, std::optional<double> width, const QString& id) {
    // Built by the same function as the embeds under test, so key order and optional keys follow
    // it instead of being spelled out in each expected string. A width of std::nullopt is for an
    // image that was not resized.
    return QByteArray::fromStdString(notesEditorImageAttachmentInsertMap(path, width, id).dump());
}
// Built during static initialisation, before main() has made the application object, so nothing it
// calls may need one. Its id is deliberately not of the image_N_N form: masked() leaves it alone.
const QByteArray kImageA = imageEmbed(QStringLiteral("n.note.assets/a.png"), std::nullopt, QStringLiteral("img-a"));

// An editor on a note "notes/n.note" inside a scratch data root.
struct Fixture {
    // Declared before the editor because members are destroyed in reverse order: the editor goes
    // first, while the folder its note context points to still has its owner.
    test::TempRoot root;
    NoteEditor editor;
    Fixture() {
        // Only the folder is made; n.note itself is not written, since the tests hand the content
        // to the editor directly. Files taken into the note are expected beside it, in
        // notes/n.note.assets.
        QDir().mkpath(root.file(QStringLiteral("notes")));
        editor.setNoteContext(root.path(), QStringLiteral("notes/n.note"));
        editor.resize(800, 600);
        editor.show();
        // The tests use viewport coordinates, caret rectangles and grabbed pictures, which need a
        // window that is really on screen. QVERIFY works with a plain return, which a constructor
        // allows; it leaves the constructor, not the test function that declared the fixture.
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
    }
    void load(const QByteArray& delta) { editor.setDelta(parse(delta)); }
    QByteArray delta() const { return compact(editor.delta()); }
    // Takes an int because the data tables carry keys as int columns, and casts it back here. The
    // click goes to the editor widget, whereas mouse and drop events in these tests go to its
    // viewport.
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(&editor, Qt::Key(key), modifiers);
    }
};

// A long note of every kind of line: headings, lists, checklists, quotes, code, lines long
// enough to wrap, and empty ones.
QByteArray longNote(int lines) {
    Json delta = Json::array();
    const auto line = [&](const std::string& text, const Json& attributes) {
        delta.push_back(Json{{"insert", text}});
        Json end{{"insert", "\n"}};
        // Line formats belong to the newline entry, not to the text before it. For a plain line
        // the key is left out altogether instead of being written as null.
        if (!attributes.is_null()) {
            end["attributes"] = attributes;
        }
        delta.push_back(end);
    };
    for (int i = 0; i < lines; ++i) {
        const std::string text = "第" + std::to_string(i) + "行 line " + std::to_string(i);
        switch (i % 8) {
        case 0: line(text, Json{{"header", 1 + i % 3}}); break;
        case 1: line(text, Json{{"list", "bullet"}}); break;
        case 2: line(text, Json{{"list", "ordered"}}); break;
        case 3: line(text, Json{{"list", i % 16 == 3 ? "checked" : "unchecked"}}); break;
        case 4: line(text, Json{{"blockquote", true}}); break;
        case 5: line(text + " " + std::string(size_t(30 + i % 200), 'w') + " 很长的一行会折行 " + text, Json()); break;
        case 6: line(text, Json{{"code-block", true}}); break;
        default: line(i % 3 ? text : "", Json());
        }
    }
    return compact(delta);
}

// The cast is unchecked, so the editor's document must carry a NoteDocumentLayout. The layout
// belongs to the document: loading another long note can put a different document in the editor,
// after which a reference taken earlier must not be used and this has to be called again.
NoteDocumentLayout& layoutOf(NoteEditor& editor) { return *static_cast<NoteDocumentLayout*>(editor.document()->documentLayout()); }

// The same note loaded into an editor of the same size from scratch and laid out whole: what a
// layout kept up through changes must match. None when its window never shows.
std::unique_ptr<NoteEditor> freshlyLaidOut(NoteEditor& editor) {
    // The size is copied before the text goes in, because wrapping depends on the width. The delta
    // is the other editor's present export, so whatever edits it went through are included, but
    // none of the layout work they caused.
    auto fresh = std::make_unique<NoteEditor>();
    fresh->resize(editor.size());
    fresh->show();
    // QVERIFY cannot be used in a function that returns a value, so failure is passed on as null.
    // Callers check the pointer with QVERIFY before they dereference it.
    if (!QTest::qWaitForWindowExposed(fresh.get())) {
        return nullptr;
    }
    fresh->setDelta(editor.delta());
    // A caret of no width leaves nothing to blink or to stand in another place, so pictures of the
    // two editors can be compared pixel by pixel. The caller must set the same width on its own
    // editor.
    fresh->setCursorWidth(0);
    layoutOf(*fresh).finishLayout();
    return fresh;
}

// Sends the enter event first, as a real drag does, then the drop at the same point, whether or
// not the enter was accepted. Both are handled before the function returns and neither event takes
// the mime data, so the caller still owns it and deletes it afterwards.
void dropOn(QWidget* viewport, const QPoint& at, QMimeData* mime) {
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
}

// In Qt's terms button is the one that caused the event and buttons are those still down after it.
// A move is caused by none, hence NoButton; for a release the caller passes NoButton as the held
// state. Events sent this way are not combined into a double click, so a test that wants one sends
// it itself.
void mouse(QWidget* viewport, QEvent::Type type, const QPoint& at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, viewport->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
}

// Stands in for the desktop opener: keeps every file address handed to it.
class OpenedFiles : public QObject {
    Q_OBJECT

public:
    // Qt calls the handler by slot name, so open() must stay a public slot of a class with
    // Q_OBJECT. The registration holds for the whole process, which is why the destructor takes it
    // back: otherwise Qt would keep a handler whose object is gone.
    OpenedFiles() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~OpenedFiles() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> urls;

public slots:
    // Only records the address; nothing is launched. A test that expects no opening compares the
    // list with an empty one.
    void open(const QUrl& url) { urls.append(url); }
};

// The middle of the embed card at the position, in viewport coordinates.
QPoint cardCentre(NoteEditor& editor, int position) {
    // An embed takes up one character, so the caret rectangles before and after it mark its left
    // and right edges. With edges at 10 and 330 the point is at x 170. Both positions must be on
    // the same visual line, or the mean would fall outside the card.
    QTextCursor before(editor.document());
    before.setPosition(position);
    QTextCursor after(editor.document());
    after.setPosition(position + 1);
    const QRect start = editor.cursorRect(before);
    return QPoint((start.left() + editor.cursorRect(after).left()) / 2, start.center().y());
}

}  // namespace

// Drives a shown editor through key, mouse, drag and clipboard events and compares what it
// exports, or how it is laid out, with an expected result. A function ending in _data supplies the
// rows for the one of the same name, which QtTest runs once per row. Each run builds its own
// Fixture, so what tests share is process-wide state such as the clipboard. The earlier tests
// cover editing and files; the later ones use notes of thousands of lines to check layout,
// measuring and loading in the background.
class TestNoteEditor : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls this before every test function and every data row. The last copied range and
    // embed live outside any editor, so a copy made by an earlier test could otherwise come back
    // in a later paste. The cleared clipboard is also what rows expecting an empty clipboard text
    // rely on.
    void init() {
        lastCopiedSelection().reset();
        lastCopiedEmbed().reset();
        QGuiApplication::clipboard()->clear();
    }

    void typingAndToolbarFormatting() {
        Fixture f;
        // Declared after the fixture and so destroyed before it: the toolbar holds a pointer to
        // the editor and must not outlive it.
        NoteEditorToolbar toolbar(&f.editor);
        QSignalSpy edits(&f.editor, &NoteEditor::contentEdited);
        QTest::keyClicks(&f.editor, QStringLiteral("hello"));
        // Positions lie between characters, so 1 to 4 of "hello" is "ell". The expected strings
        // below split the text at exactly these two places.
        f.editor.setDeltaSelection(1, 4);
        QVERIFY(!edits.isEmpty());
        edits.clear();
        toolbar.button(QStringLiteral("bold"))->click();
        toolbar.button(QStringLiteral("italic"))->click();
        // Two formats set over the same range give one run with both attributes, not two nested
        // ones. The last run is "o\n" because neighbouring text with equal attributes, here none,
        // is merged, the newline included.
        QCOMPARE(f.delta(), QByteArray("[{\"insert\":\"h\"},{\"insert\":\"ell\",\"attributes\":{\"bold\":true,\"italic\":true}},{\"insert\":\"o\\n\"}]"));
        QVERIFY(toolbar.button(QStringLiteral("bold"))->isChecked());
        toolbar.button(QStringLiteral("bold"))->click();  // set everywhere: removed
        QCOMPARE(f.delta(), QByteArray("[{\"insert\":\"h\"},{\"insert\":\"ell\",\"attributes\":{\"italic\":true}},{\"insert\":\"o\\n\"}]"));
        // A list is a format of the line, so it lands on the newline although only part of the
        // text is selected. The newline now differs from "o" and becomes a run of its own.
        toolbar.button(QStringLiteral("bullet"))->click();
        f.editor.setDeltaSelection(5, 5);
        f.key(Qt::Key_Return);
        QTest::keyClicks(&f.editor, QStringLiteral("x"));
        // Enter at the end of a bullet line starts another bullet line. The x is plain: the caret
        // was after "o", outside the italic run.
        QCOMPARE(f.delta(), QByteArray("[{\"insert\":\"h\"},{\"insert\":\"ell\",\"attributes\":{\"italic\":true}},{\"insert\":\"o\"},{\"insert\":\"\\n\",\"attributes\":{\"list\":\"bullet\"}},{\"insert\":\"x\"},{\"insert\":\"\\n\",\"attributes\":{\"list\":\"bullet\"}}]"));
        toolbar.button(QStringLiteral("unchecked"))->click();
        QCOMPARE(f.delta(), QByteArray("[{\"insert\":\"h\"},{\"insert\":\"ell\",\"attributes\":{\"italic\":true}},{\"insert\":\"o\"},{\"insert\":\"\\n\",\"attributes\":{\"list\":\"bullet\"}},{\"insert\":\"x\"},{\"insert\":\"\\n\",\"attributes\":{\"list\":\"unchecked\"}}]"));
        // One undo takes back just the change of list kind. The typed x and the bullet it was
        // typed under are earlier steps and stay.
        f.editor.undo();
        QCOMPARE(f.delta(), QByteArray("[{\"insert\":\"h\"},{\"insert\":\"ell\",\"attributes\":{\"italic\":true}},{\"insert\":\"o\"},{\"insert\":\"\\n\",\"attributes\":{\"list\":\"bullet\"}},{\"insert\":\"x\"},{\"insert\":\"\\n\",\"attributes\":{\"list\":\"bullet\"}}]"));
        // Moving the caret is not an edit.
        edits.clear();
        f.editor.setDeltaSelection(0, 3);
        f.key(Qt::Key_Right);
        QVERIFY(edits.isEmpty());
    }

    void enterEndsAHeading() {
        Fixture f;
        f.load("[{\"insert\":\"T\"},{\"insert\":\"\\n\",\"attributes\":{\"header\":1}}]");
        // Position 1 is the end of the heading text, before its newline. Enter there leaves the
        // header on the first line, and the new line's newline has no attributes, so it merges
        // with the typed text into "b\n".
        f.editor.setDeltaSelection(1, 1);
        f.key(Qt::Key_Return);
        QTest::keyClicks(&f.editor, QStringLiteral("b"));
        QCOMPARE(f.delta(), QByteArray("[{\"insert\":\"T\"},{\"insert\":\"\\n\",\"attributes\":{\"header\":1}},{\"insert\":\"b\\n\"}]"));
    }

    void typingAfterAnEmbedIsText() {
        Fixture f;
        f.load("[{\"insert\":{\"image\":\"p.png\"}},{\"insert\":\"\\n\"}]");
        // The image is the character at 0, so 1 is right after it. QTextDocument gives typed text
        // the format of the character before the caret, which here is the embed's; without special
        // care the letters would carry the image's format and be lost from the export as text.
        f.editor.setDeltaSelection(1, 1);
        QTest::keyClicks(&f.editor, QStringLiteral("ab"));
        QCOMPARE(f.delta(), QByteArray("[{\"insert\":{\"image\":\"p.png\"}},{\"insert\":\"ab\\n\"}]"));
    }

    void copyAndCutKeys_data() {
        QTest::addColumn<int>("anchor");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QByteArray>("after");
        // Positions in the note these rows use: a is 0, the image 1, b, c and d are 2 to 4, the
        // newline is 5. A caret at 1 has the image after it and a caret at 2 has it before; both
        // count as beside it. The clipboard then gets the image's path as text.
        const int ctrl = Qt::ControlModifier;
        QTest::newRow("caret after an image copies it") << 2 << 2 << int(Qt::Key_C) << ctrl << "p.png"
                                                         << QByteArray("[{\"insert\":\"a\"},{\"insert\":{\"image\":\"p.png\"}},{\"insert\":\"bcd\\n\"}]");
        QTest::newRow("caret before an image cuts it") << 1 << 1 << int(Qt::Key_X) << ctrl << "p.png"
                                                        << QByteArray("[{\"insert\":\"abcd\\n\"}]");
        QTest::newRow("one character after an image") << 2 << 3 << int(Qt::Key_X) << ctrl << "b"
                                                        << QByteArray("[{\"insert\":\"a\"},{\"insert\":{\"image\":\"p.png\"}},{\"insert\":\"cd\\n\"}]");
        QTest::newRow("backwards one character") << 3 << 2 << int(Qt::Key_C) << ctrl << "b"
                                                  << QByteArray("[{\"insert\":\"a\"},{\"insert\":{\"image\":\"p.png\"}},{\"insert\":\"bcd\\n\"}]");
        // The range 1 to 4 holds the image, b and c. In copied text an embed appears as U+FFFC,
        // the object replacement character, unlike an embed copied on its own, which gives its
        // path. The extra Shift must not stop the shortcut.
        QTest::newRow("three characters, extra shift") << 1 << 4 << int(Qt::Key_C) << int(ctrl | Qt::ShiftModifier)
                                                        << QString(QChar(0xFFFC)) + "bc"
                                                        << QByteArray("[{\"insert\":\"a\"},{\"insert\":{\"image\":\"p.png\"}},{\"insert\":\"bcd\\n\"}]");
        // At 4 the neighbours are c and d, neither an embed, so the cut does nothing. The
        // clipboard text is empty because init() cleared it.
        QTest::newRow("nothing beside the caret") << 4 << 4 << int(Qt::Key_X) << ctrl << ""
                                                   << QByteArray("[{\"insert\":\"a\"},{\"insert\":{\"image\":\"p.png\"}},{\"insert\":\"bcd\\n\"}]");
    }
    void copyAndCutKeys() {
        QFETCH(int, anchor);
        QFETCH(int, position);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, clipboard);
        QFETCH(QByteArray, after);
        Fixture f;
        f.load("[{\"insert\":\"a\"},{\"insert\":{\"image\":\"p.png\"}},{\"insert\":\"bcd\\n\"}]");
        f.editor.setDeltaSelection(anchor, position);
        f.key(key, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
        QCOMPARE(f.delta(), after);
    }

    // A held Ctrl+C or Ctrl+X acts on the first press only where the caret stands beside an
    // embed: a repeat takes no embed (it would cut one after another); a selection of one
    // character is still copied or cut by it.
    void heldCopyAndCutKeys_data() {
        QTest::addColumn<int>("anchor");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QByteArray>("after");
        // Two images side by side, at 1 and 2, make a repeated cut visible: with the caret at 1,
        // removing the first would bring the second to the same place, ready for the next repeat.
        const QByteArray two = "[{\"insert\":\"a\"},{\"insert\":{\"image\":\"p.png\"}},"
                               "{\"insert\":{\"image\":\"q.png\"}},{\"insert\":\"b\\n\"}]";
        QTest::newRow("cut beside an image") << 1 << 1 << int(Qt::Key_X) << "" << two;
        QTest::newRow("copy beside an image") << 3 << 3 << int(Qt::Key_C) << "" << two;
        QTest::newRow("one character selected")
            << 3 << 4 << int(Qt::Key_X) << "b"
            << QByteArray("[{\"insert\":\"a\"},{\"insert\":{\"image\":\"p.png\"}},{\"insert\":{\"image\":\"q.png\"}},"
                          "{\"insert\":\"\\n\"}]");
    }
    void heldCopyAndCutKeys() {
        QFETCH(int, anchor);
        QFETCH(int, position);
        QFETCH(int, key);
        QFETCH(QString, clipboard);
        QFETCH(QByteArray, after);
        Fixture f;
        f.load("[{\"insert\":\"a\"},{\"insert\":{\"image\":\"p.png\"}},{\"insert\":{\"image\":\"q.png\"}},"
               "{\"insert\":\"b\\n\"}]");
        f.editor.setDeltaSelection(anchor, position);
        // The control characters a keyboard delivers with these shortcuts: X is the 24th letter,
        // 0x18, and C the third, 0x03. The event is built by hand because its last argument, true,
        // marks it as an auto-repeat, which QTest::keyClick does not offer.
        const QString text = key == Qt::Key_X ? QStringLiteral("\x18") : QStringLiteral("\x03");
        QKeyEvent repeat(QEvent::KeyPress, key, Qt::ControlModifier, text, true);
        QApplication::sendEvent(&f.editor, &repeat);
        QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
        QCOMPARE(f.delta(), after);
    }

    // A copied range comes back with its formats and embeds while its text is still on the
    // clipboard; pasted images get their own ids. Once another program changes the clipboard,
    // its text is pasted plainly.
    void pasteKeepsFormattingOfOwnCopies() {
        Fixture f;
        f.load("[{\"insert\":\"a\"},{\"insert\":\"bold\",\"attributes\":{\"bold\":true}},{\"insert\":" + kImageA +
               "},{\"insert\":\"c\"},{\"insert\":\"\\n\",\"attributes\":{\"header\":2}}]");
        // Here a is 0, "bold" is 1 to 4, the image 5, c 6 and the newline 7. The selection ends
        // before the newline, so the header format is not part of the copy and the paste at 0 adds
        // no line.
        f.editor.setDeltaSelection(1, 7);
        f.key(Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("bold") + QChar(0xFFFC) + QStringLiteral("c"));
        f.editor.setDeltaSelection(0, 0);
        f.key(Qt::Key_V, Qt::ControlModifier);
        const QByteArray pasted = f.delta();
        // The pasted c meets the original a, and both are plain, so they merge into "ca". masked()
        // equalises the generated id and the extra replacement does the same for img-a, so this
        // comparison checks structure only; the ids are checked by the count that follows.
        QCOMPARE(masked(pasted).replace("img-a", "ID"),
                 masked("[{\"insert\":\"bold\",\"attributes\":{\"bold\":true}},{\"insert\":" + kImageA +
                        "},{\"insert\":\"ca\"},{\"insert\":\"bold\",\"attributes\":{\"bold\":true}},{\"insert\":" + kImageA +
                        "},{\"insert\":\"c\"},{\"insert\":\"\\n\",\"attributes\":{\"header\":2}}]")
                     .replace("img-a", "ID"));
        QVERIFY2(pasted.count("img-a") == 1, "the pasted image has a new embed id");

        // Set from outside the editor, so the text no longer matches the range remembered from the
        // copy, and that range must not be used. The paste goes in before bold text and still
        // comes out without formats.
        QGuiApplication::clipboard()->setText(QStringLiteral("plain"));
        f.editor.setDeltaSelection(0, 0);
        f.key(Qt::Key_V, Qt::ControlModifier);
        QVERIFY(f.delta().startsWith("[{\"insert\":\"plain\"},{\"insert\":\"bold\",\"attributes\":{\"bold\":true}}"));
    }

    void pastedEmbedGetsAFreshId() {
        Fixture f;
        f.load("[{\"insert\":" + kImageA + "},{\"insert\":\"\\n\"}]");
        f.editor.setDeltaSelection(1, 1);
        // With no selection this takes the path for a single embed beside the caret, not the one
        // for a copied range. That is why the clipboard holds the file path and not U+FFFC.
        f.key(Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("n.note.assets/a.png"));
        f.key(Qt::Key_V, Qt::ControlModifier);
        const QByteArray delta = f.delta();
        // Any id of the generated form will do on the expected side, since masked() turns it into
        // ID. The first embed must still read img-a, so this also shows that the original keeps
        // its id and the copy gets another.
        QCOMPARE(masked(delta), masked("[{\"insert\":" + kImageA + "},{\"insert\":" +
                                       QByteArray(kImageA).replace("img-a", "image_1_2") + "},{\"insert\":\"\\n\"}]"));
    }

    void pasteImageDataStoresRealPng() {
        Fixture f;
        f.load("[{\"insert\":\"ab\\n\"}]");
        // Selects the b, to show that pasting a picture does not replace the selection.
        f.editor.setDeltaSelection(1, 2);
        QImage image(5, 4, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QGuiApplication::clipboard()->setImage(image);
        f.key(Qt::Key_V, Qt::ControlModifier);
        // The folder is named after the note file with .assets added and lies beside it. Exactly
        // one file is expected: the picture must not be stored twice.
        const QStringList stored = QDir(f.root.file(QStringLiteral("notes/n.note.assets"))).entryList(QDir::Files);
        QCOMPARE(stored.size(), 1);
        QVERIFY(stored.front().startsWith(QStringLiteral("pasted-image-")) && stored.front().endsWith(QStringLiteral(".png")));
        const QByteArray bytes = f.root.read(QStringLiteral("notes/n.note.assets/") + stored.front());
        // The first bytes of the PNG signature. The hex escape ends by itself at P, which is not a
        // hex digit. Decoding the file afterwards shows that it holds the whole 5 by 4 picture and
        // not just the right start.
        QVERIFY(bytes.startsWith("\x89PNG"));
        QCOMPARE(QImage::fromData(bytes).size(), QSize(5, 4));
        // Put after the selection, which stays; the caret follows the image.
        const QByteArray expected = "[{\"insert\":\"ab\"},{\"insert\":{\"image\":\"n.note.assets/" +
                                    stored.front().toUtf8() + "\"}},{\"insert\":\"\\n\"}]";
        QCOMPARE(f.delta(), expected);
        // a is 0, b is 1 and the image 2, so the caret belongs at 3 with nothing selected.
        // Positions come as an anchor and position pair.
        QCOMPARE(f.editor.deltaSelection(), std::make_pair(3, 3));
    }

    void pasteHtmlImage_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("embedded");
        QTest::newRow("data image") << QStringLiteral("data:image/png;base64,") + QString::fromLatin1(pngBytes().toBase64())
                                    << true;
        // The word SECRET is replaced in the test itself, because the data function runs before
        // any Fixture exists and the scratch folder's path is not known yet.
        QTest::newRow("local non-image file") << QStringLiteral("file://SECRET") << false;
    }
    // Only the first image of copied HTML is taken, stored with the note; a source that is not
    // an image is never copied into the note and the clipboard text is pasted instead.
    void pasteHtmlImage() {
        QFETCH(QString, source);
        QFETCH(bool, embedded);
        Fixture f;
        f.root.write(QStringLiteral("secret.txt"), "token=1234");
        source.replace(QStringLiteral("SECRET"), f.root.file(QStringLiteral("secret.txt")));
        f.load("[{\"insert\":\"xy\\n\"}]");
        f.editor.setDeltaSelection(1, 1);
        // Made on the heap because the clipboard takes ownership in setMimeData(); it must not be
        // deleted here. It carries both HTML and text, so the row decides whether the image or the
        // text fallback is used.
        auto* mime = new QMimeData;
        mime->setHtml(QStringLiteral("<p>words</p><img src=\"%1\">").arg(source));
        mime->setText(QStringLiteral("words"));
        QGuiApplication::clipboard()->setMimeData(mime);
        f.key(Qt::Key_V, Qt::ControlModifier);
        if (embedded) {
            // The image comes in on a later turn of the event loop, so the check is retried
            // instead of made once. The stored files are listed only after the embed has appeared.
            QTRY_VERIFY(f.delta().contains("image_attachment"));
            const QStringList stored = QDir(f.root.file(QStringLiteral("notes/n.note.assets"))).entryList(QDir::Files);
            QCOMPARE(stored.size(), 1);
            const QByteArray expected = masked("[{\"insert\":\"x\"},{\"insert\":" +
                                               imageEmbed(QStringLiteral("n.note.assets/") + stored.front(), std::nullopt,
                                                          QStringLiteral("image_1_1")) +
                                               "},{\"insert\":\"y\\n\"}]");
            QCOMPARE(masked(f.delta()), expected);
        } else {
            // The fallback text goes where the caret was, between x and y. The folder check allows
            // for both outcomes without a stored file: no folder at all, or an empty one.
            QTRY_COMPARE(f.delta(), QByteArray("[{\"insert\":\"xwordsy\\n\"}]"));
            QVERIFY(!QDir(f.root.file(QStringLiteral("notes/n.note.assets"))).exists() ||
                    QDir(f.root.file(QStringLiteral("notes/n.note.assets"))).isEmpty());
        }
    }

    // An image of copied HTML arrives later. It goes where the selection was only when the same
    // note is still open and unchanged (a caret moved meanwhile does not count); otherwise it,
    // and the text standing in for one that could not be had, is dropped and nothing is stored.
    void pasteHtmlImageArrivingLate_data() {
        QTest::addColumn<bool>("image");
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<int>("stored");
        // The stored file's name is known only after the paste, so the row carries the word IMAGE
        // and the test puts the real embed in its place. Rows that expect no image do not contain
        // it, and nothing is replaced there.
        const QByteArray pasted = "[{\"insert\":\"x\"},{\"insert\":IMAGE},{\"insert\":\"y\\n\"}]";
        QTest::newRow("nothing") << true << "" << pasted << 1;
        QTest::newRow("caret moved") << true << "caret" << pasted << 1;
        QTest::newRow("note edited") << true << "edit" << QByteArray("[{\"insert\":\"xyz\\n\"}]") << 0;
        QTest::newRow("other note opened") << true << "other" << QByteArray("[{\"insert\":\"other\\n\"}]") << 0;
        QTest::newRow("text instead, note edited") << false << "edit" << QByteArray("[{\"insert\":\"xyz\\n\"}]") << 0;
    }
    void pasteHtmlImageArrivingLate() {
        QFETCH(bool, image);
        QFETCH(QString, meanwhile);
        QFETCH(QByteArray, after);
        QFETCH(int, stored);
        Fixture f;
        f.root.write(QStringLiteral("secret.txt"), "token=1234");
        const QString source = image ? QStringLiteral("data:image/png;base64,") + QString::fromLatin1(pngBytes().toBase64())
                                     : QStringLiteral("file://") + f.root.file(QStringLiteral("secret.txt"));
        f.load("[{\"insert\":\"xy\\n\"}]");
        f.editor.setDeltaSelection(1, 1);
        auto* mime = new QMimeData;
        mime->setHtml(QStringLiteral("<p>words</p><img src=\"%1\">").arg(source));
        mime->setText(QStringLiteral("words"));
        QGuiApplication::clipboard()->setMimeData(mime);
        f.key(Qt::Key_V, Qt::ControlModifier);
        // The key press alone changes nothing: the image, or the text used instead, is still to
        // come. This confirms that the steps below really happen between the paste and its
        // arrival.
        QCOMPARE(f.delta(), QByteArray("[{\"insert\":\"xy\\n\"}]"));
        if (meanwhile == QStringLiteral("caret")) {
            // Moving the caret is not a change of the note. The image must still go to 1, where
            // the caret was when the key was pressed, and not to 2.
            f.editor.setDeltaSelection(2, 2);
        } else if (meanwhile == QStringLiteral("edit")) {
            f.editor.setDeltaSelection(2, 2);
            f.editor.replaceSelectionWithText(QStringLiteral("z"));
        } else if (meanwhile == QStringLiteral("other")) {
            // The context changes before the content, so by the time the other note's text is in,
            // the editor already refers to m.note and its own assets folder.
            f.editor.setNoteContext(f.root.path(), QStringLiteral("notes/m.note"));
            f.editor.setDelta(parse("[{\"insert\":\"other\\n\"}]"));
        }
        const auto storedFiles = [&f] {
            QStringList files;
            // Looks in the folders of both notes, so an image wrongly stored under the newly
            // opened one is counted too.
            for (const char* folder : {"notes/n.note.assets", "notes/m.note.assets"}) {
                files += QDir(f.root.file(QString::fromLatin1(folder))).entryList(QDir::Files);
            }
            return files;
        };
        if (stored) {
            // Waits for the file and the embed together, because the checks below need both. The
            // rows that expect nothing have no such condition to wait for; they run the posted
            // events and then look for what should not be there.
            QTRY_VERIFY(!storedFiles().isEmpty() && f.delta().contains("image_attachment"));
        } else {
            test::deliverPostedEvents();  // the image, had it been taken, lands with them
        }
        const QStringList files = storedFiles();
        QCOMPARE(files.size(), stored);
        if (stored) {
            after.replace("IMAGE", imageEmbed(QStringLiteral("n.note.assets/") + files.front(), std::nullopt,
                                              QStringLiteral("image_1_1")));
        }
        QCOMPARE(masked(f.delta()), masked(after));
    }

    void dropFiles() {
        Fixture f;
        for (const char* name : {"Photo.JPG", "clip.mov", "song.flac", "report.pdf", "README"}) {
            f.root.write(QStringLiteral("in/") + QString::fromLatin1(name), "x");
        }
        QDir().mkpath(f.root.file(QStringLiteral("notes/n.note.assets")));
        // Already there under the name of one of the dropped files, so the new one has to be
        // stored under another name; the expected embed calls it "report 2.pdf", both in its path
        // and in its name.
        f.root.write(QStringLiteral("notes/n.note.assets/report.pdf"), "taken");
        f.load("[{\"insert\":\"ab\\n\"}]");
        // The expected note has the files between a and b, which is where this caret stands.
        f.editor.setDeltaSelection(1, 1);
        auto* mime = new QMimeData;
        QList<QUrl> urls;
        for (const char* name : {"Photo.JPG", "clip.mov", "song.flac", "report.pdf", "README"}) {
            urls.append(QUrl::fromLocalFile(f.root.file(QStringLiteral("in/") + QString::fromLatin1(name))));
        }
        mime->setUrls(urls);
        // The drop is handled before dropOn() returns and the files are listed by URL, so the mime
        // data can be deleted straight afterwards.
        dropOn(f.editor.viewport(), QPoint(5, 5), mime);
        delete mime;
        const QByteArray audio = QByteArray::fromStdString(
            customEmbedInsertMap(QStringLiteral("audio_file"),
                                 parse("{\"kind\":\"audio\",\"path\":\"n.note.assets/song.flac\",\"name\":\"song.flac\",\"extension\":\".flac\"}"))
                .dump());
        const QByteArray pdf = QByteArray::fromStdString(
            customEmbedInsertMap(QStringLiteral("file_attachment"),
                                 parse("{\"kind\":\"file\",\"path\":\"n.note.assets/report 2.pdf\",\"name\":\"report 2.pdf\",\"extension\":\".pdf\"}"))
                .dump());
        // A file name without a dot gives an empty extension, yet the key is present. The other
        // cards write the extension with its dot.
        const QByteArray readme = QByteArray::fromStdString(
            customEmbedInsertMap(QStringLiteral("file_attachment"),
                                 parse("{\"kind\":\"file\",\"path\":\"n.note.assets/README\",\"name\":\"README\",\"extension\":\"\"}"))
                .dump());
        // The upper-case JPG still counts as an image, and the stored file keeps the name as it
        // was.
        const QByteArray image = imageEmbed(QStringLiteral("n.note.assets/Photo.JPG"), std::nullopt, QStringLiteral("image_1_1"));
        // The order is that of the dropped list. The image and the video are each followed by a
        // line break of their own, while the audio and file cards follow one another directly and
        // share their line with the b.
        const QByteArray expected = masked("[{\"insert\":\"a\"},{\"insert\":" + image +
                                           "},{\"insert\":\"\\n\"},{\"insert\":{\"video\":\"n.note.assets/clip.mov\"}},{\"insert\":\"\\n\"},{\"insert\":" +
                                           audio + "},{\"insert\":" + pdf + "},{\"insert\":" + readme + "},{\"insert\":\"b\\n\"}]");
        QCOMPARE(masked(f.delta()), expected);
        QVERIFY(f.root.exists(QStringLiteral("notes/n.note.assets/clip.mov")));
    }

    void dropWithoutFilesShowsAMessage() {
        Fixture f;
        QDir().mkpath(f.root.file(QStringLiteral("folder")));
        f.load("[{\"insert\":\"ab\\n\"}]");
        QSignalSpy failures(&f.editor, &NoteEditor::importFailed);
        auto* mime = new QMimeData;
        // A folder and a file that does not exist: neither can be inserted. There are two
        // addresses but one message is expected, since it speaks for the whole drop.
        mime->setUrls({QUrl::fromLocalFile(f.root.file(QStringLiteral("folder"))),
                       QUrl::fromLocalFile(f.root.file(QStringLiteral("missing.png")))});
        dropOn(f.editor.viewport(), QPoint(5, 5), mime);
        delete mime;
        QCOMPARE(failures.size(), 1);
        QCOMPARE(failures.front().front().toString(), QStringLiteral("当前拖拽内容里没有可插入笔记的文件。"));
        QCOMPARE(f.delta(), QByteArray("[{\"insert\":\"ab\\n\"}]"));
    }

    void importFailureIsReported() {
        Fixture f;
        f.root.write(QStringLiteral("in/a.pdf"), "x");
        // An ordinary file sits where the assets folder should be, so the folder cannot be created
        // and the import has to fail. The note must be left without an embed pointing to a file
        // that was not stored.
        f.root.write(QStringLiteral("notes/n.note.assets"), "a file where the folder should be");
        f.load("[{\"insert\":\"ab\\n\"}]");
        QSignalSpy failures(&f.editor, &NoteEditor::importFailed);
        f.editor.insertFiles({f.root.file(QStringLiteral("in/a.pdf"))});
        QCOMPARE(failures.size(), 1);
        QCOMPARE(f.delta(), QByteArray("[{\"insert\":\"ab\\n\"}]"));
    }

    void moveImage_data() {
        QTest::addColumn<int>("recorded");
        QTest::addColumn<QByteArray>("insert");
        QTest::addColumn<int>("drop");
        QTest::addColumn<bool>("moved");
        QTest::addColumn<QByteArray>("after");
        // The note is "ab", the image at 2, then the digits from 3 to 12. The drop offset is
        // counted with the image still in place: 10 is the gap before the digit 7, as 3 + 7 is 10,
        // and so the image ends up between 6 and 7.
        const QByteArray p = "{\"image\":\"p.png\"}";
        QTest::newRow("forward") << 2 << p << 10 << true << QByteArray("[{\"insert\":\"ab0123456\"},{\"insert\":{\"image\":\"p.png\"}},{\"insert\":\"789\\n\"}]");
        QTest::newRow("backward") << 2 << p << 0 << true << QByteArray("[{\"insert\":{\"image\":\"p.png\"}},{\"insert\":\"ab0123456789\\n\"}]");
        // Position 3 is the image's own right edge, so the text does not change. The move still
        // reports success.
        QTest::newRow("onto itself") << 2 << p << 3 << true << QByteArray("[{\"insert\":\"ab\"},{\"insert\":{\"image\":\"p.png\"}},{\"insert\":\"0123456789\\n\"}]");
        // The recorded offset 7 points at the digit 4, not at an image. The image is then looked
        // up by its content, which covers a note edited after the drag began.
        QTest::newRow("recorded offset stale, found by path") << 7 << p << 0 << true
                                                               << QByteArray("[{\"insert\":{\"image\":\"p.png\"}},{\"insert\":\"ab0123456789\\n\"}]");
        // Neither the recorded place nor the content leads to an image, so the move is refused and
        // the note must stay untouched, without taking some other image instead.
        QTest::newRow("recorded 0 and image unknown") << 0 << QByteArray("{\"image\":\"other.png\"}") << 9 << false
                                                       << QByteArray("[{\"insert\":\"ab\"},{\"insert\":{\"image\":\"p.png\"}},{\"insert\":\"0123456789\\n\"}]");
    }
    void moveImage() {
        QFETCH(int, recorded);
        QFETCH(QByteArray, insert);
        QFETCH(int, drop);
        QFETCH(bool, moved);
        QFETCH(QByteArray, after);
        Fixture f;
        f.load("[{\"insert\":\"ab\"},{\"insert\":{\"image\":\"p.png\"}},{\"insert\":\"0123456789\\n\"}]");
        QSignalSpy edits(&f.editor, &NoteEditor::contentEdited);
        QCOMPARE(f.editor.moveImage(recorded, parse(insert), drop), moved);
        QCOMPARE(f.delta(), after);
        // An edit is reported exactly when the move succeeded. That includes the image dropped
        // onto itself, where the text stays equal but the signal is still expected.
        QCOMPARE(edits.isEmpty(), !moved);
    }

    // An image dragged over the editor lands where the bands say: left of the first image of a
    // row is before it.
    void dropDraggedImage() {
        Fixture f;
        f.load("[{\"insert\":\"ab\"},{\"insert\":{\"image\":\"p.png\"}},{\"insert\":\"cd\"},{\"insert\":{\"image\":\"q.png\"}},{\"insert\":\"\\n\"}]");
        const QList<NoteEditor::ImageLayout> layouts = f.editor.visibleImageLayouts();
        QCOMPARE(layouts.size(), 2);
        auto* mime = new QMimeData;
        // The offset 5 is q's place in this note: a and b are 0 and 1, p is 2, c and d are 3 and
        // 4. A wrong offset would make the test depend on the search by content instead.
        mime->setData(QString::fromLatin1(NoteEditor::kImageMimeType), "{\"offset\":5,\"insert\":{\"image\":\"q.png\"}}");
        // Two pixels left of the first image's edge and ten below its top: within the row, but
        // outside the image. The drop must therefore be read as before p and not as onto it.
        dropOn(f.editor.viewport(), (layouts[0].rect.topLeft() + QPointF(-2, 10)).toPoint(), mime);
        delete mime;
        QCOMPARE(f.delta(), QByteArray("[{\"insert\":\"ab\"},{\"insert\":{\"image\":\"q.png\"}},{\"insert\":{\"image\":\"p.png\"}},{\"insert\":\"cd\\n\"}]"));
    }

    void resizeImageWithAHandle_data() {
        QTest::addColumn<int>("corner");
        QTest::addColumn<int>("dx");
        QTest::addColumn<int>("width");
        // Corner 3 is bottom right and 2 is bottom left. Dragging the right handle 50 to the right
        // gives 320 + 50 = 370. Dragging the left one 300 to the right would leave 320 - 300 = 20,
        // and the width is held at 120 instead.
        QTest::newRow("right handle +50") << 3 << 50 << 370;
        QTest::newRow("left handle +300") << 2 << 300 << 120;
    }
    // Resizing rewrites every copy of a plain image as an attachment with its own id and the
    // width; the rest of the note stays as it was.
    void resizeImageWithAHandle() {
        QFETCH(int, corner);
        QFETCH(int, dx);
        QFETCH(int, width);
        Fixture f;
        f.load("[{\"insert\":\"t\"},{\"insert\":{\"image\":\"p.png\"}},{\"insert\":\"\\n\"},{\"insert\":{\"image\":\"p.png\"}},{\"insert\":\"x\",\"attributes\":{\"bold\":true}},{\"insert\":\"\\n\"}]");
        const QRectF rect = f.editor.visibleImageLayouts().front().rect;
        // The starting width that both expected widths are worked out from. Checked first, so that
        // a change of it fails here and not in a puzzling way at the end.
        QCOMPARE(rect.width(), 320.0);
        // Three pixels inside the corner, to land on the handle and not beside the image.
        const QPoint start = (corner == 3 ? rect.bottomRight() + QPointF(-3, -3) : rect.bottomLeft() + QPointF(3, -3)).toPoint();
        QWidget* viewport = f.editor.viewport();
        mouse(viewport, QEvent::MouseButtonPress, start, Qt::LeftButton);
        // The press alone selects the image, and the same press starts the drag. Its position is
        // 1, after the t.
        QCOMPARE(f.editor.selectedImagePosition(), 1);
        mouse(viewport, QEvent::MouseMove, start + QPoint(dx, 0), Qt::LeftButton);
        mouse(viewport, QEvent::MouseButtonRelease, start + QPoint(dx, 0), Qt::NoButton);
        // The resized image keeps its frame and handles.
        QCOMPARE(f.editor.selectedImagePosition(), 1);
        // Both copies are compared with the same expected embed, which works because masked()
        // hides the ids. That they really differ is checked separately, on the unmasked text.
        const QByteArray sized = imageEmbed(QStringLiteral("p.png"), width, QStringLiteral("image_1_1"));
        const QByteArray delta = f.delta();
        const QByteArray expected = masked("[{\"insert\":\"t\"},{\"insert\":" + sized + "},{\"insert\":\"\\n\"},{\"insert\":" + sized +
                                           "},{\"insert\":\"x\",\"attributes\":{\"bold\":true}},{\"insert\":\"\\n\"}]");
        QCOMPARE(masked(delta), expected);
        static const QRegularExpression ids(QString::fromUtf8("image_\\d+_\\d+"));
        auto it = ids.globalMatch(QString::fromUtf8(delta));
        const QString first = it.next().captured(0);
        QVERIFY(it.next().captured(0) != first);
        // A single undo must restore both copies to plain images, so the rewriting of the whole
        // note has to count as one step.
        f.editor.undo();
        QCOMPARE(f.delta(), QByteArray("[{\"insert\":\"t\"},{\"insert\":{\"image\":\"p.png\"}},{\"insert\":\"\\n\"},{\"insert\":{\"image\":\"p.png\"}},{\"insert\":\"x\",\"attributes\":{\"bold\":true}},{\"insert\":\"\\n\"}]"));
    }

    // A video or file card may cut its path; hovering shows the whole of it.
    void cardsShowTheirWholePathOnHover() {
        Fixture f;
        const QString path = QStringLiteral("/media/videos/2026/项目评审/a-rather-long-folder-name/editor-form.note.mp4");
        f.load(QByteArray("[{\"insert\":\"v\\n\"},{\"insert\":{\"video\":\"") + path.toUtf8() +
               "\"}},{\"insert\":\"\\n\"}]");
        QTextCursor cursor(f.editor.document());
        // The v is 0 and its newline 1, so the card is the character at 2. The caret rectangle
        // there gives the card's left edge, and 60 pixels to the right is well inside it.
        cursor.setPosition(2);
        const QRect card = f.editor.cursorRect(cursor);
        const QPoint over = card.topLeft() + QPoint(60, card.height() / 2);
        // Sent directly, so the test does not have to wait for the hover delay. The tip may still
        // take a moment to show, hence the retried check.
        QHelpEvent help(QEvent::ToolTip, over, f.editor.viewport()->mapToGlobal(over));
        QApplication::sendEvent(f.editor.viewport(), &help);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), path);
        // The tooltip belongs to the whole program; left open, it could cover or confuse the tests
        // that follow.
        QToolTip::hideText();
    }

    // A read-only note (trashed, unreadable, of a newer format) takes no files: a drop is
    // refused, and a paste whose image arrives after the note became read-only stores nothing.
    void readOnlyEditorTakesNoFiles_data() {
        QTest::addColumn<QString>("way");
        QTest::newRow("files dropped") << QStringLiteral("drop");
        QTest::newRow("files inserted") << QStringLiteral("insert");
        QTest::newRow("pasted image arriving late") << QStringLiteral("paste");
    }
    void readOnlyEditorTakesNoFiles() {
        QFETCH(QString, way);
        Fixture f;
        f.root.write(QStringLiteral("in/report.pdf"), "x");
        f.load("[{\"insert\":\"ab\\n\"}]");
        f.editor.setDeltaSelection(1, 1);
        if (way == QLatin1String("drop")) {
            f.editor.setReadOnly(true);
            // On the stack, unlike the clipboard's mime data in the last branch, because drag and
            // drop events do not take ownership.
            QMimeData mime;
            mime.setUrls({QUrl::fromLocalFile(f.root.file(QStringLiteral("in/report.pdf")))});
            QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(f.editor.viewport(), &enter);
            QVERIFY(!enter.isAccepted());
            QDropEvent drop(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            // The drop is sent although the enter was refused, to check that the drop handler
            // turns it away by itself.
            QApplication::sendEvent(f.editor.viewport(), &drop);
        } else if (way == QLatin1String("insert")) {
            f.editor.setReadOnly(true);
            f.editor.insertFiles({f.root.file(QStringLiteral("in/report.pdf"))});
        } else {
            auto* mime = new QMimeData;
            const QString data = QString::fromLatin1(pngBytes().toBase64());
            mime->setHtml(QStringLiteral("<img src=\"data:image/png;base64,%1\">").arg(data));
            QGuiApplication::clipboard()->setMimeData(mime);
            // The key is pressed while the note can still be edited, so the paste does begin.
            // Read-only is set only afterwards, which leaves the refusal to the moment the image
            // arrives.
            f.key(Qt::Key_V, Qt::ControlModifier);
            f.editor.setReadOnly(true);
            // The image is handed over on a later turn of the event loop: one queued after it
            // has run once this one has.
            bool later = false;
            QTimer::singleShot(0, &f.editor, [&later] { later = true; });
            QTRY_VERIFY(later);
        }
        QCOMPARE(f.delta(), QByteArray("[{\"insert\":\"ab\\n\"}]"));
        // Not even an empty assets folder may appear: the check for read-only has to come before
        // any preparation for storing.
        QVERIFY(!f.root.exists(QStringLiteral("notes/n.note.assets")));
    }

    // Video and attachment cards have no action: a double click opens nothing, whatever path
    // the note file names.
    void cardsOpenNothing_data() {
        QTest::addColumn<QByteArray>("embed");
        QTest::newRow("video outside the note's folder") << QByteArray("{\"video\":\"../../outside.mov\"}");
        QTest::newRow("file attachment at an absolute path")
            << QByteArray::fromStdString(customEmbedInsertMap(QStringLiteral("file_attachment"),
                                                              parse("{\"kind\":\"file\",\"path\":\"/bin/sh\",\"name\":\"sh\",\"extension\":\"\"}"))
                                             .dump());
        QTest::newRow("audio in the note's assets")
            << QByteArray::fromStdString(customEmbedInsertMap(QStringLiteral("audio_file"),
                                                              parse("{\"kind\":\"audio\",\"path\":\"n.note.assets/a.mp3\",\"name\":\"a.mp3\",\"extension\":\".mp3\"}"))
                                             .dump());
    }
    void cardsOpenNothing() {
        QFETCH(QByteArray, embed);
        Fixture f;
        // Put in place before the clicks and removed when the test ends, so a file address the
        // editor might hand to the desktop is recorded and opens no program.
        OpenedFiles opened;
        f.load("[{\"insert\":\"v\\n\"},{\"insert\":" + embed + "},{\"insert\":\"\\n\"}]");
        const QByteArray before = f.delta();
        const QPoint at = cardCentre(f.editor, 2);
        // The order Qt delivers for a double click: press, release, double click, release. Leaving
        // out the first pair would skip whatever the editor does on an ordinary click.
        mouse(f.editor.viewport(), QEvent::MouseButtonPress, at, Qt::LeftButton);
        mouse(f.editor.viewport(), QEvent::MouseButtonRelease, at, Qt::NoButton);
        mouse(f.editor.viewport(), QEvent::MouseButtonDblClick, at, Qt::LeftButton);
        mouse(f.editor.viewport(), QEvent::MouseButtonRelease, at, Qt::NoButton);
        // An opening that was merely queued would show up here; without this turn of the events
        // the empty list would prove less.
        QCoreApplication::processEvents();
        QCOMPARE(opened.urls, QList<QUrl>());
        QCOMPARE(f.delta(), before);
    }

    // The context menu's items carry the toolkit's own labels and icons, in the toolkit's
    // language: the ones of its standard text edit menu.
    void contextMenuUsesTheToolkitsLabels() {
        QTranslator chinese;
        // Needs the toolkit's own Chinese translation file to be installed; without it the test
        // stops here and does not compare untranslated labels.
        QVERIFY(chinese.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                             QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
        // Labels are fetched when a menu is built, so the translator must be in place before both
        // menus are made. It can be removed once they exist, as their texts are already set.
        QCoreApplication::installTranslator(&chinese);
        QTextEdit probe;
        probe.setPlainText(QStringLiteral("text"));
        probe.selectAll();
        std::unique_ptr<QMenu> standard(probe.createStandardContextMenu());
        QHash<QString, QAction*> toolkit;
        // Keyed by the object names Qt gives its standard actions, such as edit-copy. The actions
        // belong to the standard menu, which therefore has to live as long as this table is used.
        for (QAction* action : standard->actions()) {
            toolkit.insert(action->objectName(), action);
        }
        Fixture f;
        f.load("[{\"insert\":\"abc\"},{\"insert\":{\"image\":\"p.png\"}},{\"insert\":\"\\n\"}]");
        const QPoint onImage = f.editor.visibleImageLayouts().front().rect.center().toPoint();
        std::unique_ptr<QMenu> menu(f.editor.createNoteContextMenu(onImage));
        QCoreApplication::removeTranslator(&chinese);
        // Pairs the editor's own action names with the toolkit's, in the order the menu must show
        // them. The size check that follows also rules out extra entries, separators among them.
        const QList<std::pair<QString, QString>> kinds = {
            {"copy", "edit-copy"}, {"cut", "edit-cut"}, {"paste", "edit-paste"}, {"selectAll", "select-all"}};
        QCOMPARE(menu->actions().size(), kinds.size());
        // Without this check the comparison below could pass with both menus in English and say
        // nothing about the language.
        QVERIFY2(toolkit.value(QStringLiteral("edit-copy")) &&
                     toolkit.value(QStringLiteral("edit-copy"))->text().contains(QStringLiteral("复制")),
                 "the toolkit's menu is in Chinese");
        for (qsizetype i = 0; i < kinds.size(); ++i) {
            QAction* ours = menu->actions().at(i);
            QAction* theirs = toolkit.value(kinds[i].second);
            QVERIFY2(theirs, qPrintable(kinds[i].second));
            QCOMPARE(ours->objectName(), kinds[i].first);
            QCOMPARE(ours->text(), theirs->text());
            // Compares whether there is an icon before comparing names, so a platform whose theme
            // has none is fine as long as both menus agree.
            QCOMPARE(ours->icon().isNull(), theirs->icon().isNull());
            QCOMPARE(ours->icon().name(), theirs->icon().name());
        }
    }

    // A selected image stays selected until another image is pressed or a dragged image
    // hovers over the editor; edits elsewhere leave it selected where it has moved to, and a
    // selection whose image is gone is dropped, never handed to another image.
    void imageSelectionStays_data() {
        // The expected position of the selected image afterwards, with -1 for none. The note is a,
        // p at 1, q at 2, then c and d, and p is selected first. Typing two letters in front moves
        // it to 3, and deleting the a moves it to 0.
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("selected");
        QTest::newRow("a press on text") << QStringLiteral("press text") << 1;
        QTest::newRow("typing before the image") << QStringLiteral("type before") << 3;
        QTest::newRow("typing after the image") << QStringLiteral("type after") << 1;
        QTest::newRow("that typing undone") << QStringLiteral("type before, undo") << 1;
        QTest::newRow("the text before it deleted") << QStringLiteral("delete before") << 0;
        QTest::newRow("bold set over it") << QStringLiteral("bold over") << 1;
        // After p is deleted, q sits at 1, the very position that was selected. A selection kept
        // as a bare number would now point at q, so the expected result is -1.
        QTest::newRow("the image deleted, its neighbour moving in") << QStringLiteral("delete image") << -1;
        QTest::newRow("the image cut") << QStringLiteral("cut image") << -1;
        QTest::newRow("a dragged image hovering") << QStringLiteral("drag hover") << -1;
        QTest::newRow("another image pressed") << QStringLiteral("press other") << 2;
    }
    void imageSelectionStays() {
        QFETCH(QString, action);
        QFETCH(int, selected);
        Fixture f;
        f.load("[{\"insert\":\"a\"},{\"insert\":{\"image\":\"p.png\"}},{\"insert\":{\"image\":\"q.png\"}},{\"insert\":\"cd\\n\"}]");
        const QList<NoteEditor::ImageLayout> images = f.editor.visibleImageLayouts();
        QCOMPARE(images.size(), 2);
        const auto press = [&](const QPoint& at) {
            mouse(f.editor.viewport(), QEvent::MouseButtonPress, at, Qt::LeftButton);
            mouse(f.editor.viewport(), QEvent::MouseButtonRelease, at, Qt::NoButton);
        };
        press(images[0].rect.center().toPoint());
        QCOMPARE(f.editor.selectedImagePosition(), 1);
        if (action == QLatin1String("press text")) {
            QTextCursor text(f.editor.document());
            text.setPosition(4);
            press(f.editor.cursorRect(text).center());
            // The press did reach the text, since the caret moved to 4. So the image stays
            // selected because it should, not because the click missed.
            QCOMPARE(f.editor.textCursor().position(), 4);
        } else if (action.startsWith(QLatin1String("type before"))) {
            f.editor.setDeltaSelection(0, 0);
            QTest::keyClicks(&f.editor, QStringLiteral("xy"));
            // One undo takes back both letters, as keys typed in a row form one step; if it took
            // back just the y, the image would be at 2 and not at 1.
            if (action.endsWith(QLatin1String("undo"))) {
                f.editor.undo();
            }
        } else if (action == QLatin1String("type after")) {
            f.editor.setDeltaSelection(4, 4);
            QTest::keyClicks(&f.editor, QStringLiteral("xy"));
        } else if (action == QLatin1String("delete before")) {
            f.editor.setDeltaSelection(1, 1);
            f.key(Qt::Key_Backspace);
        } else if (action == QLatin1String("bold over")) {
            // The range covers both images and the letters around them. Setting a format touches
            // the embeds' characters without moving them, and that must not be mistaken for their
            // removal.
            f.editor.setDeltaSelection(0, 4);
            f.editor.toggleInlineAttribute(QStringLiteral("bold"));
        } else if (action == QLatin1String("delete image")) {
            f.editor.setDeltaSelection(1, 2);
            f.key(Qt::Key_Delete);
        } else if (action == QLatin1String("cut image")) {
            // No selection here: the caret stands before p, so the shortcut takes the embed beside
            // it, a different path from deleting a selected range.
            f.editor.setDeltaSelection(1, 1);
            f.key(Qt::Key_X, Qt::ControlModifier);
        } else if (action == QLatin1String("drag hover")) {
            // Enter and move are sent but no drop follows, so hovering alone must clear the
            // selection. The dragged image is q while the selected one is p.
            QMimeData mime;
            mime.setData(QString::fromLatin1(NoteEditor::kImageMimeType), "{\"offset\":2,\"insert\":{\"image\":\"q.png\"}}");
            const QPoint at = images[1].rect.center().toPoint();
            QDragEnterEvent enter(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(f.editor.viewport(), &enter);
            QDragMoveEvent move(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(f.editor.viewport(), &move);
        } else {
            press(images[1].rect.center().toPoint());
        }
        QCOMPARE(f.editor.selectedImagePosition(), selected);
    }

    // Pressing an image selects it and deselects the image selected before, in any editor.
    void oneSelectedImageInTheProgram() {
        Fixture a;
        Fixture b;
        for (Fixture* f : {&a, &b}) {
            f->load("[{\"insert\":{\"image\":\"p.png\"}},{\"insert\":\"\\n\"}]");
        }
        // Taken from the first editor and used for both: they have the same size and the same
        // note, so the image lies at the same place in each.
        const QPoint inside = a.editor.visibleImageLayouts().front().rect.center().toPoint();
        mouse(a.editor.viewport(), QEvent::MouseButtonPress, inside, Qt::LeftButton);
        mouse(a.editor.viewport(), QEvent::MouseButtonRelease, inside, Qt::NoButton);
        QCOMPARE(a.editor.selectedImagePosition(), 0);
        mouse(b.editor.viewport(), QEvent::MouseButtonPress, inside, Qt::LeftButton);
        mouse(b.editor.viewport(), QEvent::MouseButtonRelease, inside, Qt::NoButton);
        QCOMPARE(b.editor.selectedImagePosition(), 0);
        // The first editor got no event in between. Its selection must have been cleared by the
        // press in the other one.
        QCOMPARE(a.editor.selectedImagePosition(), -1);
    }

    // In each row the caret is at 2, the start of the second line, as "a\n" takes up 0 and 1. On a
    // list line Backspace removes the list and keeps the line; on a plain line it removes the line
    // break.
    void backspaceAtLineStart_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<int>("caret");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("empty unchecked line turns plain")
            << QByteArray("[{\"insert\":\"a\\n\"},{\"insert\":\"\\n\",\"attributes\":{\"list\":\"unchecked\"}}]") << 2
            << QByteArray("[{\"insert\":\"a\\n\\n\"}]");
        QTest::newRow("checklist line with text leaves the list")
            << QByteArray("[{\"insert\":\"a\\nb\"},{\"insert\":\"\\n\",\"attributes\":{\"list\":\"checked\"}}]") << 2
            << QByteArray("[{\"insert\":\"a\\nb\\n\"}]");
        QTest::newRow("empty bullet line leaves the list")
            << QByteArray("[{\"insert\":\"a\\n\"},{\"insert\":\"\\n\",\"attributes\":{\"list\":\"bullet\"}}]") << 2
            << QByteArray("[{\"insert\":\"a\\n\\n\"}]");
        QTest::newRow("plain line joins the one above")
            << QByteArray("[{\"insert\":\"a\\nb\\n\"}]") << 2 << QByteArray("[{\"insert\":\"ab\\n\"}]");
    }
    void backspaceAtLineStart() {
        QFETCH(QByteArray, before);
        QFETCH(int, caret);
        QFETCH(QByteArray, after);
        Fixture f;
        f.load(before);
        f.editor.setDeltaSelection(caret, caret);
        f.key(Qt::Key_Backspace);
        QCOMPARE(f.delta(), after);
    }

    void clickingACheckboxTicksIt() {
        Fixture f;
        f.load("[{\"insert\":\"task\"},{\"insert\":\"\\n\",\"attributes\":{\"list\":\"unchecked\"}}]");
        const QRect line = f.editor.cursorRect(f.editor.textCursor());
        // The box is drawn left of the text, so the point is measured back from the caret
        // rectangle at the start of the line.
        const QPoint box(line.left() - 12, line.center().y());
        QTest::mouseClick(f.editor.viewport(), Qt::LeftButton, Qt::NoModifier, box);
        QCOMPARE(f.delta(), QByteArray("[{\"insert\":\"task\"},{\"insert\":\"\\n\",\"attributes\":{\"list\":\"checked\"}}]"));
        // The first piece of text in the first block. The strike-through is how a ticked line is
        // drawn; it shows in the document's format but not in the exported note above, which has
        // just the list kind.
        const QTextCharFormat format = f.editor.document()->begin().begin().fragment().charFormat();
        QVERIFY(format.fontStrikeOut());
        // Enter after a ticked line starts an unticked one.
        f.editor.setDeltaSelection(4, 4);
        f.key(Qt::Key_Return);
        QTest::keyClicks(&f.editor, QStringLiteral("next"));
        QCOMPARE(f.delta(), QByteArray("[{\"insert\":\"task\"},{\"insert\":\"\\n\",\"attributes\":{\"list\":\"checked\"}},{\"insert\":\"next\"},{\"insert\":\"\\n\",\"attributes\":{\"list\":\"unchecked\"}}]"));
        // Enter on the empty line ends the list.
        f.key(Qt::Key_Return);
        // The Enter before this one made an empty unchecked line after "next". This one, pressed
        // on that empty line, adds no line but takes it out of the list, so the note ends with a
        // single plain newline.
        f.key(Qt::Key_Return);
        QCOMPARE(f.delta(), QByteArray("[{\"insert\":\"task\"},{\"insert\":\"\\n\",\"attributes\":{\"list\":\"checked\"}},{\"insert\":\"next\"},{\"insert\":\"\\n\",\"attributes\":{\"list\":\"unchecked\"}},{\"insert\":\"\\n\"}]"));
    }

    // A click on a box ticks that line only, wherever the caret stands, and the press and
    // release both stay with the box.
    void checkboxClickChangesOnlyItsLine_data() {
        QTest::addColumn<int>("caretLine");
        const char* names[] = {"heading", "bullet", "ordered", "quote", "code", "plain", "ticked item",
                               "other item", "the item itself"};
        for (int line = 0; line < 9; ++line) {
            QTest::newRow(names[line]) << line;
        }
    }
    void checkboxClickChangesOnlyItsLine() {
        QFETCH(int, caretLine);
        const QList<QByteArray> attributes = {R"({"header":1})", R"({"list":"bullet"})", R"({"list":"ordered"})",
                                              R"({"blockquote":true})", R"({"code-block":true})", "",
                                              R"({"list":"checked"})", R"({"list":"unchecked"})",
                                              R"({"list":"unchecked"})"};
        const auto document = [&](const QByteArray& clicked) {
            QByteArray out = "[";
            for (int i = 0; i < attributes.size(); ++i) {
                const QByteArray line = i == 8 ? clicked : attributes[i];
                out += "{\"insert\":\"line" + QByteArray::number(i) + "\"},{\"insert\":\"\\n\"" +
                       (line.isEmpty() ? QByteArray() : ",\"attributes\":" + line) + "},";
            }
            out.chop(1);
            // Normalised before it is dumped, because a plain line is written here as two entries
            // while the export merges them into one run; without this equal notes would compare as
            // different.
            return compact(normalizeEditorDelta(parse(out + "]")));
        };
        Fixture f;
        f.load(document(R"({"list":"unchecked"})"));
        const QTextBlock item = f.editor.document()->findBlockByNumber(8);
        QTextCursor at(item);
        f.editor.setTextCursor(at);
        // The caret rectangle at the start of the item, used for every click below. It stays valid
        // across the reloads because the same text is loaded into an editor of the same size, and
        // ticking does not move the line.
        const QRect line = f.editor.cursorRect(at);
        const QPoint box(line.left() - 8, line.center().y());
        // Two characters into the line, so the caret is in the text and not at an edge. Each
        // reload is followed by setting it again, since the row is about where it stands.
        const int caret = f.editor.document()->findBlockByNumber(caretLine).position() + 2;
        f.editor.setDeltaSelection(caret, caret);
        // Anywhere on the box: right next to the text is where the text control draws its marker.
        for (const int dx : {4, 12, 20, 26}) {
            // Loaded anew for each point: a second click on a ticked box would untick it and hide
            // a miss.
            f.load(document(R"({"list":"unchecked"})"));
            f.editor.setDeltaSelection(caret, caret);
            const QPoint at(line.left() - dx, line.center().y());
            QTest::mouseMove(f.editor.viewport(), at);
            QTest::mouseClick(f.editor.viewport(), Qt::LeftButton, Qt::NoModifier, at);
            QCOMPARE(f.delta(), document(R"({"list":"checked"})"));
        }
        f.load(document(R"({"list":"unchecked"})"));
        f.editor.setDeltaSelection(caret, caret);
        QTest::mouseClick(f.editor.viewport(), Qt::LeftButton, Qt::NoModifier, box);
        QCOMPARE(f.delta(), document(R"({"list":"checked"})"));
        // The same spot again turns the box back, so a click toggles and does not merely tick.
        QTest::mouseClick(f.editor.viewport(), Qt::LeftButton, Qt::NoModifier, box);
        QCOMPARE(f.delta(), document(R"({"list":"unchecked"})"));
        // What is drawn agrees with what is stored.
        for (QTextBlock block = f.editor.document()->begin(); block.isValid(); block = block.next()) {
            const Json line = lineAttributesOf(block);
            // A plain line has no attributes object, so is_object() is asked before looking
            // inside. Lines that are no list get an empty kind, which matches neither name.
            const QString kind = line.is_object() && line.contains("list") ? QString::fromStdString(line["list"].get<std::string>())
                                                                          : QString();
            const auto marker = block.blockFormat().marker();
            // Compared both ways: a list kind without its marker fails, and so does a marker left
            // on a line that is no longer a checklist item.
            QCOMPARE(marker == QTextBlockFormat::MarkerType::Checked, kind == QLatin1String("checked"));
            QCOMPARE(marker == QTextBlockFormat::MarkerType::Unchecked, kind == QLatin1String("unchecked"));
        }
    }

    void contextMenus_data() {
        QTest::addColumn<bool>("onImage");
        QTest::addColumn<bool>("withSelection");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("on an image") << true << false << QStringList{"copy", "cut", "paste", "selectAll"};
        QTest::newRow("plain text, no selection") << false << false << QStringList{"paste", "selectAll"};
        QTest::newRow("with a selection") << false << true << QStringList{"copy", "cut", "paste", "selectAll"};
    }
    void contextMenus() {
        QFETCH(bool, onImage);
        QFETCH(bool, withSelection);
        QFETCH(QStringList, items);
        Fixture f;
        f.load("[{\"insert\":\"abc\"},{\"insert\":{\"image\":\"p.png\"}},{\"insert\":\"\\n\"}]");
        if (withSelection) {
            f.editor.setDeltaSelection(0, 2);
        }
        // A point near the top left corner lies on the text and away from the image, so the menu
        // there depends on the selection alone. Without one there is nothing to copy or cut, and
        // those two entries are missing.
        const QPoint at = onImage ? f.editor.visibleImageLayouts().front().rect.center().toPoint() : QPoint(8, 8);
        std::unique_ptr<QMenu> menu(f.editor.createNoteContextMenu(at));
        QStringList names;
        for (QAction* action : menu->actions()) {
            names.append(action->objectName());
        }
        QCOMPARE(names, items);
        if (onImage) {
            // Triggered without any text selected, so it must act on the image under the pointer:
            // its path goes to the clipboard and it leaves the note.
            menu->actions().at(1)->trigger();  // cut
            QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("p.png"));
            QCOMPARE(f.delta(), QByteArray("[{\"insert\":\"abc\\n\"}]"));
        }
    }

    // A video card answers a right click with copy and cut anywhere on it, also on its right
    // half, where the position under the pointer is the one after the card.
    void cardMenuOnEitherHalf() {
        Fixture f;
        f.load("[{\"insert\":\"v\\n\"},{\"insert\":{\"video\":\"clip.mov\"}},{\"insert\":\"\\n\"}]");
        QTextCursor before(f.editor.document());
        before.setPosition(2);
        QTextCursor after(f.editor.document());
        after.setPosition(3);
        const QRect start = f.editor.cursorRect(before);
        const int right = f.editor.cursorRect(after).left();
        // Makes sure the card has a real width on one line; with less, the two points below would
        // not fall on different halves.
        QVERIFY(right > start.left() + 40);
        for (const double share : {0.25, 0.75}) {
            // With edges at 10 and 330 these are x 90 and x 250. The nearest caret position is 2
            // for the first and 3 for the second, so a menu that looked only at the character
            // after that position would miss the card on the right half.
            const QPoint at(start.left() + int((right - start.left()) * share), start.center().y());
            std::unique_ptr<QMenu> menu(f.editor.createNoteContextMenu(at));
            QStringList names;
            for (QAction* action : menu->actions()) {
                names.append(action->objectName());
            }
            QCOMPARE(names, (QStringList{"copy", "cut", "paste", "selectAll"}));
        }
    }

    // A change lays out only what it touched and moves the rest by arithmetic: the result must
    // be what laying out the same text from scratch gives, line for line and pixel for pixel.
    void changesLayOutAsAFreshLoad_data() {
        // The number selects a case of the switch in the test. Rows 4 and 5 share one case, the
        // second adding an undo, and 7 falls to the default.
        QTest::addColumn<int>("edit");
        QTest::newRow("typing that wraps a line near the top") << 0;
        QTest::newRow("enter near the top") << 1;
        QTest::newRow("backspace joining two lines") << 2;
        QTest::newRow("a list toggled on a line") << 3;
        QTest::newRow("a paste of many lines in the middle") << 4;
        QTest::newRow("undo of that paste") << 5;
        QTest::newRow("the whole note deleted and typed again") << 6;
        QTest::newRow("a narrower editor") << 7;
    }
    void changesLayOutAsAFreshLoad() {
        QFETCH(int, edit);
        Fixture f;
        f.load(longNote(1500));
        f.editor.setCursorWidth(0);
        // Finished before the edit, so the change meets a complete layout. Otherwise the rest
        // would simply be laid out after the edit and the moving of existing lines would not be
        // tested.
        layoutOf(f.editor).finishLayout();
        const int lineTwelve = f.editor.document()->findBlockByNumber(12).position();
        f.editor.setDeltaSelection(lineTwelve + 3, lineTwelve + 3);
        switch (edit) {
        case 0: QTest::keyClicks(&f.editor, QString(300, QLatin1Char('x'))); break;
        case 1: f.key(Qt::Key_Return); break;
        case 2: f.editor.setDeltaSelection(lineTwelve, lineTwelve); f.key(Qt::Key_Backspace); break;
        case 3: f.editor.toggleListKind(QStringLiteral("bullet")); break;
        case 4:
        case 5: {
            const int middle = f.editor.document()->findBlockByNumber(700).position();
            f.editor.setDeltaSelection(middle, middle);
            QStringList pasted;
            for (int i = 0; i < 300; ++i) {
                pasted.append(QStringLiteral("pasted %1").arg(i));
            }
            f.editor.replaceSelectionWithText(pasted.join(QLatin1Char('\n')));
            if (edit == 5) {
                f.editor.undo();
            }
            break;
        }
        case 6:
            f.editor.selectAll();
            // Deleting everything removes all but one block, and the typing starts again from
            // there: no position or height of the old 1500 lines may remain.
            f.key(Qt::Key_Delete);
            QTest::keyClicks(&f.editor, QStringLiteral("again"));
            break;
        // A new width rewraps every line without any change of text, so here nothing of the old
        // line breaks can be kept.
        default: f.editor.resize(600, 600); break;
        }
        layoutOf(f.editor).finishLayout();
        const std::unique_ptr<NoteEditor> made = freshlyLaidOut(f.editor);
        QVERIFY(made);
        NoteEditor& fresh = *made;
        // Must hold before the loop below, which walks both documents in step and tests only the
        // first for its end.
        QCOMPARE(fresh.document()->blockCount(), f.editor.document()->blockCount());
        QCOMPARE(layoutOf(f.editor).documentSize(), layoutOf(fresh).documentSize());
        for (QTextBlock block = f.editor.document()->begin(), other = fresh.document()->begin(); block.isValid();
             block = block.next(), other = other.next()) {
            QCOMPARE(layoutOf(f.editor).blockBoundingRect(block), layoutOf(fresh).blockBoundingRect(other));
            // The lines hold the text as it is now, not as it was when they were made.
            int covered = 0;
            // A block's length includes its paragraph separator, which no line holds, hence the 1
            // taken off. A line kept from before an edit would make the sum too small or too large
            // even if its rectangle happened to be right.
            for (int i = 0; i < block.layout()->lineCount(); ++i) {
                covered += block.layout()->lineAt(i).textLength();
            }
            QCOMPARE(covered, block.length() - 1);
        }
        // What is on screen near the end is the same.
        for (NoteEditor* editor : {&f.editor, &fresh}) {
            // A little above the very end, so errors of height that add up over the whole note
            // show as a shifted picture. The scroll values are compared first, to tell a wrong
            // range from wrong drawing.
            editor->verticalScrollBar()->setValue(editor->verticalScrollBar()->maximum() - 100);
        }
        QCOMPARE(f.editor.verticalScrollBar()->value(), fresh.verticalScrollBar()->value());
        QCOMPARE(f.editor.viewport()->grab().toImage(), fresh.viewport()->grab().toImage());
    }

    // The heights measured on the layout's thread are what laying the blocks out gives: the
    // scroll range set from them does not move when the frontier gets there.
    void measuredHeightsAreTheLaidOutOnes() {
        Fixture f;
        Json delta = parse(longNote(400));
        // Adds what longNote() lacks: mixed fonts within a line, a link, centred text and an image
        // whose file is missing. Each could be measured differently from how it is laid out.
        delta.push_back(Json{{"insert", "粗体 bold"}, {"attributes", Json{{"bold", true}}}});
        delta.push_back(Json{{"insert", " italic link"}, {"attributes", Json{{"italic", true}, {"link", "https://a.b"}}}});
        delta.push_back(Json{{"insert", "\n"}, {"attributes", Json{{"align", "center"}}}});
        delta.push_back(Json{{"insert", Json{{"image", "missing.png"}}}});
        delta.push_back(Json{{"insert", "\n"}});
        f.editor.setDelta(delta);
        NoteDocumentLayout& layout = layoutOf(f.editor);
        const int blocks = f.editor.document()->blockCount();
        // Asked for before finishLayout(), so the heights come from measuring and are not read
        // back from lines already made.
        const std::vector<double> measured = layout.measuredHeights(0, blocks);
        layout.finishLayout();
        QCOMPARE(int(measured.size()), blocks);
        double total = 0;
        for (QTextBlock block = f.editor.document()->begin(); block.isValid(); block = block.next()) {
            const double margin = block.blockNumber() > 0 ? block.blockFormat().topMargin() : 0;
            const double laidOut = margin + block.layout()->boundingRect().height() + block.blockFormat().bottomMargin();
            QCOMPARE(measured[size_t(block.blockNumber())], laidOut);
            total += laidOut;
        }
        // The document's own margin is added twice, once above the first block and once below the
        // last.
        QCOMPARE(layout.documentSize().height(), total + 2 * f.editor.document()->documentMargin());
    }

    // A long note is measured in the background: once that is done, the size it reports is the
    // one the finished layout gives, and typing while it ran changes nothing of that.
    void aLongNoteIsMeasuredBeforeItIsLaidOut() {
        Fixture f;
        f.load(longNote(3000));
        NoteDocumentLayout& layout = layoutOf(f.editor);
        // Checked right after loading, before any event can run. If measuring had already ended,
        // the typing below would not fall into it and the test would show nothing.
        QVERIFY(layout.isMeasuring());
        f.editor.setFocus();
        f.editor.setDeltaSelection(5, 5);
        // Wraps the first line, so its height changes while the heights are being measured. A
        // result computed from the text as it was must not replace the height of the edited line.
        QTest::keyClicks(&f.editor, QString(200, QLatin1Char('w')));
        QTRY_VERIFY(!layout.isMeasuring());
        // Read before finishLayout() and compared after it: the order is the point, as the
        // finished size must not differ from the one already reported.
        const QSizeF measured = layout.documentSize();
        layout.finishLayout();
        QCOMPARE(layout.documentSize(), measured);
    }

    // Once a long note's heights are measured, the background lays out nothing more: a block far
    // down gets its lines when it is shown, hit or edited, and what it then shows is what a fresh
    // layout of the same text gives. The blocks nobody asked for keep no lines.
    void measuredBlocksAreLaidOutWhenAskedFor_data() {
        QTest::addColumn<QString>("edit");
        for (const char* edit : {"nothing", "typing that wraps", "enter", "backspace joining two lines",
                                 "a paste of many lines", "undo of that paste", "a list toggled"}) {
            QTest::newRow(edit) << QString::fromLatin1(edit);
        }
    }
    void measuredBlocksAreLaidOutWhenAskedFor() {
        QFETCH(QString, edit);
        Fixture f;
        f.load(longNote(3000));
        f.editor.setCursorWidth(0);
        NoteDocumentLayout& layout = layoutOf(f.editor);
        // Waits until the background has nothing left to do, so blocks without lines after this
        // are ones it has left alone and not ones it has yet to reach.
        QTRY_VERIFY(layout.isSettled());
        QTextDocument* document = f.editor.document();
        // Block 1200 lies below what is on screen and above the edit at 2300. If it has no lines,
        // the layout reached the edit without laying out everything before it. It is a heading
        // with text, so zero lines cannot mean that it is empty.
        const auto unlaid = [document] { return document->findBlockByNumber(1200).layout()->lineCount() == 0; };
        QVERIFY(unlaid());
        const QSizeF settled = layout.documentSize();
        const int far = document->findBlockByNumber(2300).position();
        f.editor.setFocus();
        // For the row that edits nothing this still places the caret far down, so the block there
        // is asked for while block 1200 must remain without lines.
        f.editor.setDeltaSelection(far + 3, far + 3);
        if (edit == QLatin1String("typing that wraps")) {
            QTest::keyClicks(&f.editor, QString(300, QLatin1Char('x')));
        } else if (edit == QLatin1String("enter")) {
            f.key(Qt::Key_Return);
        } else if (edit == QLatin1String("backspace joining two lines")) {
            f.editor.setDeltaSelection(far, far);
            f.key(Qt::Key_Backspace);
        } else if (edit.contains(QLatin1String("paste"))) {
            // True for the paste and for its undo. The pasted lines have between 0 and 89 extra
            // letters, so their heights cannot all be taken from one of them.
            QStringList pasted;
            for (int i = 0; i < 300; ++i) {
                pasted.append(QStringLiteral("pasted %1 ").arg(i) + QString(i % 90, QLatin1Char('p')));
            }
            f.editor.replaceSelectionWithText(pasted.join(QLatin1Char('\n')));
            if (edit.startsWith(QLatin1String("undo"))) {
                f.editor.undo();
            }
        } else if (edit == QLatin1String("a list toggled")) {
            f.editor.toggleListKind(QStringLiteral("bullet"));
        }
        QTRY_VERIFY(layout.isSettled());
        // A change of many lines is measured again, and the text control's caret walks the
        // frontier down to it.
        if (!edit.contains(QLatin1String("paste"))) {
            QVERIFY(unlaid());
        }
        const std::unique_ptr<NoteEditor> made = freshlyLaidOut(f.editor);
        QVERIFY(made);
        NoteEditor& fresh = *made;
        // The size is the laid-out one before a block past the edit has lines.
        QCOMPARE(layout.documentSize(), layoutOf(fresh).documentSize());
        if (edit == QLatin1String("nothing")) {
            QCOMPARE(settled, layoutOf(fresh).documentSize());
        }
        for (NoteEditor* editor : {&f.editor, &fresh}) {
            // Divided first, in whole numbers: a maximum of 1000 gives 666. Both editors have the
            // same maximum and so go to the same place, in a part of the note that nobody has
            // shown before.
            editor->verticalScrollBar()->setValue(editor->verticalScrollBar()->maximum() / 3 * 2);
        }
        QCOMPARE(f.editor.viewport()->grab().toImage(), fresh.viewport()->grab().toImage());
        const QPoint inView(200, 300);
        // Hit testing needs the lines of the block under the point, so the same text position in
        // both shows that the lines made on demand break where the fresh ones do.
        QCOMPARE(f.editor.cursorForPosition(inView).position(), fresh.cursorForPosition(inView).position());
        // Goes through the whole note last, after the checks on what is laid out, so its own
        // questions about far blocks cannot influence them.
        for (QTextBlock block = document->begin(), other = fresh.document()->begin(); block.isValid();
             block = block.next(), other = other.next()) {
            QCOMPARE(layout.blockBoundingRect(block), layoutOf(fresh).blockBoundingRect(other));
        }
    }

    // What the background finds of a long note just opened moves nothing on screen while nobody
    // scrolls: the scroll bar keeps the range it was shown with until the user takes it, then
    // takes the laid-out size, the lines in view staying where they were.
    void theScrollRangeHoldsUntilTheUserScrolls() {
        Fixture f;
        f.load(longNote(3000));
        QScrollBar* bar = f.editor.verticalScrollBar();
        NoteDocumentLayout& layout = layoutOf(f.editor);
        // Lets the editor show the note once, so the range noted next is the one a user would see.
        // The signal spy is created after that and counts later changes only.
        QCoreApplication::processEvents();
        const int shown = bar->maximum();
        const QRectF inView = layout.blockBoundingRect(f.editor.document()->findBlockByNumber(10));
        QSignalSpy ranges(bar, &QAbstractSlider::rangeChanged);
        QTRY_VERIFY(layout.isSettled());
        QCoreApplication::processEvents();
        QCOMPARE(ranges.count(), 0);
        QCOMPARE(bar->maximum(), shown);
        // The scroll range a finished layout gives: the document's height less the part visible at
        // once.
        const int laidOut = layout.documentSize().toSize().height() - f.editor.viewport()->height();
        // If the first estimate happened to equal the final range, holding it back could not be
        // told from updating it, and the test would prove nothing.
        QVERIFY(laidOut != shown);
        // Counts as the user taking the scroll bar, unlike setting its value. The new range must
        // be there as soon as the call returns, with no event in between.
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        QCOMPARE(bar->maximum(), laidOut);
        QCOMPARE(layout.blockBoundingRect(f.editor.document()->findBlockByNumber(10)), inView);
    }

    // The part of a long note asked for is laid out at once and the rest while idle: a key near
    // the top, then the end of the note, shows the end where it is.
    void theEndOfALongNoteAfterAKey() {
        Fixture f;
        f.load(longNote(3000));
        f.editor.setFocus();
        f.editor.setDeltaSelection(5, 5);
        QTest::keyClicks(&f.editor, QStringLiteral("xy"));
        // Ctrl+End jumps past thousands of lines that may have no layout yet, right after an edit
        // at the top. The keys typed next must land at the real end.
        f.key(Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(&f.editor, QStringLiteral("END"));
        // The length includes the final newline, and the caret cannot go behind it, so the last
        // position is one less.
        const int end = f.editor.deltaLength() - 1;
        QCOMPARE(f.editor.deltaSelection(), std::make_pair(end, end));
        const QRect caret = f.editor.cursorRect();
        QVERIFY(f.editor.viewport()->rect().contains(caret.center()));
        // From the caret to its place on screen and back: the two directions must agree, which
        // they would not if the end were drawn at an estimated height.
        QCOMPARE(f.editor.cursorForPosition(caret.center()).position(), end);
        QCOMPARE(f.editor.document()->lastBlock().text(), QStringLiteral("第2999行 line 2999END"));
        QTRY_VERIFY(layoutOf(f.editor).isSettled());
        // Once the background has finished, the caret's rectangle is still the same: what was
        // shown first was the final place.
        QCOMPARE(f.editor.cursorRect(), caret);
        const RichTextDelta saved = f.editor.delta();
        QVERIFY(QString::fromStdString(saved.front().at("insert").get<std::string>()).startsWith(QStringLiteral("第0行 lxy")));
        QVERIFY(saved.back().at("insert") == Json("第2999行 line 2999END\n"));
    }

    // Leaving a long note for another frees its document between events, not in the load: the
    // note loaded shows, keeps the selection, types, undoes, and the toolbar follows its undo
    // steps as before; the old document is gone once the events have run.
    void aLongNoteLeftIsFreedBetweenEvents() {
        Fixture f;
        NoteEditorToolbar toolbar(&f.editor);
        QToolButton* undo = toolbar.button(QStringLiteral("undo"));
        f.load(longNote(3000));
        f.editor.setDeltaSelection(12, 12);
        const QPointer<QTextDocument> left = f.editor.document();
        const QByteArray next = longNote(2500);
        f.load(next);
        // Still alive directly after the load, since no events have run: the load does not spend
        // time on freeing it. The pointer is a QPointer, so it turns null when the document is
        // deleted later.
        QVERIFY(left);
        QVERIFY(f.editor.document() != left.data());
        QCOMPARE(f.delta(), compact(normalizeEditorDelta(parse(next))));
        // The first line of either note takes 11 positions with its newline, so 12 is one
        // character into the second line. The same numbers are kept although the document is
        // another one.
        QCOMPARE(f.editor.deltaSelection(), std::make_pair(12, 12));
        // The toolbar must now follow the new document, which has no steps, and not the old one it
        // was connected to before.
        QVERIFY(!undo->isEnabled());
        f.editor.setFocus();
        QTest::keyClicks(&f.editor, QStringLiteral("xy"));
        QVERIFY(undo->isEnabled());
        QCOMPARE(f.editor.document()->toPlainText().mid(12, 2), QStringLiteral("xy"));
        // Limited to ten rounds, so an undo that fails to use up its steps ends in a failed check
        // and not in an endless loop.
        for (int i = 0; i < 10 && f.editor.document()->isUndoAvailable(); ++i) {
            f.key(Qt::Key_Z, Qt::ControlModifier);
        }
        QVERIFY(!undo->isEnabled());
        QCOMPARE(f.delta(), compact(normalizeEditorDelta(parse(next))));
        QTRY_VERIFY(!left);
        QTRY_VERIFY(layoutOf(f.editor).isSettled());
        // Exported before and after the layout is finished: laying out must not change the
        // content.
        const RichTextDelta shown = f.editor.delta();
        layoutOf(f.editor).finishLayout();
        QCOMPARE(compact(f.editor.delta()), compact(shown));
    }

    // A long note filled in a stretch at a time is whole to whatever touches it before the last
    // stretch is in: an export, a key (which lands where it was typed and undoes to the note
    // as loaded), a scroll, another load (nothing of the first follows it in). Nothing moves
    // meanwhile: the scroll range first shown is the whole note's, as a load in one piece gives.
    void aNoteFilledInSlicesIsWholeToWhateverTouchesIt_data() {
        QTest::addColumn<QString>("touch");
        for (const char* touch : {"export", "keys and undo", "wheel", "another load", "nothing"}) {
            QTest::newRow(touch) << QString::fromLatin1(touch);
        }
    }
    void aNoteFilledInSlicesIsWholeToWhateverTouchesIt() {
        QFETCH(QString, touch);
        Json note = parse(longNote(3000));
        note.insert(note.begin() + 4000, Json{{"insert", parse(kImageA)}});
        const RichTextDelta normal = normalizeEditorDelta(note);
        Fixture whole;
        // The reference: the same note loaded in one piece, in an editor of the same size. Its
        // scroll range and, in the row with keys, its export are what the filled editor has to
        // match.
        whole.editor.setNormalDelta(normal);
        const int wholeRange = whole.editor.verticalScrollBar()->maximum();
        Fixture f;
        QScrollBar* bar = f.editor.verticalScrollBar();
        f.editor.loadNormalDelta(std::make_shared<const RichTextDelta>(normal));
        // No event has run since the call, so the fill has to be still going, with fewer than 1000
        // of the 3000 lines in. Yet the scroll range must already be that of the whole note.
        QVERIFY(f.editor.isFilling());
        QVERIFY(f.editor.document()->blockCount() < 1000);
        QCOMPARE(bar->maximum(), wholeRange);
        QSignalSpy ranges(bar, &QAbstractSlider::rangeChanged);
        // Run on both editors so that their exports can be compared. The Ctrl+End matters most: it
        // reaches the true end only if the first key has already brought in the rest of the note.
        const auto sameKeys = [](Fixture& on) {
            on.editor.setFocus();
            on.editor.setDeltaSelection(5, 5);
            QTest::keyClicks(&on.editor, QStringLiteral("xy"));
            on.key(Qt::Key_End, Qt::ControlModifier);
            QTest::keyClicks(&on.editor, QStringLiteral("END"));
        };
        QByteArray expected = compact(normal);
        if (touch == QLatin1String("export")) {
            // Comes while just the first part is in the document. It must nevertheless give the
            // whole note, and the check after the branches, which does not wait, requires the fill
            // to be over by then.
            QCOMPARE(compact(f.editor.delta()), expected);
        } else if (touch == QLatin1String("keys and undo")) {
            sameKeys(f);
            sameKeys(whole);
            QCOMPARE(f.delta(), whole.delta());
            // Undoing everything must end at the note as loaded, so the expected text is
            // unchanged. If filling were itself an undo step, this loop would go on to take lines
            // of the note away.
            for (int i = 0; i < 10 && f.editor.document()->isUndoAvailable(); ++i) {
                f.key(Qt::Key_Z, Qt::ControlModifier);
            }
        } else if (touch == QLatin1String("wheel")) {
            // An angle of -120 is one notch of an ordinary wheel, downwards. The event is handled
            // before sendEvent() returns, so the fill must be complete at once for the scroll to
            // work on the whole note.
            QWheelEvent wheel(QPointF(100, 100), f.editor.viewport()->mapToGlobal(QPointF(100, 100)), QPoint(),
                              QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(f.editor.viewport(), &wheel);
            QVERIFY(!f.editor.isFilling());
            QVERIFY(bar->value() > 0);
        } else if (touch == QLatin1String("another load")) {
            // A raw string, so the \n stays a backslash and an n, as JSON writes it. The short
            // note replaces the expected text: not one line of the first may follow.
            expected = QByteArray(R"([{"insert":"short\n"}])");
            f.load(expected);
            test::deliverPostedEvents();  // a slice of the first fill, were it still running, lands with them
        } else {
            // The row in which the fill runs to its end by itself. Neither the range nor the
            // position of the scroll bar may have changed on the way.
            QTRY_VERIFY(!f.editor.isFilling());
            QCoreApplication::processEvents();
            QCOMPARE(ranges.count(), 0);
            QCOMPARE(bar->value(), 0);
        }
        QVERIFY(!f.editor.isFilling());
        QCOMPARE(f.delta(), expected);
        // Holds in every row: filling leaves nothing to undo, and the row with keys has undone all
        // of its own.
        QVERIFY(!f.editor.document()->isUndoAvailable());
    }

    void selectAll_data() {
        QTest::addColumn<QByteArray>("delta");
        QTest::addColumn<int>("end");
        // The end leaves out the final newline: an empty note selects 0 to 0, and "ab" with an
        // image, three characters, selects 0 to 3.
        QTest::newRow("empty note") << QByteArray("[{\"insert\":\"\\n\"}]") << 0;
        QTest::newRow("text and embed") << QByteArray("[{\"insert\":\"ab\"},{\"insert\":{\"image\":\"p.png\"}},{\"insert\":\"\\n\"}]") << 3;
    }
    void selectAll() {
        QFETCH(QByteArray, delta);
        QFETCH(int, end);
        Fixture f;
        f.load(delta);
        // A point far below the text, in the empty part of the view. Selecting everything is the
        // last entry whether or not copy and cut are offered, so it is taken from the end.
        std::unique_ptr<QMenu> menu(f.editor.createNoteContextMenu(QPoint(400, 500)));
        menu->actions().last()->trigger();
        QCOMPARE(f.editor.deltaSelection(), std::make_pair(0, end));
    }
};

// Makes the main function with the application object the widgets need. The classes with Q_OBJECT
// are declared in a source file and not in a header, so their generated code has to be included
// after them.
QTEST_MAIN(TestNoteEditor)
#include "test_note_editor.moc"
