// Fails on an #include that points up the layers or across modules (see src/CMakeLists.txt).
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

namespace {

struct Layer {
    int rank = -1;
    QString module;  // set for a module's own folders
    QString name;
};

// Ranks, lowest first. A file may include its own layer and the layers below it, never a module other than its own.
Layer layerOf(const QString& path) {
    static const QRegularExpression moduleCore(QStringLiteral("^features/([^/]+)/(domain|infrastructure)/"));
    static const QRegularExpression moduleUi(QStringLiteral("^features/([^/]+)/presentation/"));
    static const QStringList base = {QStringLiteral("app/support/"), QStringLiteral("app/models/"),
                                     QStringLiteral("app/storage/"), QStringLiteral("app/crypto/"),
                                     QStringLiteral("platform/")};
    // What every page may use: look, controls, dialogs, shared shell state and the channel clients.
    static const QStringList kit = {
        QStringLiteral("app/theme."),         QStringLiteral("app/shell/"),        QStringLiteral("app/dialog_service."),
        QStringLiteral("app/desktop_shell_state."), QStringLiteral("app/toast."), QStringLiteral("app/module_registry.h"),
        QStringLiteral("app/route_meta."),    QStringLiteral("app/system_open."), QStringLiteral("app/system_notifications."),
        QStringLiteral("app/directory_picker."), QStringLiteral("app/window_control."), QStringLiteral("app/update/"),
        QStringLiteral("app/quick_create_sheet."), QStringLiteral("app/secret_clipboard."),
        QStringLiteral("app/password_secure_store.")};
    for (const QString& prefix : base) {
        if (path.startsWith(prefix)) return {0, {}, QStringLiteral("records/support/storage helpers/crypto")};
    }
    if (const auto m = moduleCore.match(path); m.hasMatch()) return {1, m.captured(1), QStringLiteral("module core")};
    if (path.startsWith(QStringLiteral("notes/domain/"))) return {1, QStringLiteral("notes"), QStringLiteral("module core")};
    if (path.startsWith(QStringLiteral("app/state/"))) return {2, {}, QStringLiteral("controller/store")};
    for (const QString& prefix : kit) {
        if (path.startsWith(prefix)) return {3, {}, QStringLiteral("shared interface kit")};
    }
    if (const auto m = moduleUi.match(path); m.hasMatch()) return {4, m.captured(1), QStringLiteral("module presentation")};
    if (path.startsWith(QStringLiteral("app/"))) return {5, {}, QStringLiteral("shell")};
    if (path.startsWith(QStringLiteral("host/"))) return {6, {}, QStringLiteral("host")};
    return {};
}

// The shell meets module pages only where the modules are listed.
bool mayReachModulePresentation(const QString& path) {
    return path.startsWith(QStringLiteral("app/module_registry")) || path.startsWith(QStringLiteral("host/"));
}

QString violation(const QString& from, const QString& to) {
    const Layer a = layerOf(from);
    const Layer b = layerOf(to);
    if (a.rank < 0 || b.rank < 0) return {};
    if (b.rank > a.rank) return QStringLiteral("%1 (%2) includes %3 (%4), a higher layer").arg(from, a.name, to, b.name);
    if (!b.module.isEmpty() && !a.module.isEmpty() && a.module != b.module) {
        return QStringLiteral("module %1 includes module %2: %3 -> %4").arg(a.module, b.module, from, to);
    }
    if (!b.module.isEmpty() && a.module.isEmpty() && a.rank == 0) {
        return QStringLiteral("%1 knows no module but includes %2").arg(from, to);
    }
    if (b.rank == 4 && a.rank == 5 && !mayReachModulePresentation(from)) {
        return QStringLiteral("%1 includes module page code %2 outside the module registry").arg(from, to);
    }
    return {};
}

QString sourceRoot() {
    return QDir(qEnvironmentVariable("VANTORY_TEST_DATA")).absoluteFilePath(QStringLiteral("../../src"));
}

}  // namespace

class TestSourceLayers : public QObject {
    Q_OBJECT

private slots:
    void rules_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("storage -> support") << "app/storage/a.cpp" << "app/support/json.h" << true;
        QTest::newRow("storage -> module") << "app/storage/a.cpp" << "features/boards/infrastructure/b.h" << false;
        QTest::newRow("state -> module core") << "app/state/a.cpp" << "features/boards/domain/r.h" << true;
        QTest::newRow("module core -> state") << "features/boards/domain/r.cpp" << "app/state/s.h" << false;
        QTest::newRow("module -> other module") << "features/notes/domain/a.cpp" << "features/boards/domain/r.h" << false;
        QTest::newRow("page -> kit") << "features/boards/presentation/p.cpp" << "app/theme.h" << true;
        QTest::newRow("page -> shell") << "features/boards/presentation/p.cpp" << "app/desktop_shell.h" << false;
        QTest::newRow("shell -> page") << "app/desktop_shell.cpp" << "features/boards/presentation/p.h" << false;
        QTest::newRow("registry -> page") << "app/module_registry.cpp" << "features/boards/presentation/m.h" << true;
        QTest::newRow("kit -> shell") << "app/shell/x.cpp" << "app/overview_dashboard.h" << false;
        QTest::newRow("host -> shell") << "host/main.cpp" << "app/desktop_app.h" << true;
    }
    void rules() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, allowed);
        QCOMPARE(violation(from, to).isEmpty(), allowed);
    }

    void sourceTreeKeepsTheLayers() {
        const QString root = sourceRoot();
        QVERIFY2(QDir(root).exists(QStringLiteral("app")), qPrintable(root));
        static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s+\"([^\"]+)\""),
                                                QRegularExpression::MultilineOption);
        QStringList problems;
        int files = 0;
        QDirIterator it(root, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QString rel = QDir(root).relativeFilePath(file);
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(f.readAll());
            ++files;
            for (auto m = include.globalMatch(text); m.hasNext();) {
                const QString problem = violation(rel, m.next().captured(1));
                if (!problem.isEmpty()) {
                    qWarning().noquote() << problem;
                    problems << problem;
                }
            }
        }
        QVERIFY(files > 50);
        QVERIFY2(problems.isEmpty(), "includes against the layers, listed above");
    }
};

QTEST_GUILESS_MAIN(TestSourceLayers)
#include "test_source_layers.moc"
