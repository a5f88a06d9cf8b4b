// ctest-labels: ui
#include "shell/kit/font_file_pages.h"
#include "shell/kit/mini_tag.h"
#include "shell/kit/selection_tiles.h"
#include "shell/kit/shared_cards.h"
#include "shell/kit/status_pill.h"
#include "shell/kit/theme.h"

#include <QtTest>
#include <QApplication>
#include <QMenu>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QRawFont>
#include <QToolButton>
#include <QVBoxLayout>

using namespace vantory;

namespace {

// Checks the desktop theme and the shared widgets by reading back palettes, grabbed pixels, sizes
// and signals, and checks that the memory pages of font files can be released and read again. The
// theme is applied to the application once before the cases, and the colour and font checks rely
// on it. The release case compares snapshots of /proc/self/smaps, each summing the resident KiB of
// the font mappings and counting those mappings and the ones marked for random reads.
struct FontMappingPages {
    qint64 residentKiB = 0;
    int mappings = 0;
    int readAtRandom = 0;
};

// What /proc/self/smaps says about the mappings of font files.
FontMappingPages fontMappingPages() {
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    FontMappingPages pages;
    // An unreadable file gives all zeros, and zero mappings makes the release case skip instead of
    // fail.
    if (!smaps.open(QIODevice::ReadOnly | QIODevice::Text)) return pages;
    const QString text = QString::fromLatin1(smaps.readAll());
    // Carries the verdict on a mapping line over to the field lines below it.
    bool inFont = false;
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        quintptr start = 0;
        quintptr end = 0;
        // Field lines start with "Name:", mapping lines with the address range.
        if (!line.left(line.indexOf(QLatin1Char(' '))).endsWith(QLatin1Char(':'))) {
            // Each mapping line sets the flag anew, so the fields of a library that follows a font
            // are not counted. The addresses are parsed but not used here.
            inFont = parseFontMapping(line, &start, &end);
            pages.mappings += inFont ? 1 : 0;
        } else if (inFont && line.startsWith(QLatin1String("Rss:"))) {
            // From "Rss:      1234 kB", mid(4) drops the name, trimmed() the padding, and the
            // first word left is 1234.
            pages.residentKiB += line.mid(4).trimmed().split(QLatin1Char(' ')).first().toLongLong();
        } else if (inFont && line.startsWith(QLatin1String("VmFlags:"))) {
            // The kernel lists "rr" for a mapping advised for random reads, which it then does not
            // read ahead.
            pages.readAtRandom += line.split(QLatin1Char(' ')).contains(QLatin1String("rr")) ? 1 : 0;
        }
    }
    return pages;
}

}  // namespace

class TestThemeCards : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { applyDesktopTheme(*qApp); }

    void themeIsApplied() {
        const QPalette palette = QApplication::palette();
        QCOMPARE(palette.color(QPalette::Window), QColor(0xEAF0F7));
        QCOMPARE(palette.color(QPalette::WindowText), QColor(0x17202B));
        QCOMPARE(palette.color(QPalette::Base), QColor(Qt::white));
        QCOMPARE(palette.color(QPalette::Highlight), QColor(0x2D68C4));
        QCOMPARE(buildDesktopTheme().primary, QColor(0x2D68C4));
        // QFontInfo reports the family really matched, not the one asked for, so this also fails
        // when the font is not installed.
        QCOMPARE(QFontInfo(QApplication::font()).family(), QStringLiteral("Noto Sans CJK SC"));

        // Cards take the card look from the application style sheet.
        SectionCard card(QStringLiteral("结果"), new QLabel(QStringLiteral("x")));
        card.resize(200, 120);
        const QImage image = card.grab().toImage();
        // The card is 120 high, so row 119 is its last and shows the border, while row 116 is
        // still fill. Column 100 is the middle, far from the corners.
        QCOMPARE(QColor(image.pixel(100, 116)), QColor(Qt::white));
        QCOMPARE(QColor(image.pixel(100, 119)), QColor(0xD9E1EB));
    }

    void fontMappingLinesAreRecognised_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("font");
        QTest::addColumn<quintptr>("start");
        QTest::addColumn<quintptr>("end");
        QTest::newRow("collection") << QStringLiteral("7f10a0000000-7f10a1200000 r--p 00000000 08:01 1234 /usr/share/fonts/a/NotoSansCJK-Regular.ttc")
                                    << true << quintptr(0x7f10a0000000) << quintptr(0x7f10a1200000);
        // The path may hold blanks and follow several of them, and the case of the extension does
        // not matter.
        QTest::newRow("spaces and case") << QStringLiteral("1000-3000 r--p 00000000 08:01 77    /home/u/My Fonts/Some Face.OTF") << true
                                         << quintptr(0x1000) << quintptr(0x3000);
        // Pages of a private writable mapping can hold changes the file does not have, so dropping
        // them could lose data.
        QTest::newRow("writable") << QStringLiteral("1000-3000 rw-p 00000000 08:01 77 /f/a.ttf") << false << quintptr(0) << quintptr(0);
        QTest::newRow("shared") << QStringLiteral("1000-3000 r--s 00000000 08:01 77 /f/a.ttf") << false << quintptr(0) << quintptr(0);
        QTest::newRow("library") << QStringLiteral("1000-3000 r--p 00000000 08:01 77 /usr/lib/libfreetype.so.6") << false << quintptr(0)
                                 << quintptr(0);
        // A path that merely mentions fonts is not enough.
        QTest::newRow("font cache") << QStringLiteral("1000-3000 r--p 00000000 08:01 77 /var/cache/fontconfig/x.cache-8") << false
                                    << quintptr(0) << quintptr(0);
        QTest::newRow("anonymous") << QStringLiteral("1000-3000 r--p 00000000 00:00 0") << false << quintptr(0) << quintptr(0);
        // The kernel adds this suffix once the file is unlinked, so the line no longer ends in a
        // font extension.
        QTest::newRow("deleted") << QStringLiteral("1000-3000 r--p 00000000 08:01 77 /f/a.ttf (deleted)") << false << quintptr(0)
                                 << quintptr(0);
    }

    void fontMappingLinesAreRecognised() {
        QFETCH(QString, line);
        QFETCH(bool, font);
        QFETCH(quintptr, start);
        QFETCH(quintptr, end);
        quintptr parsedStart = 0;
        quintptr parsedEnd = 0;
        QCOMPARE(parseFontMapping(line, &parsedStart, &parsedEnd), font);
        // For rejected lines the zeros in the table are only fillers; what the parser leaves in
        // its outputs is not checked.
        if (font) {
            QCOMPARE(parsedStart, start);
            QCOMPARE(parsedEnd, end);
        }
    }

    void releasedFontPagesComeBackWhenDrawn() {
        // Text in the theme font maps the CJK collection and reads from it.
        QFont font = themeFont(FontRole::body);
        font.setPixelSize(41);
        const QString text = QStringLiteral("释放字体页后仍能画出");
        const QRawFont raw = QRawFont::fromFont(font);
        QVERIFY(raw.isValid());
        const QList<quint32> glyphs = raw.glyphIndexesForString(text);
        QList<QPainterPath> before;
        // Asking for the outlines makes the font engine read the file, which brings its pages into
        // memory before the first snapshot.
        for (quint32 glyph : glyphs) before.append(raw.pathForGlyph(glyph));
        const FontMappingPages read = fontMappingPages();
        if (read.mappings == 0) QSKIP("the font engine keeps no font file mapped here");
        QVERIFY(read.residentKiB > 0);

        QVERIFY(releaseFontFilePages() > 0);
        // Taken before any further glyph is asked for, since a single read would bring pages back
        // and the resident size would not be 0.
        const FontMappingPages released = fontMappingPages();
        QCOMPARE(released.residentKiB, 0);
        // Both counts come from the same snapshot, so every font mapping has to carry the random
        // read mark, not just one.
        QCOMPARE(released.readAtRandom, released.mappings);

        // The outlines read again from the released pages are the same.
        for (qsizetype i = 0; i < glyphs.size(); ++i) {
            QCOMPARE(raw.pathForGlyph(glyphs[i]), before[i]);
        }
        // Shows that the outlines came from the file again; from a cache in memory they would
        // match without testing the release.
        QVERIFY(fontMappingPages().residentKiB > 0);
    }

    void iconsAreDrawnFromLigatures() {
        // The ligature turns the whole name into one glyph about one em wide.
        const QFontMetrics metrics(materialIconFont(24));
        // Without the ligature the ten characters would be laid out one by one and come out far
        // wider than 30.
        QVERIFY(metrics.horizontalAdvance(QStringLiteral("more_horiz")) <= 30);
        const QImage image = materialIconPixmap(QStringLiteral("folder"), 24, Qt::black).toImage();
        int inked = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // Faint antialiased edges are left out: a pixel counts only when it is more than
                // half opaque. At a device ratio of 1 the image has 24 x 24 = 576 pixels, of which
                // over 100 must count.
                inked += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
            }
        }
        QVERIFY2(inked > 100, qPrintable(QString::number(inked)));
        QVERIFY(!materialIcon(QStringLiteral("add")).pixmap(20, 20).isNull());
    }

    void tagsAndPills() {
        MiniTag plain(QStringLiteral("<b>设计</b>"));
        MiniTag muted(QStringLiteral("<b>设计</b>"), true);
        // Muting changes the colours but not the size, so one sample point serves both tags.
        QCOMPARE(plain.sizeHint(), muted.sizeHint());
        plain.resize(plain.sizeHint());
        muted.resize(muted.sizeHint());
        // Two pixels in at half height is clear of the corners and left of the text, so the pixel
        // shows the chip's fill.
        const QPoint chipEdge(2, plain.height() / 2);
        QCOMPARE(QColor(plain.grab().toImage().pixel(chipEdge)), QColor(0xEEF3F9));
        QCOMPARE(QColor(muted.grab().toImage().pixel(chipEdge)), QColor(0xE7EAEE));
        // User text is shown as it is, never as markup.
        QCOMPARE(plain.textFormat(), Qt::PlainText);

        StatusPill pill(QStringLiteral("弱密码"), QColor(0xD94343));
        QCOMPARE(pill.label(), QStringLiteral("弱密码"));
        QCOMPARE(pill.tone(), QColor(0xD94343));
        QCOMPARE(pill.textFormat(), Qt::PlainText);
    }

    void sectionCardHeights() {
        QWidget host;
        host.resize(300, 400);
        auto* layout = new QVBoxLayout(&host);
        // Without margins the card can take the full 400 of the host, which the height check below
        // expects.
        layout->setContentsMargins(0, 0, 0, 0);
        auto* filling = new QPlainTextEdit;
        auto* card = new SectionCard(QStringLiteral("响应"), filling, true);
        layout->addWidget(card);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QCOMPARE(card->height(), 400);
        // The extra height goes to the editor, which ends 12 pixels above the bottom of the card's
        // contents.
        QCOMPARE(filling->geometry().bottom(), card->contentsRect().bottom() - 12);

        QWidget host2;
        host2.resize(300, 400);
        auto* layout2 = new QVBoxLayout(&host2);
        auto* shortCard = new SectionCard(QStringLiteral("结果"), new QLabel(QStringLiteral("一行")));
        layout2->addWidget(shortCard);
        host2.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host2));
        // Without the third argument the card keeps its preferred height although the host offers
        // 400. The next check bounds that height itself, so an oversized hint fails too.
        QCOMPARE(shortCard->height(), shortCard->sizeHint().height());
        QVERIFY(shortCard->height() < 200);
    }

    void workspaceTile() {
        int taps = 0;
        QList<WorkspaceMenuAction> chosen;
        const QString longName = QStringLiteral("一个名字非常非常非常非常非常非常非常长的任务空间，长到放不下");
        auto* handle = new QLabel(QStringLiteral("⋮⋮"));
        WorkspaceSelectionTile tile(longName, QStringLiteral("说明文字也可能很长很长很长很长很长很长很长很长"), false,
                                    handle);
        // The lambdas refer to locals declared before the tile, so the tile is destroyed first and
        // cannot signal into dead variables.
        connect(&tile, &WorkspaceSelectionTile::tapped, this, [&] { ++taps; });
        connect(&tile, &WorkspaceSelectionTile::menuActionChosen, this,
                [&](WorkspaceMenuAction a) { chosen.append(a); });
        // The narrow width is what forces both texts to be cut.
        tile.resize(220, tile.sizeHint().height());
        tile.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tile));

        // One line each, cut with an ellipsis; the menu button stays inside the tile.
        QVERIFY(tile.titleLabel()->displayedText().endsWith(QChar(0x2026)));
        QVERIFY(tile.subtitleLabel()->displayedText().endsWith(QChar(0x2026)));
        QVERIFY(tile.rect().contains(tile.menuButton()->geometry()));
        QCOMPARE(tile.menuButton()->size(), QSize(28, 28));
        QCOMPARE(tile.menuButton()->toolTip(), QStringLiteral("工作区操作"));
        // The handle was created without a parent; the tile has adopted it and so deletes it.
        QCOMPARE(handle->parentWidget(), &tile);

        // The menu: "编辑" then "删除", each reported with its action; the button is no tap.
        QTest::mouseClick(tile.menuButton(), Qt::LeftButton);
        // Polls, because the menu may appear only after the click has returned.
        QTRY_VERIFY(tile.menu()->isVisible());
        const QList<QAction*> actions = tile.menu()->actions();
        QCOMPARE(actions.size(), 2);
        QCOMPARE(actions[0]->text(), QStringLiteral("编辑"));
        QCOMPARE(actions[1]->text(), QStringLiteral("删除"));
        actions[0]->trigger();
        actions[1]->trigger();
        // trigger() fires the actions without going through the menu, so the menu stays open until
        // it is closed here.
        tile.menu()->close();
        QCOMPARE(chosen, (QList<WorkspaceMenuAction>{WorkspaceMenuAction::rename, WorkspaceMenuAction::delete_}));
        QCOMPARE(taps, 0);

        // A click on the texts or on the tile itself is a tap.
        QTest::mouseClick(tile.subtitleLabel(), Qt::LeftButton);
        // Four pixels from the top edge is above the text lines, so the click lands on the tile
        // itself.
        QTest::mouseClick(&tile, Qt::LeftButton, {}, QPoint(tile.width() / 2, 4));
        // One tap for each of the two clicks; the earlier click on the menu button added none.
        QCOMPARE(taps, 2);

        // Plain and selected looks; the change animates to the selected one.
        QCOMPARE(tile.fillColor(), QColor(Qt::white));
        QCOMPARE(tile.borderColor(), QColor(0xD5DEEA));
        QCOMPARE(tile.menuButtonColor(), QColor(0xF1F5FA));
        tile.setSelected(true);
        QVERIFY(tile.isSelected());
        // The colour is animated, so it is polled. The border and button colours are compared once
        // afterwards and must have reached their final values by the time the fill has.
        QTRY_COMPARE(tile.fillColor(), QColor(0xE8F0FC));
        QCOMPARE(tile.borderColor(), QColor(0x2D68C4));
        QCOMPARE(tile.menuButtonColor(), QColor(0xDCE8FB));
    }
};

QTEST_MAIN(TestThemeCards)
#include "test_theme_cards.moc"
