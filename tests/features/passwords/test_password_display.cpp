// How entries are listed and shown: search, order, host labels, masks and which websites open.

#include "features/passwords/domain/password_display.h"

#include <QtTest>

using namespace vantory;
using namespace vantory::password_display;

namespace {

// The title doubles as the id, and password, group path and tag are the same for each entry built
// here. The search rows lean on those constants: a query that hits a shared field would list the
// whole vault, so changing one changes what the rows prove.
PasswordEntry entry(const QString& title, const QString& account, bool favorite = false, const QString& notes = {}) {
    PasswordEntry e;
    e.id = title;
    e.vaultId = QStringLiteral("v");
    e.title = title;
    e.account = account;
    e.password = QStringLiteral("hunter2-secret");
    e.groupPath = QStringLiteral("Group/Deep");
    e.notes = notes;
    e.favorite = favorite;
    e.tags = {QStringLiteral("Shop")};
    return e;
}

QStringList titles(const QList<PasswordEntry>& entries) {
    QStringList out;
    for (const PasswordEntry& e : entries) out.append(e.title);
    return out;
}

}  // namespace

class TestPasswordDisplay : public QObject {
    Q_OBJECT

private slots:
    void searchAndOrder_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("listed");
        // Ignoring case matters for this order: a plain code-point compare would put "Banana"
        // ahead of "apple". "zeta" leads because it is the one favourite.
        QTest::newRow("all: favourite first, then by title") << "" << QStringList{"zeta", "apple", "Banana", "cherry"};
        QTest::newRow("a word only in the notes") << "recovery" << QStringList{"cherry"};
        // Each entry's password begins with "hunter2", so an empty list shows that passwords are
        // not searched.
        QTest::newRow("only in the password") << "hunter2" << QStringList{};
        QTest::newRow("only in the group path") << "deep" << QStringList{};
        // The blank in the query spans the end of "apple" and the start of "alice". "zeta" also
        // holds both an "e" and an "a" but is not listed, so the query is matched as one phrase,
        // not as separate words.
        QTest::newRow("across title and account") << "e a" << QStringList{"apple"};
        QTest::newRow("a tag, any case") << "  SHOP " << QStringList{"zeta", "apple", "Banana", "cherry"};
    }
    void searchAndOrder() {
        QFETCH(QString, query);
        QFETCH(QStringList, listed);
        // The input order differs from the expected one, so the listing has to come from sorting
        // and not from insertion.
        QList<PasswordEntry> entries{entry("cherry", "c", false, "recovery codes"), entry("Banana", "b"),
                                     entry("apple", "alice"), entry("zeta", "z", true)};
        // This entry would match the empty query and the tag query, so those rows fail if the
        // vault filter is dropped.
        PasswordEntry elsewhere = entry("apple 2", "x");
        elsewhere.vaultId = QStringLiteral("other");
        entries.append(elsewhere);
        QCOMPARE(titles(entriesForVault(entries, QStringLiteral("v"), query)), listed);
    }

    void labels() {
        QCOMPARE(hostnameLabel("https://a.com/x"), QStringLiteral("a.com"));
        // Without a scheme no host is split off: the text is trimmed and shown whole, path
        // included.
        QCOMPARE(hostnameLabel(" a.com/x "), QStringLiteral("a.com/x"));
        QCOMPARE(hostnameLabel(" "), QStringLiteral("未填写网址"));
        // One visible character and forty both give twelve bullets, so the mask does not reveal
        // the length. A password of blanks alone counts as not set.
        QCOMPARE(maskPassword(" x"), QString(12, QChar(0x2022)));
        QCOMPARE(maskPassword(QString(40, QLatin1Char('p'))), QString(12, QChar(0x2022)));
        QCOMPARE(maskPassword("  "), QStringLiteral("未设置密码"));
    }

    // A vault's name is shown as typed, placeholders like "%2" included.
    void deleteConfirmationShowsTheNameAsTyped_data() {
        QTest::addColumn<QString>("name");
        // With chained arg() calls, a "%2" inside the name would be taken for the count's
        // placeholder, and the 3 would land inside the name as well.
        QTest::newRow("percent two") << QStringLiteral("100%2 库");
        QTest::newRow("percent one") << QStringLiteral("%1");
        QTest::newRow("percent ninety-nine") << QStringLiteral("a%99%L1%%");
    }
    void deleteConfirmationShowsTheNameAsTyped() {
        QFETCH(QString, name);
        // The expected text is joined with + and not with arg(), so the expectation itself cannot
        // be altered by a placeholder in the name.
        QCOMPARE(deleteVaultConfirmation(name, 3, true),
                 QStringLiteral("“") + name + QStringLiteral("”下当前有 3 个条目。删除后会一起移除这些条目，且不会自动迁移到其他密码库。"));
    }

    void deleteConfirmationNeverCountsUnknownEntries() {
        QCOMPARE(deleteVaultConfirmation(QStringLiteral("Work"), 3, true),
                 QStringLiteral("“Work”下当前有 3 个条目。删除后会一起移除这些条目，且不会自动迁移到其他密码库。"));
        // False as the last argument means the count is not known. The 0 passed with it must not
        // reach the text, which has to mention unlocking instead.
        const QString locked = deleteVaultConfirmation(QStringLiteral("Work"), 0, false);
        QVERIFY(locked.contains(QStringLiteral("解锁")));
        QVERIFY(!locked.contains(QStringLiteral("0 个条目")));
    }

    void websitesThatOpen_data() {
        QTest::addColumn<QString>("website");
        QTest::addColumn<QString>("opened");
        QTest::newRow("https") << "https://a.com/login?x=1" << "https://a.com/login?x=1";
        // QUrl puts the scheme in lower case, so the upper-case input passes and comes back
        // normalised.
        QTest::newRow("http, upper-case scheme") << "HTTP://a.com" << "http://a.com";
        // The blanks are trimmed and https is assumed when no scheme is given.
        QTest::newRow("bare host") << " a.com/x " << "https://a.com/x";
        // From here on each row expects no URL: paths, an option-like text, blanks and schemes
        // other than http and https are refused, not turned into an https address.
        QTest::newRow("file url") << "file:///etc/passwd" << "";
        QTest::newRow("absolute path") << "/usr/bin/xterm" << "";
        QTest::newRow("home path") << "~/secret.txt" << "";
        QTest::newRow("relative path") << "./run.sh" << "";
        QTest::newRow("option-like") << "--help" << "";
        QTest::newRow("other scheme") << "javascript:alert(1)" << "";
        QTest::newRow("ssh") << "ssh://host" << "";
        QTest::newRow("blank") << "  " << "";
    }
    void websitesThatOpen() {
        QFETCH(QString, website);
        QFETCH(QString, opened);
        const std::optional<QUrl> url = websiteToOpen(website);
        // A refused website is compared as a null QString, which equals the empty text in the
        // rows.
        QCOMPARE(url ? url->toString() : QString(), opened);
    }
};

QTEST_GUILESS_MAIN(TestPasswordDisplay)
#include "test_password_display.moc"
