// ctest-labels: ui
#include "features/notes/presentation/editor/note_editor.h"
#include "features/notes/presentation/editor/note_embeds.h"

#include <QFont>
#include <QFontMetricsF>
#include <QTest>

using namespace vantory;
using namespace vantory;

Q_DECLARE_METATYPE(EmbedView::Kind)

namespace {
Json parse(const QString& text) { return Json::parse(text.toStdString()); }
QString custom(const QString& kind, const QString& payload) {
    return QString::fromStdString(customEmbedInsertMap(kind, parse(payload)).dump());
}
// {"custom": JSON text of {kind: data}}, whatever the data holds.
QString wrapped(const char* kind, const char* data) {
    return QString::fromStdString(Json{{"custom", Json{{kind, data}}.dump()}}.dump());
}
using Layouts = QList<NoteEditor::ImageLayout>;
}  // namespace

class TestNoteEmbeds : public QObject {
    Q_OBJECT

private slots:
    void signatures_data() {
        QTest::addColumn<QString>("insert");
        QTest::addColumn<QString>("signature");
        QTest::newRow("image path") << "{\"image\":\"p.png\"}" << "p.png";
        QTest::newRow("video path") << "{\"video\":\"v.mp4\"}" << "v.mp4";
        QTest::newRow("custom with path") << custom("file_attachment", "{\"kind\":\"file\",\"path\":\"a/r.pdf\",\"name\":\"r.pdf\"}")
                                          << "a/r.pdf";
        QTest::newRow("custom without path") << custom("audio_file", "{\"kind\":\"audio\",\"name\":\"s.mp3\"}") << "s.mp3";
        QTest::newRow("custom with neither") << custom("audio_file", "{\"kind\":\"audio\"}") << "{\"kind\":\"audio\"}";
        QTest::newRow("bad custom JSON") << "{\"custom\":\"{nope\"}" << "{nope";
        QTest::newRow("other embed") << "{\"x\":1}" << "{\"x\":1}";
    }
    void signatures() {
        QFETCH(QString, insert);
        QFETCH(QString, signature);
        QCOMPARE(clipboardSignatureForEmbed(parse(insert)), signature);
    }

    void descriptions_data() {
        QTest::addColumn<QString>("insert");
        QTest::addColumn<EmbedView::Kind>("kind");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<double>("width");
        QTest::newRow("relative video") << "{\"video\":\"v/a.mp4\"}" << EmbedView::Kind::video << "/n/v/a.mp4" << "" << "" << -1.0;
        QTest::newRow("absolute video stays") << "{\"video\":\"/home/u/a.mp4\"}" << EmbedView::Kind::video << "/home/u/a.mp4"
                                              << "" << "" << -1.0;
        QTest::newRow("audio card")
            << custom("audio_file", "{\"kind\":\"audio\",\"name\":\"s.mp3\",\"extension\":\".mp3\",\"path\":\"a/s.mp3\"}")
            << EmbedView::Kind::attachment << "/n/a/s.mp3" << "s.mp3" << ".mp3 · /n/a/s.mp3" << -1.0;
        QTest::newRow("file without name or extension")
            << custom("file_attachment", "{\"kind\":\"file\",\"path\":\"/home/u/a.pdf\"}") << EmbedView::Kind::attachment
            << "/home/u/a.pdf" << "attachment" << "/home/u/a.pdf" << -1.0;
        QTest::newRow("file payload without kind is a file")
            << custom("file_attachment", "{\"path\":\"x.png\"}") << EmbedView::Kind::attachment << "/n/x.png" << "attachment"
            << "/n/x.png" << -1.0;
        QTest::newRow("image payload without kind is an image")
            << custom("image_attachment", "{\"path\":\"i.png\",\"width\":240}") << EmbedView::Kind::image << "/n/i.png" << ""
            << "" << 240.0;
        QTest::newRow("array payload is an empty box")
            << wrapped("image_attachment", "[1,2]") << EmbedView::Kind::empty << "" << "" << "" << -1.0;
        QTest::newRow("two members none known")
            << wrapped("file_attachment", "{\"a\":1,\"b\":2}") << EmbedView::Kind::empty << "" << ""
            << "" << -1.0;
        QTest::newRow("member of the wrong type")
            << custom("file_attachment", "{\"kind\":\"file\",\"path\":7}") << EmbedView::Kind::empty << "" << "" << "" << -1.0;
        QTest::newRow("file URL image") << "{\"image\":\"file:///tmp/a%20b.png\"}" << EmbedView::Kind::image << "/tmp/a b.png"
                                        << "" << "" << -1.0;
        QTest::newRow("unknown type") << "{\"foo\":{\"a\":1}}" << EmbedView::Kind::unknown << "" << "foo" << "" << -1.0;
    }
    void descriptions() {
        QFETCH(QString, insert);
        QFETCH(EmbedView::Kind, kind);
        QFETCH(QString, path);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(double, width);
        const EmbedView view = describeEmbed(parse(insert), Json(), QStringLiteral("/n"));
        QCOMPARE(view.kind, kind);
        QCOMPARE(view.resolvedPath, path);
        QCOMPARE(view.title, title);
        QCOMPARE(view.subtitle, subtitle);
        QCOMPARE(view.width.value_or(-1.0), width);
    }

    void payloadReaderAcceptsBothForms() {
        QCOMPARE(customEmbedPayloadFromData(QString::fromUtf8("{\"kind\":\"image\",\"path\":\"i.png\"}"))->dump(),
                 std::string("{\"kind\":\"image\",\"path\":\"i.png\"}"));
        QCOMPARE(customEmbedPayloadFromData(QString::fromStdString(Json{{"image_attachment", "{\"width\":3}"}}.dump()))->dump(),
                 std::string("{\"width\":3}"));
        QVERIFY(!customEmbedPayloadFromData(QStringLiteral("[1]")));
    }

    void shownWidths_data() {
        QTest::addColumn<double>("available");
        QTest::addColumn<QString>("attributes");
        QTest::addColumn<double>("width");
        QTest::newRow("wide editor") << 1000.0 << "null" << 320.0;
        QTest::newRow("narrow editor") << 200.0 << "null" << 200.0;
        QTest::newRow("narrower than the minimum") << 100.0 << "null" << 120.0;
        QTest::newRow("style width") << 1000.0 << "{\"style\":\"WIDTH: 480PX; height: 20px\"}" << 480.0;
        QTest::newRow("non-numeric width falls to style") << 1000.0 << "{\"width\":\"wide\",\"style\":\"width:200px\"}" << 200.0;
        QTest::newRow("numeric text width") << 1000.0 << "{\"width\":\"250\"}" << 250.0;
        QTest::newRow("clamped to the editor") << 300.0 << "{\"width\":900}" << 300.0;
    }
    void shownWidths() {
        QFETCH(double, available);
        QFETCH(QString, attributes);
        QFETCH(double, width);
        QCOMPARE(shownImageWidth(std::nullopt, std::nullopt, parse(attributes), available), width);
    }

    // The first "width:" (any case, blanks only after the colon) followed by whole pixels, wherever
    // it stands in the style text; -1 for none.
    void widthFromStyleText_data() {
        QTest::addColumn<QString>("style");
        QTest::addColumn<double>("width");
        QTest::newRow("plain") << "width:300px" << 300.0;
        QTest::newRow("capitals and a height after") << "WIDTH: 480PX; height: 20px" << 480.0;
        QTest::newRow("several blanks and a tab") << "width: \t 64px" << 64.0;
        QTest::newRow("inside another property") << "max-width:100px" << 100.0;
        QTest::newRow("first match wins") << "min-width:50px; width:300px" << 50.0;
        QTest::newRow("without a semicolon before") << "height:2px width:70px" << 70.0;
        QTest::newRow("no unit") << "width: 480" << -1.0;
        QTest::newRow("other unit") << "width: 50%" << -1.0;
        QTest::newRow("fraction") << "width: 12.5px" << -1.0;
        QTest::newRow("blank before the colon") << "width : 480px" << -1.0;
        QTest::newRow("blank") << "   " << -1.0;
    }
    void widthFromStyleText() {
        QFETCH(QString, style);
        QFETCH(double, width);
        QCOMPARE(widthFromStyle(style).value_or(-1.0), width);
    }

    void dropBands_data() {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<int>("offset");
        // Two images on one row (offsets 4 and 9), one below (offset 20).
        QTest::newRow("left of the first image") << 10.0 << 50.0 << 4;
        QTest::newRow("left half of an image") << 120.0 << 50.0 << 4;
        QTest::newRow("right half of an image") << 180.0 << 50.0 << 5;
        QTest::newRow("between images") << 230.0 << 50.0 << 5;
        QTest::newRow("left half of the second") << 260.0 << 50.0 << 9;
        QTest::newRow("beyond the last of the band") << 900.0 << 50.0 << 10;
        QTest::newRow("inside the band above the image") << 120.0 << 5.0 << 4;
        QTest::newRow("small image keeps an 18 px band") << 100.0 << 325.0 << 20;
        QTest::newRow("outside every band") << 100.0 << 250.0 << -1;
    }
    void dropBands() {
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(int, offset);
        const Layouts layouts = {{QRectF(250, 20, 100, 60), 9}, {QRectF(100, 20, 100, 60), 4}, {QRectF(100, 300, 50, 10), 20}};
        QCOMPARE(NoteEditor::dropOffsetFromImageLayouts(layouts, QPointF(x, y)).value_or(-1), offset);
    }

    // A card's path takes at most its lines, each within the width and cut between whole
    // characters; the last line keeps the file name at the end, and what was left out is
    // marked with one ellipsis.
    void cardSubtitleLines_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxLines");
        QTest::newRow("long path, two lines")
            << "/home/user/视频资料/2026年项目评审/录屏/very-long-folder-name-for-testing/editor-form.note.mp4" << 2;
        QTest::newRow("long path, one line") << "/home/user/视频资料/2026年项目评审/录屏/editor-form.note.mp4" << 1;
        QTest::newRow("short") << "/v/a.mp4" << 2;
    }
    void cardSubtitleLines() {
        QFETCH(QString, text);
        QFETCH(int, maxLines);
        const QFont font;
        const double width = 180;
        const QStringList lines = vantory::cardSubtitleLines(text, font, width, maxLines);
        QVERIFY(!lines.isEmpty() && lines.size() <= maxLines);
        const QFontMetricsF metrics(font);
        for (const QString& line : lines) {
            QVERIFY2(metrics.horizontalAdvance(line) <= width + 0.5, qPrintable(line));
            QVERIFY(!line.isEmpty() && !line.front().isLowSurrogate() && !line.back().isHighSurrogate());
        }
        const QString shown = lines.join(QString());
        if (metrics.horizontalAdvance(text) <= width) {
            QCOMPARE(lines, QStringList{text});
            return;
        }
        QCOMPARE(shown.count(QChar(0x2026)), 1);
        const QString head = shown.section(QChar(0x2026), 0, 0);
        const QString tail = shown.section(QChar(0x2026), 1);
        QVERIFY(text.startsWith(head));
        QVERIFY(text.endsWith(tail));
        QVERIFY(tail.endsWith(QStringLiteral(".mp4")));
        if (maxLines == 2) {
            QVERIFY(text.startsWith(lines[0]));
        }
    }

    void openableLinks_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("openable");
        QTest::newRow("https") << "https://example.org/a" << true;
        QTest::newRow("http") << "HTTP://example.org" << true;
        QTest::newRow("mailto") << "mailto:a@example.org" << true;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("custom scheme") << "smb://host/share" << false;
        QTest::newRow("file inside the root") << "file:///data/root/notes/a.pdf" << true;
        QTest::newRow("file outside the root") << "file:///etc/passwd" << false;
        QTest::newRow("relative inside") << "n.note.assets/a.pdf" << true;
        QTest::newRow("relative climbing out") << "../../../etc/passwd" << false;
        QTest::newRow("root prefix is not the root") << "/data/rootkit/a" << false;
    }
    void openableLinks() {
        QFETCH(QString, address);
        QFETCH(bool, openable);
        QCOMPARE(NoteEditor::isOpenableLink(address, QStringLiteral("/data/root"), QStringLiteral("/data/root/notes")), openable);
    }
};

QTEST_MAIN(TestNoteEmbeds)
#include "test_note_embeds.moc"
