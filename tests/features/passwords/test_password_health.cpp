// Password health marks and scores, and the editor's strength meter and generator.

#include "core/support/clock.h"
#include "features/passwords/domain/password_health.h"

#include <QtTest>

using namespace vantory;
using namespace vantory::password_health;

namespace {

// 2024-06-30 12:00 in Shanghai (TZ is pinned by the test runner).
const std::int64_t kNow = QDateTime(QDate(2024, 6, 30), QTime(12, 0), Qt::LocalTime).toMSecsSinceEpoch() * 1000;

// The vault id stays at its default here; a test that cares about vaults sets it afterwards.
PasswordEntry entry(const QString& id, const QString& password, const QString& website, const QString& updatedAt) {
    PasswordEntry e;
    e.id = id;
    e.password = password;
    e.website = website;
    e.updatedAt = updatedAt;
    return e;
}

}  // namespace

class TestPasswordHealth : public QObject {
    Q_OBJECT

private slots:
    void weak_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("weak");
        // Nine characters fall one short of the ten needed, and four character classes do not make
        // up for it.
        QTest::newRow("nine, four classes") << "aB3$efghi" << true;
        QTest::newRow("ten, lower and digits") << "abcde12345" << true;
        // The inner blank counts as a class of its own, so lower case, digits and blank make
        // three, where the two classes of the row above were too few.
        QTest::newRow("ten with a blank inside") << "abcd 12345" << false;
        // Untrimmed this is twelve characters, trimmed it is eight, and the trimmed length
        // decides.
        QTest::newRow("blanks around do not add length") << "  abcD1234  " << true;
        // Length and classes are measured on different texts: the trimmed text has ten characters,
        // while the trailing blank still counts as the third class beside lower case and digits.
        QTest::newRow("a trailing blank adds a class") << "abcdef1234 " << false;
        // Ten characters meet the length, but they do not bring enough classes.
        QTest::newRow("ten Chinese characters") << "密码密码密码密码密码" << true;
        QTest::newRow("empty") << "" << true;
    }
    void weak() {
        QFETCH(QString, password);
        QFETCH(bool, weak);
        QCOMPARE(isWeakPassword(password), weak);
    }

    void reuseIsAcrossVaultsAndIgnoresSurroundingBlanks() {
        // "a" and "b" match once trimmed, although they end up in different vaults. "c" differs by
        // case alone and is not a match, and the blank passwords of "d" and "e" do not count as
        // reuse of each other.
        QList<PasswordEntry> entries{entry("a", "Secret-123x", "", ""), entry("b", " Secret-123x ", "", ""),
                                     entry("c", "secret-123x", "", ""), entry("d", "   ", "", ""),
                                     entry("e", "   ", "", "")};
        entries[1].vaultId = QStringLiteral("other vault");
        // The extra parentheses keep the preprocessor from splitting the braced set at its comma
        // into two macro arguments.
        QCOMPARE(reusedPasswordEntryIds(entries), (QSet<QString>{"a", "b"}));
    }

    void stale_data() {
        QTest::addColumn<QString>("updatedAt");
        QTest::addColumn<bool>("stale");
        // From 2 January to 30 June 2024, both at noon, is 29 + 29 + 31 + 30 + 31 + 30 = 180 days,
        // so the limit itself already counts as stale. The next row is one hour short of it.
        QTest::newRow("exactly 180 days") << "2024-01-02 12:00" << true;
        QTest::newRow("179 days 23 hours") << "2024-01-02 13:00" << false;
        // ISO text with a Z has to be accepted beside the local "yyyy-MM-dd HH:mm" form. This one
        // is 08:00 in Shanghai, a little over 181 days before kNow.
        QTest::newRow("UTC text from a vault file") << "2024-01-01T00:00:00.000Z" << true;
        QTest::newRow("future") << "2030-01-01 00:00" << false;
        // A date that cannot be read gives no mark, so bad data does not raise a warning on the
        // entry.
        QTest::newRow("unparsable") << "yesterday" << false;
        QTest::newRow("blank") << "  " << false;
    }
    void stale() {
        QFETCH(QString, updatedAt);
        QFETCH(bool, stale);
        // kNow is in microseconds: the milliseconds from Qt are multiplied by 1000.
        QCOMPARE(isStalePassword(updatedAt, kNow), stale);
    }

    void scoresAndLabels_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("website");
        QTest::addColumn<QString>("updatedAt");
        QTest::addColumn<bool>("reused");
        QTest::addColumn<int>("score");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("tone");
        QTest::newRow("strong") << "Str0ng-pass" << "a.com" << "2024-06-01 10:00" << false << 100 << "状态良好" << int(Tone::good);
        // A missing website costs 5 points but changes neither the label nor the tone.
        QTest::newRow("no website") << "Str0ng-pass" << " " << "2024-06-01 10:00" << false << 95 << "状态良好" << int(Tone::good);
        // The deductions add up: 100 - 35 for weak - 25 for reused - 15 for stale = 25. The label
        // names one problem, and weak comes first.
        QTest::newRow("weak reused stale") << "short" << "a.com" << "2023-01-01 10:00" << true << 25 << "弱密码" << int(Tone::danger);
        QTest::newRow("and no website") << "short" << "" << "2023-01-01 10:00" << true << 20 << "弱密码" << int(Tone::danger);
        // 100 - 25 - 15 = 60: both problems lower the score, though just the reuse is named.
        QTest::newRow("reused beats stale") << "Str0ng-pass" << "a.com" << "2023-01-01 10:00" << true << 60 << "重复使用" << int(Tone::caution);
        QTest::newRow("stale") << "Str0ng-pass" << "a.com" << "2023-01-01 10:00" << false << 85 << "久未更新" << int(Tone::info);
        // An empty password scores 0 outright, not the 65 that the deduction for a weak one would
        // leave.
        QTest::newRow("empty password") << "" << "a.com" << "2024-06-01 10:00" << false << 0 << "弱密码" << int(Tone::danger);
    }
    void scoresAndLabels() {
        QFETCH(QString, password);
        QFETCH(QString, website);
        QFETCH(QString, updatedAt);
        QFETCH(bool, reused);
        QFETCH(int, score);
        QFETCH(QString, label);
        QFETCH(int, tone);
        const PasswordEntry e = entry("e", password, website, updatedAt);
        // Reuse is not worked out from the entry itself: assess() takes the set of reused ids, so
        // a set holding this entry's id is enough to mark it.
        const Assessment a = assess(e, reused ? QSet<QString>{"e"} : QSet<QString>{}, kNow);
        QCOMPARE(a.score, score);
        // The namespace has to be spelled out because the local variables label and tone hide the
        // functions of the same names.
        QCOMPARE(password_health::label(a.health), label);
        QCOMPARE(int(password_health::tone(a.health)), tone);
    }

    void strength_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("score");
        QTest::addColumn<QString>("label");
        // Length and variety both add points. The three rows with twelve characters score 50, 65
        // and 80 for one, two and three classes, so each further class is worth 15 there.
        QTest::newRow("7 lower") << "abcdefg" << 20 << "弱";
        QTest::newRow("8 lower + digit") << "abcdefgh1" << 45 << "弱";
        QTest::newRow("10, four classes") << "abcdeF1$gh" << 85 << "强";
        QTest::newRow("12 lower") << "abcdefghijkl" << 50 << "弱";
        QTest::newRow("11 lower + digit") << "abcdefghijk1" << 65 << "中";
        QTest::newRow("12, three classes") << "abcdefghiJ12" << 80 << "强";
        QTest::newRow("10, three classes") << "abcdefgH12" << 70 << "中";
        QTest::newRow("16, four classes") << "abcdefghiJ12$%^&" << 100 << "强";
        // Blanks alone score 0, and that score has its own label instead of "弱".
        QTest::newRow("blank") << "   " << 0 << "未生成";
    }
    void strength() {
        QFETCH(QString, password);
        QFETCH(int, score);
        QFETCH(QString, label);
        QCOMPARE(strengthScore(password), score);
        QCOMPARE(strengthLabel(strengthScore(password)), label);
    }

    void generatedPasswordsUseEveryPoolAndNoLookAlikes() {
        // The pools leave out characters that are easily confused: "l" in lower case, "I" and "O"
        // in upper case, and the digits 0 and 1.
        const QString lower = QStringLiteral("abcdefghijkmnopqrstuvwxyz");
        const QString upper = QStringLiteral("ABCDEFGHJKLMNPQRSTUVWXYZ");
        const QString digits = QStringLiteral("23456789");
        const QString symbols = QStringLiteral("!@#$%^&*()-_=+?");
        QSet<QString> seen;
        // The output is random, so a character class that is missing now and then would slip
        // through a single run.
        for (int i = 0; i < 1000; ++i) {
            const QString p = generateStrongPassword();
            QCOMPARE(p.size(), 16);
            for (const QString& pool : {lower, upper, digits, symbols}) {
                QVERIFY(std::any_of(p.begin(), p.end(), [&](QChar c) { return pool.contains(c); }));
            }
            QVERIFY(std::all_of(p.begin(), p.end(), [&](QChar c) {
                return (lower + upper + digits + symbols).contains(c);
            }));
            // Sixteen characters from four classes reach the top of the strength meter, as in the
            // last non-blank row of strength_data.
            QCOMPARE(strengthScore(p), 100);
            seen.insert(p);
        }
        // With sixteen random characters a repeat within a thousand is practically impossible, so
        // one would point to a generator that restarts from the same state.
        QCOMPARE(seen.size(), 1000);
    }
};

QTEST_GUILESS_MAIN(TestPasswordHealth)
#include "test_password_health.moc"
