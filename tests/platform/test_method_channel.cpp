#include "platform/channel_outcome.h"
#include "platform/method_channel.h"

#include <QtTest>

#include <optional>
#include <stdexcept>

using namespace vantory;

namespace {

const QString kChannel = QStringLiteral("test.channel");

// Every delivery is a queued event, and each turn queues at most one more; a few turns settle all.
void settle() {
    for (int i = 0; i < 6; ++i) {
        QCoreApplication::sendPostedEvents();
    }
}

}  // namespace

class TestMethodChannel : public QObject {
    Q_OBJECT

private slots:
    void replyKinds_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("code");
        QTest::newRow("value") << "value" << int(MethodReply::Kind::value) << QVariant(QVariantMap{{"path", "/a"}}) << "";
        QTest::newRow("null value") << "null" << int(MethodReply::Kind::value) << QVariant() << "";
        QTest::newRow("error") << "error" << int(MethodReply::Kind::error) << QVariant() << "invalid_args";
        QTest::newRow("not implemented") << "unknown" << int(MethodReply::Kind::notImplemented) << QVariant() << "";
        QTest::newRow("no handler") << "" << int(MethodReply::Kind::notImplemented) << QVariant() << "";
    }

    void replyKinds() {
        QFETCH(QString, answer);
        QFETCH(int, kind);
        QFETCH(QVariant, value);
        QFETCH(QString, code);
        ChannelRegistry registry;
        if (!answer.isEmpty()) {
            registry.host().setMethodCallHandler(kChannel, [](const MethodCall& call, const MethodResponder& responder) {
                if (call.method == u"value") {
                    responder.success(QVariantMap{{"path", "/a"}});
                } else if (call.method == u"null") {
                    responder.success();
                } else if (call.method == u"error") {
                    responder.error("invalid_args", "Expected bookmark arguments.", "why");
                } else {
                    responder.notImplemented();
                }
            });
        }
        std::optional<MethodReply> reply;
        registry.app().invokeMethod(kChannel, answer, {}, nullptr, [&](const MethodReply& r) { reply = r; });
        QTRY_VERIFY(reply.has_value());
        QCOMPARE(int(reply->kind()), kind);
        QCOMPARE(reply->value(), value);
        QCOMPARE(reply->error().code, code);
        if (reply->isError()) {
            QCOMPARE(reply->error(), (ChannelError{"invalid_args", "Expected bookmark arguments.", "why"}));
        }
    }

    void callsAndRepliesNeverRunInsideTheCall() {
        ChannelRegistry registry;
        QVariant seenArguments;
        registry.host().setMethodCallHandler(kChannel, [&](const MethodCall& call, const MethodResponder& responder) {
            seenArguments = call.arguments;
            responder.success(true);
        });
        int replies = 0;
        registry.app().invokeMethod(kChannel, "m", QVariantMap{{"id", 42}}, nullptr, [&](const MethodReply&) { ++replies; });
        QVERIFY(!seenArguments.isValid());
        QCOMPARE(replies, 0);
        QTRY_COMPARE(replies, 1);
        QCOMPARE(seenArguments, QVariant(QVariantMap{{"id", 42}}));
    }

    void theTwoSidesHaveTheirOwnHandlers() {
        ChannelRegistry registry;
        registry.host().setMethodCallHandler(kChannel, [](const MethodCall&, const MethodResponder& r) { r.success("host"); });
        registry.app().setMethodCallHandler(kChannel, [](const MethodCall&, const MethodResponder& r) { r.success("app"); });
        QString fromHost;
        QString fromApp;
        registry.app().invokeMethod(kChannel, "m", {}, nullptr, [&](const MethodReply& r) { fromHost = r.value().toString(); });
        registry.host().invokeMethod(kChannel, "m", {}, nullptr, [&](const MethodReply& r) { fromApp = r.value().toString(); });
        QTRY_VERIFY(!fromHost.isEmpty() && !fromApp.isEmpty());
        QCOMPARE(fromHost, QStringLiteral("host"));
        QCOMPARE(fromApp, QStringLiteral("app"));

        registry.host().removeMethodCallHandler(kChannel);
        std::optional<MethodReply> reply;
        registry.app().invokeMethod(kChannel, "m", {}, nullptr, [&](const MethodReply& r) { reply = r; });
        QTRY_VERIFY(reply.has_value());
        QVERIFY(reply->isNotImplemented());
    }

    void everyCallIsAnsweredExactlyOnce() {
        ChannelRegistry registry;
        std::optional<MethodResponder> kept;
        registry.host().setMethodCallHandler(kChannel, [&](const MethodCall& call, const MethodResponder& responder) {
            if (call.method == u"twice") {
                responder.success(1);
                responder.error("late", "too late");
            } else if (call.method == u"later") {
                kept = responder;
            } else if (call.method == u"throws") {
                throw std::runtime_error("boom");
            }
            // "drops": returns without replying and keeps nothing.
        });
        QMap<QString, QList<MethodReply>> replies;
        for (const char* method : {"twice", "later", "drops", "throws"}) {
            const QString name = QString::fromLatin1(method);
            registry.app().invokeMethod(kChannel, name, {}, nullptr, [&, name](const MethodReply& r) { replies[name].append(r); });
        }
        QTest::ignoreMessage(QtWarningMsg, "[channels] second reply to twice on test.channel ignored");
        settle();
        QVERIFY(kept.has_value());
        QVERIFY(replies.value("later").isEmpty());
        kept->success("done");
        QVERIFY(kept->hasReplied());
        kept.reset();
        settle();

        QCOMPARE(replies.value("twice").size(), 1);
        QCOMPARE(replies.value("twice").first().value(), QVariant(1));
        QCOMPARE(replies.value("later").size(), 1);
        QCOMPARE(replies.value("later").first().value(), QVariant("done"));
        QCOMPARE(replies.value("drops").size(), 1);
        QCOMPARE(replies.value("drops").first().error().code, QStringLiteral("reply_dropped"));
        QCOMPARE(replies.value("throws").size(), 1);
        QCOMPARE(replies.value("throws").first().error(), (ChannelError{"handler_failed", "boom", {}}));
    }

    void aReplyForAGoneContextIsDropped() {
        ChannelRegistry registry;
        registry.host().setMethodCallHandler(kChannel, [](const MethodCall&, const MethodResponder& r) { r.success(); });
        auto* context = new QObject;
        int replies = 0;
        registry.app().invokeMethod(kChannel, "m", {}, context, [&](const MethodReply&) { ++replies; });
        delete context;
        settle();
        QCOMPARE(replies, 0);
    }

    void failureTexts() {
        const ChannelFailure platform = ChannelFailure::fromReply(
            "c", "m", MethodReply::failure("bookmark_failed", "Failed to create a security-scoped bookmark.", "disk"));
        QCOMPARE(platform.kind, ChannelFailure::Kind::platformError);
        QCOMPARE(platform.text(), QStringLiteral("bookmark_failed: Failed to create a security-scoped bookmark. (disk)"));
        const ChannelFailure missing = ChannelFailure::fromReply("orvane.x", "go", MethodReply::notImplemented());
        QCOMPARE(missing.kind, ChannelFailure::Kind::missingHandler);
        QCOMPARE(missing.text(), QStringLiteral("No implementation found for method go on channel orvane.x"));
        QCOMPARE(channelValueText(QVariantMap{{"a", 1}, {"b", QVariantList{true, QVariant()}}}),
                 QStringLiteral("{\"a\":1,\"b\":[true,null]}"));
        QCOMPARE(channelValueText(QVariant()), QStringLiteral("null"));
        QCOMPARE(channelValueText(qint64(42)), QStringLiteral("42"));
        QCOMPARE(channelValueText(2.5), QStringLiteral("2.5"));
    }
};

QTEST_GUILESS_MAIN(TestMethodChannel)
#include "test_method_channel.moc"
