/*
 * Feeds small JSON documents and strings to the update manifest parser and its helpers and pins
 * what comes out. Raw bytes go through AppUpdateManifest::parse, and releaseFor then picks one
 * release by a set of platform keys. Input that must be refused shows as a thrown AppUpdateError,
 * while a manifest with nothing for the platform gives an empty result. A slot ending in _data
 * supplies the rows for the slot of the same name, so a new case is usually just a new row. The
 * tests share nothing but the two constant key sets.
 */
#include "features/settings/domain/app_update_manifest.h"
#include "features/settings/domain/update_package_names.h"

#include <QtTest>

using namespace vantory;

namespace {

// The key rules as a macOS build would have them, to check the selection rules themselves.
const AppUpdatePlatformKeys kMacKeys{{"macos-universal", "macos-arm64", "macos-x64", "macos"}, "macos", {}};
// The first list holds exact keys in order of preference, the string is the prefix tried when none
// of them matches, and the last list names architectures a prefix match must not take.
const AppUpdatePlatformKeys kLinuxX64{{"linux-universal", "linux-x64", "linux"}, "linux", {"arm64"}};

// Takes the text up to its terminating zero. A refused document leaves here as an AppUpdateError,
// which fails the calling test.
AppUpdateManifest read(const char* json) { return AppUpdateManifest::parse(QByteArray(json)); }

}  // namespace

class TestAppUpdateManifest : public QObject {
    Q_OBJECT

private slots:
    void platformSelection_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("mac");  // which key rules
        QTest::addColumn<QString>("version");  // empty: no release
        // The x64 entry comes first in the document, yet version 2 wins: the order of the key list
        // decides, not the order of the JSON.
        QTest::newRow("arm64 before x64") << QByteArray("{\"platforms\": {\"macos-x64\": {\"version\": \"1\"},\n            \"macos-arm64\": {\"version\": \"2\"}}}") << true << "2";
        // No exact key matches MacOS-Universal2, so it is found by the prefix "macos" without
        // regard to case.
        QTest::newRow("prefix in any case") << QByteArray("{\"platforms\": {\"windows-x64\": {\"version\": \"1\"},\n            \"MacOS-Universal2\": {\"version\": \"2\"}}}") << true << "2";
        // Once platforms holds a usable release, the top level no longer counts as one. Version 9
        // must not be offered to a Mac although it even has a macos package.
        QTest::newRow("other platforms only ignore the top level") << QByteArray("{\"version\": \"9\",\n            \"packages\": {\"macos\": {\"url\": \"https://h/p\"}}, \"platforms\": {\"windows-x64\": {\"version\": \"1\"}}}")
            << true << "";
        // Unlike the row above, the one platform entry has a blank version and does not count as a
        // release, so the top-level version 3 is used.
        QTest::newRow("a release without version falls back to the single form")
            << QByteArray("{\"version\": \"3\", \"platforms\": {\"macos\": {\"version\": \"\"}}}") << true << "3";
        QTest::newRow("key trimmed") << QByteArray("{\"platforms\": {\" macos \": {\"version\": \"4\"}}}") << true << "4";
        QTest::newRow("linux universal first") << QByteArray("{\"platforms\": {\"linux-x64\": {\"version\": \"1\"},\n            \"linux-universal\": {\"version\": \"2\"}}}") << false << "2";
        QTest::newRow("linux own architecture") << QByteArray("{\"platforms\": {\"linux\": {\"version\": \"1\"},\n            \"linux-x64\": {\"version\": \"2\"}}}") << false << "2";
        // The key linux-arm64 begins with the prefix "linux" but contains the excluded arm64, and
        // macos does not have the prefix at all, so nothing is left.
        QTest::newRow("linux never the other architecture") << QByteArray("{\"platforms\": {\n            \"linux-arm64\": {\"version\": \"1\"}, \"macos\": {\"version\": \"2\"}}}") << false << "";
        QTest::newRow("linux prefix") << QByteArray("{\"platforms\": {\"Linux-X64-gtk\": {\"version\": \"5\"}}}")
                                      << false << "5";
        QTest::newRow("nothing") << QByteArray("{\"notes\": [\"x\"]}") << false << "";
    }

    void platformSelection() {
        QFETCH(QByteArray, json);
        QFETCH(bool, mac);
        QFETCH(QString, version);
        // No release is turned into an empty string, which is how the rows write "nothing to
        // offer".
        const auto release = AppUpdateManifest::parse(json).releaseFor(mac ? kMacKeys : kLinuxX64);
        QCOMPARE(release ? release->version : QString(), version);
    }

    // The other architecture is left out under each of its names.
    void thisMachineTakesNoOtherArchitecture() {
        if (QSysInfo::currentCpuArchitecture() != u"x86_64") QSKIP("the rows name x64 packages");
        // Both ARM entries come first and carry the linux prefix, so a rule that missed one of the
        // spellings would return 1 or 2. Version 3 shows that amd64 is accepted as a name for x64.
        const QByteArray json = "{\"platforms\": {\"linux-aarch64\": {\"version\": \"1\"},\n"
                                "  \"linux-arm64-gtk\": {\"version\": \"2\"}, \"linux-amd64\": {\"version\": \"3\"}}}";
        const auto release = AppUpdateManifest::parse(json).releaseFor(AppUpdatePlatformKeys::current());
        QCOMPARE(release ? release->version : QString(), QStringLiteral("3"));
    }

    // Without platforms the top level is the release, and its package is chosen from packages by
    // the same keys. Version and address are trimmed, a blank file name becomes no file name, and
    // the digest keeps its upper case.
    void singleReleaseTakesThePackageByTheSameRule() {
        const auto release = read("{\"version\": \" 1.3.0 \", \"releasePageUrl\": \"https://h/r\",\n            \"packages\": {\"windows\": {\"url\": \"https://h/w.exe\"}, \"linux-x64\": {\"url\": \" https://h/l.deb \",\n            \"sha256\": \"AB\", \"fileName\": \"\"}}}").releaseFor(kLinuxX64);
        QVERIFY(release);
        QCOMPARE(release->version, QStringLiteral("1.3.0"));
        QCOMPARE(release->package, std::optional(AppUpdatePackage{"https://h/l.deb", "AB", std::nullopt}));
        QCOMPARE(release->releasePageUrl, std::optional<QString>("https://h/r"));
    }

    // Trimming makes " linux" and "linux" the same key. The entry stays at index 0, where the
    // first one stood, but holds version 3 from the later one, and windows makes up the second of
    // the two entries.
    void trimmedKeysThatCollideKeepTheFirstPlaceAndTheLaterValue() {
        const auto manifest = read("{\"platforms\": {\" linux\": {\"version\": \"1\"}, \"windows\": {\"version\": \"2\"},\n            \"linux\": {\"version\": \"3\"}}}");
        QCOMPARE(manifest.platforms.size(), 2);
        QCOMPARE(manifest.platforms[0].first, QStringLiteral("linux"));
        QCOMPARE(manifest.platforms[0].second.version, QStringLiteral("3"));
    }

    // A field missing from a platform release is filled from the top level. An unreadable date
    // counts as missing, so linux gets the March date, whereas an empty notes list is a statement
    // of its own and stays empty.
    void releasesInheritWhatTheyDoNotSay() {
        const auto manifest = read("{\"notes\": [\" a \", \"\", 3, null], \"publishedAt\": \"2026-03-01T10:00:00Z\",\n            \"releasePageUrl\": \"https://h/top\", \"platforms\": {\n              \"linux\": {\"version\": \"1\", \"publishedAt\": \"not a date\"},\n              \"linux-x64\": {\"version\": \"2\", \"notes\": [], \"publishedAt\": \"2026-04-02\", \"releasePageUrl\": \"https://h/own\"}}}");
        // Notes are trimmed and blank ones dropped; a number or null inside the list is kept as
        // its text, so four entries become three.
        QCOMPARE(manifest.notes, (QStringList{"a", "3", "null"}));
        const AppUpdatePlatformRelease& inherited = manifest.platforms[0].second;
        QCOMPARE(inherited.notes, manifest.notes);
        QCOMPARE(inherited.publishedAt, std::optional(QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC)));
        QCOMPARE(inherited.releasePageUrl, std::optional<QString>("https://h/top"));
        const AppUpdatePlatformRelease& own = manifest.platforms[1].second;
        QVERIFY(own.notes.isEmpty());
        // A date without a time means the start of that day in local time, not midnight UTC.
        QCOMPARE(own.publishedAt, std::optional(QDate(2026, 4, 2).startOfDay()));
        QCOMPARE(own.releasePageUrl, std::optional<QString>("https://h/own"));
    }

    // The nested package counts if its url is not blank. Release a therefore falls back to its
    // inline url, digest and file name, b keeps the nested address over the inline one, and c has
    // neither and ends up without a package.
    void nestedPackageWinsOnlyWithAnAddress() {
        const auto manifest = read("{\"platforms\": {\n            \"a\": {\"version\": \"1\", \"package\": {\"url\": \"\"}, \"url\": \"https://h/inline\", \"sha256\": \"11\", \"fileName\": \"x.deb\"},\n            \"b\": {\"version\": \"1\", \"package\": {\"url\": \"https://h/nested\"}, \"url\": \"https://h/inline\"},\n            \"c\": {\"version\": \"1\", \"package\": {\"url\": \" \"}}}}");
        QCOMPARE(manifest.platforms[0].second.package,
                 std::optional(AppUpdatePackage{"https://h/inline", "11", QStringLiteral("x.deb")}));
        QCOMPARE(manifest.platforms[1].second.package->url, QStringLiteral("https://h/nested"));
        QVERIFY(!manifest.platforms[2].second.package);
    }

    void timestamps_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("time");
        QTest::newRow("utc") << "2026-03-01T10:00:00Z" << QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);
        // Ten o'clock at two hours ahead of UTC is 08:00 UTC.
        QTest::newRow("offset") << "2026-03-01T10:00:00+02:00"
                                << QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);
        // Text without a zone is read as local time, with either a T or a space between date and
        // time.
        QTest::newRow("local") << "2026-03-01T10:00:00" << QDateTime(QDate(2026, 3, 1), QTime(10, 0));
        QTest::newRow("space") << "2026-03-01 10:00:00" << QDateTime(QDate(2026, 3, 1), QTime(10, 0));
        QTest::newRow("date") << "2026-03-01" << QDate(2026, 3, 1).startOfDay();
        // A default QDateTime is invalid and stands for "no timestamp expected".
        QTest::newRow("words") << "soon" << QDateTime();
        QTest::newRow("blank") << "  " << QDateTime();
    }

    void timestamps() {
        QFETCH(QString, text);
        QFETCH(QDateTime, time);
        const auto parsed = parseUpdateTimestamp(text);
        QCOMPARE(parsed.has_value(), time.isValid());
        if (parsed) {
            // Both sides are brought to UTC so that rows with a zone, an offset or local time are
            // compared as the same kind of instant.
            QCOMPARE(parsed->toUTC(), time.toUTC());
        }
    }

    // The kind tells two failures apart: format means the bytes are not a JSON object in valid
    // UTF-8, other means the JSON was readable but a field has the wrong type.
    void badDocuments_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");  // empty: not checked
        const int format = int(AppUpdateErrorKind::format);
        const int other = int(AppUpdateErrorKind::other);
        QTest::newRow("array") << QByteArray("[]") << format << "Update manifest must be a JSON object.";
        QTest::newRow("not json") << QByteArray("{nope") << format << "";
        // The byte 0xff cannot occur in UTF-8, so the document is refused instead of being read
        // with a replacement character.
        QTest::newRow("malformed utf-8") << QByteArray("{\"version\": \"1\xff\"}") << format << "";
        QTest::newRow("number version") << QByteArray("{\"version\": 1}") << other << "";
        QTest::newRow("notes object") << QByteArray("{\"notes\": {}}") << other << "";
        QTest::newRow("nested wrong type") << QByteArray("{\"platforms\": {\"linux\": {\"version\": \"1\", \"sha256\": 5}}}")
                                           << other << "";
    }

    void badDocuments() {
        QFETCH(QByteArray, body);
        QFETCH(int, kind);
        QFETCH(QString, message);
        // If parse returns, QFAIL records the failure and leaves the slot. An exception of another
        // type is not caught here and fails the test too.
        try {
            AppUpdateManifest::parse(body);
            QFAIL("read a bad manifest");
        } catch (const AppUpdateError& error) {
            QCOMPARE(int(error.kind()), kind);
            if (!message.isEmpty()) {
                QCOMPARE(error.message(), message);
            }
        }
    }

    // Marks the tolerant side of the parser. Null counts as absent, a package with a blank key, a
    // non-object value or a blank url is skipped, and an array in place of platforms gives none.
    // An object in place of notes, by contrast, is an error in badDocuments.
    void nullAndSkippedEntriesAreNoErrors() {
        const auto manifest = read("{\"version\": null, \"notes\": null, \"packages\": {\"\": {\"url\": \"x\"},\n            \"linux\": 3, \"linux-x64\": {\"url\": \"\"}}, \"platforms\": []}");
        QVERIFY(manifest.version.isEmpty());
        QVERIFY(manifest.packages.isEmpty());
        QVERIFY(manifest.platforms.isEmpty());
    }

    void versions_data() {
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        QTest::addColumn<int>("order");
        QTest::newRow("numeric part") << "1.2.10" << "1.2.9" << 1;
        // The missing third part equals zero in value, so the versions tie by number and the
        // longer text ranks higher.
        QTest::newRow("longer text") << "1.2.0" << "1.2" << 1;
        QTest::newRow("pre-release older") << "1.2.0-beta" << "1.2.0" << -1;
        // Adding ".3" turns the result round: 1.2.0-beta is older than 1.2.0, but with a fourth
        // part it counts as newer.
        QTest::newRow("fourth part") << "1.2.0-beta.3" << "1.2.0" << 1;
        QTest::newRow("leading v") << "v1.2.0" << "1.2.0" << -1;
        // Expects rc1 below beta2, so this order is not that of semantic versioning.
        QTest::newRow("pre-release numbers") << "1.2.0-rc1" << "1.2.0-beta2" << -1;
        QTest::newRow("equal") << "1.2.0" << "1.2.0" << 0;
        // Twenty nines do not fit into 64 bits, and the comparison must still return an order.
        QTest::newRow("overflow counts as zero") << "1.99999999999999999999" << "1.0" << 1;
    }

    void versions() {
        QFETCH(QString, left);
        QFETCH(QString, right);
        QFETCH(int, order);
        // The result must be exactly -1, 0 or 1, not just have the right sign, and swapping the
        // arguments must negate it.
        QCOMPARE(compareVersionStrings(left, right), order);
        QCOMPARE(compareVersionStrings(right, left), -order);
    }

    void downloadedFileNames_data() {
        QTest::addColumn<QString>("disposition");  // "-": none
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("mime");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name");
        QTest::newRow("own name and type agree") << "-" << "X.deb" << "application/vnd.debian.binary-package"
                                                 << "https://h/d" << "X.deb";
        QTest::newRow("quoted header, unknown type") << "attachment; filename=\"Y.rpm\"" << ""
                                                     << "application/octet-stream" << "https://h/dl" << "Y.rpm";
        // The address ends in Vantory-1.3.0, whose ".0" looks like an extension. It does not fit
        // the package type, so it is replaced and Vantory-1.3.deb remains.
        QTest::newRow("version ending replaced") << "-" << "" << "application/vnd.debian.binary-package"
                                                 << "https://h/Vantory-1.3.0" << "Vantory-1.3.deb";
        // Parameters after the semicolon of the content type are ignored when the extension is
        // looked up.
        QTest::newRow("no extension gets the type's") << "-" << "" << "application/zip; charset=binary"
                                                      << "https://h/latest" << "latest.zip";
        // An address without a last path segment gives no name, so a fixed stem is used with the
        // extension of the type, or .bin if the type is unknown as well.
        QTest::newRow("no name, known type") << "-" << "" << "application/x-rpm" << "https://h/" << "orvane_update.rpm";
        QTest::newRow("no name at all") << "-" << "" << "" << "https://h" << "orvane_update.bin";
        // Each slash or backslash becomes an underscore, which keeps the result a single file name
        // instead of a path. Control characters become spaces in the next row.
        QTest::newRow("separators") << "-" << "a/b\\c.zip" << "" << "https://h/x" << "a_b_c.zip";
        QTest::newRow("control characters") << "-" << "a\tb\nc.deb" << "" << "https://h/x" << "a b c.deb";
        // The filename* form beats the plain one even though it comes second, and its percent
        // escapes are decoded as UTF-8.
        QTest::newRow("extended header wins") << "attachment; filename=\"plain.zip\"; filename*=UTF-8''%E6%9B%B4%E6%96%B0.zip"
                                              << "" << "" << "https://h/x" << "更新.zip";
        // The parameter name matches in any case, spaces around the equals sign and the value are
        // dropped, and an unquoted value ends at the semicolon.
        QTest::newRow("plain header") << "attachment; FileName = v2.AppImage ; x=y" << "" << "" << "https://h/x"
                                      << "v2.AppImage";
        QTest::newRow("compound extension kept") << "-" << "vantory-1.3.tar.gz" << "application/x-compressed-tar"
                                                 << "https://h/x" << "vantory-1.3.tar.gz";
        // With neither an extension in the name nor a type to go by, the ending comes from the
        // address, and as a whole: .tar.xz, not .xz.
        QTest::newRow("address extension") << "-" << "pkg" << "" << "https://h/files/v.tar.xz" << "pkg.tar.xz";
        QTest::newRow("type appimage replaces zip") << "-" << "v.zip" << "application/vnd.appimage" << "https://h/x"
                                                    << "v.AppImage";
    }

    void downloadedFileNames() {
        QFETCH(QString, disposition);
        QFETCH(QString, fileName);
        QFETCH(QString, mime);
        QFETCH(QString, url);
        QFETCH(QString, name);
        // Test columns hold plain strings, so an empty one stands for a missing optional.
        const auto opt = [](const QString& s) { return s.isEmpty() ? std::nullopt : std::optional<QString>(s); };
        QCOMPARE(resolveDownloadedPackageFileName(disposition == "-" ? std::nullopt : opt(disposition), opt(fileName),
                                                  opt(mime), QUrl(url)),
                 name);
    }

    void malformedExtendedFileNameFails() {
        // %ZZ is not a hexadecimal escape, and %FF decodes to a byte that is not valid UTF-8. Both
        // must throw instead of yielding a damaged name.
        for (const char* header : {"attachment; filename*=UTF-8''%ZZ.zip", "attachment; filename*=UTF-8''%FF.zip"}) {
            QVERIFY_THROWS_EXCEPTION(AppUpdateError, contentDispositionFileName(QString::fromLatin1(header)));
        }
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestAppUpdateManifest)
#include "test_app_update_manifest.moc"
