// ctest-labels: ui
#include "features/notes/presentation/editor/note_delta_document.h"
#include "features/notes/presentation/editor/note_editor.h"
#include "features/notes/domain/note_editor_mapping.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include <random>

using namespace vantory;
using namespace vantory;

namespace {

// Checks that note deltas pass through a text document and the editor without loss, mostly by
// generating deltas from seeds and comparing compact JSON text. The reference is
// normalizeEditorDelta together with sliceEditorDelta, which work on the JSON alone, so loading,
// slicing and inserting in a document are held against a result made without one. Later tests turn
// to NoteEditor: exports it puts together from kept lines must equal an export read afresh from
// its document. The last ones use fixed content to pin down caret, undo, edit signals and
// read-only state.
QByteArray compact(const Json& value) { return QByteArray::fromStdString(value.dump()); }
Json parse(const char* text) { return Json::parse(text); }

// Only null attributes are left out. An empty object is written as it is, so generated deltas hold
// both operations without attributes and operations with empty ones.
Json op(const Json& insert, const Json& attributes = Json()) {
    Json out = Json::object();
    out["insert"] = insert;
    if (!attributes.is_null()) {
        out["attributes"] = attributes;
    }
    return out;
}

// Deltas as notes hold them: every script the users write, surrogate pairs, every line and
// inline format, toolbar attributes the editor only carries, every embed kind (often several
// identical ones in a row), empty inserts and characters a text document reads as marks.
class DeltaGenerator {
public:
    // The seed alone sets the sequence of draws, so a failing round can be run again by its seed.
    explicit DeltaGenerator(unsigned seed) : m_rng(seed) {}

    // Gives 0 to n - 1; n must be at least 1, or the distribution has no valid range.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }

    QString text() {
        // Besides plain text this mixes in surrogate pairs, carriage returns alone and before a
        // newline, and U+2029, U+2028 and U+FFFC, which QTextDocument uses for paragraph ends,
        // line breaks and embedded objects.
        static const QStringList pieces = {
            QStringLiteral("a"),  QStringLiteral("Zq "),  QStringLiteral("中文笔记"), QStringLiteral("😀"),
            QStringLiteral("𝄞x"), QStringLiteral("\n"),   QStringLiteral("é"),       QStringLiteral("\t"),
            QStringLiteral("\r"), QStringLiteral("\r\n"), QString(QChar(0x2029)),    QString(QChar(0xFFFC)),
            QString(QChar(0x2028)), QStringLiteral("  "),
        };
        QString out;
        // Up to four pieces; with none the text is empty, which yields an empty insert.
        const int n = pick(5);
        for (int i = 0; i < n; ++i) {
            out += pieces[pick(pieces.size())];
        }
        return out;
    }

    // Draws 9 and 10 fall to the default, so some text has no attributes. Cases 1 and 2 hold the
    // same pair in opposite order, and case 8 carries a nested value that must come through whole.
    Json attributes() {
        switch (pick(11)) {
        case 0: return parse("{\"bold\":true}");
        case 1: return parse("{\"bold\":true,\"italic\":true}");
        case 2: return parse("{\"italic\":true,\"bold\":true}");
        case 3: return Json::object();
        case 4: return parse("{\"link\":\"https://example.org/a?b=1\"}");
        case 5: return parse("{\"underline\":true,\"strike\":true}");
        case 6: return parse("{\"color\":\"#e60000\",\"size\":\"large\"}");
        case 7: return parse("{\"code\":true}");
        case 8: return parse("{\"x\":{\"n\":1.5,\"l\":[1,\"b\"]}}");
        default: return Json();
        }
    }

    // Draws 10 to 12 leave the newline plain. Header 9 lies beyond the levels 1 to 6 of the first
    // case, and bold is an inline attribute placed on a newline, so the normal form is tested on
    // unusual input too.
    Json lineAttributes() {
        switch (pick(13)) {
        case 0: return Json{{"header", 1 + pick(6)}};
        case 1: return parse("{\"list\":\"bullet\"}");
        case 2: return parse("{\"list\":\"ordered\"}");
        case 3: return parse("{\"list\":\"checked\"}");
        case 4: return parse("{\"list\":\"unchecked\"}");
        case 5: return parse("{\"blockquote\":true}");
        case 6: return parse("{\"code-block\":true}");
        case 7: return parse("{\"align\":\"center\",\"list\":\"bullet\"}");
        case 8: return parse("{\"header\":9}");
        case 9: return parse("{\"bold\":true}");
        default: return Json();
        }
    }

    // Mixes embeds built by the mapping functions with hand-written ones, among them a custom
    // embed whose payload does not parse as JSON.
    Json embed() {
        switch (pick(8)) {
        case 0: return parse("{\"image\":\"a.note.assets/p.png\"}");
        case 1: return parse("{\"video\":\"v.mp4\"}");
        case 2: return notesEditorImageAttachmentInsertMap(QStringLiteral("a.note.assets/q.png"), 200.0, QStringLiteral("img-q"));
        case 3:
            return customEmbedInsertMap(QStringLiteral("file_attachment"),
                                        parse("{\"kind\":\"file\",\"path\":\"r.pdf\",\"name\":\"r.pdf\",\"extension\":\".pdf\"}"));
        case 4:
            return customEmbedInsertMap(QStringLiteral("audio_file"),
                                        parse("{\"kind\":\"audio\",\"path\":\"s.mp3\",\"name\":\"歌.mp3\",\"extension\":\".mp3\"}"));
        case 5: return parse("{\"formula\":\"e=mc^2\"}");
        case 6: return parse("{\"custom\":\"not json\"}");
        default: return parse("{\"image\":\"https://example.org/z.png\"}");
        }
    }

    // Makes 0 to 15 operations: of twelve draws five give text, two a newline, three embeds and
    // two an empty insert. The result may be empty or lack a closing newline, so callers that need
    // the normal form normalise it first.
    Json delta() {
        Json out = Json::array();
        const int n = pick(16);
        for (int i = 0; i < n; ++i) {
            const int what = pick(12);
            if (what < 5) {
                out.push_back(op(jsonString(text()), attributes()));
            } else if (what < 7) {
                out.push_back(op("\n", lineAttributes()));
            } else if (what < 10) {
                const Json e = embed();
                // The attributes are drawn once for the whole run, so that the repeated embeds are
                // identical and could be mistaken for one.
                const Json attributes = pick(4) == 0 ? parse("{\"width\":\"240\"}") : Json();
                // Integer division turns draws 0 and 1 into 0 and draw 2 into 2, hence a count of
                // 1 or 3.
                for (int k = 1 + pick(3) / 2 * 2; k > 0; --k) {  // one or three in a row
                    out.push_back(op(e, attributes));
                }
            } else {
                out.push_back(op(""));
            }
        }
        return out;
    }

private:
    std::mt19937 m_rng;
};

constexpr int kRounds = 500;

// Text typed as key presses, also beyond Latin-1 (QTest::keyClicks sends Latin-1 only).
void typeText(QWidget* widget, const QString& text) {
    // Goes by UTF-16 unit, so a character outside the basic plane would arrive as two presses.
    // sendEvent delivers at once, and the widget has handled every press on return.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
    }
}

}  // namespace

// The first tests work on a bare QTextDocument, the later ones on a NoteEditor.
class TestNoteDeltaDocument : public QObject {
    Q_OBJECT

private slots:
    // What the editor exports after loading a delta is byte for byte its normal form, and the
    // normal form is stable: an autosave never differs from what the editor holds.
    void exportOfImportIsTheNormalForm() {
        for (unsigned seed = 0; seed < kRounds; ++seed) {
            DeltaGenerator gen(seed);
            const Json raw = gen.delta();
            const Json normal = normalizeEditorDelta(raw);
            // Normalising twice must change nothing; otherwise the comparison below would depend
            // on how often a delta had been normalised.
            QCOMPARE(compact(normalizeEditorDelta(normal)), compact(normal));
            QTextDocument document;
            // The raw delta is loaded, not the normal one, so the loader itself has to bring it to
            // the normal form.
            loadDeltaIntoDocument(document, raw);
            QVERIFY2(compact(documentDelta(document)) == compact(normal), compact(raw).constData());
            // Positions are delta offsets.
            QCOMPARE(qsizetype(document.characterCount()), editorDeltaLength(normal));
            // Loading must leave no undo step, or the first undo would take away the note's
            // content.
            QVERIFY(!document.isUndoAvailable());
        }
    }

    // Slices of the document are the slices of its delta, so copies carry exact formats.
    void slicesMatchTheDelta() {
        for (unsigned seed = 0; seed < kRounds; ++seed) {
            // The offset gives this test other seeds than the one before, and so other deltas.
            DeltaGenerator gen(seed + 7000);
            const Json normal = normalizeEditorDelta(gen.delta());
            QTextDocument document;
            loadDeltaIntoDocument(document, normal);
            const int length = document.characterCount();
            const int a = gen.pick(length + 1);
            // The range satisfies 0 <= a <= b <= length, with empty slices and the whole document
            // among the outcomes.
            const int b = a + gen.pick(length - a + 1);
            const QString plain = documentPlainText(document, 0, length);
            // True when an offset falls between the halves of a surrogate pair: in "a😀b" the emoji
            // takes offsets 1 and 2, so a cut at 2 splits it. Such rounds are skipped.
            auto cutsPair = [&](int at) {
                return at > 0 && at < plain.size() && plain.at(at - 1).isHighSurrogate() && plain.at(at).isLowSurrogate();
            };
            if (cutsPair(a) || cutsPair(b)) {
                continue;
            }
            QCOMPARE(compact(documentDeltaSlice(document, a, b)), compact(sliceEditorDelta(normal, a, b)));
        }
    }

    // Inserting a delta follows line semantics: the document afterwards exports what joining
    // the delta's parts around the offset and normalising gives.
    void insertingADeltaMatchesJoiningTheDeltas() {
        for (unsigned seed = 0; seed < kRounds; ++seed) {
            DeltaGenerator gen(seed + 20000);
            const Json base = normalizeEditorDelta(gen.delta());
            Json added = normalizeEditorDelta(gen.delta());
            if (gen.pick(2) == 0) {  // a slice that does not end a line
                // Dropping the last character removes the closing newline, so the insertion ends
                // mid-line and what followed the cursor joins its last line. The max keeps the end
                // from going below 0.
                added = sliceEditorDelta(added, 0, std::max<qsizetype>(editorDeltaLength(added) - 1, 0));
            }
            QTextDocument document;
            loadDeltaIntoDocument(document, base);
            const qsizetype length = editorDeltaLength(base);
            // Stays at or before length - 1, the place in front of the final newline, which is the
            // last position a cursor can take.
            const qsizetype at = gen.pick(int(length));
            const QString plain = documentPlainText(document, 0, int(length));
            if (at > 0 && at < plain.size() && plain.at(at - 1).isHighSurrogate() && plain.at(at).isLowSurrogate()) {
                continue;
            }
            QTextCursor cursor(&document);
            cursor.setPosition(int(at));
            insertDeltaAtCursor(cursor, added);
            // The reference joins the base before the offset, the added operations and the rest of
            // the base. Only normalising the joined list merges neighbours and settles the lines
            // at the seams.
            Json joined = sliceEditorDelta(base, 0, at);
            for (const Json& o : added) {
                joined.push_back(o);
            }
            for (const Json& o : sliceEditorDelta(base, at, length)) {
                joined.push_back(o);
            }
            QVERIFY2(compact(documentDelta(document)) == compact(normalizeEditorDelta(joined)),
                     (compact(base) + " + " + compact(added) + " @" + QByteArray::number(at)).constData());
            // The cursor must end right behind what was inserted: 4 characters added at offset 3
            // leave it at 7.
            QCOMPARE(cursor.position(), int(at + editorDeltaLength(added)));
        }
    }

    void embedsMidLineKeepTheNormalForm_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<int>("at");
        QTest::addColumn<QByteArray>("embed");
        QTest::addColumn<QByteArray>("after");
        // The split moves the header: "ab" becomes a plain line, the video stands alone, and only
        // "cd", still in front of the original newline, remains a header.
        QTest::newRow("video mid-line gets its own line")
            << QByteArray("[{\"insert\":\"abcd\"},{\"insert\":\"\\n\",\"attributes\":{\"header\":2}}]") << 2
            << QByteArray("{\"video\":\"v.mp4\"}")
            << QByteArray("[{\"insert\":\"ab\\n\"},{\"insert\":{\"video\":\"v.mp4\"}},{\"insert\":\"\\ncd\"},{\"insert\":\"\\n\",\"attributes\":{\"header\":2}}]");
        // No text follows the video here, so the original newline with its bullet now ends the
        // video's line, and "ab" gets a new plain newline.
        QTest::newRow("video at a line's end keeps its format")
            << QByteArray("[{\"insert\":\"ab\"},{\"insert\":\"\\n\",\"attributes\":{\"list\":\"bullet\"}}]") << 2
            << QByteArray("{\"video\":\"v.mp4\"}")
            << QByteArray("[{\"insert\":\"ab\\n\"},{\"insert\":{\"video\":\"v.mp4\"}},{\"insert\":\"\\n\",\"attributes\":{\"list\":\"bullet\"}}]");
        // An image needs no line of its own, so no newline is added on either side.
        QTest::newRow("image stays inline")
            << QByteArray("[{\"insert\":\"ab\\n\"}]") << 1 << QByteArray("{\"image\":\"p.png\"}")
            << QByteArray("[{\"insert\":\"a\"},{\"insert\":{\"image\":\"p.png\"}},{\"insert\":\"b\\n\"}]");
    }
    void embedsMidLineKeepTheNormalForm() {
        QFETCH(QByteArray, before);
        QFETCH(int, at);
        QFETCH(QByteArray, embed);
        QFETCH(QByteArray, after);
        QTextDocument document;
        loadDeltaIntoDocument(document, Json::parse(before.toStdString()));
        QTextCursor cursor(&document);
        cursor.setPosition(at);
        insertEmbedAtCursor(cursor, Json::parse(embed.toStdString()));
        // Compared without a call to normalizeEditorDelta here, so the insertion has to leave the
        // document in this form by itself.
        QCOMPARE(compact(documentDeltaSlice(document, 0, document.characterCount())), after);
    }

    // QTextDocument merges neighbouring characters of equal format into one fragment, so identical
    // embeds must still be told apart on export. Each embed has length 1, so the slice from 1 to 3
    // holds the second and third images.
    void adjacentIdenticalEmbedsStayOneOperationEach() {
        const Json image = parse("{\"image\":\"p.png\"}");
        const Json delta = Json::array({op(image), op(image), op(image), op("\n")});
        QTextDocument document;
        loadDeltaIntoDocument(document, delta);
        QCOMPARE(compact(documentDelta(document)), compact(delta));
        QCOMPARE(compact(documentDeltaSlice(document, 1, 3)), compact(Json::array({op(image), op(image)})));
    }

    // The editor exports line by line and keeps each line's operations until a change touches
    // that line: after any edit, undo or redo, its export is the export made from scratch.
    void keptLineExportsFollowEveryEdit() {
        // One generator serves all rounds, so a later round depends on the draws of those before
        // it.
        DeltaGenerator gen(7);
        for (int round = 0; round < 60; ++round) {
            NoteEditor editor;
            editor.setDelta(gen.delta());
            QTextDocument& doc = *editor.document();
            for (int step = 0; step < 12; ++step) {
                const int length = editor.deltaLength();
                const int a = gen.pick(length);
                // The selection spans at most 7 offsets and stops before the final newline. It is
                // empty when the second draw is 0, which makes the edit an insertion at the caret.
                const int b = std::min(length - 1, a + gen.pick(8));
                editor.setDeltaSelection(a, b);
                switch (gen.pick(7)) {
                case 0: editor.replaceSelectionWithText(gen.text()); break;
                case 1: editor.replaceSelectionWithDelta(gen.delta()); break;
                case 2: editor.toggleInlineAttribute(QStringLiteral("bold")); break;
                case 3: editor.toggleListKind(gen.pick(2) ? QStringLiteral("bullet") : QStringLiteral("unchecked")); break;
                case 4: typeText(&editor, QStringLiteral("x\r")); break;
                // Undo and redo are also drawn when there may be nothing to undo or redo; the
                // exports must agree then as well.
                case 5: editor.undo(); break;
                default: editor.redo(); break;
                }
                // Read straight from the document, so it owes nothing to the line operations the
                // editor keeps.
                const QByteArray fresh = compact(normalizeEditorDelta(documentDeltaSlice(doc, 0, doc.characterCount())));
                // Exporting after every step means each edit meets lines kept from the step
                // before, where an entry that was not renewed would show.
                QVERIFY2(compact(editor.delta()) == fresh, fresh.constData());
            }
        }
    }

    // An export takes the lines no change touched since the one before as they were: with
    // several edits between two exports (at the ends, across lines, the whole text replaced),
    // what it gives is still the export made from scratch.
    void exportsBetweenSeveralEditsMatchTheFreshExport() {
        DeltaGenerator gen(11);
        for (int round = 0; round < 40; ++round) {
            NoteEditor editor;
            Json start = Json::array();
            // Thirty random deltas, each closed by a newline with its own line format, give a note
            // long enough for many lines to stay untouched between exports.
            for (int i = 0; i < 30; ++i) {
                for (const Json& o : gen.delta()) {
                    start.push_back(o);
                }
                start.push_back(op("\n", gen.lineAttributes()));
            }
            editor.setDelta(start);
            QTextDocument& doc = *editor.document();
            for (int step = 0; step < 16; ++step) {
                const int length = editor.deltaLength();
                int a = gen.pick(length);
                int b = std::min(length - 1, a + gen.pick(40));
                switch (gen.pick(4)) {
                // Three of the four draws force the extremes: the very start, the place before the
                // final newline, and the whole text. The fourth keeps the random range of up to 39
                // offsets.
                case 0: a = b = 0; break;
                case 1: a = b = length - 1; break;
                case 2: a = 0, b = length - 1; break;
                default: break;
                }
                editor.setDeltaSelection(a, b);
                switch (gen.pick(6)) {
                case 0: editor.replaceSelectionWithText(gen.text()); break;
                case 1: editor.replaceSelectionWithDelta(gen.delta()); break;
                case 2: editor.toggleListKind(QStringLiteral("ordered")); break;
                case 3: typeText(&editor, QStringLiteral("\ry")); break;
                case 4: editor.undo(); break;
                default: editor.redo(); break;
                }
                // Only about one step in three exports, so the changes of several edits pile up
                // before the kept lines are used again.
                if (gen.pick(3) != 0) {
                    continue;
                }
                const QByteArray fresh = compact(normalizeEditorDelta(documentDeltaSlice(doc, 0, doc.characterCount())));
                // Goes through deltaLines and joins them, so the split into lines is checked along
                // with the content.
                QVERIFY2(compact(joinDeltaLines(editor.deltaLines())) == fresh, fresh.constData());
            }
        }
    }

    // An autosave that comes back as the page's new input must not rebuild the editor: the
    // caret stays and undo still reverts the typing.
    void typingAutosaveAndUndoKeepCaretAndHistory() {
        NoteEditor editor;
        editor.resize(600, 400);
        const Json initial = parse("[{\"insert\":\"标题\"},{\"insert\":\"\\n\",\"attributes\":{\"header\":1}},{\"insert\":\"a😀b\"},{\"insert\":{\"image\":\"p.png\"}},{\"insert\":\"\\n\"},{\"insert\":\"x\"},{\"insert\":\"\\n\",\"attributes\":{\"list\":\"checked\"}}]");
        editor.setDelta(initial);
        // Offsets count UTF-16 units: the heading takes 0 and 1, its newline 2, "a" 3 and the
        // emoji 4 and 5.
        editor.setDeltaSelection(5, 5);  // inside the emoji's surrogate pair: before it
        QCOMPARE(editor.deltaSelection(), std::make_pair(4, 4));
        editor.setDeltaSelection(6, 6);  // after the emoji
        typeText(&editor, QStringLiteral("文z"));
        const Json saved = Json::parse(editor.delta().dump());  // through the file's text
        QCOMPARE(compact(saved),
                 QByteArray("[{\"insert\":\"标题\"},{\"insert\":\"\\n\",\"attributes\":{\"header\":1}},{\"insert\":\"a😀文zb\"},{\"insert\":{\"image\":\"p.png\"}},{\"insert\":\"\\nx\"},{\"insert\":\"\\n\",\"attributes\":{\"list\":\"checked\"}}]"));
        // A false result means the saved delta matched what the editor holds and nothing was
        // rebuilt; the caret and undo checks below rely on that.
        QVERIFY(!editor.syncDelta(saved));
        // The caret stood at 6 and two characters were typed.
        QCOMPARE(editor.deltaSelection(), std::make_pair(8, 8));
        QVERIFY(editor.document()->isUndoAvailable());
        // A single undo takes back both typed characters.
        editor.undo();
        QCOMPARE(compact(editor.delta()), compact(normalizeEditorDelta(initial)));
    }

    // New content from outside rebuilds: the selection is clamped, undo is cleared and nothing
    // is reported as an edit.
    void newContentRebuildsQuietly() {
        NoteEditor editor;
        editor.setDelta(parse("[{\"insert\":\"abcdefgh\\n\"}]"));
        editor.setDeltaSelection(3, 8);
        // Typing replaces the selected "defgh", which leaves "abcq" with the caret at 4 and
        // something to undo.
        QTest::keyClicks(&editor, QStringLiteral("q"));
        int edits = 0;
        // Connected after the typing, so the count starts with the rebuild.
        connect(&editor, &NoteEditor::contentEdited, this, [&edits] { ++edits; });
        QVERIFY(editor.syncDelta(parse("[{\"insert\":\"xy\\n\"}]")));
        QCOMPARE(edits, 0);
        QVERIFY(!editor.document()->isUndoAvailable());
        // The new text has length 3 with its newline, so the caret at 4 is brought back to 2, the
        // last position.
        QCOMPARE(editor.deltaSelection(), std::make_pair(2, 2));
        editor.setDeltaSelection(0, 0);
        QCOMPARE(edits, 0);
        // Shows that the signal does fire for a real edit, so the zeros above mean something.
        QTest::keyClicks(&editor, QStringLiteral("k"));
        QCOMPARE(edits, 1);
    }

    // A delta the document cannot hold is shown read-only and saved back untouched.
    void unloadableDeltaIsKeptAsItIs() {
        NoteEditor editor;
        // A retain operation carries no insert, so it has no place in a document's content.
        const Json delta = parse("[{\"insert\":\"ab\"},{\"retain\":3},{\"insert\":\"\\n\"}]");
        editor.setDelta(delta);
        QVERIFY(editor.isReadOnly());
        QCOMPARE(editor.toPlainText(), QStringLiteral("ab"));
        // The export matches the normalised input even though the view shows only "ab".
        QCOMPARE(compact(editor.delta()), compact(normalizeEditorDelta(delta)));
        // Read-only follows the content: loading a delta the document can hold makes the editor
        // writable again.
        editor.setDelta(parse("[{\"insert\":\"c\\n\"}]"));
        QVERIFY(!editor.isReadOnly());
    }
};

// Supplies main with the application object that the widgets in these tests need.
QTEST_MAIN(TestNoteDeltaDocument)
#include "test_note_delta_document.moc"
