// ctest-labels: ui
// Copied passwords leave the clipboard 30 s after the last copy, when the owner goes and at
// quit, and only while the clipboard still holds them.

#include "shell/kit/secret_clipboard.h"
#include "core/support/clock.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QtTest>

using namespace vantory;

namespace {

// Runs the password clipboard helper against the application's clipboard with a clock the test
// sets by hand, so no case waits for real time. Each case starts with "before" on the clipboard
// and the clock at kStart. at() then moves the clock, tick() lets the helper act on the new time,
// and board() reads what is left.
constexpr std::int64_t kStart = 1'700'000'000'000'000;
constexpr std::int64_t kSecond = 1'000'000;

// Offsets count from kStart, not from the previous call: at(39) followed by at(40) moves the clock
// on by one second.
void at(std::int64_t offsetSeconds) { Clock::setFixedNowMicros(kStart + offsetSeconds * kSecond); }

QString board() { return QGuiApplication::clipboard()->text(); }

}  // namespace

class TestSecretClipboard : public QObject {
    Q_OBJECT

private slots:
    void init() {
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        at(0);
    }
    // The fixed time is set through a static call, so it would outlive the case that set it.
    void cleanup() { Clock::setFixedNowMicros(std::nullopt); }

    void clearsThirtySecondsAfterTheLastCopy() {
        SecretClipboard clip;
        QVERIFY(clip.copySecret(QStringLiteral(" A ")));
        QCOMPARE(board(), QStringLiteral(" A "));
        QCOMPARE(QGuiApplication::clipboard()->mimeData()->data("x-kde-passwordManagerHint"), QByteArray("secret"));
        at(10);
        QVERIFY(clip.copySecret(QStringLiteral("B")));
        // The copy at 10 s moves the deadline from 30 to 40: "B" survives the ticks at 30 and 39
        // and goes at exactly 40.
        at(30);
        clip.tick();
        QCOMPARE(board(), QStringLiteral("B"));
        at(39);
        clip.tick();
        QCOMPARE(board(), QStringLiteral("B"));
        at(40);
        clip.tick();
        QCOMPARE(board(), QString());
        QVERIFY(!clip.hasPendingClear());
    }

    // Only an exact match is cleared: a blank around the password counts.
    void whatTheUserCopiedSinceStays_data() {
        QTest::addColumn<QString>("userCopy");
        QTest::newRow("other text") << "meeting notes";
        QTest::newRow("the password without its blank") << "pw";
    }
    void whatTheUserCopiedSinceStays() {
        QFETCH(QString, userCopy);
        SecretClipboard clip;
        QVERIFY(clip.copySecret(QStringLiteral(" pw")));
        QGuiApplication::clipboard()->setText(userCopy);
        // One second past the deadline, so only the changed content can keep the text there.
        at(31);
        clip.tick();
        QCOMPARE(board(), userCopy);
    }

    void theOwnerGoingClearsAtOnce() {
        {
            SecretClipboard clip;
            QVERIFY(clip.copySecret(QStringLiteral("secret")));
        }
        // Destruction alone has cleared it: no tick, no clock change.
        QCOMPARE(board(), QString());
    }

    void nothingToCopyIsAFailure() {
        SecretClipboard clip;
        QVERIFY(!clip.copySecret(QString()));
        // A refused copy leaves the text from init() alone.
        QCOMPARE(board(), QStringLiteral("before"));
        QVERIFY(!clip.hasPendingClear());
    }
};

QTEST_MAIN(TestSecretClipboard)
#include "test_secret_clipboard.moc"
