// ctest-labels: ui
#include "features/notes/presentation/editor/note_editor_clipboard.h"

#include "support/temp_root.h"
#include "support/png_bytes.h"

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

using namespace vantory;
using namespace vantory;

namespace {
QByteArray pngBytes() { return test::pngBytes({3, 2}, Qt::red); }

std::optional<QByteArray> resolve(const QString& source) {
    QObject context;
    std::optional<std::optional<QByteArray>> answer;
    resolveImageSource(source, &context, [&answer](const std::optional<QByteArray>& bytes) { answer = bytes; });
    (void)QTest::qWaitFor([&answer] { return answer.has_value(); }, 15000);
    return answer ? *answer : std::nullopt;
}
}  // namespace

class TestNoteEditorClipboard : public QObject {
    Q_OBJECT

private slots:
    void htmlToPlainText_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("text");
        QTest::newRow("paragraphs") << "<p>a</p><p>b</p>" << "a\nb";
        QTest::newRow("list items") << "<ul><li>x</li><li>y</li></ul>" << "- x\n- y";
        QTest::newRow("entities decoded once") << "&amp;lt;" << "&lt;";
        QTest::newRow("fragment wins over body")
            << "<html><body>outside<!--StartFragment--><b>in</b><!--EndFragment--></body></html>" << "in";
        QTest::newRow("body without fragment") << "<html><head><title>t</title></head><BODY class=x>b<br/>c</BODY></html>"
                                               << "b\nc";
        QTest::newRow("scripts and styles removed")
            << "<style>p{}</style>a<SCRIPT type=x>alert(1)</script><!-- note -->b" << "ab";
        QTest::newRow("cells, trimmed lines, empty runs")
            << "<table><tr><td> a </td><td>b</td></tr></table>\n\n\n\n  c  \r\n" << "a \tb\n\nc";
        QTest::newRow("hellip and nbsp") << "x&hellip;&nbsp;y&NBSP;" << "x... y ";
    }
    void htmlToPlainText() {
        QFETCH(QString, html);
        QFETCH(QString, text);
        QCOMPARE(plainTextFromHtml(html), text.trimmed());
    }

    void entities_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");
        QTest::newRow("hex") << "&#x41;" << "A";
        QTest::newRow("decimal") << "&#65;" << "A";
        QTest::newRow("upper-case X stays") << "&#X41;" << "&#X41;";
        QTest::newRow("unknown name stays") << "&foo;" << "&foo;";
        QTest::newRow("astral") << "&#x1F600;" << "😀";
        QTest::newRow("NUL replaced") << "a&#0;b" << "a\uFFFDb";
        QTest::newRow("C0 control replaced") << "&#x1B;" << "\uFFFD";
        QTest::newRow("tab and line feed kept") << "&#9;&#10;" << "\t\n";
        QTest::newRow("lone surrogate replaced") << "&#xD800;" << "\uFFFD";
        QTest::newRow("beyond Unicode replaced") << "&#x110000;" << "\uFFFD";
        QTest::newRow("number too long stays") << "&#99999999999999999999999;" << "&#99999999999999999999999;";
    }
    void entities() {
        QFETCH(QString, input);
        QFETCH(QString, output);
        const QString decoded = decodeHtmlEntities(input);
        QCOMPARE(decoded, output);
        QVERIFY(!decoded.toUtf8().isEmpty() || decoded.isEmpty());
        QCOMPARE(QString::fromUtf8(decoded.toUtf8()), decoded);  // always savable as UTF-8
    }

    void firstImageSource_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("source");
        QTest::newRow("double quotes") << "<p>x</p><img alt=\"a\" src=\"a.png\"><img src=\"z.png\">" << "a.png";
        QTest::newRow("single quotes, upper case") << "<IMG SRC='b.png'>" << "b.png";
        QTest::newRow("unquoted") << "<img src=c.png>" << "c.png";
        QTest::newRow("trimmed") << "<img src=\"  d.png \">" << "d.png";
        QTest::newRow("empty") << "<img src=\"\">" << "";
        QTest::newRow("no image") << "<imgx src=a.png><p src=b.png>" << "";
    }
    void firstImageSource() {
        QFETCH(QString, html);
        QFETCH(QString, source);
        QCOMPARE(firstHtmlImageSource(html).value_or(QString()), source);
    }

    // Clipboard HTML names any source; only real images are ever read, and never arbitrary
    // local files.
    void imageSources() {
        test::TempRoot root;
        root.write(QStringLiteral("p.png"), pngBytes());
        root.write(QStringLiteral("id_rsa"), "-----BEGIN PRIVATE KEY-----\n");
        root.write(QStringLiteral("fake.png"), "<html>not found</html>");
        QVERIFY(QFile::link(root.file(QStringLiteral("p.png")), root.file(QStringLiteral("link.png"))));

        QCOMPARE(resolve(QStringLiteral("file://") + root.file(QStringLiteral("p.png"))), pngBytes());
        QCOMPARE(resolve(root.file(QStringLiteral("p.png"))), pngBytes());
        QCOMPARE(resolve(QStringLiteral("file://") + root.file(QStringLiteral("id_rsa"))), std::nullopt);
        QCOMPARE(resolve(root.file(QStringLiteral("fake.png"))), std::nullopt);
        QCOMPARE(resolve(QStringLiteral("file://") + root.file(QStringLiteral("link.png"))), std::nullopt);
        QCOMPARE(resolve(QStringLiteral("file://") + root.path()), std::nullopt);
        QCOMPARE(resolve(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(pngBytes().toBase64())), pngBytes());
        QCOMPARE(resolve(QStringLiteral("data:image/svg+xml,%3Csvg%3E%3C/svg%3E")), std::nullopt);
        QCOMPARE(resolve(QStringLiteral("data:image/png;base64,@@@")), std::nullopt);
        QCOMPARE(resolve(QStringLiteral("relative/p.png")), std::nullopt);
        QCOMPARE(resolve(QStringLiteral("   ")), std::nullopt);
    }

    void pastedImagesAreStoredAsPng() {
        QImage image(2, 2, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPG");
        const std::optional<QByteArray> png = imageBytesAsPng(jpeg);
        QVERIFY(png && png->startsWith("\x89PNG"));
        QCOMPARE(QImage::fromData(*png).size(), QSize(2, 2));
        QCOMPARE(imageBytesAsPng(pngBytes()), pngBytes());
        QCOMPARE(imageBytesAsPng("GIF89a but not really"), std::nullopt);
    }
};

QTEST_MAIN(TestNoteEditorClipboard)
#include "test_note_editor_clipboard.moc"
