// Interface code takes its colours and gaps from the theme's named roles; a colour or a gap
// spelled anywhere else drifts from the theme the first time the theme changes. This scans the
// interface sources for colour literals and for layout gaps given as numbers.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

namespace {

// The theme names the shared colours, and each module's palette its own.
const QStringList kThemeFiles = {QStringLiteral("shell/kit/theme.h"), QStringLiteral("shell/kit/theme.cpp")};

// Expects a path relative to the source root with forward slashes, as QDir::relativeFilePath gives
// it. Both tests are case sensitive and cover the whole path, so a theme.h in another folder gets
// no exemption.
bool isPaletteFile(const QString& relative) {
    if (kThemeFiles.contains(relative)) {
        return true;
    }
    // features/<module>/presentation/<module>_palette.h, and no other name.
    static const QRegularExpression palette(QStringLiteral("^features/([^/]+)/presentation/\\1_palette\\.h$"));
    // The \1 must repeat what the first group captured: under features/boards/ that is "boards",
    // so boards_palette.h passes and notes_palette.h does not. The name must also follow
    // presentation/ directly, which rules out subfolders.
    return palette.match(relative).hasMatch();
}

// One kind of literal: the label printed in a finding and the expression searched for in a single
// line of source.
struct Pattern {
    const char* what;
    QRegularExpression expression;
};

// The list is built on the first call and shared afterwards, so the expressions are not set up
// again for each line scanned. Order decides only the label, because the scan stops at the first
// hit: QColor::fromRgba(0xff6b7580) is reported as a QRgb literal, and QColor(0x17, 0x20, 0x2B,
// 235) as a QColor from a number.
const QList<Pattern>& patterns() {
    static const QList<Pattern> list = {
        // "#rgb", "#rrggbb", "#aarrggbb" (not "#define", "#include": those run on into letters).
        {"hex colour", QRegularExpression(QStringLiteral(
                           "#(?:[0-9A-Fa-f]{8}|[0-9A-Fa-f]{6}|[0-9A-Fa-f]{3})(?![0-9A-Za-z_])"))},
        // 0xAARRGGBB, the QRgb form.
        {"QRgb literal", QRegularExpression(QStringLiteral("\\b0[xX][0-9A-Fa-f]{8}\\b"))},
        // QColor(0xrrggbb), QColor::fromRgb(0x…), QColor::fromRgba(0x…).
        {"QColor from a number", QRegularExpression(QStringLiteral(
                                     "\\bQColor(?:::fromRgba?|::fromRgb)?\\s*\\(\\s*0[xX][0-9A-Fa-f]+"))},
        // QColor(r, g, b), QColor::fromRgb(r, g, b[, a]).
        {"QColor from components",
         QRegularExpression(QStringLiteral(
             "\\bQColor(?:::fromRgba?|::fromRgb)?\\s*\\(\\s*(?:0[xX][0-9A-Fa-f]+|\\d+)\\s*,\\s*(?:0[xX][0-9A-Fa-f]+|\\d+)\\s*,"))},
        // rgb(…)/rgba(…) with numbers in a style sheet string.
        {"style sheet rgb()", QRegularExpression(QStringLiteral("\\brgba?\\(\\s*\\d"))},
    };
    return list;
}

// "<what>: <line>" for every colour literal in `text`.
QStringList findColourLiterals(const QString& text) {
    // The text is searched as plain lines, without parsing C++, so a colour inside a quoted style
    // sheet or a comment counts like one in code.
    QStringList found;
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        for (const Pattern& pattern : patterns()) {
            if (pattern.expression.match(lines[i]).hasMatch()) {
                // The source line has to go in last. Each arg() replaces the lowest-numbered
                // marker still in the string, so a "%1" inside the source line would be filled by
                // any arg() that came after it.
                found << QStringLiteral("%1 at line %2: %3")
                             .arg(QLatin1String(pattern.what))
                             .arg(i + 1)
                             .arg(lines[i].trimmed());
                // One finding per line is enough; without this, a line that fits two patterns
                // would be listed twice.
                break;
            }
        }
    }
    return found;
}

// A layout margin or gap given as a number ("setSpacing(8)", "setContentsMargins(12, 0, 8, 0)").
// Zero is no gap and stays a number; a number compared with (a width threshold) is no gap either.
const QRegularExpression& literalGap() {
    // The [^;]* part lets the number stand anywhere between the opening bracket and the semicolon,
    // nested calls included. The first lookbehind rejects digits inside a name, after a colon or
    // after a decimal point, and the other two reject a number after "> " or ">= ", with exactly
    // one whitespace character expected there. In "width() >= 760 ?" the 760 is refused for its
    // operator, and 60 cannot match instead because a digit precedes it. Starting at [1-9] is what
    // lets a plain 0 through.
    static const QRegularExpression expression(QStringLiteral(
        "\\b(?:setContentsMargins|setSpacing|setHorizontalSpacing|setVerticalSpacing|addSpacing)\\s*\\([^;]*"
        "(?<![\\w:.])(?<![<>]\\s)(?<![<>]=\\s)[1-9][0-9]*(?![\\w.])"));
    return expression;
}

// Works like findColourLiterals with a single expression, so a call with several numbers, such as
// setContentsMargins(12, 0, 8, 0), still gives one finding.
QStringList findLiteralGaps(const QString& text) {
    QStringList found;
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (literalGap().match(lines[i]).hasMatch()) {
            found << QStringLiteral("line %1: %2").arg(i + 1).arg(lines[i].trimmed());
        }
    }
    return found;
}

// Without the variable, the path is resolved from the working directory. The tests that walk the
// tree check that they reached real sources, so a wrong root fails there instead of passing with
// nothing scanned.
QString sourceRoot() {
    // The fixtures live in tests/fixtures; the sources beside tests/.
    const QString fixtures = qEnvironmentVariable("VANTORY_TEST_DATA");
    return QDir(fixtures).absoluteFilePath(QStringLiteral("../../src"));
}

// Picks the files the rules apply to: C++ sources and headers at any depth below shell/ or below a
// feature's presentation folder. features/notes/presentation/editor/x.cpp counts, while a file
// elsewhere in features/notes/ does not.
bool isInterfaceSource(const QString& relative) {
    if (!relative.endsWith(QLatin1String(".cpp")) && !relative.endsWith(QLatin1String(".h"))) {
        return false;
    }
    if (relative.startsWith(QLatin1String("shell/"))) {
        return true;
    }
    static const QRegularExpression presentation(QStringLiteral("^features/[^/]+/presentation/"));
    return presentation.match(relative).hasMatch();
}

}  // namespace

// The table tests run the scanners and the palette rule on fixed samples; the two interfaceCode
// tests then apply them to the real tree. Both halves are needed, since a pattern that matched
// nothing would also leave the tree without offences.
class TestThemeColourLiterals : public QObject {
    Q_OBJECT

private slots:
    // Each row is one line of source. The rows expecting false are near misses that hold the
    // patterns' limits: "#endif" has too few hex digits before a letter, 0xFFFF has four digits
    // where a QRgb has eight, and "rgba(%1" has no digit after the bracket.
    void scannerFindsColourLiterals_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("flagged");
        QTest::newRow("short hex") << QStringLiteral("\"color: #fff;\"") << true;
        QTest::newRow("hex") << QStringLiteral("QStringLiteral(\"#2D68C4\")") << true;
        QTest::newRow("hex with alpha") << QStringLiteral("\"background: #802D68C4\"") << true;
        QTest::newRow("hex in a rule") << QStringLiteral("\"QLabel { color:#6C4A1A; }\"") << true;
        QTest::newRow("QRgb") << QStringLiteral("constexpr QRgb kIdle = 0xFF556375;") << true;
        QTest::newRow("QColor hex") << QStringLiteral("QColor(0xD94343)") << true;
        QTest::newRow("QColor fromRgba") << QStringLiteral("QColor::fromRgba(0xff6b7580)") << true;
        QTest::newRow("QColor components") << QStringLiteral("painter.fillPath(p, QColor(0, 0, 0, 9));") << true;
        QTest::newRow("QColor hex components") << QStringLiteral("QColor(0x17, 0x20, 0x2B, 235)") << true;
        QTest::newRow("rgba in a sheet") << QStringLiteral("\"background: rgba(45, 104, 196, 30);\"") << true;
        QTest::newRow("include") << QStringLiteral("#include \"shell/kit/theme.h\"") << false;
        QTest::newRow("define") << QStringLiteral("#define FACE 1") << false;
        QTest::newRow("endif") << QStringLiteral("#endif") << false;
        QTest::newRow("role") << QStringLiteral("QColor(themecolor::kAccent)") << false;
        QTest::newRow("role in a sheet") << QStringLiteral("\"color: @mutedText;\"") << false;
        QTest::newRow("size mask") << QStringLiteral("const int mask = 0xFFFF;") << false;
        QTest::newRow("object name") << QStringLiteral("\"QPushButton#rootSelectionConfirm\"") << false;
        QTest::newRow("computed rgba") << QStringLiteral("\"rgba(%1, %2, %3, %4)\"") << false;
    }

    void scannerFindsColourLiterals() {
        QFETCH(QString, line);
        QFETCH(bool, flagged);
        // Only whether the line is flagged is compared, so reordering the patterns may change the
        // label without failing a row.
        QCOMPARE(!findColourLiterals(line).isEmpty(), flagged);
    }

    void scannerFindsLiteralGaps_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("flagged");
        QTest::newRow("spacing") << QStringLiteral("column->setSpacing(8);") << true;
        QTest::newRow("margins") << QStringLiteral("row->setContentsMargins(12, 0, 8, 0);") << true;
        // The 12 is the only bare number here; the names around it must not hide it.
        QTest::newRow("one number among roles")
            << QStringLiteral("m->setContentsMargins(kSideInset, 12, kSideInset, themespacing::kControlGap);") << true;
        QTest::newRow("added spacing") << QStringLiteral("layout->addSpacing(14);") << true;
        QTest::newRow("margins object") << QStringLiteral("row->setContentsMargins(QMargins(10, 10, 8, 10));") << true;
        QTest::newRow("ternary") << QStringLiteral("m_row->setSpacing(wide ? 10 : 12);") << true;
        QTest::newRow("zero margins") << QStringLiteral("layout->setContentsMargins(0, 0, 0, 0);") << false;
        QTest::newRow("zero spacing") << QStringLiteral("layout->setSpacing(0);") << false;
        QTest::newRow("roles") << QStringLiteral("c->setContentsMargins(themespacing::inset(themespacing::kCardPadding));")
                               << false;
        QTest::newRow("named constant") << QStringLiteral("m_scroll->setSpacing(kRowGap);") << false;
        // The 760 is compared with the width and both results are roles, so the line must pass,
        // unlike the ternary row above, whose results are numbers.
        QTest::newRow("width threshold")
            << QStringLiteral("row->setSpacing(m_body->width() >= 760 ? themespacing::kSectionGap : themespacing::kControlGap);")
            << false;
        // A fixed height is not a layout gap, and the call is not among those the expression
        // names.
        QTest::newRow("other call") << QStringLiteral("button->setFixedHeight(36);") << false;
    }

    void scannerFindsLiteralGaps() {
        QFETCH(QString, line);
        QFETCH(bool, flagged);
        QCOMPARE(!findLiteralGaps(line).isEmpty(), flagged);
    }

    // Unlike the colour test, this one makes no exception for palette files: the theme's own
    // sources are held to the gap rule too.
    void interfaceCodeSpellsNoGap() {
        const QString root = sourceRoot();
        QStringList offences;
        int scanned = 0;
        QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // isInterfaceSource matches from the start of the path, so the root has to be taken
            // off first.
            const QString relative = QDir(root).relativeFilePath(path);
            if (!isInterfaceSource(relative)) {
                continue;
            }
            QFile file(path);
            // A failed check returns from the test, so an unreadable file stops the run instead of
            // being passed over.
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
            ++scanned;
            for (const QString& found : findLiteralGaps(QString::fromUtf8(file.readAll()))) {
                offences << relative + QStringLiteral(": ") + found;
            }
        }
        // With a wrong root the walk finds no files and no offences, and the next check would
        // pass. At least eleven scanned files are required to rule that out.
        QVERIFY(scanned > 10);
        // Offences are collected over the whole tree and reported together, so one run lists every
        // line to change.
        QVERIFY2(offences.isEmpty(), qPrintable(QStringLiteral("layout gaps as numbers (use a role from "
                                                               "shell/kit/theme_metrics.h):\n") +
                                                offences.join(u'\n')));
    }

    void onlyThemeAndModulePalettesNameColours_data() {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<bool>("palette");
        QTest::newRow("theme header") << QStringLiteral("shell/kit/theme.h") << true;
        QTest::newRow("module palette") << QStringLiteral("features/boards/presentation/boards_palette.h") << true;
        QTest::newRow("another module's name") << QStringLiteral("features/boards/presentation/notes_palette.h") << false;
        QTest::newRow("palette source") << QStringLiteral("features/notes/presentation/notes_palette.cpp") << false;
        QTest::newRow("palette in a subfolder")
            << QStringLiteral("features/notes/presentation/editor/notes_palette.h") << false;
        QTest::newRow("page") << QStringLiteral("features/notes/presentation/notes_page.cpp") << false;
    }

    void onlyThemeAndModulePalettesNameColours() {
        QFETCH(QString, relative);
        QFETCH(bool, palette);
        QCOMPARE(isPaletteFile(relative), palette);
    }

    void interfaceCodeSpellsNoColour() {
        const QString root = sourceRoot();
        // Checked before the walk so that a wrong root is reported by its path, not as a low file
        // count later.
        QVERIFY2(QFileInfo(root + QStringLiteral("/shell/kit/theme.h")).exists(), qPrintable(root));
        QStringList offences;
        int scanned = 0;
        QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString relative = QDir(root).relativeFilePath(path);
            // Palette files are skipped before the count, so scanned holds only files whose
            // colours were checked.
            if (!isInterfaceSource(relative) || isPaletteFile(relative)) {
                continue;
            }
            QFile file(path);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
            ++scanned;
            for (const QString& found : findColourLiterals(QString::fromUtf8(file.readAll()))) {
                offences << relative + QStringLiteral(": ") + found;
            }
        }
        // The walk must have reached the interface sources at all.
        QVERIFY(scanned > 10);
        QVERIFY2(offences.isEmpty(), qPrintable(QStringLiteral("colour literals outside the theme (use a role "
                                                               "from shell/kit/theme.h):\n") +
                                                offences.join(u'\n')));
    }
};

// The tests need only text and files, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestThemeColourLiterals)
#include "test_theme_colour_literals.moc"
