// ctest-labels: ui
#include "support/ui_harness.h"

#include "shell/kit/password_secure_store.h"
#include "core/support/clock.h"
#include "features/passwords/presentation/password_entry_list.h"
#include "features/passwords/presentation/passwords_prompts.h"
#include "features/passwords/presentation/passwords_module.h"
#include "platform/method_channel.h"
#include "shell/kit/dialog_service.h"
#include "shell/kit/theme.h"
#include "core/storage/shared_storage_helpers.h"
#include "features/passwords/actions/workspace_controller_passwords.h"
#include "support/waits.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFormLayout>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QAction>
#include <QToolButton>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStackedWidget>

#include <functional>

using namespace vantory;
using namespace vantory::test;

namespace {

// Sixteen characters, so it clears the eight-character minimum that masterPasswordRules checks.
// Stores written by setUpStoredVaults are later unlocked or recovered through dialogs with this
// same constant, so both sides have to keep using it.
const QString kMaster = QStringLiteral("correct horse 42");

// The desktop keyring as the quick unlock sees it: one password per root, kept in memory.
struct FakeKeyring {
    // Keyed by the storageRootPath argument of the call. Tests also read and overwrite it
    // directly: quickUnlock puts a different password here to make the stored one stale.
    QHash<QString, QString> items;

    // The handler is registered on the shared channel registry and captures this, so the object
    // must be alive whenever the page may call. Tests declare it before the harness: it then
    // answers from the first question on and is destroyed after the shell.
    FakeKeyring() {
        ChannelRegistry::instance().host().setMethodCallHandler(
            QString::fromLatin1(kPasswordSecureStoreChannel), [this](const MethodCall& call, const MethodResponder& r) {
                const QVariantMap args = call.arguments.toMap();
                const QString root = args.value(QStringLiteral("storageRootPath")).toString();
                // The two queries return with their own reply, while saving and deleting fall
                // through to the empty success at the end. That way one call gets exactly one
                // reply; adding a query without a return would answer it twice.
                if (call.method == u"hasPassword") return r.success(items.contains(root));
                // A root with no entry yields a null string here rather than an error.
                if (call.method == u"readPassword") return r.success(items.value(root));
                if (call.method == u"savePassword") items.insert(root, args.value(QStringLiteral("password")).toString());
                if (call.method == u"deletePassword") items.remove(root);
                r.success();
            });
    }
    // The registered lambda holds a raw this. Leaving it installed would let a call from the next
    // test reach a destroyed object.
    ~FakeKeyring() {
        ChannelRegistry::instance().host().setMethodCallHandler(QString::fromLatin1(kPasswordSecureStoreChannel), nullptr);
    }
};

// A locked keyring whose unlock prompt nobody answers: calls are taken and never replied to.
struct SilentKeyring {
    // The responders are kept but not one is called, so the caller's question stays pending for
    // the whole test. The list's size is also the number of calls received.
    QList<MethodResponder> held;

    // The method name is not looked at, so held mixes questions and saves. A test that compares
    // its size is counting every kind of call.
    SilentKeyring() {
        ChannelRegistry::instance().host().setMethodCallHandler(
            QString::fromLatin1(kPasswordSecureStoreChannel),
            [this](const MethodCall&, const MethodResponder& r) { held.append(r); });
    }
    ~SilentKeyring() {
        ChannelRegistry::instance().host().setMethodCallHandler(QString::fromLatin1(kPasswordSecureStoreChannel), nullptr);
    }
};

// A keyring behind an unlock prompt the user cancels: every question is answered "no
// password", and counted.
struct CancellingKeyring {
    // Counts hasPassword calls alone. Reads, saves and deletes get the same false reply but leave
    // the number unchanged.
    int asked = 0;
    CancellingKeyring() {
        ChannelRegistry::instance().host().setMethodCallHandler(
            QString::fromLatin1(kPasswordSecureStoreChannel), [this](const MethodCall& call, const MethodResponder& r) {
                if (call.method == u"hasPassword") ++asked;
                r.success(false);
            });
    }
    ~CancellingKeyring() {
        ChannelRegistry::instance().host().setMethodCallHandler(QString::fromLatin1(kPasswordSecureStoreChannel), nullptr);
    }
};

// The file picker answered with one path, as a user choosing it would.
struct PickedPath : DialogService {
    QString path;
    // Being alive is what makes this the dialog service: the constructor installs it and the
    // destructor sets the service to null instead of restoring an earlier one. Two of these should
    // therefore not overlap.
    explicit PickedPath(const QString& p) : path(p) { setDialogService(this); }
    ~PickedPath() override { setDialogService(nullptr); }
    // The request is ignored and done runs before this call returns, so the caller gets its path
    // synchronously. The path is passed on without a check that a file exists there.
    void pickPath(const FileDialogRequest&, std::function<void(const std::optional<QString>&)> done) override {
        done(path);
    }
};

// The configured root set up with kMaster and holding these empty vaults, saved and closed.
void setUpStoredVaults(const QStringList& vaults) {
    // A separate controller does the writing and is gone when the function returns. The controller
    // under test then loads the same root from disk and starts locked. The root must already be
    // configured, which is why harness tests call this from their seed.
    WorkspaceController c;
    c.load();
    // Passwords actions return a problem text, empty on success. A failed QVERIFY would only leave
    // this helper and let the test run on without a store, whereas qFatal ends the whole run.
    if (!c.passwords().setUpMasterPassword(kMaster, kMaster).isEmpty()) qFatal("set-up failed");
    // Vaults are created in list order, and aDamagedVaultIsShownWhereItWouldBe expects the first
    // name to come first in the loaded state.
    for (const QString& name : vaults) (void)c.passwords().createPasswordVault(name, {});
    // Has to happen before the controller goes out of scope, since the next controller knows only
    // what is on disk.
    c.persist();
}

// QDesktopServices calls its handler by slot name through the meta-object system, so this needs
// Q_OBJECT and a public slot taking a QUrl. Renaming open would also mean changing the "open"
// string in openWebsite.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};

// A shell showing the passwords page, ready for a test once constructed. The helpers act as a user
// would: they queue an answer for the next dialog, press the real button and wait until the module
// is idle. Tests then compare page widgets with the controller's state. Buttons, labels and fields
// are found by object name, so renaming one in the page breaks the lookups here.
struct PasswordsHarness : ShellHarness {
    // `seed` writes into the configured root before the workspace is read.
    explicit PasswordsHarness(const std::function<void(const WorkspaceFixture&)>& seed = {}) {
        // The order matters: the root must exist before seed writes into it, and seed must be done
        // before load reads it. Files written after load would not be part of the state the page
        // starts from.
        fx.configureRoot();
        if (seed) seed(fx);
        controller.load();
        // Routing before the shell is shown makes the passwords page the first one opened, so its
        // status read and its keyring question happen during construction.
        controller.setRoute(WorkspaceRoute::passwords);
        showShell();
        // A failing QVERIFY here only returns from the constructor. It is recorded as a failure,
        // but the body of the test still runs.
        QVERIFY(QTest::qWaitForWindowExposed(shell.get()));
        settle();
        // The store's status arrives some time after the page is shown, and until then there is
        // only a loading state. Waiting for it lets tests look at the gate straight away; the
        // settle that follows lets the page switch over.
        QTRY_VERIFY(module().status().has_value());
        settle();
    }

    PasswordsModule& module() const { return PasswordsModule::of(shell->shellState()); }
    QWidget* page() const { return shell->findChild<QWidget*>(QStringLiteral("passwordsPage")); }
    // The vault list and the new-vault button sit in this pane, not under page(). That is why
    // pageButton and click cannot reach them.
    QWidget* pane() const { return shell->findChild<QWidget*>(QStringLiteral("passwordsPane")); }
    QPushButton* pageButton(const char* name) const {
        return page()->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    // Presses a page button and returns once the action it started is over. A dialog the button
    // opens must have its answer queued with answerNext beforehand. Not suitable for observing the
    // busy state itself, which has passed by the time this returns.
    void click(const char* name) {
        QPushButton* b = pageButton(name);
        // Refusing hidden or disabled buttons matters because QAbstractButton::click() works on a
        // hidden one, so a test could otherwise press something no user can see. The object name
        // doubles as the failure message.
        QVERIFY2(b && b->isVisible() && b->isEnabled(), name);
        b->click();
        UiHarness::settle();
        // Actions such as unlocking begin only after their busy state has been painted, so the
        // click returning says nothing about the result. The first settle lets the action start,
        // this waits for it to end, and the last settle lets the page show the outcome.
        QTRY_VERIFY(!module().busy());
        UiHarness::settle();
    }
    // Reads the label's text even while the gate is hidden behind the vault page. Use gateShown
    // when the question is whether the user sees it.
    QString gateTitle() const { return page()->findChild<QLabel*>(QStringLiteral("passwordsGateTitle"))->text(); }
    bool gateShown() const { return page()->findChild<QLabel*>(QStringLiteral("passwordsGateTitle"))->isVisible(); }
    QString gateMessage() const {
        // Several labels share this object name, so a plain findChild could return a hidden one.
        // The visible one wins, and with none visible the message is empty.
        for (QLabel* l : page()->findChildren<QLabel*>(QStringLiteral("passwordsGateMessage"))) {
            if (l->isVisible()) return l->text();
        }
        return {};
    }
    // An empty string means no toast is up, so comparing with a text also proves that a toast
    // exists.
    QString toast() const {
        Toast* t = shell->shellState().currentToast();
        return t ? t->message() : QString();
    }
    // Goes through the real set-up dialog and, with an accepted password, leaves the module
    // unlocked. The answer is queued before the click that opens the dialog.
    void setUp(const QString& password) {
        answerNext<QDialog>([password](QDialog& d) {
            setLine(d, "masterPasswordField", password);
            setLine(d, "masterPasswordConfirmField", password);
            // Qualified because an unqualified click inside this struct finds the member
            // click(const char*) and hides the free function that takes a dialog.
            vantory::test::click(d, "promptConfirm");
        });
        click("passwordsSetUp");
    }
    // Makes no claim about success: the same helper is used with a wrong password, and the caller
    // checks isUnlocked or the gate message afterwards.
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
        // Pressed directly because click() searches only the page. There is no wait for busy here,
        // so a caller expecting a later status change has to poll for it.
        pane()->findChild<QPushButton*>(QStringLiteral("passwordsNewVault"))->click();
        UiHarness::settle();
    }
    // The dialog's vault choice is left as it is, so the entry goes into the vault the dialog
    // preselects. vaultTileMenuAndCounts shows this to be the active one. The account is a fixed
    // text because no test depends on it.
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
};


// Records, at each paint of a widget, what a check says at that moment.
class PaintProbe : public QObject {
public:
    // An event filter runs before the widget handles the event, so the callback sees the state the
    // widget is about to draw. Installing it on the widget itself means paints of other widgets
    // are not reported.
    PaintProbe(QWidget* widget, std::function<void()> onPaint) : m_onPaint(std::move(onPaint)) {
        widget->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) m_onPaint();
        // Returning true would swallow the event and the widget would not be drawn.
        return false;
    }

private:
    // The callbacks passed in capture locals of the test by reference, so a probe must not live
    // longer than those locals.
    std::function<void()> m_onPaint;
};

// Builds a draft for tests that create entries through the controller, where vault, time and
// favourite can be set without a dialog. Fields not named here keep the draft's defaults.
PasswordEntryDraft draft(const QString& vaultId, const QString& title, const QString& password,
                         const QString& website = {}, bool favorite = false) {
    PasswordEntryDraft d;
    d.vaultId = vaultId;
    d.title = title;
    d.account = QStringLiteral("me@example.com");
    d.password = password;
    d.website = website;
    d.favorite = favorite;
    return d;
}

// Returns the first match, so tests give their vaults distinct names. An empty id means there is
// no such vault.
QString vaultIdNamed(const WorkspaceState& state, const QString& name) {
    for (const PasswordVault& v : state.passwordVaults) {
        if (v.name == name) return v.id;
    }
    return {};
}

// An empty result is meaningful: rowMenuActsOnItsOwnEntry uses it to show that a deleted entry is
// gone. With equal titles the first entry would win.
QString entryIdTitled(const WorkspaceState& state, const QString& title) {
    for (const PasswordEntry& e : state.passwordEntries) {
        if (e.title == title) return e.id;
    }
    return {};
}

}  // namespace

// Qt Test runs each private slot as one test and feeds it the rows of the slot with the same name
// plus _data. Tests build their own keyring, root and shell, so no vault carries over between
// them. The interface texts are compared literally, so rewording one in the page means changing it
// here. Clock, URL handlers, keyring handler and dialog service are shared by the process, and a
// test that replaces one has to put it back.
class TestPasswordsPage : public QObject {
    Q_OBJECT

private slots:
    void masterPasswordRules_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QString>("problem");
        // Eight blanks would satisfy the length rule, so this row shows that an all-blank password
        // is refused for being empty and not judged by its length.
        QTest::newRow("blank") << QStringLiteral("        ") << QStringLiteral("        ") << QStringLiteral("主密码不能为空。");
        // One character below the limit of eight, with both fields equal so that only the length
        // can be the reason.
        QTest::newRow("seven") << QStringLiteral("1234567") << QStringLiteral("1234567") << QStringLiteral("主密码至少需要 8 位。");
        // Eight characters against nine: the comparison is exact, and a trailing blank is not
        // trimmed away.
        QTest::newRow("trailing blank differs") << QStringLiteral("12345678") << QStringLiteral("12345678 ")
                                                << QStringLiteral("两次输入的主密码不一致。");
        // One blank and seven digits make eight characters and are accepted. If the password were
        // trimmed first, seven would remain and the length rule would refuse it.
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
            // Two blanks follow the colon and one follows the value. Together with the " admin "
            // expected at the end, this pins the parsing: one blank after the colon is the
            // separator and the rest belongs to the password.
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
        // Migrating also hands the new master password to the keyring under the root's path, which
        // is what offers quick unlock later.
        QCOMPARE(keyring.items.value(h.fx.root()), kMaster);
        QCOMPARE(h.controller.state().passwordEntries.size(), 1);
        QCOMPARE(h.controller.state().passwordEntries.first().password, QStringLiteral(" admin "));
        // The whole old vault folder has to go, not only the entry file in it.
        QVERIFY(!QDir(h.fx.root() + QStringLiteral("/passwords/Home")).exists());
    }

    // A new user sets up the store, makes a vault and an entry through the dialogs, copies the
    // password, locks, fails once with a wrong password and unlocks again.
    void setUpCreateCopyLockUnlock() {
        FakeKeyring keyring;
        PasswordsHarness h;
        QCOMPARE(h.gateTitle(), QStringLiteral("初始化密码模块"));
        // Nothing of the vault page exists before a vault is open.
        QVERIFY(!h.page()->findChild<QLineEdit*>(QStringLiteral("passwordsSearch")));

        // A refused password keeps the dialog open with its reason; cancelling changes nothing.
        answerNext<QDialog>([](QDialog& d) {
            // Five characters typed the same in both fields, so the length is the only ground for
            // refusal.
            setLine(d, "masterPasswordField", QStringLiteral("short"));
            setLine(d, "masterPasswordConfirmField", QStringLiteral("short"));
            click(d, "promptConfirm");
            // Looked up right after the confirm, inside the same answer: the reason must already
            // be in the dialog that is still open.
            auto* error = d.findChild<QLabel*>(QStringLiteral("passwordDialogError"));
            QVERIFY(error && error->isVisible());
            QCOMPARE(error->text(), QStringLiteral("主密码至少需要 8 位。"));
            // The refused confirm leaves the dialog open, so the answer must close it itself
            // before the test can go on.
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
        // A copy on purpose. Copying the password and locking both change the state's entries, and
        // the values are still needed for comparison after the second unlock.
        const PasswordEntry entry = h.controller.state().passwordEntries.first();
        QCOMPARE(entry.title, QStringLiteral("邮箱"));
        QCOMPARE(entry.password, QStringLiteral("s3cret-Pass!word"));
        auto* list = h.page()->findChild<QListView*>(QStringLiteral("passwordsEntryList"));
        QCOMPARE(list->model()->rowCount(), 1);
        // The entry just created is the selected row, which is what makes the copy button below
        // act on it.
        QCOMPARE(list->currentIndex().row(), 0);
        // The detail never shows the password itself.
        for (QLabel* line : h.page()->findChildren<QLabel*>(QStringLiteral("passwordsDetailLine"))) {
            QVERIFY(!line->text().contains(entry.password));
        }

        h.click("passwordsCopy");
        QCOMPARE(QGuiApplication::clipboard()->text(), entry.password);
        QCOMPARE(h.toast(), QStringLiteral("密码已复制到剪贴板，将在 30 秒后自动清空。"));
        // Copying counts as a use and stamps the record. This reads the state again because the
        // copy in entry was taken before.
        QVERIFY(!h.controller.state().passwordEntries.first().lastUsedAt.isEmpty());

        // The pointer is kept across lock and unlock, so the comparison at the end can tell the
        // same page from a rebuilt one.
        auto* search = h.page()->findChild<QLineEdit*>(QStringLiteral("passwordsSearch"));
        QVERIFY(search);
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
        // After the lock and the new unlock the entry still carries the same password, so the
        // round trip through the locked store has lost nothing.
        QCOMPARE(h.controller.state().passwordEntries.first().password, entry.password);
        // Unlocking again shows the same vault page, not a second one.
        QCOMPARE(h.page()->findChild<QLineEdit*>(QStringLiteral("passwordsSearch")), search);
        QVERIFY(search->isVisible());
    }

    // Quick unlock uses the stored password; a stale one is forgotten and the button goes.
    // While it runs, no other action can start.
    void quickUnlock() {
        FakeKeyring keyring;
        PasswordsHarness h;
        h.setUp(kMaster);
        h.click("passwordsLock");
        // Polled because the button depends on the keyring's answer, which may arrive after the
        // lock action itself has ended.
        QTRY_VERIFY(h.pageButton("passwordsQuickUnlock")->isVisible());

        // Pressed directly instead of through h.click, which would wait until the module is idle.
        // The next two checks need the moment in which the action is still running.
        h.pageButton("passwordsQuickUnlock")->click();
        QVERIFY(!h.pageButton("passwordsUnlock")->isEnabled());
        QCOMPARE(h.pageButton("passwordsUnlock")->text(), QStringLiteral("解锁中..."));
        QTRY_VERIFY(h.controller.passwords().isUnlocked());
        QTRY_COMPARE(h.toast(), QStringLiteral("已通过系统安全存储快速解锁。"));

        h.click("passwordsLock");
        // Set-up had stored kMaster here. Any other value makes the stored password fail against
        // the store while the keyring still claims to have one.
        keyring.items[h.fx.root()] = QStringLiteral("changed elsewhere");
        h.click("passwordsQuickUnlock");
        QTRY_COMPARE(h.gateMessage(), QStringLiteral("快速解锁凭据已失效，请手动输入主密码。"));
        // The page itself asked the keyring to delete the entry; otherwise the same stale password
        // would be offered at the next lock.
        QVERIFY(!keyring.items.contains(h.fx.root()));
        QVERIFY(!h.pageButton("passwordsQuickUnlock")->isVisible());
        QVERIFY(!h.controller.passwords().isUnlocked());
    }

    // "打开网址" opens web addresses only.
    void openWebsite_data() {
        QTest::addColumn<QString>("website");
        QTest::addColumn<QString>("opened");
        // An address without a scheme is opened as https.
        QTest::newRow("bare host") << QStringLiteral("example.com") << QStringLiteral("https://example.com");
        QTest::newRow("http") << QStringLiteral("http://example.com/login") << QStringLiteral("http://example.com/login");
        // An empty expectation stands for an address that must not be opened at all; the button is
        // then expected to be disabled.
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << QString();
        QTest::newRow("path") << QStringLiteral("/usr/bin/xterm") << QString();
    }
    void openWebsite() {
        QFETCH(QString, website);
        QFETCH(QString, opened);
        UrlCatcher catcher;
        // The file scheme is caught too. If the page did open such an address, the catcher would
        // record it and no desktop program would start.
        for (const char* scheme : {"http", "https", "file"}) {
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "open");
        }
        PasswordsHarness h;
        h.setUp(kMaster);
        h.createVault(QStringLiteral("工作"));
        h.createEntry(QStringLiteral("站点"), QStringLiteral("Another-Secret-9"), website);
        QPushButton* open = h.pageButton("passwordsOpenWebsite");
        QCOMPARE(open->isEnabled(), !opened.isEmpty());
        // A disabled button cannot be pressed through click, which insists on an enabled one.
        // Those rows are decided by the check above and by the catcher staying empty.
        if (!opened.isEmpty()) h.click("passwordsOpenWebsite");
        // Done before the last comparison, because a failing QCOMPARE returns at once and would
        // skip anything placed after it.
        for (const char* scheme : {"http", "https", "file"}) QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        QCOMPARE(catcher.opened.isEmpty() ? QString() : catcher.opened.first().toString(), opened);
    }

    // Until the store's status has been read the page shows only its loading state, and that
    // state reaches the screen before the read; then the gate follows.
    void loadingStateComesFirst() {
        // Built by hand because PasswordsHarness waits for the status in its constructor, and this
        // test is about the time before that.
        WorkspaceFixture fx;
        fx.configureRoot();
        TestController controller;
        controller.load();
        controller.setRoute(WorkspaceRoute::passwords);
        DesktopShell shell(DesktopShellConfig{.workspaceController = &controller});
        shell.resize(1280, 800);
        QWidget* page = shell.findChild<QWidget*>(QStringLiteral("passwordsPage"));
        QVERIFY(page);
        // Searched among direct children without a name, so a stacked widget nested deeper in the
        // page cannot be taken for the one that switches its states.
        auto* stack = page->findChild<QStackedWidget*>(QString(), Qt::FindDirectChildrenOnly);
        QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("passwordsLoading"));
        // The shell is not shown yet, so building the page must not already have read the store.
        QVERIFY(!PasswordsModule::of(shell.shellState()).status());
        int loadingPaints = 0;
        PaintProbe probe(stack->currentWidget(), [&] {
            // Counts only paints that happen while the status is still unknown. A paint after the
            // read would prove nothing about the order.
            if (!PasswordsModule::of(shell.shellState()).status()) ++loadingPaints;
        });
        shell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell));
        // Polling runs the event loop, which gives the page the chance to paint, read the status
        // and switch to the gate.
        QTRY_COMPARE(page->findChild<QLabel*>(QStringLiteral("passwordsGateTitle"))->text(),
                     QStringLiteral("初始化密码模块"));
        QVERIFY(page->findChild<QLabel*>(QStringLiteral("passwordsGateTitle"))->isVisible());
        QVERIFY(loadingPaints > 0);
    }

    // The unlock (bcrypt and every vault file) starts only once "解锁中..." is on screen.
    void unlockPaintsItsBusyStateFirst() {
        FakeKeyring keyring;
        PasswordsHarness h;
        h.setUp(kMaster);
        h.click("passwordsLock");
        QPushButton* unlock = h.pageButton("passwordsUnlock");
        bool busyPaintedWhileLocked = false;
        PaintProbe probe(unlock, [&] {
            // Both conditions are tested within the same paint. The text alone could also be seen
            // after the unlock, and the locked state alone also holds before the click.
            if (unlock->text() == QStringLiteral("解锁中...") && !h.controller.passwords().isUnlocked()) {
                busyPaintedWhileLocked = true;
            }
        });
        // Returns after the action has finished, so by now the flag holds its final value.
        h.unlock(kMaster);
        QVERIFY(h.controller.passwords().isUnlocked());
        QVERIFY(busyPaintedWhileLocked);
        QVERIFY(!h.gateShown());
    }

    // Health on the tiles, on the selected entry's card and on the vault's info card: weak,
    // reused (across vaults) and stale passwords are told apart; the info card counts the whole
    // vault whatever the search hides; no password is shown anywhere on the page.
    void healthOfEntriesAndVault() {
        FakeKeyring keyring;
        PasswordsHarness h;
        h.setUp(kMaster);
        // Entries are made through the controller because the dialog offers no way to set the
        // time, and the age of a password depends on it.
        auto& pw = h.controller.passwords();
        const std::int64_t now = Clock::nowMicros();
        // Microseconds in a day: 24 x 3600 x 1,000,000 = 86,400,000,000.
        const std::int64_t day = 86'400'000'000LL;
        QVERIFY(pw.createPasswordVault(QStringLiteral("个人"), {}).isEmpty());
        QVERIFY(pw.createPasswordVault(QStringLiteral("工作"), {}).isEmpty());
        const QString personal = vaultIdNamed(h.controller.state(), QStringLiteral("个人"));
        const QString work = vaultIdNamed(h.controller.state(), QStringLiteral("工作"));
        // The router's entry is created 200 days in the past, so its password counts as not
        // updated for long. It is otherwise unique and strong enough to carry only that mark.
        Clock::setFixedNowMicros(now - 200 * day);
        QVERIFY(pw.createPasswordEntry(draft(personal, QStringLiteral("路由器"), QStringLiteral("Old-Router-Pass-1"),
                                             QStringLiteral("router.lan")))
                    .isEmpty());
        // The clock stays fixed at now instead of running on, so the ages are exact: 200 days for
        // the router and zero for the others.
        Clock::setFixedNowMicros(now);
        // Serves twice: three of the entries below take their password from it, and the loop over
        // the details looks for each of these texts in the page's labels.
        const QStringList passwords = {QStringLiteral("Old-Router-Pass-1"), QStringLiteral("Shared-Secret-9"),
                                       QStringLiteral("abc12"), QStringLiteral("Strong-Unique-77!")};
        QVERIFY(pw.createPasswordEntry(draft(personal, QStringLiteral("邮箱"), passwords[1],
                                             QStringLiteral("https://mail.example.com/inbox"), true))
                    .isEmpty());
        // The same password as 邮箱 but in another vault and with blanks around it. 邮箱 is expected
        // to be marked as reused, so the comparison crosses vaults and ignores the outer blanks.
        QVERIFY(pw.createPasswordEntry(draft(work, QStringLiteral("论坛"), QStringLiteral(" Shared-Secret-9 "))).isEmpty());
        QVERIFY(pw.createPasswordEntry(draft(personal, QStringLiteral("短"), passwords[2], QStringLiteral("x.com"))).isEmpty());
        QVERIFY(pw.createPasswordEntry(draft(personal, QStringLiteral("银行"), passwords[3])).isEmpty());
        // From here on the list shows the four entries of 个人. 论坛 lies in the other vault and only
        // matters as the second user of the shared password.
        pw.selectPasswordVault(personal);
        UiHarness::settle();

        auto* list = h.page()->findChild<QListView*>(QStringLiteral("passwordsEntryList"));
        QHash<QString, QString> labels;
        QHash<QString, QStringList> miniTags;
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            const QModelIndex index = list->model()->index(row, 0);
            labels.insert(index.data().toString(), index.data(PasswordEntryListModel::HealthLabelRole).toString());
            miniTags.insert(index.data().toString(), index.data(PasswordEntryListModel::MiniTagsRole).toStringList());
        }
        // Compared as a hash, so this checks one label per title and not the order of the rows;
        // the next line looks at the order.
        QCOMPARE(labels, (QHash<QString, QString>{{QStringLiteral("路由器"), QStringLiteral("久未更新")},
                                                  {QStringLiteral("邮箱"), QStringLiteral("重复使用")},
                                                  {QStringLiteral("短"), QStringLiteral("弱密码")},
                                                  {QStringLiteral("银行"), QStringLiteral("状态良好")}}));
        QCOMPARE(list->model()->index(0, 0).data().toString(), QStringLiteral("邮箱"));  // the favourite first
        QCOMPARE(miniTags.value(QStringLiteral("邮箱")), (QStringList{QStringLiteral("收藏"), QStringLiteral("mail.example.com")}));
        QCOMPARE(miniTags.value(QStringLiteral("路由器")), QStringList{QStringLiteral("router.lan")});

        // The card's lines share one object name and are told apart by their "line" property. A
        // missing line gives an empty text, which fails the comparison.
        auto detailLine = [&](const QString& name) {
            for (QLabel* l : h.page()->findChildren<QLabel*>(QStringLiteral("passwordsDetailLine"))) {
                if (l->property("line").toString() == name) return l->text();
            }
            return QString();
        };
        auto pill = [&] { return h.page()->findChild<QLabel*>(QStringLiteral("passwordsDetailHealth"))->text(); };
        auto website = [&] { return h.page()->findChild<QLabel*>(QStringLiteral("passwordsDetailWebsite"))->text(); };
        // Title, health label, score and website as the card should show them. 邮箱 comes last on
        // purpose: it is still selected when the search below hides it.
        const QList<std::tuple<QString, QString, QString, QString>> details = {
            {QStringLiteral("银行"), QStringLiteral("状态良好"), QStringLiteral("95 / 100"), QStringLiteral("未填写网址")},
            {QStringLiteral("路由器"), QStringLiteral("久未更新"), QStringLiteral("85 / 100"), QStringLiteral("router.lan")},
            {QStringLiteral("短"), QStringLiteral("弱密码"), QStringLiteral("65 / 100"), QStringLiteral("x.com")},
            {QStringLiteral("邮箱"), QStringLiteral("重复使用"), QStringLiteral("75 / 100"),
             QStringLiteral("https://mail.example.com/inbox")},
        };
        for (const auto& [title, label, score, site] : details) {
            pw.selectPasswordEntry(entryIdTitled(h.controller.state(), title));
            UiHarness::settle();
            QCOMPARE(h.page()->findChild<QLabel*>(QStringLiteral("passwordsDetailTitle"))->text(), title);
            QVERIFY(h.page()->findChild<QLabel*>(QStringLiteral("passwordsDetailTitle"))->isVisible());
            QCOMPARE(pill(), label);
            QCOMPARE(detailLine(QStringLiteral("安全评分")), score);
            QCOMPARE(website(), site);
            // Twelve bullets whatever the length: abc12 has 5 characters and Strong-Unique-77! has
            // 17, and both look the same, so the mask does not give the length away.
            QCOMPARE(detailLine(QStringLiteral("密码")), QString(12, QChar(0x2022)));
            // Goes through every label of the page, hidden ones included, and looks for all the
            // passwords and not only the selected entry's.
            for (QLabel* l : h.page()->findChildren<QLabel*>()) {
                for (const QString& p : passwords) QVERIFY2(!l->text().contains(p.trimmed()), qPrintable(l->text()));
            }
        }

        // The search hides the selected 邮箱: the vault's info card, counted over the whole vault.
        auto* search = h.page()->findChild<QLineEdit*>(QStringLiteral("passwordsSearch"));
        search->setText(QStringLiteral("银行"));
        UiHarness::settle();
        // Its clear button is there in the key's frame, with no fade still to come.
        QToolButton* clearButton = nullptr;
        for (QToolButton* b : search->findChildren<QToolButton*>()) {
            // QLineEdit creates this button itself and offers no accessor for it. The object name
            // of its default action is Qt's internal one, so a Qt upgrade may require a change
            // here.
            if (b->defaultAction() && b->defaultAction()->objectName() == QStringLiteral("_q_qlineeditclearaction")) clearButton = b;
        }
        QVERIFY(clearButton && clearButton->isVisible());
        QCOMPARE(clearButton->property("opacity").toReal(), 1.0);
        QCOMPARE(h.page()->findChild<QLabel*>(QStringLiteral("passwordsEntryCount"))->text(), QStringLiteral("1 条"));
        QVERIFY(h.page()->findChild<QWidget*>(QStringLiteral("passwordsVaultInfo"))->isVisible());
        QVERIFY(!h.page()->findChild<QWidget*>(QStringLiteral("passwordsDetail"))->isVisible());
        QStringList counts;
        // Four entries although the list shows one. The reused count is 1 and not 2, because the
        // other entry with that password belongs to 工作.
        for (QLabel* l : h.page()->findChildren<QLabel*>(QStringLiteral("passwordsVaultCount"))) counts.append(l->text());
        QCOMPARE(counts, (QStringList{QStringLiteral("4 条目"), QStringLiteral("1 收藏"), QStringLiteral("1 弱密码"),
                                      QStringLiteral("1 重复使用"), QStringLiteral("1 久未更新")}));
        search->clear();
        UiHarness::settle();
        QVERIFY(!clearButton->isVisible());
        QCOMPARE(clearButton->property("opacity").toReal(), 0.0);
        // Clearing the search brings the card back for 邮箱: the search had only hidden the
        // selection and not dropped it.
        QVERIFY(h.page()->findChild<QWidget*>(QStringLiteral("passwordsDetail"))->isVisible());
        QCOMPARE(h.page()->findChild<QLabel*>(QStringLiteral("passwordsDetailTitle"))->text(), QStringLiteral("邮箱"));
        // The fixed time is global to the process. Without this reset the later tests would run
        // with a clock that stands still.
        Clock::setFixedNowMicros(std::nullopt);
    }

    // Vault tiles: the "…" button offers 编辑 and 删除 without selecting the tile; while locked a
    // tile shows no entry counts (they are unknown), once unlocked it does.
    void vaultTileMenuAndCounts() {
        // The tiles' smaller second line is sized from the theme's pixel font, not a point size.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("Point size <= 0")));
        FakeKeyring keyring;
        PasswordsHarness h;
        h.setUp(kMaster);
        h.createVault(QStringLiteral("个人"));
        h.createVault(QStringLiteral("工作"));
        h.createEntry(QStringLiteral("邮箱"), QStringLiteral("Shared-Secret-9"), {});
        auto* list = h.pane()->findChild<QListWidget*>(QStringLiteral("passwordsVaultList"));
        QCOMPARE(list->count(), 2);
        const QString work = vaultIdNamed(h.controller.state(), QStringLiteral("工作"));
        // The vault created last becomes the active one, so the entry above went into 工作 and the
        // first tile stays at zero.
        QCOMPARE(h.controller.state().activePasswordVaultId, work);
        auto counts = [&] {
            QStringList all;
            for (int i = 0; i < list->count(); ++i) all.append(list->item(i)->data(PasswordVaultDelegate::CountsRole).toString());
            return all;
        };
        QCOMPARE(counts(), (QStringList{QStringLiteral("0 条目 / 0 收藏"), QStringLiteral("1 条目 / 0 收藏")}));

        // In viewport coordinates, as the delegate's menuButtonRect and handleRect and the
        // simulated mouse events need them.
        const QRect tile = list->visualItemRect(list->item(0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, PasswordVaultDelegate::menuButtonRect(tile).center());
        QMenu* menu = nullptr;
        // The assignment sits inside the polled condition, so the menu is looked up again at each
        // attempt until it exists and is visible.
        QTRY_VERIFY((menu = h.pane()->findChild<QMenu*>(QStringLiteral("passwordsVaultMenu"))) && menu->isVisible());
        QStringList texts;
        for (QAction* a : menu->actions()) texts.append(a->text());
        QCOMPARE(texts, (QStringList{QStringLiteral("编辑"), QStringLiteral("删除")}));
        // The click landed on the first tile, yet the second vault is still active.
        QCOMPARE(h.controller.state().activePasswordVaultId, work);
        menu->close();

        // Only the handle at the tile's left starts a reorder; a press on the name does not.
        const QPoint name(tile.center().x(), tile.top() + 14);
        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, name);
        // Dragging is switched per press, so it has to be checked while the button is still down.
        QVERIFY(!list->dragEnabled());
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, name);
        const QPoint handle = PasswordVaultDelegate::handleRect(tile).center();
        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, handle);
        QVERIFY(list->dragEnabled());
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, handle);

        h.click("passwordsLock");
        // Empty texts and not "0 条目": a zero would claim that the vault is known to have no
        // entries.
        QCOMPARE(counts(), (QStringList{QString(), QString()}));
    }

    // A row's "…" button offers 编辑, 复制密码 and 删除 for that row, whichever row is selected.
    void rowMenuActsOnItsOwnEntry() {
        FakeKeyring keyring;
        PasswordsHarness h;
        h.setUp(kMaster);
        h.createVault(QStringLiteral("个人"));
        h.createEntry(QStringLiteral("Alpha"), QStringLiteral("Alpha-Secret-11"), {});
        h.createEntry(QStringLiteral("Beta"), QStringLiteral("Beta-Secret-22"), {});
        const QString alpha = entryIdTitled(h.controller.state(), QStringLiteral("Alpha"));
        const QString beta = entryIdTitled(h.controller.state(), QStringLiteral("Beta"));
        // Beta was created last and is selected, while the menu below is opened on Alpha's row.
        // The two must differ for this test to tell the row from the selection.
        QCOMPARE(h.controller.state().activePasswordEntryId, beta);
        auto* list = h.page()->findChild<QListView*>(QStringLiteral("passwordsEntryList"));

        auto openMenu = [&]() -> QMenu* {
            const QRect row = list->visualRect(list->model()->index(0, 0));  // Alpha sorts first
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, PasswordEntryDelegate::menuButtonRect(row).center());
            QMenu* menu = nullptr;
            // QTRY_VERIFY leaves its function with a plain return, which a lambda returning QMenu*
            // cannot contain. The inner lambda returns nothing and takes that return; on a timeout
            // the outer one still returns whatever was found last.
            [&] { QTRY_VERIFY((menu = h.page()->findChild<QMenu*>(QStringLiteral("passwordsEntryMenu"))) && menu->isVisible()); }();
            return menu;
        };
        // Picks the action by its visible text, so the order of the menu does not matter here. A
        // text that is not in the menu fails with that text as the message.
        auto trigger = [](QMenu* menu, const QString& text) {
            for (QAction* a : menu->actions()) {
                if (a->text() == text) {
                    a->trigger();
                    menu->close();
                    return;
                }
            }
            QFAIL(qPrintable(text));
        };

        QMenu* menu = openMenu();
        QVERIFY(menu);
        QStringList texts;
        for (QAction* a : menu->actions()) texts.append(a->text());
        QCOMPARE(texts, (QStringList{QStringLiteral("编辑"), QStringLiteral("复制密码"), QStringLiteral("删除")}));
        QCOMPARE(h.controller.state().activePasswordEntryId, beta);  // the button does not select
        trigger(menu, QStringLiteral("复制密码"));
        UiHarness::settle();
        // Alpha's password, although Beta is the selected entry: the action uses the row its menu
        // was opened on.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Alpha-Secret-11"));
        QCOMPARE(h.toast(), QStringLiteral("密码已复制到剪贴板，将在 30 秒后自动清空。"));

        // Deleting asks for confirmation first. The answer is queued before the menu action that
        // opens the question.
        answerNext<QDialog>([](QDialog& d) {
            QVERIFY(d.findChild<QLabel*>() != nullptr);
            click(d, "promptConfirm");
        });
        trigger(openMenu(), QStringLiteral("删除"));
        UiHarness::settle();
        QCOMPARE(h.controller.state().passwordEntries.size(), 1);
        // The selected entry is the one that remains; a deletion that followed the selection would
        // have removed Beta instead.
        QCOMPARE(h.controller.state().passwordEntries.first().id, beta);
        QCOMPARE(h.toast(), QStringLiteral("已删除密码条目：Alpha"));
        QVERIFY(entryIdTitled(h.controller.state(), QStringLiteral("Alpha")).isEmpty());
        Q_UNUSED(alpha);
    }

    // Arrow keys select the row they move to, in the entry list and in the vault list, as a tap
    // does: the detail card and 复制密码 follow the highlighted entry.
    void arrowKeysSelectTheRowTheyMoveTo() {
        FakeKeyring keyring;
        PasswordsHarness h;
        h.setUp(kMaster);
        h.createVault(QStringLiteral("个人"));
        h.createEntry(QStringLiteral("Alpha"), QStringLiteral("Alpha-Secret-11"), {});
        h.createEntry(QStringLiteral("Beta"), QStringLiteral("Beta-Secret-22"), {});
        const QString alpha = entryIdTitled(h.controller.state(), QStringLiteral("Alpha"));
        const QString beta = entryIdTitled(h.controller.state(), QStringLiteral("Beta"));
        QCOMPARE(h.controller.state().activePasswordEntryId, beta);
        auto* entries = h.page()->findChild<QListView*>(QStringLiteral("passwordsEntryList"));
        // Key events are only meaningful with the focus in the list, as after a user's click or
        // Tab.
        entries->setFocus();
        // Starts with Beta selected in row 1. Up goes to Alpha in row 0, Down returns to Beta, and
        // Home jumps to Alpha again, so each step changes the selection.
        const QList<std::pair<Qt::Key, QString>> moves = {{Qt::Key_Up, alpha}, {Qt::Key_Down, beta}, {Qt::Key_Home, alpha}};
        for (const auto& [key, selected] : moves) {
            QTest::keyClick(entries, key);
            UiHarness::settle();
            QCOMPARE(h.controller.state().activePasswordEntryId, selected);
            // The state and the highlighted row are compared separately, since either could move
            // without the other.
            QCOMPARE(entries->currentIndex().data(PasswordEntryListModel::IdRole).toString(), selected);
        }
        h.click("passwordsCopy");
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Alpha-Secret-11"));

        h.createVault(QStringLiteral("工作"));
        const QString personal = vaultIdNamed(h.controller.state(), QStringLiteral("个人"));
        const QString work = vaultIdNamed(h.controller.state(), QStringLiteral("工作"));
        QCOMPARE(h.controller.state().activePasswordVaultId, work);
        auto* vaults = h.pane()->findChild<QListWidget*>(QStringLiteral("passwordsVaultList"));
        vaults->setFocus();
        QTest::keyClick(vaults, Qt::Key_Up);
        UiHarness::settle();
        QCOMPARE(h.controller.state().activePasswordVaultId, personal);
        // Changing the vault clears the entry selection, so the page shows the vault's card and
        // not an entry of it.
        QCOMPARE(h.controller.state().activePasswordEntryId, QString());
        QVERIFY(h.page()->findChild<QWidget*>(QStringLiteral("passwordsVaultInfo"))->isVisible());
        QTest::keyClick(vaults, Qt::Key_Down);
        UiHarness::settle();
        QCOMPARE(h.controller.state().activePasswordVaultId, work);

        // A press is not a move: the tap selects on release, and a press on the handle starts a
        // reorder without selecting (a refresh then would drop the tile being dragged).
        const QPoint handle = PasswordVaultDelegate::handleRect(vaults->visualItemRect(vaults->item(0))).center();
        QTest::mousePress(vaults->viewport(), Qt::LeftButton, {}, handle);
        // Gives a wrongly triggered selection time to take effect; without it the check below
        // could pass too early.
        UiHarness::settle();
        QCOMPARE(h.controller.state().activePasswordVaultId, work);
        QTest::mouseRelease(vaults->viewport(), Qt::LeftButton, {}, handle);
        const QRect row = entries->visualRect(entries->model()->index(1, 0));
        h.controller.passwords().selectPasswordVault(personal);
        UiHarness::settle();
        QTest::mousePress(entries->viewport(), Qt::RightButton, {}, row.center());
        UiHarness::settle();
        QCOMPARE(h.controller.state().activePasswordEntryId, QString());
        QTest::mouseRelease(entries->viewport(), Qt::RightButton, {}, row.center());
    }

    // Tab leaves the multi-line fields (the entry's 备注, the vault's 说明) for the next field
    // instead of typing a tab into them.
    void tabLeavesMultiLineFields() {
        FakeKeyring keyring;
        PasswordsHarness h;
        h.setUp(kMaster);
        h.createVault(QStringLiteral("个人"));
        // Each pair names a multi-line field and the action that opens its dialog, so one loop
        // body covers both dialogs.
        const QList<std::pair<QString, std::function<void()>>> dialogs = {
            {QStringLiteral("entryNotesField"), [&] { h.pageButton("passwordsNewEntry")->click(); }},
            {QStringLiteral("vaultDescriptionField"),
             [&] { h.pane()->findChild<QPushButton*>(QStringLiteral("passwordsNewVault"))->click(); }},
        };
        for (const auto& [fieldName, open] : dialogs) {
            QString text;
            bool left = false;
            answerNext<QDialog>([&](QDialog& d) {
                auto* field = d.findChild<QPlainTextEdit*>(fieldName);
                QVERIFY(field);
                field->setFocus();
                // One letter is typed first, so a Tab that was taken as input would show up as a
                // second character after it.
                QTest::keyClicks(field, QStringLiteral("a"));
                QTest::keyClick(field, Qt::Key_Tab);
                text = field->toPlainText();
                // Read while the dialog is open and checked after it has closed, since the focus
                // means nothing afterwards.
                left = d.focusWidget() != field;
                click(d, "promptCancel");
            });
            open();
            UiHarness::settle();
            QCOMPARE(text, QStringLiteral("a"));
            QVERIFY2(left, qPrintable(fieldName));
        }
    }

    // With the keyring waiting on its own prompt the gate is there at once, and unlocking with
    // the master password ends its action without waiting for the keyring to store it.
    void aSilentKeyringNeverHoldsThePage() {
        SilentKeyring keyring;
        // The seed creates a store without vaults. That is enough for the locked gate, and the
        // controller does this without a call to the keyring.
        PasswordsHarness h([](const WorkspaceFixture&) { setUpStoredVaults({}); });
        QCOMPARE(h.gateTitle(), QStringLiteral("密码模块已锁定"));
        QVERIFY(h.pageButton("passwordsUnlock")->isEnabled());
        QVERIFY(!h.pageButton("passwordsQuickUnlock")->isVisible());
        // The helper waits until the module is no longer busy. An unlock that waited for the
        // keyring's reply would run into that timeout, because this keyring does not reply.
        h.unlock(kMaster);
        QVERIFY(h.controller.passwords().isUnlocked());
        QVERIFY(!h.module().busy());
        QVERIFY(h.pageButton("passwordsLock")->isEnabled());
        QVERIFY(!keyring.held.isEmpty());  // the save is still waiting
    }

    // The keyring, whose unlock may prompt, is asked once the page opens, not at start-up, and
    // not again while a question is pending.
    void theKeyringIsAskedOnlyOnceThePageOpens() {
        // Assembled by hand because PasswordsHarness starts on the passwords page, and here the
        // start must be on another one.
        SilentKeyring keyring;
        WorkspaceFixture fx;
        fx.configureRoot();
        setUpStoredVaults({});
        TestController controller;
        controller.load();
        controller.setRoute(WorkspaceRoute::overview);
        DesktopShell shell(DesktopShellConfig{.workspaceController = &controller});
        shell.resize(1280, 800);
        shell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell));
        // The store's status is read even though the page is not open. Waiting for it makes the
        // next check meaningful: the read is over and the keyring was still not asked.
        QTRY_VERIFY(PasswordsModule::of(shell.shellState()).status().has_value());
        UiHarness::settle();
        QVERIFY(keyring.held.isEmpty());
        controller.setRoute(WorkspaceRoute::passwords);
        UiHarness::settle();
        QTRY_COMPARE(keyring.held.size(), 1);
        // Leaving and coming back while the first question is unanswered is the case where a
        // second one could be sent.
        controller.setRoute(WorkspaceRoute::overview);
        UiHarness::settle();
        controller.setRoute(WorkspaceRoute::passwords);
        UiHarness::settle();
        QCOMPARE(keyring.held.size(), 1);
    }

    // Vault files without an index are offered back: the gate recovers them with the password
    // that opens them. An index that cannot be opened at all is named on its own gate.
    void brokenIndexGates() {
        FakeKeyring keyring;
        PasswordsHarness h([](const WorkspaceFixture& fx) {
            // The vault must be written first and its index emptied afterwards; the other way
            // round, the set-up would write a good index again.
            setUpStoredVaults({QStringLiteral("个人")});
            fx.write("passwords/secure/meta.json", "");
        });
        QCOMPARE(h.gateTitle(), QStringLiteral("初始化密码模块"));
        // The title is that of a fresh store, but starting or importing one is not offered, as
        // vault files are already there. Recovery is the way on.
        QVERIFY(!h.pageButton("passwordsSetUp")->isVisible());
        QVERIFY(!h.pageButton("passwordsGateImport")->isVisible());
        answerNext<QDialog>([](QDialog& d) {
            setLine(d, "singlePasswordField", kMaster);
            click(d, "promptConfirm");
        });
        h.click("passwordsRecover");
        QVERIFY(h.controller.passwords().isUnlocked());
        QCOMPARE(h.toast(), QStringLiteral("已恢复 1 个密码库。"));
        QVERIFY(!h.gateShown());

        // Beside plain-text passwords the migration gate offers the recovery too, which moves
        // the plain text in and deletes it.
        PasswordsHarness mixed([](const WorkspaceFixture& fx) {
            setUpStoredVaults({QStringLiteral("个人")});
            fx.write("passwords/secure/meta.json", "");
            // An old plain-text vault with its own metadata and one entry, next to the encrypted
            // vault whose index was just emptied.
            fx.write("passwords/Old/meta.json", R"({"id": "v-old", "name": "Old"})");
            fx.write("passwords/Old/a.tpass", "title: a\npassword: in clear");
        });
        QCOMPARE(mixed.gateTitle(), QStringLiteral("密码模块需要迁移"));
        QVERIFY(mixed.pageButton("passwordsMigrate")->isVisible());
        QVERIFY(mixed.pageButton("passwordsRecover")->isVisible());
        answerNext<QDialog>([](QDialog& d) {
            setLine(d, "singlePasswordField", kMaster);
            click(d, "promptConfirm");
        });
        mixed.click("passwordsRecover");
        QVERIFY(mixed.controller.passwords().isUnlocked());
        // Two separate counts: one encrypted vault found again, and one plain-text vault moved in.
        QCOMPARE(mixed.toast(), QStringLiteral("已恢复 1 个密码库；旧版本明文密码已迁入 1 个密码库，明文文件已删除。"));
        QVERIFY(!QFileInfo::exists(mixed.fx.rootFile("passwords/Old")));
        // The recovered vault was created empty, so this single entry must be the one from the
        // plain-text file.
        QCOMPARE(mixed.controller.state().passwordEntries.size(), 1);

        PasswordsHarness broken([](const WorkspaceFixture& fx) {
            // A directory in the place of the index file: it exists but cannot be read as a file,
            // which is a different case from the empty index above.
            QVERIFY(QDir().mkpath(fx.rootFile("passwords/secure/meta.json")));
        });
        QCOMPARE(broken.gateTitle(), QStringLiteral("密码模块无法打开"));
        QVERIFY(broken.page()->findChild<QLabel*>(QStringLiteral("passwordsGateTitle"))->isVisible());
        QVERIFY(broken.pageButton("passwordsGateOpenFolder")->isVisible());
        // None of the ways to create, import, unlock or recover may be offered while the index
        // cannot be read; opening the folder is what remains.
        for (const char* name : {"passwordsSetUp", "passwordsGateImport", "passwordsUnlock", "passwordsRecover"}) {
            QVERIFY2(!broken.pageButton(name)->isVisible(), name);
        }
    }

    // A long title wraps in the detail card from its first line on; the card scrolls instead.
    void aLongTitleIsShownFromItsStart() {
        FakeKeyring keyring;
        PasswordsHarness h;
        h.setUp(kMaster);
        h.createVault(QStringLiteral("个人"));
        // Six characters repeated twelve times give a title of 72, more than one line of the card
        // in the small window set next.
        h.createEntry(QStringLiteral("很长的标题 ").repeated(12), QStringLiteral("Shared-Secret-9"), {});
        h.shell->resize(960, 600);
        UiHarness::settle();
        auto* title = h.page()->findChild<QLabel*>(QStringLiteral("passwordsDetailTitle"));
        // heightForWidth is the height the wrapped text needs at the label's present width. A
        // lower label would cut lines off; polling allows the layout to catch up with the resize.
        QTRY_VERIFY(title->height() >= title->heightForWidth(title->width()));
    }

    // Before set-up a vault can be made from the pane; it is plain-text data, so the migration
    // gate follows.
    void aVaultMadeBeforeSetUpAsksForTheMigration() {
        FakeKeyring keyring;
        PasswordsHarness h;
        QCOMPARE(h.gateTitle(), QStringLiteral("初始化密码模块"));
        h.createVault(QStringLiteral("个人"));
        QCOMPARE(h.toast(), QStringLiteral("已创建密码库：个人"));
        // Polled because the vault is created at once, while the gate changes only after the
        // store's status has been read again.
        QTRY_COMPARE(h.gateTitle(), QStringLiteral("密码模块需要迁移"));
    }

    // A vault tap shows that vault's card, not its first entry.
    void tappingAVaultShowsItsCard() {
        FakeKeyring keyring;
        PasswordsHarness h;
        h.setUp(kMaster);
        h.createVault(QStringLiteral("个人"));
        h.createEntry(QStringLiteral("邮箱"), QStringLiteral("Shared-Secret-9"), {});
        QVERIFY(h.page()->findChild<QWidget*>(QStringLiteral("passwordsDetail"))->isVisible());
        auto* list = h.pane()->findChild<QListWidget*>(QStringLiteral("passwordsVaultList"));
        const QRect tile = list->visualItemRect(list->item(0));
        // This is the only vault and already the active one, so the tap has to drop the entry
        // selection even though the vault does not change.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, tile.topLeft() + QPoint(12, 12));
        UiHarness::settle();
        QCOMPARE(h.controller.state().activePasswordEntryId, QString());
        QVERIFY(h.page()->findChild<QWidget*>(QStringLiteral("passwordsVaultInfo"))->isVisible());
    }

    // The vault's 说明 takes several lines; Enter there starts a new one.
    void vaultDescriptionTakesLines() {
        FakeKeyring keyring;
        PasswordsHarness h;
        h.setUp(kMaster);
        answerNext<QDialog>([](QDialog& d) {
            setLine(d, "vaultNameField", QStringLiteral("个人"));
            auto* description = d.findChild<QPlainTextEdit*>(QStringLiteral("vaultDescriptionField"));
            QVERIFY(description);
            // At least three text lines high, so the field looks like one that takes several
            // lines.
            QVERIFY(description->height() >= description->fontMetrics().lineSpacing() * 3);
            description->setFocus();
            QTest::keyClicks(description, QStringLiteral("first"));
            QTest::keyClick(description, Qt::Key_Return);
            QTest::keyClicks(description, QStringLiteral("second"));
            // Return must not have reached the dialog's default button, which would have closed it
            // before the second line was typed.
            QVERIFY(d.isVisible());
            click(d, "promptConfirm");
        });
        h.pane()->findChild<QPushButton*>(QStringLiteral("passwordsNewVault"))->click();
        UiHarness::settle();
        QCOMPARE(h.controller.state().passwordVaults.size(), 1);
        QCOMPARE(h.controller.state().passwordVaults.first().description, QStringLiteral("first\nsecond"));
    }

    // Enter in the vault's 名称 neither saves nor closes the dialog, for a new and an edited vault.
    void enterInVaultNameKeepsDialogOpen() {
        FakeKeyring keyring;
        PasswordsHarness h;
        h.setUp(kMaster);
        h.createVault(QStringLiteral("个人"));
        auto* list = h.pane()->findChild<QListWidget*>(QStringLiteral("passwordsVaultList"));
        // The two ways into the same dialog. They capture by reference, so the tile's position is
        // taken when the opener runs and not when the list is built.
        const std::function<void()> openers[] = {
            [&] { h.pane()->findChild<QPushButton*>(QStringLiteral("passwordsNewVault"))->click(); },
            [&] {
                const QRect tile = list->visualItemRect(list->item(0));
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, PasswordVaultDelegate::menuButtonRect(tile).center());
                QMenu* menu = nullptr;
                QTRY_VERIFY((menu = h.pane()->findChild<QMenu*>(QStringLiteral("passwordsVaultMenu"))) && menu->isVisible());
                menu->actions().first()->trigger();  // 编辑
                menu->close();
            },
        };
        for (const auto& open : openers) {
            bool stayedOpen = false;
            answerNext<QDialog>([&](QDialog& d) {
                auto* name = d.findChild<QLineEdit*>(QStringLiteral("vaultNameField"));
                name->setFocus();
                QTest::keyClicks(name, QStringLiteral("Work"));
                QTest::keyClick(name, Qt::Key_Return);
                // Return and the keypad's Enter are different key codes, and a handler for one
                // does not cover the other, so both are pressed.
                QTest::keyClick(name, Qt::Key_Enter, Qt::KeypadModifier);
                // Noted before the cancel closes the dialog, and verified outside, where a failure
                // ends the test itself and not just this callback.
                stayedOpen = d.isVisible() && d.result() != QDialog::Accepted;
                click(d, "promptCancel");
            });
            open();
            UiHarness::settle();
            QVERIFY(stayedOpen);
            QCOMPARE(h.controller.state().passwordVaults.size(), 1);
            // Work was typed into the field but must not have reached the vault, neither as a new
            // one nor as a new name.
            QCOMPARE(h.controller.state().passwordVaults.first().name, QStringLiteral("个人"));
        }
    }

    // The strength line takes the colour of its label.
    // A vault made while locked refreshes the page's status but is no new unlock attempt: the
    // keyring, whose prompt the user cancelled, is not asked again.
    void theKeyringIsAskedOncePerUnlockAttempt() {
        CancellingKeyring keyring;
        PasswordsHarness h([](const WorkspaceFixture&) { setUpStoredVaults({QStringLiteral("个人")}); });
        QCOMPARE(h.gateTitle(), QStringLiteral("密码模块已锁定"));
        // Opening the page on a locked store is the one attempt that may ask. Polled because the
        // question is sent after the gate is up.
        QTRY_COMPARE(keyring.asked, 1);
        h.createVault(QStringLiteral("工作"));
        QTRY_COMPARE(h.controller.state().passwordVaults.size(), 2);
        UiHarness::settle();
        vantory::test::deliverPostedEvents();  // a second keyring question would have been asked
        UiHarness::settle();
        QCOMPARE(keyring.asked, 1);
    }

    // The entry dialog as specified: the generator's hint, an icon on the eye button, and a
    // long vault name that neither widens the dialog nor cuts its labels; vault names are
    // held to what the vault's file name can carry.
    void entryDialogKeepsItsShapeWithLongVaultNames() {
        FakeKeyring keyring;
        PasswordsHarness h;
        h.setUp(kMaster);
        // Eight Chinese characters of three UTF-8 bytes each plus four letters make 28 bytes, and
        // twelve repeats make 336, well above the 230 checked next.
        const QString longName = QStringLiteral("很长的密码库名称Long").repeated(12);
        QVERIFY(longName.toUtf8().size() > 230);
        h.createVault(longName);
        QCOMPARE(h.controller.state().passwordVaults.size(), 1);
        const QString stored = h.controller.state().passwordVaults.first().name;
        // The limit is in bytes because it comes from the file name: a name of few characters can
        // still be too long.
        QVERIFY(stored.toUtf8().size() <= StorageFs::kMaxNameBytes);
        // The stored name is the beginning of the typed one, so it was shortened at the end, with
        // no half character and nothing replaced.
        QVERIFY(longName.startsWith(stored));
        // A failing check inside the answer only leaves the callback. This flag, set after the
        // last one, is how the test notices that, or that the dialog did not open.
        bool checked = false;
        answerNext<QDialog>([&](QDialog& d) {
            auto* hint = d.findChild<QLabel*>(QStringLiteral("entryGeneratorHint"));
            QVERIFY(hint);
            QCOMPARE(hint->text(), QStringLiteral("固定策略：16 位，包含大小写字母、数字和符号；当前不开放参数配置。"));
            auto* eye = d.findChild<QAction*>(QStringLiteral("entryPasswordReveal"));
            QVERIFY(eye);
            QVERIFY(!eye->icon().isNull());
            QVERIFY2(d.width() <= 640, qPrintable(QString::number(d.width())));
            auto* form = d.findChild<QFormLayout*>();
            QVERIFY(form);
            auto* label = qobject_cast<QLabel*>(form->labelForField(d.findChild<QWidget*>(QStringLiteral("entryVaultField"))));
            QVERIFY(label);
            QCOMPARE(label->text(), QStringLiteral("所属密码库"));
            QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(label->text()));
            auto* box = d.findChild<QComboBox*>(QStringLiteral("entryVaultField"));
            // The box shows a shortened name ending in an ellipsis, and the tooltip on the item
            // carries the full stored name.
            QVERIFY(box->currentText().endsWith(QStringLiteral("…")));
            QCOMPARE(box->itemData(0, Qt::ToolTipRole).toString(), stored);
            checked = true;
            click(d, "promptCancel");
        });
        h.pageButton("passwordsNewEntry")->click();
        UiHarness::settle();
        QVERIFY(checked);
    }

    // An error on the vault page (a failed import: two lines) stays until it is dismissed.
    void vaultPageErrorsStayUntilRead() {
        FakeKeyring keyring;
        PasswordsHarness h;
        h.setUp(kMaster);
        h.createVault(QStringLiteral("个人"));
        // 512 equal bytes: large enough to look like a file with content, but without anything a
        // KDBX reader could recognise.
        h.fx.write(QStringLiteral("not-a-vault.kdbx"), QByteArray(512, 'x'));
        PickedPath picked(h.fx.rootFile(QStringLiteral("not-a-vault.kdbx")));
        // Two answers are queued in the order the dialogs come: first the password of the file to
        // import, then this store's master password.
        answerNext<QDialog>([](QDialog& d) {
            setLine(d, "singlePasswordField", QStringLiteral("source"));
            vantory::test::click(d, "promptConfirm");
        });
        answerNext<QDialog>([](QDialog& d) {
            setLine(d, "singlePasswordField", kMaster);
            vantory::test::click(d, "promptConfirm");
        });
        h.click("passwordsImport");
        auto* notice = h.page()->findChild<QLabel*>(QStringLiteral("passwordsNoticeText"));
        QVERIFY(notice);
        QTRY_VERIFY(notice->isVisible());
        QVERIFY2(notice->text().startsWith(QStringLiteral("导入失败：")), qPrintable(notice->text()));
        // A toast would have disappeared after this time, so a text that is still visible is the
        // lasting notice.
        vantory::test::waitPastDeadline(2500, "longer than any toast");
        UiHarness::settle();
        QVERIFY(notice->isVisible());
        h.click("passwordsNoticeDismiss");
        QVERIFY(!notice->isVisible());
    }

    // A damaged vault file is named on the vault page; the other vaults stay usable.
    void aDamagedVaultIsShownWhereItWouldBe() {
        FakeKeyring keyring;
        PasswordsHarness h([](const WorkspaceFixture& fx) {
            setUpStoredVaults({QStringLiteral("个人"), QStringLiteral("工作")});
            // Vault files are named after the vault, followed by a hyphen and more. The remainder
            // is not known here, hence the pattern.
            const QStringList files =
                QDir(fx.rootFile(QStringLiteral("passwords/secure"))).entryList({QStringLiteral("个人-*.kdbx")}, QDir::Files);
            // Replaces the whole file, while the index still lists the vault. This is damage to
            // one vault and not a missing one.
            fx.write(QStringLiteral("passwords/secure/") + files.first(), QByteArray(300, 'x'));
        });
        h.unlock(kMaster);
        QVERIFY(h.controller.passwords().isUnlocked());
        auto* problem = h.page()->findChild<QLabel*>(QStringLiteral("passwordsVaultProblem"));
        QVERIFY(problem);
        h.controller.passwords().selectPasswordVault(h.controller.state().passwordVaults.first().id);
        UiHarness::settle();
        QTRY_VERIFY(problem->isVisible());
        // The message names the file by its path within the root, up to the part of the name that
        // is not known here.
        QVERIFY2(problem->text().contains(QStringLiteral("passwords/secure/个人-")), qPrintable(problem->text()));
        h.controller.passwords().selectPasswordVault(h.controller.state().passwordVaults.last().id);
        UiHarness::settle();
        QVERIFY(!problem->isVisible());
        // The intact vault is selected at this point, and writing a new entry into it still works.
        h.createEntry(QStringLiteral("邮箱"), QStringLiteral("Shared-Secret-9"), {});
        QCOMPARE(h.controller.state().passwordEntries.size(), 1);
    }

    // Narrowing the window lays the tiles out again at the list's width: nothing is cut off
    // on the right and nothing scrolls sideways.
    void entryTilesFollowTheWindowWidth() {
        FakeKeyring keyring;
        PasswordsHarness h;
        h.setUp(kMaster);
        h.createVault(QStringLiteral("个人"));
        h.createEntry(QStringLiteral("邮箱"), QStringLiteral("Shared-Secret-9"), QStringLiteral("https://mail.example.com"));
        auto* list = h.page()->findChild<QListView*>(QStringLiteral("passwordsEntryList"));
        // Wide first, then narrow: the tile must give up the width it had been laid out with. A
        // test at one size only would not notice a kept layout.
        for (int width : {1440, 960}) {
            h.shell->resize(width, 800);
            UiHarness::settle();
            QTRY_VERIFY(list->visualRect(list->model()->index(0, 0)).width() <= list->viewport()->width());
            QVERIFY(!list->horizontalScrollBar()->isVisible());
        }
    }

    // The strength line in the colour of its level, the generator's hint in its grey.
    void strengthLineHasItsTone() {
        FakeKeyring keyring;
        PasswordsHarness h;
        h.setUp(kMaster);
        h.createVault(QStringLiteral("个人"));
        bool checked = false;
        answerNext<QDialog>([&](QDialog& d) {
            auto* strength = d.findChild<QLabel*>(QStringLiteral("entryStrength"));
            // The tone is read from the palette and includes alpha, which is why the expected
            // values begin with FF.
            auto colourOf = [](QLabel* l) { return l->palette().color(QPalette::WindowText).rgba(); };
            QCOMPARE(strength->text(), QStringLiteral("强度：未生成"));
            QCOMPARE(colourOf(strength), QRgb(0xFF708193));
            setLine(d, "entryPasswordField", QStringLiteral("abcdefg"));
            QCOMPARE(strength->text(), QStringLiteral("强度：弱"));
            QCOMPARE(colourOf(strength), QRgb(0xFFC16455));
            // Twelve characters, lower-case letters and one digit, reach the middle level; the
            // seven letters before stay on the weak one.
            setLine(d, "entryPasswordField", QStringLiteral("abcdefghijk1"));
            QCOMPARE(strength->text(), QStringLiteral("强度：中"));
            QCOMPARE(colourOf(strength), QRgb(0xFFC48A2D));
            click(d, "entryGenerate");
            QCOMPARE(strength->text(), QStringLiteral("强度：强"));
            QCOMPARE(colourOf(strength), QRgb(0xFF2F8A57));
            // The harness runs without the application's style sheet; the hint takes its colour from it.
            d.setStyleSheet(appStyleSheet());
            auto* hint = d.findChild<QLabel*>(QStringLiteral("entryGeneratorHint"));
            // Style sheet colours arrive in the palette only when the widget is polished, so this
            // forces it before the colour is read.
            hint->ensurePolished();
            QCOMPARE(colourOf(hint), QRgb(0xFF5A6978));
            checked = true;
            click(d, "promptCancel");
        });
        h.pageButton("passwordsNewEntry")->click();
        UiHarness::settle();
        QVERIFY(checked);
    }

    // Each health mark and strength level in its own colour.
    void tonesHaveTheirColours_data() {
        // Carried as a plain int, a type that test columns accept without registration, and cast
        // back to the enum in the test.
        QTest::addColumn<int>("tone");
        QTest::addColumn<uint>("colour");
        using password_health::Health;
        QTest::newRow("弱密码") << int(password_health::tone(Health::weak)) << 0xFFC16455u;
        QTest::newRow("重复使用") << int(password_health::tone(Health::reused)) << 0xFFC48A2Du;
        QTest::newRow("久未更新") << int(password_health::tone(Health::stale)) << 0xFF2D68C4u;
        QTest::newRow("状态良好") << int(password_health::tone(Health::good)) << 0xFF2F8A57u;
        // Sample scores for the four levels: 80, 55, 1 and 0. Zero has a tone of its own, so a
        // score of 1 is already weak and not treated as missing.
        QTest::newRow("强") << int(password_health::strengthTone(80)) << 0xFF2F8A57u;
        QTest::newRow("中") << int(password_health::strengthTone(55)) << 0xFFC48A2Du;
        QTest::newRow("弱") << int(password_health::strengthTone(1)) << 0xFFC16455u;
        QTest::newRow("未生成") << int(password_health::strengthTone(0)) << 0xFF708193u;
    }
    void tonesHaveTheirColours() {
        QFETCH(int, tone);
        QFETCH(uint, colour);
        QCOMPARE(passwordToneColor(static_cast<password_health::Tone>(tone)).rgba(), QRgb(colour));
    }

    // The tags text is cut at "," only: a full-width comma belongs to its tag.
    void entryDialogSplitsTagsAtCommas() {
        FakeKeyring keyring;
        PasswordsHarness h;
        h.setUp(kMaster);
        h.createVault(QStringLiteral("个人"));
        // The last case covers the clean-up: " 工作 ,, 邮箱,工作 ," loses its blanks, its empty parts
        // and the second 工作, which leaves 工作 and 邮箱 in the order of first appearance.
        const QList<std::pair<QString, QStringList>> cases = {
            {QStringLiteral("工作，邮箱"), {QStringLiteral("工作，邮箱")}},
            {QStringLiteral("工作，邮箱, 购物"), {QStringLiteral("工作，邮箱"), QStringLiteral("购物")}},
            {QStringLiteral(" 工作 ,, 邮箱,工作 ,"), {QStringLiteral("工作"), QStringLiteral("邮箱")}},
        };
        for (qsizetype i = 0; i < cases.size(); ++i) {
            // A title per case lets the loop find its own entry among those of the earlier rounds.
            const QString title = QStringLiteral("条目%1").arg(i);
            answerNext<QDialog>([&](QDialog& d) {
                setLine(d, "entryTitleField", title);
                setLine(d, "entryPasswordField", QStringLiteral("Strong-Unique-77!"));
                setLine(d, "entryTagsField", cases[i].first);
                vantory::test::click(d, "promptConfirm");
            });
            h.click("passwordsNewEntry");
            const QString id = entryIdTitled(h.controller.state(), title);
            QVERIFY2(!id.isEmpty(), qPrintable(title));
            for (const PasswordEntry& e : h.controller.state().passwordEntries) {
                if (e.id == id) QCOMPARE(e.tags, cases[i].second);
            }
        }
    }

    // The detail card shows the record's times as they are stored, whatever their form.
    void detailShowsRecordTimesAsStored() {
        FakeKeyring keyring;
        PasswordsHarness h([](const WorkspaceFixture& fx) {
            // The two times differ in form: one is in UTC with milliseconds, the other has an
            // offset and none. Reformatting or converting either would change its text.
            fx.write("passwords/Home/router.tpass",
                     "title: Router\npassword: Old-Router-Pass-1\nupdatedAt: 2024-05-01T08:20:00.000Z\n"
                     "lastUsedAt: 2024-05-02T09:15:30+02:00\n");
        });
        answerNext<QDialog>([](QDialog& d) {
            setLine(d, "masterPasswordField", kMaster);
            setLine(d, "masterPasswordConfirmField", kMaster);
            click(d, "promptConfirm");
        });
        h.click("passwordsMigrate");
        QCOMPARE(h.controller.state().passwordEntries.size(), 1);
        const PasswordEntry entry = h.controller.state().passwordEntries.first();
        // Selected explicitly, so the detail card is shown whatever the page selects after a
        // migration.
        h.controller.passwords().selectPasswordEntry(entry.id);
        UiHarness::settle();
        auto detailLine = [&](const QString& name) {
            for (QLabel* l : h.page()->findChildren<QLabel*>(QStringLiteral("passwordsDetailLine"))) {
                if (l->property("line").toString() == name) return l->text();
            }
            return QString();
        };
        QVERIFY(h.page()->findChild<QWidget*>(QStringLiteral("passwordsDetail"))->isVisible());
        // Also shows that the migration keeps the old record's update time and does not replace it
        // with the time of the move.
        QCOMPARE(detailLine(QStringLiteral("最近更新")), QStringLiteral("2024-05-01T08:20:00.000Z"));
        QCOMPARE(detailLine(QStringLiteral("最近使用")), QStringLiteral("2024-05-02T09:15:30+02:00"));
    }
};

// Provides main with a QApplication and runs the class above. The moc file included after it is
// needed because classes with Q_OBJECT are defined in this source file and not in a header.
QTEST_MAIN(TestPasswordsPage)
#include "test_passwords_page.moc"
