// Fails on an #include that points up the layers or across modules (see ARCHITECTURE.md).
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QRegularExpression>
#include <QTest>

#include "support/source_scan.h"

#include <utility>

namespace {

struct Layer {
    int rank = -1;
    QString module;  // set for a module's own folders
    QString name;
    int step = -1;   // inside a module: domain, infrastructure, actions, presentation
};

// Inside one module the folders keep the order of the table too: the records and rules know
// nothing of how they are stored, and storage knows no actions.
int moduleStep(const QString& folder) {
    static const QStringList order = {QStringLiteral("domain"), QStringLiteral("infrastructure"),
                                      QStringLiteral("actions"), QStringLiteral("presentation")};
    return int(order.indexOf(folder));
}

// Ranks, lowest first; the top folders of src/ are the layers. A file may include its own layer and the layers below
// it, never a module other than its own.
Layer layerOf(const QString& path) {
    static const QRegularExpression moduleCore(QStringLiteral("^features/([^/]+)/(domain|infrastructure)/"));
    static const QRegularExpression moduleActions(QStringLiteral("^features/([^/]+)/actions/"));
    static const QRegularExpression moduleUi(QStringLiteral("^features/([^/]+)/presentation/"));
    if (path.startsWith(QStringLiteral("core/")) || path.startsWith(QStringLiteral("platform/"))) {
        return {0, {}, QStringLiteral("core")};
    }
    if (const auto m = moduleCore.match(path); m.hasMatch()) {
        return {1, m.captured(1), QStringLiteral("module ") + m.captured(2), moduleStep(m.captured(2))};
    }
    if (const auto m = moduleActions.match(path); m.hasMatch()) {
        return {2, m.captured(1), QStringLiteral("module actions"), moduleStep(QStringLiteral("actions"))};
    }
    if (path.startsWith(QStringLiteral("workspace/"))) return {2, {}, QStringLiteral("workspace")};
    if (path.startsWith(QStringLiteral("shell/kit/"))) return {3, {}, QStringLiteral("shared interface kit")};
    if (const auto m = moduleUi.match(path); m.hasMatch()) {
        return {4, m.captured(1), QStringLiteral("module presentation"), moduleStep(QStringLiteral("presentation"))};
    }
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
    if (!a.module.isEmpty() && a.module == b.module && b.step > a.step) {
        return QStringLiteral("%1 (%2) includes %3 (%4), a higher folder of its module").arg(from, a.name, to, b.name);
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

// The file of src/ an include names, as the compiler finds it: a quoted name next to the including
// file first, then from src/ (the program's one include folder); a bracketed name from src/ only.
// Empty for a name outside src/ (Qt, the system).
QString resolvedInclude(const QString& from, const QString& written, bool bracketed, const QSet<QString>& files) {
    if (!bracketed) {
        const QString besides = QDir::cleanPath(QFileInfo(from).path() + u'/' + written);
        if (files.contains(besides)) return besides;
    }
    const QString fromRoot = QDir::cleanPath(written);
    return files.contains(fromRoot) ? fromRoot : QString();
}

// What each file of `sources` (path in src/ -> text) includes, resolved to files of src/.
QHash<QString, QStringList> resolvedIncludes(const QHash<QString, QString>& sources) {
    static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s*([\"<])([^\">]+)[\">]"),
                                            QRegularExpression::MultilineOption);
    QSet<QString> files;
    for (auto it = sources.cbegin(); it != sources.cend(); ++it) files.insert(it.key());
    QHash<QString, QStringList> includes;
    for (auto it = sources.cbegin(); it != sources.cend(); ++it) {
        QStringList& list = includes[it.key()];
        for (auto m = include.globalMatch(it.value()); m.hasNext();) {
            const QRegularExpressionMatch match = m.next();
            const QString target = resolvedInclude(it.key(), match.captured(2), match.captured(1) == u'<', files);
            if (!target.isEmpty()) list << target;
        }
    }
    return includes;
}

// Every problem of the include graph (file -> the files of src/ it includes): each include held to
// the direct rule, and everything a file reaches through headers to the transitive one. A source
// file's own includes are held to the direct rule only; what they pull in further, and
// everything a header includes, to the transitive one.
QStringList layerProblems(const QHash<QString, QStringList>& includes) {
    QStringList problems;
    const auto report = [&](const QString& problem) {
        if (!problem.isEmpty() && !problems.contains(problem)) problems << problem;
    };
    QStringList files = includes.keys();
    files.sort();
    for (const QString& file : files) {
        for (const QString& target : includes.value(file)) report(violation(file, target));
        const bool isHeader = file.endsWith(QStringLiteral(".h"));
        QSet<QString> seen;
        QList<std::pair<QString, bool>> stack;  // header, reached through another header
        for (const QString& target : includes.value(file)) stack.append({target, isHeader});
        while (!stack.isEmpty()) {
            const auto [header, indirect] = stack.takeLast();
            if (!includes.contains(header) || seen.contains(header)) continue;
            seen.insert(header);
            if (indirect) report(transitiveViolation(file, header));
            for (const QString& next : includes.value(header)) stack.append({next, true});
        }
    }
    return problems;
}

// Kit files (code only) that name a type or a free function the frame defines. Helpers in a
// frame file's unnamed namespace are its own; a name the kit defines itself is the kit's.
QStringList kitNamingFrame(const QHash<QString, QString>& code) {
    static const QRegularExpression type(
        QStringLiteral("\\b(?:class|struct|enum(?:\\s+class)?)\\s+(\\w+)\\s*(?:final\\s*)?[:{]"));
    // At the start of a line: a return type, then an unqualified name and its parameters.
    static const QRegularExpression function(
        QStringLiteral("^(?!return\\b|else\\b|using\\b|namespace\\b)[A-Za-z_][\\w:<>, \\t*&]*?[ \\t*&](\\w+)[ \\t]*\\("),
        QRegularExpression::MultilineOption);
    const auto withoutUnnamedNamespaces = [](QString text) {
        static const QRegularExpression unnamed(QStringLiteral("\\bnamespace\\s*\\{"));
        for (auto m = unnamed.match(text); m.hasMatch(); m = unnamed.match(text, m.capturedStart() + 1)) {
            qsizetype depth = 0;
            for (qsizetype i = m.capturedEnd() - 1; i < text.size(); ++i) {
                if (text[i] == u'{') ++depth;
                if (text[i] == u'}' && --depth == 0) {
                    text.replace(m.capturedStart(), i + 1 - m.capturedStart(),
                                 QString(i + 1 - m.capturedStart(), u' '));
                    break;
                }
            }
        }
        return text;
    };
    QSet<QString> frameNames;
    QSet<QString> kitNames;
    for (auto file = code.cbegin(); file != code.cend(); ++file) {
        const bool frame = file.key().startsWith(QStringLiteral("shell/frame/"));
        if (!frame && !file.key().startsWith(QStringLiteral("shell/kit/"))) continue;
        const QString text = withoutUnnamedNamespaces(file.value());
        QSet<QString>& names = frame ? frameNames : kitNames;
        for (auto m = type.globalMatch(text); m.hasNext();) names.insert(m.next().captured(1));
        if (frame) {
            for (auto m = function.globalMatch(text); m.hasNext();) names.insert(m.next().captured(1));
        }
    }
    frameNames.subtract(kitNames);
    QStringList problems;
    for (auto file = code.cbegin(); file != code.cend(); ++file) {
        if (!file.key().startsWith(QStringLiteral("shell/kit/"))) continue;
        for (const QString& name : std::as_const(frameNames)) {
            const QRegularExpression word(QStringLiteral("\\b%1\\b").arg(name));
            if (word.match(file.value()).hasMatch()) {
                problems << QStringLiteral("%1 (shared interface kit) names %2, which the shell frame defines")
                                .arg(file.key(), name);
            }
        }
    }
    problems.sort();
    return problems;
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
        QTest::newRow("records -> own storage") << "features/notes/domain/notes_search.h"
                                                << "features/notes/infrastructure/notes_storage.h" << false;
        QTest::newRow("storage -> own records") << "features/notes/infrastructure/notes_storage.h"
                                                << "features/notes/domain/note_models.h" << true;
        QTest::newRow("storage -> own actions") << "features/notes/infrastructure/notes_storage.cpp"
                                                << "features/notes/actions/workspace_controller_notes.h" << false;
        QTest::newRow("actions -> own pages") << "features/notes/actions/a.cpp" << "features/notes/presentation/p.h"
                                              << false;
        QTest::newRow("page -> own actions") << "features/notes/presentation/p.cpp" << "features/notes/actions/a.h"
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

    // The walk over the include graph, on a tree small enough to show the fault: a record
    // header that pulls in its module's storage shows up both where it is written and in every
    // file outside the module that reaches it.
    void includeGraph() {
        const QHash<QString, QStringList> includes = {
            {QStringLiteral("shell/frame/overview.cpp"), {QStringLiteral("features/notes/domain/note_models.h")}},
            {QStringLiteral("features/notes/domain/note_models.h"),
             {QStringLiteral("features/notes/infrastructure/notes_storage.h")}},
            {QStringLiteral("features/notes/infrastructure/notes_storage.h"), {QStringLiteral("core/storage/s.h")}},
            {QStringLiteral("features/notes/presentation/notes_page.cpp"),
             {QStringLiteral("features/notes/domain/note_models.h")}},
            {QStringLiteral("core/storage/s.h"), {}},
        };
        const QStringList problems = layerProblems(includes);
        QCOMPARE(problems.size(), 2);
        QVERIFY(problems[0].startsWith(QStringLiteral("features/notes/domain/note_models.h (module domain) includes")));
        QCOMPARE(problems[1], QStringLiteral("shell/frame/overview.cpp reaches "
                                             "features/notes/infrastructure/notes_storage.h through its headers"));
    }

    // An include is judged by the file it reaches, however it is written.
    void includeSpelling_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("from src") << "#include \"features/notes/infrastructure/notes_storage.h\"" << false;
        QTest::newRow("relative") << "#include \"../infrastructure/notes_storage.h\"" << false;
        QTest::newRow("relative, roundabout") << "#include \"./../domain/../infrastructure/notes_storage.h\"" << false;
        QTest::newRow("bracketed") << "#include <features/notes/infrastructure/notes_storage.h>" << false;
        QTest::newRow("spaced") << "  #  include<features/notes/infrastructure/notes_storage.h>" << false;
        QTest::newRow("next to it") << "#include \"note_models.h\"" << true;
        QTest::newRow("own records from src") << "#include <features/notes/domain/note_models.h>" << true;
        QTest::newRow("a Qt header") << "#include <QString>" << true;
        QTest::newRow("generated") << "#include \"notes_search.moc\"" << true;
    }
    void includeSpelling() {
        QFETCH(QString, line);
        QFETCH(bool, allowed);
        const QHash<QString, QString> sources = {
            {QStringLiteral("features/notes/domain/notes_search.cpp"), line + u'\n'},
            {QStringLiteral("features/notes/domain/note_models.h"), QString()},
            {QStringLiteral("features/notes/infrastructure/notes_storage.h"), QString()},
        };
        const QStringList problems = layerProblems(resolvedIncludes(sources));
        QCOMPARE(problems.isEmpty(), allowed);
    }

    void sourceTreeKeepsTheLayers() {
        const QString root = vantory::test::sourceRoot();
        QVERIFY2(QDir(root).exists(QStringLiteral("workspace")), qPrintable(root));
        QHash<QString, QString> sources;  // file -> its text
        QHash<QString, QString> code;     // file -> its code, comments and texts blanked
        QDirIterator it(root, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(f.readAll());
            const QString relative = QDir(root).relativeFilePath(file);
            sources.insert(relative, text);
            code.insert(relative, vantory::test::sourceCodeOnly(text));
        }
        const QHash<QString, QStringList> includes = resolvedIncludes(sources);
        QVERIFY(includes.size() > 50);
        // Every include of the program's own files is found: a resolution that missed them would pass anything.
        qsizetype resolved = 0;
        for (const QStringList& list : includes) resolved += list.size();
        QVERIFY(resolved > includes.size());

        const QStringList problems = layerProblems(includes) + kitNamingFrame(code);
        for (const QString& problem : problems) qWarning().noquote() << problem;
        QVERIFY2(problems.isEmpty(), "includes against the layers, listed above");
    }

    // A kit file calls nothing the frame defines: without an include, a declaration in the kit
    // whose body lives in the frame would still tie the kit to it.
    void kitCallsNoFrameCode_data() {
        QTest::addColumn<QString>("frameSource");
        QTest::addColumn<QString>("kitSource");
        QTest::addColumn<bool>("allowed");
        const QString registry = QStringLiteral(
            "namespace vantory {\nnamespace {\nstd::unique_ptr<ShellModule> make(DesktopShellState& shell) {}\n}"
            "  // namespace\n\nconst QList<ShellModuleFactory>& shellModuleFactories() {\n    return k;\n}\n}\n");
        QTest::newRow("kit default calls the registry")
            << registry << QStringLiteral("struct C {\n    QList<ShellModuleFactory> modules = shellModuleFactories();\n};")
            << false;
        QTest::newRow("kit declares the registry")
            << registry << QStringLiteral("const QList<ShellModuleFactory>& shellModuleFactories();") << false;
        QTest::newRow("frame helper in an unnamed namespace")
            << registry << QStringLiteral("void f() { auto m = make(*this); }") << true;
        QTest::newRow("name in a comment or a text")
            << registry << QStringLiteral("// see shellModuleFactories()\nauto s = \"shellModuleFactories\";") << true;
        QTest::newRow("frame class")
            << QStringLiteral("class DesktopShell : public QWidget {\n};") << QStringLiteral("DesktopShell* s = nullptr;")
            << false;
        QTest::newRow("longer kit name") << QStringLiteral("class DesktopShell : public QWidget {\n};")
                                         << QStringLiteral("DesktopShellState* s = nullptr;") << true;
        QTest::newRow("member of a frame class")
            << QStringLiteral("void DesktopShell::refreshNow() {\n}") << QStringLiteral("void refreshNow();") << true;
    }
    void kitCallsNoFrameCode() {
        QFETCH(QString, frameSource);
        QFETCH(QString, kitSource);
        QFETCH(bool, allowed);
        const QHash<QString, QString> code = {
            {QStringLiteral("shell/frame/f.cpp"), vantory::test::sourceCodeOnly(frameSource)},
            {QStringLiteral("shell/kit/k.h"), vantory::test::sourceCodeOnly(kitSource)},
        };
        QCOMPARE(kitNamingFrame(code).isEmpty(), allowed);
    }
};

QTEST_GUILESS_MAIN(TestSourceLayers)
#include "test_source_layers.moc"
