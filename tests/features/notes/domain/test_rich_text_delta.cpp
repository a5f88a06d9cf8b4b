/*
 * Tests editing functions for rich text deltas, the arrays of insert operations that hold a note's
 * text and embeds, with random input and with hand-written cases. In the random tests a seeded
 * generator builds raw deltas, the functions normalise, slice, insert into, remove from or rewrite
 * them, and checkValid tests the rules a normalised result must keep. Offsets and lengths count
 * UTF-16 units, with one unit for an embed, and two helpers work these out separately so the
 * results have something to be compared with. Most comparisons use compact JSON text, so key order
 * and the split into operations matter as well as the content. The tests share no state, since
 * each random test makes its own generator.
 */
#include "features/notes/domain/note_editor_mapping.h"
#include "features/notes/domain/note_file_format.h"
#include "features/notes/domain/rich_text_delta.h"

#include <QtTest>

#include <random>

using namespace vantory;

namespace {

// Dumps without whitespace and keeps the key order, so comparing two results this way is stricter
// than comparing JSON values: a reordered attribute map or a differently split text fails.
QByteArray compact(const Json& value) { return QByteArray::fromStdString(value.dump()); }
Json parse(const char* text) { return Json::parse(text); }

// A null attributes value leaves the key out, while an empty object is written as "attributes":{}.
// The generator needs both forms, because normalising has to treat them alike.
Json textOp(const QString& text, const Json& attributes = Json()) {
    Json op = Json::object();
    op["insert"] = jsonString(text);
    if (!attributes.is_null()) {
        op["attributes"] = attributes;
    }
    return op;
}

Json embedOp(const Json& embed) {
    Json op = Json::object();
    op["insert"] = embed;
    return op;
}

// Random deltas as an editor or a hand-edited file may hold them: mixed scripts, surrogate
// pairs, empty inserts, empty and reordered attribute maps, line formats and embeds.
class DeltaGenerator {
public:
    // A fixed seed lets one build replay the same deltas on each run, so a failing round can be
    // reproduced. Adding or removing a draw anywhere in the generator changes all deltas that
    // follow it.
    explicit DeltaGenerator(unsigned seed) : m_rng(seed) {}

    // Returns 0 to n - 1, both included. n must be at least 1, as the distribution needs a lower
    // bound no greater than its upper one.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }

    // Joins zero to four pieces, so the result can be empty. The emoji and the clef each take two
    // UTF-16 units, which gives the slicing and inserting tests offsets that fall inside a
    // character.
    QString text() {
        static const QStringList pieces = {QStringLiteral("a"), QStringLiteral("Zq"), QStringLiteral(" "),
                                           QStringLiteral("中文"), QStringLiteral("😀"), QStringLiteral("𝄞x"),
                                           QStringLiteral("\n"), QStringLiteral("é"), QStringLiteral("\t")};
        QString out;
        const int n = pick(5);
        for (int i = 0; i < n; ++i) {
            out += pieces[pick(pieces.size())];
        }
        return out;
    }

    // Cases 1 and 2 hold the same format in a different key order, and case 3 is an empty map,
    // which means no format. The two remaining values give null, so textOp writes no attributes at
    // all.
    Json attributes() {
        switch (pick(7)) {
        case 0: return Json::parse(R"({"bold":true})");
        case 1: return Json::parse(R"({"bold":true,"italic":true})");
        case 2: return Json::parse(R"({"italic":true,"bold":true})");
        case 3: return Json::object();
        case 4: return Json::parse(R"({"link":"https:x"})");
        default: return Json();
        }
    }

    Json lineAttributes() {
        switch (pick(6)) {
        case 0: return Json::parse(R"({"header":2})");
        case 1: return Json::parse(R"({"list":"bullet"})");
        case 2: return Json::parse(R"({"list":"checked"})");
        case 3: return Json::parse(R"({"blockquote":true})");
        default: return Json();
        }
    }

    // Mixes plain image and video embeds with custom ones. The path in case 0 is the one
    // widthRewritesKeepDeltasValid searches for, and that test also relies on it appearing as a
    // plain image, so change both together.
    Json embed() {
        switch (pick(5)) {
        case 0: return parse(R"({"image":"a.note.assets/p.png"})");
        case 1: return parse(R"({"video":"v.mp4"})");
        case 2: return notesEditorImageAttachmentInsertMap(QStringLiteral("a.note.assets/q.png"), 200.0, QStringLiteral("img-q"));
        case 3: return customEmbedInsertMap(QStringLiteral("file_attachment"), parse(R"({"kind":"file","path":"r.pdf","name":"r.pdf","extension":".pdf"})"));
        default: return parse(R"({"image":"https:y/z.png"})");
        }
    }

    // Returns up to eleven operations and does not normalise them: the array may be empty, lack a
    // final line break or hold a video in mid-line. Of ten draws, on average five give text, two a
    // formatted line break, two an embed and one an empty insert.
    Json delta() {
        Json out = Json::array();
        const int n = pick(12);
        for (int i = 0; i < n; ++i) {
            const int what = pick(10);
            if (what < 5) {
                out.push_back(textOp(text(), attributes()));
            } else if (what < 7) {
                out.push_back(textOp(QStringLiteral("\n"), lineAttributes()));
            } else if (what < 9) {
                out.push_back(embedOp(embed()));
            } else {
                out.push_back(textOp(QString()));
            }
        }
        return out;
    }

private:
    std::mt19937 m_rng;
};

// Counts the length without the function under test. For example, "ab😀" followed by an image gives
// 2 + 2 + 1 = 5. An operation without an insert makes at() throw, so this is for insert-only
// deltas.
qsizetype referenceLength(const Json& delta) {
    qsizetype n = 0;
    for (const Json& op : delta) {
        n += op.at("insert").is_string() ? toQString(op.at("insert").get<std::string>()).size() : 1;
    }
    return n;
}

// What every normalised delta must satisfy.
void checkValid(const Json& delta) {
    // A failing QVERIFY returns from this helper only, not from the test that called it. A caller
    // that must stop at the first failure has to ask QTest::currentTestFailed() itself.
    QVERIFY(isLoadableEditorDelta(delta));
    // Has to come before the calls to back(), which are undefined on an empty array.
    QVERIFY(!delta.empty());
    QVERIFY(delta.back().at("insert").is_string());
    QVERIFY(delta.back().at("insert").get<std::string>().back() == '\n');
    for (size_t i = 0; i < delta.size(); ++i) {
        const Json& op = delta[i];
        if (op.contains("attributes")) {
            QVERIFY(op.at("attributes").is_object() && !op.at("attributes").empty());
        }
        if (op.at("insert").is_string()) {
            QVERIFY(!op.at("insert").get<std::string>().empty());
            if (i > 0 && delta[i - 1].at("insert").is_string()) {
                // A missing attributes key is read as null here, so two unformatted texts side by
                // side count as equal and must have been merged.
                QVERIFY2(!delta_detail::attributesEqual(delta[i - 1].value("attributes", Json()), op.value("attributes", Json())),
                         "adjacent texts of equal format are merged");
            }
        } else if (op.at("insert").contains("video")) {
            // A video stands on its own line: text before it must end in a line break, and the
            // operation after it must be text that starts with one. If an embed comes before the
            // video, nothing is required on that side.
            if (i > 0 && delta[i - 1].at("insert").is_string()) {
                QVERIFY(delta[i - 1].at("insert").get<std::string>().back() == '\n');
            }
            QVERIFY(i + 1 < delta.size() && delta[i + 1].at("insert").is_string());
            QVERIFY(delta[i + 1].at("insert").get<std::string>().front() == '\n');
        }
    }
}

// Tells whether an offset falls between the two halves of a character inside one text operation.
// In "ab😀", offset 3 has the high half at index 2 and the low half at index 3, so the answer is
// true; offsets 2 and 4 give false. The edges of an operation never split a pair, hence the strict
// bounds on local.
bool splitsSurrogatePair(const Json& delta, qsizetype offset) {
    qsizetype pos = 0;
    for (const Json& op : delta) {
        if (op.at("insert").is_string()) {
            const QString text = toQString(op.at("insert").get<std::string>());
            const qsizetype local = offset - pos;
            if (local > 0 && local < text.size()) {
                return text.at(local - 1).isHighSurrogate() && text.at(local).isLowSurrogate();
            }
            pos += text.size();
        } else {
            pos += 1;
        }
    }
    return false;
}

constexpr int kRounds = 400;

}  // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the table of
// rows for the slot it is named after. Renaming one of such a pair without the other breaks the
// link.
class TestRichTextDelta : public QObject {
    Q_OBJECT

private slots:
    void normaliseIsIdempotentAndKeepsDeltasValid() {
        DeltaGenerator gen(20261214);
        for (int round = 0; round < kRounds; ++round) {
            const Json raw = gen.delta();
            const Json once = normalizeEditorDelta(raw);
            checkValid(once);
            // checkValid can only return from itself, so this stops the loop and prints the raw
            // delta, which is what is needed to replay the case by hand.
            if (QTest::currentTestFailed()) {
                qWarning() << "input" << compact(raw);
                return;
            }
            // A second pass must change nothing, down to key order and the way text is split into
            // operations.
            QCOMPARE(compact(normalizeEditorDelta(once)), compact(once));
            // Normalising adds line breaks only: the embeds are kept and the text only grows by "\n".
            QCOMPARE(deltaToPlainText(once).remove(QLatin1Char('\n')), deltaToPlainText(raw).remove(QLatin1Char('\n')));
        }
    }

    // Cuts a normalised delta at a random offset and joins the halves, which must give back
    // exactly the same text, formats and operations.
    void lengthsAndSlicesAgreeWithUtf16() {
        DeltaGenerator gen(7);
        for (int round = 0; round < kRounds; ++round) {
            const Json delta = normalizeEditorDelta(gen.delta());
            const qsizetype length = editorDeltaLength(delta);
            QCOMPARE(length, referenceLength(delta));
            for (int probe = 0; probe < 4; ++probe) {
                // The extra one lets k reach the full length, so an empty tail is tried as well as
                // an empty head.
                const qsizetype k = gen.pick(int(length) + 1);
                const Json head = sliceEditorDelta(delta, 0, k);
                const Json tail = sliceEditorDelta(delta, k, length);
                QCOMPARE(compact(joinDeltas(head, tail)), compact(delta));
                QCOMPARE(editorDeltaLength(head) + editorDeltaLength(tail), length);
                if (!splitsSurrogatePair(delta, k)) {
                    QCOMPARE(editorDeltaLength(head), k);
                } else {
                    // A cut inside a surrogate pair moves back by one, and the tail takes the
                    // whole character. With "a😀\n" and k = 2, the head is "a" with length 1 and
                    // the tail has length 3, so the sum is still 4.
                    QCOMPARE(editorDeltaLength(head), k - 1);
                }
            }
        }
    }

    void embedsInsertedAndRemovedAtOffsets() {
        DeltaGenerator gen(99);
        // The id "probe" differs from the id the generator uses, so the lookup further down can
        // only find the embed inserted here.
        const Json image = notesEditorImageAttachmentInsertMap(QStringLiteral("x.png"), std::nullopt, QStringLiteral("probe"));
        for (int round = 0; round < kRounds; ++round) {
            const Json delta = normalizeEditorDelta(gen.delta());
            const qsizetype length = editorDeltaLength(delta);
            // Ranges from -1 to length + 1, one step beyond each end.
            const qsizetype k = gen.pick(int(length) + 3) - 1;  // also out of range
            const Json with = notesEditorDeltaWithInsertedEmbedAtOffset(delta, image, k);
            checkValid(with);
            QCOMPARE(compact(normalizeEditorDelta(with)), compact(with));
            const std::optional<qsizetype> at = notesEditorImageEmbedOffsetInDelta(with, QStringLiteral("probe"), QString());
            QVERIFY(at.has_value());
            // Mirrors where the insert is expected to land. The upper limit is length - 1, before
            // the final line break, so that the delta still ends in text: with length 3, k = 4
            // becomes 2 and k = -1 becomes 0.
            const qsizetype clamped = std::clamp<qsizetype>(k, 0, std::max<qsizetype>(length - 1, 0));
            if (editorDeltaLength(with) == length + 1) {
                // Inside a surrogate pair the embed goes in front of the character, just as a
                // slice would cut there.
                QCOMPARE(*at, splitsSurrogatePair(delta, clamped) ? clamped - 1 : clamped);
                // Nothing was added around it, so taking it out again gives the original.
                QCOMPARE(compact(notesEditorDeltaAfterRemovingEmbedAtOffset(with, *at)), compact(delta));
            } else {
                // Only next to a video does the video line rule add a line break.
                QVERIFY(compact(delta).contains("video"));
            }
            // A video embed can go anywhere and still stands on its own line.
            checkValid(notesEditorDeltaWithInsertedEmbedAtOffset(delta, parse(R"({"video":"w.mp4"})"), k));
        }
    }

    void appendingAndRemovingKeepDeltasValid() {
        DeltaGenerator gen(31337);
        for (int round = 0; round < kRounds; ++round) {
            const Json a = gen.delta();
            const Json b = gen.delta();
            // Both inputs are raw, so appending has to bring the result into normal form by
            // itself; the next two checks confirm it.
            const Json joined = appendEditorDelta(a, b);
            checkValid(joined);
            QCOMPARE(compact(normalizeEditorDelta(joined)), compact(joined));
            // Every embed can be taken out by its offset; each removal shortens by one unless a
            // video it stood beside now needs its own line break.
            Json current = normalizeEditorDelta(a);
            // Offset of current[i] in UTF-16 units. It must advance together with i, since removal
            // takes an offset and not an index.
            qsizetype pos = 0;
            for (size_t i = 0; i < current.size();) {
                const Json& op = current[i];
                if (op.at("insert").is_object() && !op.at("insert").contains("video")) {
                    const Json after = notesEditorDeltaAfterRemovingEmbedAtOffset(current, pos);
                    checkValid(after);
                    const qsizetype shrink = editorDeltaLength(current) - editorDeltaLength(after);
                    // checkValid accepts "a", image, video, "\n", which has length 4. Without the
                    // image, the text before the video must end in a line break, giving "a\n",
                    // video, "\n", again of length 4, so the shrink is 0.
                    QVERIFY(shrink == 1 || (shrink == 0 && compact(after).contains("video")));
                    QVERIFY(compact(after) != compact(current));
                    // Removal can merge the neighbouring texts or add a line break, so the old
                    // index and offset no longer fit and the scan starts over. The assignment also
                    // invalidates op, which must not be used after it. Each pass takes out one
                    // embed, so the loop ends.
                    current = after;
                    i = 0;
                    pos = 0;
                    continue;
                }
                pos += op.at("insert").is_string() ? toQString(op.at("insert").get<std::string>()).size() : 1;
                ++i;
            }
            // Videos were stepped over and may remain, but no image in plain or custom form may be
            // left.
            QVERIFY(!compact(current).contains("image"));
        }
    }

    void removingNeverTakesText() {
        // The text "ab" covers offsets 0 and 1, the image is at 2, and "c\n" covers 3 and 4. Only
        // offset 2 names an embed; the others, and -1, must return the delta unchanged. When the
        // image goes, the texts around it merge.
        const Json delta = parse(R"([{"insert":"ab"},{"insert":{"image":"p"}},{"insert":"c\n"}])");
        QCOMPARE(compact(notesEditorDeltaAfterRemovingEmbedAtOffset(delta, 0)), compact(delta));
        QCOMPARE(compact(notesEditorDeltaAfterRemovingEmbedAtOffset(delta, 3)), compact(delta));
        QCOMPARE(compact(notesEditorDeltaAfterRemovingEmbedAtOffset(delta, -1)), compact(delta));
        QCOMPARE(compact(notesEditorDeltaAfterRemovingEmbedAtOffset(delta, 4)), compact(delta));
        QCOMPARE(compact(notesEditorDeltaAfterRemovingEmbedAtOffset(delta, 2)), QByteArray(R"([{"insert":"abc\n"}])"));
        // An empty delta comes back empty and does not gain the line break that normalising would
        // add.
        QCOMPARE(compact(notesEditorDeltaAfterRemovingEmbedAtOffset(Json::array(), 0)), QByteArray("[]"));
    }

    void widthRewritesKeepDeltasValid() {
        DeltaGenerator gen(4242);
        for (int round = 0; round < kRounds; ++round) {
            const Json delta = normalizeEditorDelta(gen.delta());
            const std::optional<Json> rewritten =
                notesEditorRewriteImageEmbedWidthInDelta(delta, std::nullopt, QStringLiteral("a.note.assets/p.png"), 480.4);
            // An empty optional means nothing matched. A result is expected exactly when the delta
            // holds a plain image with this path.
            QCOMPARE(rewritten.has_value(), compact(delta).contains(R"({"image":"a.note.assets/p.png"})"));
            if (rewritten) {
                checkValid(*rewritten);
                // An embed counts as one unit whatever it holds, so changing its form must not
                // shift any offset.
                QCOMPARE(editorDeltaLength(*rewritten), editorDeltaLength(delta));
                QVERIFY(!compact(*rewritten).contains(R"({"image":"a.note.assets/p.png"})"));
            }
        }
    }

    void joiningRule() {
        // Merging happens only at the seam. "b" joins "a" although its keys are in another order,
        // and the left map is kept; the empty insert disappears; "c" stays separate although its
        // format is equal.
        QCOMPARE(compact(joinDeltas(parse(R"([{"insert":"a","attributes":{"bold":true,"italic":true}}])"),
                                    parse(R"([{"insert":"b","attributes":{"italic":true,"bold":true}},{"insert":""},{"insert":"c","attributes":{"italic":true,"bold":true}}])"))),
                 QByteArray(R"([{"insert":"ab","attributes":{"bold":true,"italic":true}},{"insert":"c","attributes":{"italic":true,"bold":true}}])"));
        // An empty map and a missing one are the same format, and the left operation's empty map
        // survives, because joining does not normalise.
        QCOMPARE(compact(joinDeltas(parse(R"([{"insert":"a","attributes":{}}])"), parse(R"([{"insert":"b"}])"))),
                 QByteArray(R"([{"insert":"ab","attributes":{}}])"));
        QCOMPARE(compact(joinDeltas(parse(R"([{"insert":{"image":"p"}}])"), parse(R"([{"insert":"b"}])"))),
                 QByteArray(R"([{"insert":{"image":"p"}},{"insert":"b"}])"));
    }

    void normalisation_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("empty") << QByteArray("[]") << QByteArray(R"([{"insert":"\n"}])");
        QTest::newRow("ends in an embed") << QByteArray(R"([{"insert":"a"},{"insert":{"image":"p"}}])")
                                         << QByteArray(R"([{"insert":"a"},{"insert":{"image":"p"}},{"insert":"\n"}])");
        QTest::newRow("last text gains the break, keeping its format") << QByteArray(R"([{"insert":"a","attributes":{"bold":true}}])")
                                                                       << QByteArray(R"([{"insert":"a\n","attributes":{"bold":true}}])");
        // A missing, an empty and a null attributes value all mean no format, so the four
        // operations become one.
        QTest::newRow("merge and drop") << QByteArray(R"([{"insert":"a"},{"insert":""},{"attributes":{},"insert":"b"},{"insert":"\n","attributes":null}])")
                                        << QByteArray(R"([{"insert":"ab\n"}])");
        QTest::newRow("ops kept apart, each made canonical")
            << QByteArray(R"([{"insert":"a"},{"attributes":{"bold":true},"insert":"b"},{"insert":"c","attributes":{}},{"insert":{"image":"p"},"attributes":null},{"insert":"\n","attributes":{"header":1}}])")
            << QByteArray(R"([{"insert":"a"},{"insert":"b","attributes":{"bold":true}},{"insert":"c"},{"insert":{"image":"p"}},{"insert":"\n","attributes":{"header":1}}])");
        // The break before the video is added to the end of "ab" and the one after it to the front
        // of "cd\n", so no new operations appear.
        QTest::newRow("video mid-line") << QByteArray(R"([{"insert":"ab"},{"insert":{"video":"v"}},{"insert":"cd\n"}])")
                                        << QByteArray(R"([{"insert":"ab\n"},{"insert":{"video":"v"}},{"insert":"\ncd\n"}])");
        QTest::newRow("video last") << QByteArray(R"([{"insert":{"video":"v"}}])") << QByteArray(R"([{"insert":{"video":"v"}},{"insert":"\n"}])");
        // One line break between the videos serves both: it ends the line of the first and starts
        // the line of the second.
        QTest::newRow("two videos") << QByteArray(R"([{"insert":{"video":"v"}},{"insert":{"video":"w"}}])")
                                    << QByteArray(R"([{"insert":{"video":"v"}},{"insert":"\n"},{"insert":{"video":"w"}},{"insert":"\n"}])");
        QTest::newRow("retain kept") << QByteArray(R"([{"retain":3},{"insert":"a"}])") << QByteArray(R"([{"retain":3},{"insert":"a\n"}])");
        // A delta whose last operation is a retain gets no final line break, while in the row
        // above the last text still gains one.
        QTest::newRow("retain last") << QByteArray(R"([{"insert":"a"},{"retain":1}])") << QByteArray(R"([{"insert":"a"},{"retain":1}])");
        // With a two-key embed present, "x" and "y" are not merged even though their formats
        // match; only the final line break is added.
        QTest::newRow("embed of two keys kept") << QByteArray(R"([{"insert":{"a":1,"b":2}},{"insert":"x"},{"insert":"y"}])")
                                                << QByteArray(R"([{"insert":{"a":1,"b":2}},{"insert":"x"},{"insert":"y\n"}])");
    }
    void normalisation() {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        QCOMPARE(compact(normalizeEditorDelta(Json::parse(input.toStdString()))), expected);
    }

    void lineDeltas() {
        // "\r\n" counts as one line break, and the break at the end does not open a further empty
        // line. Line attributes go on the breaks alone, which is why text and breaks are separate
        // operations here.
        QCOMPARE(compact(lineDelta(QStringLiteral("a\r\nb\n"), parse(R"({"header":1})"))),
                 QByteArray(R"([{"insert":"a"},{"insert":"\n","attributes":{"header":1}},{"insert":"b"},{"insert":"\n","attributes":{"header":1}}])"));
        // Without line attributes the text stays in one operation and gains the missing final
        // break. An empty attribute map, as in the next check, behaves the same way.
        QCOMPARE(compact(lineDelta(QStringLiteral("a\n\nb"))), QByteArray(R"([{"insert":"a\n\nb\n"}])"));
        QCOMPARE(compact(lineDelta(QString(), parse("{}"))), QByteArray(R"([{"insert":"\n"}])"));
    }

    void emptinessAndAppending() {
        QVERIFY(isEffectivelyEmptyEditorDelta(parse(R"([{"insert":"  \n\n"}])")));
        QVERIFY(!isEffectivelyEmptyEditorDelta(parse(R"([{"insert":{"image":"p"}},{"insert":"\n"}])")));
        QVERIFY(editorDeltaContainsEmbed(parse(R"([{"insert":"a"},{"insert":{"video":"v"}}])")));
        // A base of nothing but whitespace is replaced instead of extended, so its blank lines do
        // not end up above the appended content.
        QCOMPARE(compact(appendEditorDelta(parse(R"([{"insert":" \n \n"}])"), lineDelta(QString(), parse(R"({"header":1})")))),
                 QByteArray(R"([{"insert":"\n","attributes":{"header":1}}])"));
        QCOMPARE(compact(appendEditorDelta(parse(R"([{"insert":"abc\n"}])"), parse(R"([{"insert":"\n"}])"))), QByteArray(R"([{"insert":"abc\n\n"}])"));
    }

    void extensions_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("extension");
        // A leading dot counts, so the whole name is the extension. The other rows expect lower
        // case, the last dot only, both kinds of slash as separators, and no extension from a dot
        // in a folder name.
        QTest::newRow("dot file") << ".env" << ".env";
        QTest::newRow("upper case") << "a/b.TXT" << ".txt";
        QTest::newRow("backslashes") << "C:\\x.d\\y.tar.GZ" << ".gz";
        QTest::newRow("dot only in folder") << "dir.d/file" << "";
        QTest::newRow("none") << "noext" << "";
    }
    void extensions() {
        QFETCH(QString, path);
        QFETCH(QString, extension);
        QCOMPARE(extensionOfPath(path), extension);
    }

    void imageAttachmentEmbedText() {
        const Json insert = notesEditorImageAttachmentInsertMap(QStringLiteral("a.note.assets/p.png"), 320.5, QStringLiteral("img1"));
        // The payload is JSON text stored as a string inside another JSON text, hence the double
        // escaping. The name is the last part of the path, and the width 320.5 is rounded to 321.
        QCOMPARE(QByteArray::fromStdString(insert.at("custom").get<std::string>()),
                 QByteArray("{\"image_attachment\":\"{\\\"kind\\\":\\\"image\\\",\\\"path\\\":\\\"a.note.assets/p.png\\\","
                            "\\\"name\\\":\\\"p.png\\\",\\\"embedId\\\":\\\"img1\\\",\\\"width\\\":321}\"}"));
        const Json plain = notesEditorImageAttachmentInsertMap(QStringLiteral("图.png"), std::nullopt, QStringLiteral("i"));
        // Without a width the payload has no width key at all, not a null one.
        QCOMPARE(*customEmbedPayload(plain, QStringLiteral("image_attachment")), parse(R"({"kind":"image","path":"图.png","name":"图.png","embedId":"i"})"));
        // Ids made for images differ even within one microsecond.
        const Json a = notesEditorImageAttachmentInsertMap(QStringLiteral("p.png"));
        const Json b = notesEditorImageAttachmentInsertMap(QStringLiteral("p.png"));
        // rfind with position 0 only looks at the start, so this tests that a generated id begins
        // with "image_".
        QVERIFY(customEmbedPayload(a, QStringLiteral("image_attachment"))->at("embedId").get<std::string>().rfind("image_", 0) == 0);
        QVERIFY(compact(a) != compact(b));
        // Halves round away from zero: -2.5 becomes -3, where rounding halves upwards would give
        // -2.
        QCOMPARE(customEmbedPayload(notesEditorImageAttachmentInsertMap(QStringLiteral("p"), -2.5, QStringLiteral("i")),
                                    QStringLiteral("image_attachment"))->at("width"), Json(-3));
    }

    void imageOffsets() {
        // "ab😀" takes offsets 0 to 3, and the four embeds follow at 4, 5, 6 and 7. An embed whose
        // custom text cannot be parsed still counts as one unit.
        const Json delta = Json::array({textOp(QStringLiteral("ab😀")),
                                        embedOp(customEmbedInsertMap(QStringLiteral("file_attachment"), parse(R"({"kind":"image","path":"p.png"})"))),
                                        embedOp(parse(R"({"custom":"not json"})")), embedOp(parse(R"({"image":"q.png"})")),
                                        embedOp(notesEditorImageAttachmentInsertMap(QStringLiteral("p.png"), std::nullopt, QStringLiteral("e1"))),
                                        textOp(QStringLiteral("\n"))});
        QCOMPARE(notesEditorImageEmbedOffsetInDelta(delta, std::nullopt, QStringLiteral("q.png")), std::optional<qsizetype>(6));
        QCOMPARE(notesEditorImageEmbedOffsetInDelta(delta, QStringLiteral("e1"), QString()), std::optional<qsizetype>(7));
        // The answer is 7 and not 4, because the embed at 4 is a file_attachment. Its kind and
        // path would match, but the embed type decides first.
        QCOMPARE(notesEditorImageEmbedOffsetInDelta(delta, std::nullopt, QStringLiteral("p.png")), std::optional<qsizetype>(7));
        QVERIFY(!notesEditorImageEmbedOffsetInDelta(delta, QStringLiteral("e2"), QStringLiteral("zz")).has_value());
    }

    void widthRewrites() {
        const Json image = parse(R"({"insert":{"image":"p.png"},"attributes":{"width":"100"}})");
        const Json delta = Json::array({image, textOp(QStringLiteral("x")), image, textOp(QStringLiteral("\n"))});
        const std::optional<Json> out = notesEditorRewriteImageEmbedWidthInDelta(delta, std::nullopt, QStringLiteral("p.png"), 370);
        QVERIFY(out);
        for (int i : {0, 2}) {
            // Both matching images are rewritten, not just the first. Each becomes a custom image
            // attachment with the width in its payload, and the old attributes holding "100" are
            // dropped.
            QVERIFY(!(*out)[i].contains("attributes"));
            const Json payload = *customEmbedPayload((*out)[i].at("insert"), QStringLiteral("image_attachment"));
            QCOMPARE(payload.at("path"), Json("p.png"));
            QCOMPARE(payload.at("width"), Json(370));
        }
        // A custom image found by its embed id keeps its own path and id.
        const Json custom = Json::array({embedOp(notesEditorImageAttachmentInsertMap(QStringLiteral("a/b.png"), 100.0, QStringLiteral("e1"))),
                                         textOp(QStringLiteral("\n"))});
        const std::optional<Json> resized = notesEditorRewriteImageEmbedWidthInDelta(custom, QStringLiteral("e1"), QStringLiteral("other"), 120);
        QCOMPARE(compact(*resized), compact(Json::array({embedOp(notesEditorImageAttachmentInsertMap(QStringLiteral("a/b.png"), 120.0, QStringLiteral("e1"))),
                                                         textOp(QStringLiteral("\n"))})));
        // A given embed id must match by itself: the path is right here, but there is no fallback
        // to it when the id is unknown.
        QVERIFY(!notesEditorRewriteImageEmbedWidthInDelta(custom, QStringLiteral("e9"), QStringLiteral("a/b.png"), 120));
        // An attachment whose payload is not of kind image is left alone.
        const Json file = Json::array({embedOp(customEmbedInsertMap(QStringLiteral("image_attachment"), parse(R"({"kind":"file","path":"p.png"})")))});
        QVERIFY(!notesEditorRewriteImageEmbedWidthInDelta(file, std::nullopt, QStringLiteral("p.png"), 120));
    }
};

// Runs the tests without creating an application object, so a test added here cannot depend on one
// or on its event loop. The include below must stay, because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_APPLESS_MAIN(TestRichTextDelta)
#include "test_rich_text_delta.moc"
