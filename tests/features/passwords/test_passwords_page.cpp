// ctest-labels: ui
#include "../boards/boards_ui_harness.h"

#include "app/password_secure_store.h"
#include "features/passwords/presentation/passwords_dialogs.h"
#include "platform/method_channel.h"

#include <QAbstractItemView>
#include <QDir>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QMimeData>

#include <functional>

using namespace vantory;
using namespace vantory::test;

namespace {

const QString kMaster = QStringLiteral("correct horse 42");

// The desktop keyring as the quick unlock sees it: one password per root, kept in memory.
struct FakeKeyring {
    QHash<QString, QString> items;

    FakeKeyring() {
        ChannelRegistry::instance().host().setMethodCallHandler(
            QString::fromLatin1(kPasswordSecureStoreChannel), [this](const MethodCall& call, const MethodResponder& r) {
                const QVariantMap args = call.arguments.toMap();
                const QString root = args.value(QStringLiteral("rootPath")).toString();
                if (call.method == u"hasPassword") return r.success(items.contains(root));
                if (call.method == u"readPassword") return r.success(items.value(root));
                if (call.method == u"savePassword") items.insert(root, args.value(QStringLiteral("password")).toString());
                if (call.method == u"deletePassword") items.remove(root);
                r.success();
            });
    }
    ~FakeKeyring() {
        ChannelRegistry::instance().host().setMethodCallHandler(QString::fromLatin1(kPasswordSecureStoreChannel), nullptr);
    }
};

class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};

struct PasswordsHarness {
    // `seed` writes into the configured root before the workspace is read.
    explicit PasswordsHarness(const std::function<void(const WorkspaceFixture&)>& seed = {}) {
        DialogTestHook::clearAnswers();
        fx.configureRoot();
        if (seed) seed(fx);
        controller.load();
        controller.setRoute(WorkspaceRoute::passwords);
        shell = std::make_unique<DesktopShell>(DesktopShellConfig{.workspaceController = &controller});
        shell->resize(1280, 800);
        shell->show();
        QVERIFY(QTest::qWaitForWindowExposed(shell.get()));
        BoardsHarness::settle();
    }
    ~PasswordsHarness() {
        DialogTestHook::clearAnswers();
        shell.reset();
    }

    QWidget* page() const { return shell->findChild<QWidget*>(QStringLiteral("passwordsPage")); }
    QWidget* pane() const { return shell->findChild<QWidget*>(QStringLiteral("passwordsPane")); }
    QPushButton* pageButton(const char* name) const {
        return page()->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    void click(const char* name) {
        QPushButton* b = pageButton(name);
        QVERIFY2(b && b->isVisible() && b->isEnabled(), name);
        b->click();
        BoardsHarness::settle();
    }
    QString gateTitle() const { return page()->findChild<QLabel*>(QStringLiteral("passwordsGateTitle"))->text(); }
    bool gateShown() const { return page()->findChild<QLabel*>(QStringLiteral("passwordsGateTitle"))->isVisible(); }
    QString gateMessage() const {
        for (QLabel* l : page()->findChildren<QLabel*>(QStringLiteral("passwordsGateMessage"))) {
            if (l->isVisible()) return l->text();
        }
        return {};
    }
    QString toast() const {
        Toast* t = shell->shellState().currentToast();
        return t ? t->message() : QString();
    }
    void setUp(const QString& password) {
        answerNext<QDialog>([password](QDialog& d) {
            setLine(d, "masterPasswordField", password);
            setLine(d, "masterPasswordConfirmField", password);
            vantory::test::click(d, "promptConfirm");
        });
        click("passwordsSetUp");
    }
    void unlock(const QString& password) {
        answerNext<QDialog>([password](QDialog& d) {
            setLine(d, "singlePasswordField", password);
            vantory::test::click(d, "promptConfirm");
        });
        click("passwordsUnlock");
    }
    void createVault(const QString& name) {
        answerNext<QDialog>([name](QDialog& d) {
            setLine(d, "vaultNameField", name);
            vantory::test::click(d, "promptConfirm");
        });
        pane()->findChild<QPushButton*>(QStringLiteral("passwordsNewVault"))->click();
        BoardsHarness::settle();
    }
    void createEntry(const QString& title, const QString& password, const QString& website) {
        answerNext<QDialog>([=](QDialog& d) {
            setLine(d, "entryTitleField", title);
            setLine(d, "entryAccountField", QStringLiteral("me@example.com"));
            setLine(d, "entryPasswordField", password);
            setLine(d, "entryWebsiteField", website);
            vantory::test::click(d, "promptConfirm");
        });
        click("passwordsNewEntry");
    }

    WorkspaceFixture fx;
    BoardsTestController controller;
    std::unique_ptr<DesktopShell> shell;
};

}  // namespace

class TestPasswordsPage : public QObject {
    Q_OBJECT

private slots:
    void masterPasswordRules_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QString>("problem");
        QTest::newRow("blank") << QStringLiteral("        ") << QStringLiteral("        ") << QStringLiteral("主密码不能为空。");
        QTest::newRow("seven") << QStringLiteral("1234567") << QStringLiteral("1234567") << QStringLiteral("主密码至少需要 8 位。");
        QTest::newRow("trailing blank differs") << QStringLiteral("12345678") << QStringLiteral("12345678 ")
                                                << QStringLiteral("两次输入的主密码不一致。");
        QTest::newRow("leading blank kept") << QStringLiteral(" 1234567") << QStringLiteral(" 1234567") << QString();
    }
    void masterPasswordRules() {
        QFETCH(QString, password);
        QFETCH(QString, confirmation);
        QFETCH(QString, problem);
        QCOMPARE(masterPasswordProblem(password, confirmation), problem);
    }

    // A root that still holds the plain-text store offers only the migration; migrating under a
    // new master password opens the vault page with the old entries and removes the old files.
    void legacyStoreIsMigratedFromTheGate() {
        FakeKeyring keyring;
        PasswordsHarness h([](const WorkspaceFixture& fx) {
            fx.write("passwords/Home/router.tpass", "title: Router\npassword:  admin \n");
        });
        QCOMPARE(h.gateTitle(), QStringLiteral("密码模块需要迁移"));
        QVERIFY(!h.pageButton("passwordsSetUp")->isVisible());
        QVERIFY(h.pageButton("passwordsGateOpenFolder")->isVisible());
        answerNext<QDialog>([](QDialog& d) {
            setLine(d, "masterPasswordField", kMaster);
            setLine(d, "masterPasswordConfirmField", kMaster);
            click(d, "promptConfirm");
        });
        h.click("passwordsMigrate");
        QVERIFY(h.controller.passwords().isUnlocked());
        QCOMPARE(h.toast(), QStringLiteral("旧明文密码已迁移到 KDBX。"));
        QCOMPARE(keyring.items.value(h.fx.root()), kMaster);
        QCOMPARE(h.controller.state().passwordEntries.size(), 1);
        QCOMPARE(h.controller.state().passwordEntries.first().password, QStringLiteral(" admin "));
        QVERIFY(!QDir(h.fx.root() + QStringLiteral("/passwords/Home")).exists());
    }

    // A new user sets up the store, makes a vault and an entry through the dialogs, copies the
    // password, locks, fails once with a wrong password and unlocks again.
    void setUpCreateCopyLockUnlock() {
        FakeKeyring keyring;
        PasswordsHarness h;
        QCOMPARE(h.gateTitle(), QStringLiteral("初始化密码模块"));

        // A refused password keeps the dialog open with its reason; cancelling changes nothing.
        answerNext<QDialog>([](QDialog& d) {
            setLine(d, "masterPasswordField", QStringLiteral("short"));
            setLine(d, "masterPasswordConfirmField", QStringLiteral("short"));
            click(d, "promptConfirm");
            auto* error = d.findChild<QLabel*>(QStringLiteral("passwordDialogError"));
            QVERIFY(error && error->isVisible());
            QCOMPARE(error->text(), QStringLiteral("主密码至少需要 8 位。"));
            click(d, "promptCancel");
        });
        h.click("passwordsSetUp");
        QVERIFY(!h.controller.passwords().isUnlocked());

        h.setUp(kMaster);
        QVERIFY(h.controller.passwords().isUnlocked());
        QCOMPARE(h.toast(), QStringLiteral("密码模块已初始化。"));
        QCOMPARE(keyring.items.value(h.fx.root()), kMaster);
        QVERIFY(!h.pageButton("passwordsNewEntry")->isEnabled());  // no vault yet

        h.createVault(QStringLiteral("个人"));
        QCOMPARE(h.controller.state().passwordVaults.size(), 1);
        h.createEntry(QStringLiteral("邮箱"), QStringLiteral("s3cret-Pass!word"), QStringLiteral("mail.example.com"));
        QCOMPARE(h.controller.state().passwordEntries.size(), 1);
        const PasswordEntry entry = h.controller.state().passwordEntries.first();
        QCOMPARE(entry.title, QStringLiteral("邮箱"));
        QCOMPARE(entry.password, QStringLiteral("s3cret-Pass!word"));
        auto* list = h.page()->findChild<QListView*>(QStringLiteral("passwordsEntryList"));
        QCOMPARE(list->model()->rowCount(), 1);
        QCOMPARE(list->currentIndex().row(), 0);
        // The detail never shows the password itself.
        for (QLabel* line : h.page()->findChildren<QLabel*>(QStringLiteral("passwordsDetailLine"))) {
            QVERIFY(!line->text().contains(entry.password));
        }

        h.click("passwordsCopy");
        QCOMPARE(QGuiApplication::clipboard()->text(), entry.password);
        QCOMPARE(h.toast(), QStringLiteral("密码已复制到剪贴板，将在 30 秒后自动清空。"));
        QVERIFY(!h.controller.state().passwordEntries.first().lastUsedAt.isEmpty());

        h.click("passwordsLock");
        QVERIFY(!h.controller.passwords().isUnlocked());
        QVERIFY(h.gateShown());
        QCOMPARE(h.gateTitle(), QStringLiteral("密码模块已锁定"));

        h.unlock(QStringLiteral("wrong password"));
        QCOMPARE(h.gateMessage(), QStringLiteral("主密码错误。"));
        QVERIFY(!h.controller.passwords().isUnlocked());

        h.unlock(kMaster);
        QVERIFY(h.controller.passwords().isUnlocked());
        QVERIFY(!h.gateShown());
        QCOMPARE(h.controller.state().passwordEntries.first().password, entry.password);
    }

    // Quick unlock uses the stored password; a stale one is forgotten and the button goes.
    // While it runs, no other action can start.
    void quickUnlock() {
        FakeKeyring keyring;
        PasswordsHarness h;
        h.setUp(kMaster);
        h.click("passwordsLock");
        QTRY_VERIFY(h.pageButton("passwordsQuickUnlock")->isVisible());

        h.pageButton("passwordsQuickUnlock")->click();
        QVERIFY(!h.pageButton("passwordsUnlock")->isEnabled());
        QCOMPARE(h.pageButton("passwordsUnlock")->text(), QStringLiteral("解锁中..."));
        QTRY_VERIFY(h.controller.passwords().isUnlocked());
        QCOMPARE(h.toast(), QStringLiteral("已通过系统安全存储快速解锁。"));

        h.click("passwordsLock");
        keyring.items[h.fx.root()] = QStringLiteral("changed elsewhere");
        h.click("passwordsQuickUnlock");
        QTRY_COMPARE(h.gateMessage(), QStringLiteral("快速解锁凭据已失效，请手动输入主密码。"));
        QVERIFY(!keyring.items.contains(h.fx.root()));
        QVERIFY(!h.pageButton("passwordsQuickUnlock")->isVisible());
        QVERIFY(!h.controller.passwords().isUnlocked());
    }

    // "打开网址" opens web addresses only.
    void openWebsite_data() {
        QTest::addColumn<QString>("website");
        QTest::addColumn<QString>("opened");
        QTest::newRow("bare host") << QStringLiteral("example.com") << QStringLiteral("https://example.com");
        QTest::newRow("http") << QStringLiteral("http://example.com/login") << QStringLiteral("http://example.com/login");
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << QString();
        QTest::newRow("path") << QStringLiteral("/usr/bin/xterm") << QString();
    }
    void openWebsite() {
        QFETCH(QString, website);
        QFETCH(QString, opened);
        UrlCatcher catcher;
        for (const char* scheme : {"http", "https", "file"}) {
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "open");
        }
        PasswordsHarness h;
        h.setUp(kMaster);
        h.createVault(QStringLiteral("工作"));
        h.createEntry(QStringLiteral("站点"), QStringLiteral("Another-Secret-9"), website);
        QPushButton* open = h.pageButton("passwordsOpenWebsite");
        QCOMPARE(open->isEnabled(), !opened.isEmpty());
        if (!opened.isEmpty()) h.click("passwordsOpenWebsite");
        for (const char* scheme : {"http", "https", "file"}) QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        QCOMPARE(catcher.opened.isEmpty() ? QString() : catcher.opened.first().toString(), opened);
    }
};

QTEST_MAIN(TestPasswordsPage)
#include "test_passwords_page.moc"
