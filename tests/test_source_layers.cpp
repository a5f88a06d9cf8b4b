// Fails on an #include that points up the layers or across modules (see ARCHITECTURE.md).
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QRegularExpression>
#include <QTest>

namespace {

struct Layer {
    int rank = -1;
    QString module;  // set for a module's own folders
    QString name;
};

// Ranks, lowest first; the top folders of src/ are the layers. A file may include its own layer and the layers below
// it, never a module other than its own.
Layer layerOf(const QString& path) {
    static const QRegularExpression moduleCore(QStringLiteral("^features/([^/]+)/(domain|infrastructure)/"));
    static const QRegularExpression moduleActions(QStringLiteral("^features/([^/]+)/actions/"));
    static const QRegularExpression moduleUi(QStringLiteral("^features/([^/]+)/presentation/"));
    if (path.startsWith(QStringLiteral("core/")) || path.startsWith(QStringLiteral("platform/"))) {
        return {0, {}, QStringLiteral("core")};
    }
    if (const auto m = moduleCore.match(path); m.hasMatch()) return {1, m.captured(1), QStringLiteral("module core")};
    if (const auto m = moduleActions.match(path); m.hasMatch()) {
        return {2, m.captured(1), QStringLiteral("module actions")};
    }
    if (path.startsWith(QStringLiteral("workspace/"))) return {2, {}, QStringLiteral("workspace")};
    if (path.startsWith(QStringLiteral("shell/kit/"))) return {3, {}, QStringLiteral("shared interface kit")};
    if (const auto m = moduleUi.match(path); m.hasMatch()) return {4, m.captured(1), QStringLiteral("module presentation")};
    if (path.startsWith(QStringLiteral("shell/frame/"))) return {5, {}, QStringLiteral("shell frame")};
    if (path.startsWith(QStringLiteral("host/"))) return {6, {}, QStringLiteral("host")};
    return {};
}

// The shell meets module pages only where the modules are listed.
bool mayReachModulePresentation(const QString& path) {
    return path.startsWith(QStringLiteral("shell/frame/module_registry")) || path.startsWith(QStringLiteral("host/"));
}

QString violation(const QString& from, const QString& to) {
    const Layer a = layerOf(from);
    const Layer b = layerOf(to);
    if (a.rank < 0 || b.rank < 0) return {};
    if (b.rank > a.rank) return QStringLiteral("%1 (%2) includes %3 (%4), a higher layer").arg(from, a.name, to, b.name);
    if (!b.module.isEmpty() && !a.module.isEmpty() && a.module != b.module) {
        return QStringLiteral("module %1 includes module %2: %3 -> %4").arg(a.module, b.module, from, to);
    }
    // The ground floor and the shared kit serve every module and name none.
    if (!b.module.isEmpty() && a.module.isEmpty() && (a.rank == 0 || a.rank == 3)) {
        return QStringLiteral("%1 knows no module but includes %2").arg(from, to);
    }
    if (b.rank == 4 && a.rank == 5 && !mayReachModulePresentation(from)) {
        return QStringLiteral("%1 includes module page code %2 outside the module registry").arg(from, to);
    }
    return {};
}

// Through headers, a file reaches no other module's storage, actions or pages: including the
// controller or the shared kit must not compile every module. Records are shared through the
// workspace state, so another module's domain headers may be reached.
QString transitiveViolation(const QString& from, const QString& reached) {
    static const QRegularExpression moduleInner(
        QStringLiteral("^features/([^/]+)/(infrastructure|actions|presentation)/"));
    const auto m = moduleInner.match(reached);
    if (!m.hasMatch()) return {};
    if (from.startsWith(QStringLiteral("features/") + m.captured(1) + u'/')) return {};
    // The workspace core runs every module's storage and actions; the registry and the host list the modules.
    if (from.startsWith(QStringLiteral("workspace/")) && from.endsWith(QStringLiteral(".cpp"))) return {};
    if (mayReachModulePresentation(from)) return {};
    return QStringLiteral("%1 reaches %2 through its headers").arg(from, reached);
}

QString moduleOf(const QString& path) {
    static const QRegularExpression module(QStringLiteral("^features/([^/]+)/"));
    const auto m = module.match(path);
    return m.hasMatch() ? m.captured(1) : QString();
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
        QTest::newRow("storage -> support") << "core/storage/a.cpp" << "core/support/json.h" << true;
        QTest::newRow("core -> module") << "core/storage/a.cpp" << "features/boards/infrastructure/b.h" << false;
        QTest::newRow("core -> workspace") << "core/records/a.cpp" << "workspace/workspace_state.h" << false;
        QTest::newRow("workspace -> module core") << "workspace/a.cpp" << "features/boards/domain/r.h" << true;
        QTest::newRow("module core -> workspace") << "features/boards/domain/r.cpp" << "workspace/s.h" << false;
        QTest::newRow("actions -> workspace") << "features/boards/actions/a.cpp" << "workspace/s.h" << true;
        QTest::newRow("actions -> own storage") << "features/boards/actions/a.cpp" << "features/boards/infrastructure/b.h"
                                               << true;
        QTest::newRow("actions -> other module") << "features/schedule/actions/a.cpp" << "features/boards/actions/b.h"
                                                << false;
        QTest::newRow("actions -> kit") << "features/boards/actions/a.cpp" << "shell/kit/theme.h" << false;
        QTest::newRow("module -> other module") << "features/notes/domain/a.cpp" << "features/boards/domain/r.h" << false;
        QTest::newRow("page -> kit") << "features/boards/presentation/p.cpp" << "shell/kit/theme.h" << true;
        QTest::newRow("page -> shell") << "features/boards/presentation/p.cpp" << "shell/frame/desktop_shell.h" << false;
        QTest::newRow("shell -> page") << "shell/frame/desktop_shell.cpp" << "features/boards/presentation/p.h" << false;
        QTest::newRow("registry -> page") << "shell/frame/module_registry.cpp" << "features/boards/presentation/m.h"
                                         << true;
        QTest::newRow("kit -> shell") << "shell/kit/x.cpp" << "shell/frame/overview_dashboard.h" << false;
        QTest::newRow("kit -> module records") << "shell/kit/x.h" << "features/settings/domain/s.h" << false;
        QTest::newRow("shell -> module records") << "shell/frame/x.cpp" << "features/settings/domain/s.h" << true;
        QTest::newRow("host -> shell") << "host/main.cpp" << "shell/frame/desktop_app.h" << true;
    }
    void rules() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, allowed);
        QCOMPARE(violation(from, to).isEmpty(), allowed);
    }

    void transitiveRules_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("reached");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("page -> other module's storage") << "features/boards/presentation/p.cpp"
                                                         << "features/notes/infrastructure/notes_storage.h" << false;
        QTest::newRow("kit -> module actions") << "shell/kit/k.cpp" << "features/notes/actions/a.h" << false;
        QTest::newRow("workspace header -> module actions") << "workspace/workspace_controller.h"
                                                             << "features/notes/actions/a.h" << false;
        QTest::newRow("workspace source -> module actions") << "workspace/workspace_controller.cpp"
                                                             << "features/notes/actions/a.h" << true;
        QTest::newRow("page -> other module's records") << "features/boards/presentation/p.cpp"
                                                         << "features/notes/domain/note_models.h" << true;
        QTest::newRow("page -> own storage") << "features/notes/presentation/p.cpp"
                                              << "features/notes/infrastructure/notes_storage.h" << true;
        QTest::newRow("registry -> pages") << "shell/frame/module_registry.cpp"
                                            << "features/notes/presentation/notes_module.h" << true;
    }
    void transitiveRules() {
        QFETCH(QString, from);
        QFETCH(QString, reached);
        QFETCH(bool, allowed);
        QCOMPARE(transitiveViolation(from, reached).isEmpty(), allowed);
    }

    void sourceTreeKeepsTheLayers() {
        const QString root = sourceRoot();
        QVERIFY2(QDir(root).exists(QStringLiteral("workspace")), qPrintable(root));
        static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s+\"([^\"]+)\""),
                                                QRegularExpression::MultilineOption);
        QHash<QString, QStringList> includes;  // file -> what it includes, as written
        QDirIterator it(root, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(f.readAll());
            QStringList& list = includes[QDir(root).relativeFilePath(file)];
            for (auto m = include.globalMatch(text); m.hasNext();) list << m.next().captured(1);
        }
        QVERIFY(includes.size() > 50);

        QStringList problems;
        const auto report = [&](const QString& problem) {
            if (!problem.isEmpty() && !problems.contains(problem)) {
                qWarning().noquote() << problem;
                problems << problem;
            }
        };
        for (auto file = includes.cbegin(); file != includes.cend(); ++file) {
            for (const QString& target : file.value()) report(violation(file.key(), target));
            // Everything a header brings along. A source file's own includes are held to the direct
            // rule only; what they pull in further, and everything a header includes, to this one.
            // Inside another module's header, that module's own includes are its own business.
            const bool isHeader = file.key().endsWith(QStringLiteral(".h"));
            QSet<QString> seen;
            struct Step {
                QString header;
                bool indirect;     // reached through another header
                QString inModule;  // the module whose header led here, if any
            };
            QList<Step> stack;
            for (const QString& target : file.value()) stack.append({target, isHeader, {}});
            while (!stack.isEmpty()) {
                const Step step = stack.takeLast();
                if (!includes.contains(step.header) || seen.contains(step.header)) continue;
                seen.insert(step.header);
                const QString module = moduleOf(step.header);
                if (step.indirect && (module.isEmpty() || module != step.inModule)) {
                    report(transitiveViolation(file.key(), step.header));
                }
                for (const QString& next : includes.value(step.header)) {
                    stack.append({next, true, module.isEmpty() ? step.inModule : module});
                }
            }
        }
        QVERIFY2(problems.isEmpty(), "includes against the layers, listed above");
    }
};

QTEST_GUILESS_MAIN(TestSourceLayers)
#include "test_source_layers.moc"
