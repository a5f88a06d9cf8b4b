/*
 * Pins down, with literal inputs and expected outputs, how paths are joined, trimmed, split and
 * made relative, and how a user-given name becomes a file name. Most checks are table-driven: Qt
 * Test runs a slot ending in _data first, then calls the slot of the same name once per row, and
 * QFETCH reads the row's columns by name. Name cleaning is checked twice, by a table of chosen
 * cases and by a sweep over Unicode that compares the cleaner with plain regular expressions. The
 * slots share no state, so they can run in any order or singly.
 */
#include "workspace/workspace_store.h"
#include "core/storage/path_utils.h"
#include "core/storage/shared_storage_helpers.h"

#include <QtTest>

using namespace vantory;

// Pure path and name rules shared by every storage.
class TestStoragePaths : public QObject {
    Q_OBJECT

private slots:
    void join_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("part");
        QTest::addColumn<QString>("joined");
        QTest::newRow("separators both sides") << "/data/root/" << "/boards/" << "/data/root/boards";
        QTest::newRow("empty base") << "" << "boards" << "boards";
        // A part that is blank after trimming adds no separator, so the result is just the cleaned
        // base.
        QTest::newRow("blank part") << " /r// " << "   " << "/r";
        QTest::newRow("inner backslash kept") << "/r" << "a\\b" << "/r/a\\b";
        QTest::newRow("part backslashes stripped") << "/r\\" << "\\x\\" << "/r/x";
        // Trimming keeps the separator of a root, and join still adds its own, hence the doubled
        // separator here and in the two rows below. "///" first shrinks to "/", then gives "//x".
        QTest::newRow("drive root") << "C:\\" << "x" << "C:\\/x";
        QTest::newRow("file-system root") << "/" << "x" << "//x";
        QTest::newRow("root of many slashes") << "///" << "x" << "//x";
    }

    void join() {
        QFETCH(QString, base);
        QFETCH(QString, part);
        QFETCH(QString, joined);
        QCOMPARE(WorkspaceStore::join(base, part), joined);
    }

    void trimTrailingSeparators_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("trimmed");
        // Blanks go from both ends, and slashes and backslashes count as one run, so "/a//\" loses
        // three characters.
        QTest::newRow("mixed run") << "  /a//\\ " << "/a";
        QTest::newRow("lone slash") << "/" << "/";
        QTest::newRow("lone backslash") << "\\" << "\\";
        QTest::newRow("drive root") << "c:/" << "c:/";
        QTest::newRow("drive folder") << "c:/x/" << "c:/x";
        // One separator has to survive, otherwise a root would turn into an empty path.
        QTest::newRow("only separators") << "//" << "/";
        QTest::newRow("blank") << "  " << "";
    }

    void trimTrailingSeparators() {
        QFETCH(QString, path);
        QFETCH(QString, trimmed);
        QCOMPARE(WorkspaceStore::trimTrailingSeparators(path), trimmed);
    }

    void relativePathFromRoot_data() {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("relative");
        QTest::newRow("inside") << "/r" << "/r/notes/a.note" << "notes/a.note";
        QTest::newRow("outside") << "/r" << "/other/a" << "/other/a";
        // A plain prefix test would match "/r" against "/rx/a"; the root counts only when a
        // separator follows it.
        QTest::newRow("sibling with same prefix") << "/r" << "/rx/a" << "/rx/a";
        QTest::newRow("case differs") << "/r" << "/R/a" << "/R/a";
        // The root must come without a trailing slash. With "/r/" the path is handed back whole,
        // not as "a".
        QTest::newRow("root with trailing slash") << "/r/" << "/r/a" << "/r/a";
        // Backslashes are accepted in both arguments, but the relative result uses forward
        // slashes.
        QTest::newRow("backslashes") << "C:\\r" << "C:\\r\\a\\b" << "a/b";
    }

    void relativePathFromRoot() {
        QFETCH(QString, root);
        QFETCH(QString, path);
        QFETCH(QString, relative);
        QCOMPARE(StorageFs::relativePathFromRoot(root, path), relative);
    }

    void extensionOf_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("extension");
        QTest::newRow("note") << "a.note" << ".note";
        QTest::newRow("last point wins") << "a.b.c" << ".c";
        // A point at the very start belongs to the name, so it opens no extension.
        QTest::newRow("hidden file") << ".hidden" << "";
        QTest::newRow("ends in point") << "name." << "";
        QTest::newRow("no point") << "plan" << "";
    }

    void extensionOf() {
        QFETCH(QString, name);
        QFETCH(QString, extension);
        QCOMPARE(StorageFs::extensionOf(name), extension);
    }

    // The suffix is appended to the full file name, leaving ".note" in place, so files that differ
    // only in extension get different side files.
    void noteMetaFile() {
        QCOMPARE(StorageFs::sideMetaFile(QStringLiteral("/r/notes/a.note")),
                 QStringLiteral("/r/notes/a.note.meta.json"));
    }

    void isAbsolute_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("absolute");
        QTest::newRow("drive slash") << "C:/x" << true;
        QTest::newRow("drive backslash") << "d:\\x" << true;
        QTest::newRow("unc") << "\\\\server\\share" << true;
        QTest::newRow("posix") << "/Users/x" << true;
        // Without a separator after the colon, the path depends on the current folder of that
        // drive, so it is not absolute.
        QTest::newRow("drive relative") << "c:x" << false;
        QTest::newRow("digit drive") << "1:/x" << false;
        QTest::newRow("relative") << "images/a.png" << false;
        QTest::newRow("empty") << "" << false;
    }

    void isAbsolute() {
        QFETCH(QString, path);
        QFETCH(bool, absolute);
        QCOMPARE(PathUtils::isAbsolute(path), absolute);
    }

    void entityName() {
        QCOMPARE(StorageFs::entityName(QStringLiteral("/a/b/")), QStringLiteral("b"));
        QCOMPARE(StorageFs::entityName(QStringLiteral("/a//b")), QStringLiteral("b"));
        QCOMPARE(StorageFs::entityName(QStringLiteral("b")), QStringLiteral("b"));
        // A path of separators alone holds no name, which is reported by an exception instead of
        // an empty string.
        QVERIFY_THROWS_EXCEPTION(StorageError, StorageFs::entityName(QStringLiteral("//")));
    }

    void sanitizeFileSystemName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("safe");
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // 4 UTF-8 bytes, a surrogate pair
        QTest::newRow("reserved characters") << " a/b:c " << "a_b_c";
        QTest::newRow("all nine reserved") << "<>:\"/\\|?*" << "_________";
        // Trimming comes before replacement: the outer blank goes, then "?" becomes "_" and stays.
        QTest::newRow("replaced last character stays") << "x? " << "x_";
        // A tab is also a control character, so white space must be mapped first; in the other
        // order this would give "a_b".
        QTest::newRow("tab between words") << "a\tb" << "a b";
        QTest::newRow("runs of white space") << "a \r\n  b" << "a b";
        QTest::newRow("blanks only") << "   " << "untitled";
        QTest::newRow("point") << "." << "untitled";
        QTest::newRow("two points") << " .. " << "untitled";
        QTest::newRow("three points") << "..." << "_...";
        // The literals are split because a hex escape takes every hex digit after it: "\x01b"
        // would be read as one character.
        QTest::newRow("control characters")
            << QString::fromUtf8("a\x01" "b\x1f" "c\x7f") << "a_b_c_";
        QTest::newRow("nul") << QString(QChar(0)) + "x" << "_x";
        // Names leave room for every suffix the storage adds (temp files, broken copies, side files).
        const int max = StorageFs::kMaxNameBytes;
        const QString aLess4(max - 4, QLatin1Char('a'));
        QTest::newRow("cut to the name cap") << QString(250, QLatin1Char('a')) << QString(max, QLatin1Char('a'));
        QTest::newRow("multi-byte not split")
            << QString(max - 1, QLatin1Char('a')) + QString::fromUtf8("中") << QString(max - 1, QLatin1Char('a'));
        // The cap counts UTF-8 bytes, not QChars: max - 4 letters plus 4 emoji bytes fill it
        // exactly. In the next row one more letter makes max + 1, so the whole emoji is dropped.
        QTest::newRow("pair fits exactly") << aLess4 + emoji << aLess4 + emoji;
        QTest::newRow("pair not split") << aLess4 + "a" + emoji << aLess4 + "a";
        // The blank is byte number max, so the cut leaves it last; trimming again after the cut
        // takes it off, leaving max - 1 letters.
        QTest::newRow("cut then trimmed")
            << QString(max - 1, QLatin1Char('a')) + " " + QString(10, QLatin1Char('b')) << QString(max - 1, QLatin1Char('a'));
    }

    void sanitizeFileSystemName() {
        QFETCH(QString, name);
        QFETCH(QString, safe);
        const QString result = StorageFs::sanitizeFileSystemName(name);
        QCOMPARE(result, safe);
        QVERIFY(result.toUtf8().size() <= StorageFs::kMaxNameBytes);
    }

    // Plain names skip the patterns: every character, alone, doubled and beside blanks, maps as
    // the patterns alone map it.
    void sanitizeMapsAsThePatternsAlone() {
        static const QRegularExpression reserved(QStringLiteral("[<>:\"/\\\\|?*]"));
        // Without the Unicode option \s matches ASCII white space only, while trimmed() also
        // strips Unicode spaces, so the two steps differ on purpose-relevant input such as U+3000.
        static const QRegularExpression whitespace(QStringLiteral("\\s+"));
        // The lookahead spares U+200D, the joiner inside combined emoji; other format characters
        // become "_".
        static const QRegularExpression control(
            QStringLiteral("[\\x{0000}-\\x{001F}\\x{007F}-\\x{009F}]|(?!\\x{200D})\\p{Cf}"));
        const auto byPatterns = [&](const QString& name) {
            QString result = name.trimmed();
            result.replace(reserved, QStringLiteral("_"));
            result.replace(whitespace, QStringLiteral(" "));
            result.replace(control, QStringLiteral("_"));
            // The mapped text goes through the cleaner again for the fallback, point and length
            // steps. A character the cleaner wrongly lets through is already replaced here, so the
            // two results differ.
            return StorageFs::sanitizeFileSystemName(result);  // the rest of the steps, on mapped text
        };
        QList<QString> characters;
        for (char32_t code = 0; code < 0x10000; ++code) {
            characters.append(QString(QChar(char16_t(code))));  // lone surrogates among them
        }
        // These lie above U+FFFF and take two QChars each. Some are format characters, which a
        // check of single QChars would miss.
        for (const char32_t code : {0x1D173u, 0x1D17Au, 0x1F600u, 0x1F468u, 0xE0001u, 0xE0020u, 0xE007Fu, 0x10FFFDu}) {
            characters.append(QString::fromUcs4(&code, 1));
        }
        characters.append(QString(QChar(0xDBFF)) + QChar(0xD800));  // halves in the wrong order
        for (const QString& c : characters) {
            // Doubling tells collapsing from replacing: two tabs give one blank, two slashes give
            // "__". The last form puts the character at both ends, where trimming acts. The braces
            // need each sum to be a QString, so building with QT_USE_STRINGBUILDER would break the
            // type deduction.
            for (const QString& name : {"a" + c + "b", "a" + c + c + "b", "a " + c + " b", c + "a" + c}) {
                QCOMPARE(StorageFs::sanitizeFileSystemName(name), byPatterns(name));
            }
        }
        for (const QString& name : {QStringLiteral("a  b"), QStringLiteral("a b c"), QStringLiteral("任务 8466")}) {
            QCOMPARE(StorageFs::sanitizeFileSystemName(name), byPatterns(name));
        }
    }

    void sanitizeUsesGivenFallback() {
        // The blank name trims to nothing, so the second argument is returned in place of
        // "untitled".
        QCOMPARE(StorageFs::sanitizeFileSystemName(QStringLiteral(" "), QStringLiteral("新建")), QStringLiteral("新建"));
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc include has to follow
// the class, because Q_OBJECT is used in a .cpp file.
QTEST_GUILESS_MAIN(TestStoragePaths)
#include "test_storage_paths.moc"
