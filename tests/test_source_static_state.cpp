// The program keeps no process-wide mutable state: a program that switches data roots would carry
// it from one root into the next, and state nobody owns is shared by every window and test that
// happens to run (see ARCHITECTURE.md, "Where state lives"). This scans src/ for variables that live as long as the process and can change: mutable
// statics at namespace, class or function scope, thread_local ones, and namespace-scope variables.
#include "support/source_scan.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

namespace {

struct Token {
    QString text;
    int line = 0;
};

QList<Token> tokenize(const QString& code) {
    static const QRegularExpression token(QStringLiteral("[A-Za-z_]\\w*|\\d[\\w.']*|::|->|\\S"));
    QList<Token> tokens;
    int line = 1;
    qsizetype counted = 0;
    for (auto it = token.globalMatch(code); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        line += int(QStringView(code).mid(counted, m.capturedStart() - counted).count(u'\n'));
        counted = m.capturedStart();
        tokens.append({m.captured(), line});
    }
    return tokens;
}

bool isWord(const QString& text) { return !text.isEmpty() && (text[0].isLetter() || text[0] == u'_'); }

enum class Scope { space, type, body, init };

// What a declaration from `from` declares, up to where its declarator ends: the name, whether
// that end is a parameter list, and whether the object it declares is constant.
struct Declarator {
    QString name;
    bool parameters = false;
    bool constant = false;
    int line = 0;
};

// Types that hand out a changeable object through a constant one: a constant smart pointer still
// lets its target change, unless the target is constant too.
bool isPointerTemplate(const QString& name) {
    static const QStringList pointers = {
        QStringLiteral("unique_ptr"),    QStringLiteral("shared_ptr"),     QStringLiteral("weak_ptr"),
        QStringLiteral("QScopedPointer"), QStringLiteral("QSharedPointer"), QStringLiteral("QPointer"),
        QStringLiteral("reference_wrapper"), QStringLiteral("span"),
    };
    return pointers.contains(name);
}

Declarator declaratorAt(const QList<Token>& tokens, qsizetype from, const QSet<QString>& mutableTypes) {
    Declarator d;
    int angles = 0;
    qsizetype lastConst = -1;
    qsizetype lastPointer = -1;
    qsizetype firstPointer = -1;
    qsizetype firstConst = -1;
    bool constexprSeen = false;
    bool operatorSeen = false;
    bool changeableTarget = false;  // a smart pointer to a changeable object, or an object with mutable members
    for (qsizetype i = from; i < tokens.size(); ++i) {
        const QString& t = tokens[i].text;
        if (angles > 0) {
            if (t == u'<') ++angles;
            if (t == u'>') --angles;
            if (angles == 1 && mutableTypes.contains(t)) changeableTarget = true;
            continue;
        }
        if (t == u'<' && i > from && isWord(tokens[i - 1].text)) {
            angles = 1;
            if (isPointerTemplate(tokens[i - 1].text)) {
                const bool constTarget = i + 1 < tokens.size() && tokens[i + 1].text == QStringLiteral("const");
                if (!constTarget) changeableTarget = true;
            }
            continue;
        }
        if (t == u'(' || t == u';' || t == u'=' || t == u'{' || t == u'[' || t == u',' || t == u':') {
            d.parameters = t == u'(' || operatorSeen;
            break;
        }
        if (t == QStringLiteral("constexpr") || t == QStringLiteral("consteval")) constexprSeen = true;
        if (t == QStringLiteral("const")) {
            lastConst = i;
            if (firstConst < 0) firstConst = i;
        }
        if (t == u'*') {
            lastPointer = i;
            if (firstPointer < 0) firstPointer = i;
        }
        if (t == QStringLiteral("operator")) operatorSeen = true;
        if (isWord(t)) {
            if (mutableTypes.contains(t) && firstPointer < 0) changeableTarget = true;
            d.name = t;
            d.line = tokens[i].line;
        }
    }
    // A pointer after the last const can be pointed elsewhere; a reference cannot be. A constant
    // pointer to a changeable object (T* const) still reaches state that changes.
    const bool pointerConstant = lastConst >= 0 && lastPointer < lastConst;
    const bool targetConstant = firstPointer < 0 || (firstConst >= 0 && firstConst < firstPointer);
    d.constant = constexprSeen || (pointerConstant && targetConstant && !changeableTarget);
    return d;
}

// The names of the classes in `code` that hold a `mutable` member: a constant object of such a
// class still changes.
QSet<QString> typesWithMutableMembers(const QString& code) {
    static const QRegularExpression type(QStringLiteral("\\b(?:class|struct)\\s+(\\w+)\\s*(?:final\\s*)?[:{]"));
    QSet<QString> names;
    for (auto m = type.globalMatch(code); m.hasNext();) {
        const QRegularExpressionMatch match = m.next();
        const qsizetype open = code.indexOf(u'{', match.capturedEnd() - 1);
        if (open < 0) continue;
        // The class's own members: nested braces (member functions, nested types) are skipped.
        int depth = 0;
        for (qsizetype i = open; i < code.size(); ++i) {
            if (code[i] == u'{') ++depth;
            if (code[i] == u'}' && --depth == 0) break;
            if (depth == 1 && code[i] == u'm' && QStringView(code).mid(i, 7) == QLatin1String("mutable") &&
                (i == 0 || !(code[i - 1].isLetterOrNumber() || code[i - 1] == u'_')) &&
                (i + 7 >= code.size() || !(code[i + 7].isLetterOrNumber() || code[i + 7] == u'_'))) {
                names.insert(match.captured(1));
                break;
            }
        }
    }
    return names;
}

struct Finding {
    int line = 0;
    QString name;
};

// The variables in `code` (comments and texts blanked) that live as long as the process and can
// be changed; `mutableTypes` names the classes whose constant objects change all the same.
QList<Finding> processWideState(const QString& code, const QSet<QString>& mutableTypes) {
    const QList<Token> tokens = tokenize(code);
    QList<Finding> found;
    QList<Scope> scopes = {Scope::space};
    qsizetype statementStart = 0;  // of the statement being read at the innermost scope
    QList<qsizetype> outerStarts;  // of the statements the open scopes interrupt
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const QString& t = tokens[i].text;
        const Scope scope = scopes.last();
        const bool inBody = scope == Scope::body || scope == Scope::init;
        if (t == QStringLiteral("static") || t == QStringLiteral("thread_local")) {
            const bool pairedWithStatic =
                t == QStringLiteral("thread_local") && i > 0 && tokens[i - 1].text == QStringLiteral("static");
            const Declarator d = declaratorAt(tokens, i + 1, mutableTypes);
            // A static function, at namespace or class scope; in a body, parentheses initialise.
            const bool function = d.parameters && !inBody;
            if (!pairedWithStatic && !function && !d.constant && !d.name.isEmpty()) found.append({d.line, d.name});
            continue;
        }
        if (t == u'{') {
            QStringList head;
            for (qsizetype j = statementStart; j < i; ++j) head << tokens[j].text;
            const auto has = [&](const char* word) { return head.contains(QLatin1String(word)); };
            outerStarts.append(statementStart);
            const qsizetype equals = head.indexOf(QStringLiteral("="));
            const qsizetype parenthesis = head.indexOf(QStringLiteral("("));
            if (has("namespace") || (has("extern") && parenthesis < 0)) {
                scopes.append(Scope::space);
            } else if ((has("class") || has("struct") || has("union") || has("enum")) && parenthesis < 0 &&
                       equals < 0) {
                scopes.append(Scope::type);
            } else if (!inBody && (parenthesis < 0 || (equals >= 0 && equals < parenthesis))) {
                scopes.append(Scope::init);  // an initialiser: its statement goes on after it
            } else {
                scopes.append(Scope::body);
            }
            statementStart = i + 1;
            continue;
        }
        if (t == u'}') {
            if (scopes.size() < 2) continue;
            const Scope closed = scopes.takeLast();
            const qsizetype outer = outerStarts.takeLast();
            statementStart = closed == Scope::init ? outer : i + 1;
            continue;
        }
        if (t == u';' || (scope == Scope::type && t == u':' && i > 0 &&
                          (tokens[i - 1].text == QStringLiteral("public") ||
                           tokens[i - 1].text == QStringLiteral("private") ||
                           tokens[i - 1].text == QStringLiteral("protected")))) {
            // A variable at namespace scope, with or without `static` (that one is found above).
            if (scope == Scope::space && t == u';' && statementStart < i) {
                static const QStringList notVariables = {
                    QStringLiteral("using"),  QStringLiteral("typedef"),   QStringLiteral("template"),
                    QStringLiteral("friend"), QStringLiteral("extern"),    QStringLiteral("namespace"),
                    QStringLiteral("class"),  QStringLiteral("struct"),    QStringLiteral("enum"),
                    QStringLiteral("union"),  QStringLiteral("static"),    QStringLiteral("thread_local"),
                    QStringLiteral("static_assert"), QStringLiteral("operator"),
                };
                bool variable = true;
                for (qsizetype j = statementStart; j < i && variable; ++j) {
                    variable = !notVariables.contains(tokens[j].text);
                }
                const Declarator d = declaratorAt(tokens, statementStart, mutableTypes);
                if (variable && !d.parameters && !d.constant && !d.name.isEmpty()) found.append({d.line, d.name});
            }
            statementStart = i + 1;
        }
    }
    return found;
}

QStringList names(const QList<Finding>& findings) {
    QStringList list;
    for (const Finding& f : findings) list << f.name;
    return list;
}

// What may stay, each for its reason: file (relative to src/) and the variable's name.
struct Allowed {
    const char* file;
    const char* name;
};
const Allowed kAllowed[] = {
    // Test seams: only tests set them, and they are empty in the program.
    {"core/storage/shared_storage_helpers.cpp", "hook"},
    // Points, for the span of a scope, to the skipped-link log that one data root's reader or
    // writer owns; it holds nothing itself.
    {"core/storage/shared_storage_helpers.cpp", "currentLinkLog"},
    // The system's HTTP library, loaded on first use: the same for every data root.
    {"features/ittools/infrastructure/http_client_library.cpp", "once"},
    {"features/ittools/infrastructure/http_client_library.cpp", "loaded"},
    {"features/ittools/infrastructure/http_client_library.cpp", "usable"},
    // Counts the live directory watches against the system's limit on watch instances, which
    // is the process's, whatever root each watch is for.
    {"core/storage/directory_watch.cpp", "g_liveWatches"},
    // What the last read of the launcher configuration found broken: that file is the user's,
    // one for every data root, and names the root itself.
    {"workspace/workspace_store.cpp", "damage"},
    // More test seams, empty in the program: a pinned clock, a hook into the first read, a
    // stand-in for the drag loop and the file manager's bus name, a dialog's scripted answers.
    {"core/support/clock.cpp", "g_fixedNow"},
    {"shell/frame/desktop_app.cpp", "hook"},
    {"shell/kit/drag_drop.cpp", "runner"},
    {"shell/kit/system_open.cpp", "service"},
    {"shell/kit/dialog_service.cpp", "answers"},
    {"shell/kit/dialog_service.cpp", "dialog"},
    // Stamps unique across the process's threads, whatever root they are for; atomic.
    {"core/support/clock.cpp", "g_lastUnique"},
    // The dialog seam, installed once for the process (tests install theirs); the default has no state.
    {"shell/kit/dialog_service.cpp", "g_installedService"},
    {"shell/kit/dialog_service.cpp", "fallback"},
    // How a drawing editor's view is made on this system, set once by the host at start.
    {"features/canvases/presentation/canvas_host_view.cpp", "factory"},
    {"features/canvases/presentation/canvas_host_view.cpp", "warmer"},
    // The editor's web engine profile, which the engine wants kept for the application's life.
    {"host/canvas_web_view.cpp", "profile"},
    {"host/canvas_web_view.cpp", "handler"},
    // The one editor process started ahead of the next drawing; its owner object ends it.
    {"host/canvas_process_view.cpp", "waiting"},
    // The channel between the program and its host, one a process, never destroyed.
    {"platform/method_channel.cpp", "registry"},
    {"shell/kit/system_notifications.cpp", "taps"},
    // The first read of the data root, started once before the application object exists.
    {"shell/frame/desktop_app.cpp", "offer"},
    // The process's fonts are opened once; a second shell finds them open.
    {"shell/frame/desktop_app.cpp", "warmed"},
    // Worker threads and one network manager for the application's life, parented to it.
    {"shell/kit/clipboard_text_reader.cpp", "pool"},
    {"features/notes/presentation/editor/note_image_fetch.cpp", "manager"},
    // What the notes put on the system clipboard, which is the process's: a paste in any note
    // finds its images.
    {"features/notes/presentation/editor/note_editor_clipboard.cpp", "slot"},
    // One image is selected in the whole program: a guarded pointer to the editor that has it.
    {"features/notes/presentation/editor/note_editor.cpp", "selectingEditor"},
    // The drags under way in the toolkit's drag loop, which is the process's.
    {"shell/kit/drag_drop.cpp", "drags"},
    // The widgets built since they were last laid out, which happens in the turn that built them.
    {"shell/kit/windowing.cpp", "widgets"},
};

// The program's own code: every folder of src/.
bool isScanned(const QString& file) {
    return file.endsWith(QStringLiteral(".h")) || file.endsWith(QStringLiteral(".cpp"));
}

// The allow-list entry for a finding, if any.
const Allowed* allowed(const QString& file, const QString& name) {
    for (const Allowed& a : kAllowed) {
        if (file == QLatin1String(a.file) && name == QLatin1String(a.name)) return &a;
    }
    return nullptr;
}

}  // namespace

class TestSourceStaticState : public QObject {
    Q_OBJECT

private slots:
    void scanner_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("found");
        const QStringList none;
        // Found: state of any type, wherever it lives for the whole process.
        QTest::newRow("function-local set and mutex")
            << "void log(const QString& p) {\n  static QSet<QString> reported;\n  static std::mutex guard;\n}"
            << QStringList{"reported", "guard"};
        QTest::newRow("namespace-scope static")
            << "namespace {\nstatic std::optional<int> last;\nstatic int count = 0;\n}" << QStringList{"last", "count"};
        QTest::newRow("unnamed-namespace variable")
            << "namespace vantory {\nnamespace {\nQHash<QString, int> cache;\nstd::unique_ptr<Foo> g = make();\n}\n}"
            << QStringList{"cache", "g"};
        QTest::newRow("direct and brace initialised in a body")
            << "int f() {\n  if (x) {\n    static QMutex lock(QMutex::Recursive);\n    static Cache c{1, 2};\n  }\n}"
            << QStringList{"lock", "c"};
        QTest::newRow("static data member") << "class S {\npublic:\n  static int s_count;\n  static inline QList<int> s_all;\n};"
                                            << QStringList{"s_count", "s_all"};
        QTest::newRow("pointer to const") << "void f() { static const char* last = nullptr; }" << QStringList{"last"};
        QTest::newRow("mutable thread_local") << "thread_local int depth = 0;\nvoid f() { static thread_local Foo* p; }"
                                              << QStringList{"depth", "p"};
        QTest::newRow("template argument with parentheses")
            << "void f() { static std::function<void(int)> hook; }" << QStringList{"hook"};
        QTest::newRow("variable after a function")
            << "namespace {\nint helper(int a) {\n  return a;\n}\nint calls = 0;\n}" << QStringList{"calls"};
        QTest::newRow("lambda in a namespace-scope initialiser")
            << "namespace {\nconst auto f = [] {\n  static int n = 0;\n  return ++n;\n};\n}" << QStringList{"n"};
        QTest::newRow("constant smart pointer to a container")
            << "namespace {\nconst std::unique_ptr<QHash<QString, int>> cache = std::make_unique<QHash<QString, int>>();\n}"
            << QStringList{"cache"};
        QTest::newRow("constant pointer to a new object")
            << "void f() {\n  static Foo* const p = new Foo;\n  static const QSharedPointer<Foo> s;\n}"
            << QStringList{"p", "s"};
        QTest::newRow("constant object with a mutable member")
            << "struct Cache {\n  int size() const;\n  mutable QHash<int, int> m_sizes;\n};\n"
               "void f() {\n  static const Cache c;\n  static const QList<Cache> all;\n}"
            << QStringList{"c", "all"};
        // Not found: constants, functions, casts and assertions.
        QTest::newRow("static member functions")
            << "class S {\n  static S make(int a);\n  static bool operator==(const S&, const S&);\n};\n"
               "S S::make(int a) { return S(a); }"
            << none;
        QTest::newRow("static free function") << "static void helper(const QString& p) {\n  use(p);\n}" << none;
        QTest::newRow("constants")
            << "static constexpr int kMax = 3;\nstatic const QString kName = QStringLiteral(\"x\");\n"
               "constexpr int kMin = 1;\nconst QList<int> kAll = {1, 2};\ninline const QString kRoot = \"r\";\n"
               "void f() {\n  static const QRegularExpression re(QStringLiteral(\"a\"));\n"
               "  static const char* const kText = \"t\";\n  static const QList<int>& all = table();\n}"
            << none;
        QTest::newRow("constant targets")
            << "void f() {\n  static const std::unique_ptr<const QHash<int, int>> t = make();\n"
               "  static const Foo* const p = &foo;\n}\nstruct Plain {\n  void run() { mutable_ = 1; }\n};\n"
               "const Plain kPlain;"
            << none;
        QTest::newRow("thread_local constant") << "void f() { static thread_local const QString kT = name(); }" << none;
        QTest::newRow("casts and assertions")
            << "void f(int a) {\n  static_assert(sizeof(int) == 4);\n  auto b = static_cast<long>(a);\n}" << none;
        QTest::newRow("declarations at namespace scope")
            << "namespace vantory {\nclass Foo;\nusing Bar = int;\nint twice(int a);\nenum class E { a, b };\n"
               "struct P {\n  int x = 0;\n};\ntemplate <typename T> T id(T t);\nextern \"C\" {\nvoid c();\n}\n}"
            << none;
        QTest::newRow("members and locals")
            << "class S {\n  QSet<QString> m_seen;\n  std::mutex m_mutex;\n};\nvoid f() {\n  QSet<QString> seen;\n}"
            << none;
        QTest::newRow("constructor initialisers")
            << "S::S(int a) : m_a{a}, m_b(a) {\n  static_cast<void>(a);\n}\nint x() { return 1; }" << none;
        QTest::newRow("words in comments and texts")
            << vantory::test::sourceCodeOnly(
                   "// static int count;\nconst char* const k = \"static int n;\"; /* static QSet<int> s; */")
            << none;
    }
    void scanner() {
        QFETCH(QString, code);
        QFETCH(QStringList, found);
        QCOMPARE(names(processWideState(code, typesWithMutableMembers(code))), found);
    }

    // Every folder of the program is read: state hides in actions, records and helpers as well as
    // in storage.
    void scannedFolders_data() {
        QTest::addColumn<QString>("file");
        for (const char* file : {"core/storage/a.cpp", "core/records/record_store.cpp", "core/support/json_flat.cpp",
                                 "features/boards/actions/a.cpp", "features/notes/domain/n.h",
                                 "features/boards/presentation/task_card.cpp", "shell/kit/k.cpp", "host/main.cpp"}) {
            QTest::newRow(file) << QString::fromLatin1(file);
        }
    }
    void scannedFolders() {
        QFETCH(QString, file);
        QVERIFY(isScanned(file));
    }

    void programKeepsNoProcessWideState() {
        const QString root = vantory::test::sourceRoot();
        QVERIFY2(QDir(root).exists(QStringLiteral("workspace")), qPrintable(root));
        QHash<QString, QString> code;  // file -> its code, comments and texts blanked
        QHash<QString, QStringList> lines;
        QDirIterator it(root, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString file = QDir(root).relativeFilePath(path);
            if (!isScanned(file)) continue;
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(f.readAll());
            lines.insert(file, text.split(u'\n'));
            code.insert(file, vantory::test::sourceCodeOnly(text));
        }
        QVERIFY(code.size() > 50);
        QSet<QString> mutableTypes;
        for (const QString& text : std::as_const(code)) mutableTypes.unite(typesWithMutableMembers(text));

        QStringList problems;
        QSet<const Allowed*> used;
        QStringList files = code.keys();
        files.sort();
        for (const QString& file : std::as_const(files)) {
            for (const Finding& finding : processWideState(code.value(file), mutableTypes)) {
                if (const Allowed* entry = allowed(file, finding.name)) {
                    used.insert(entry);
                } else {
                    problems << QStringLiteral("%1:%2: %3")
                                    .arg(file)
                                    .arg(finding.line)
                                    .arg(lines.value(file).value(finding.line - 1).trimmed());
                }
            }
        }
        // An entry that matches nothing any more would let the next variable of its name in.
        for (const Allowed& a : kAllowed) {
            if (!used.contains(&a)) problems << QStringLiteral("allowed but not found: %1 in %2").arg(a.name, a.file);
        }
        for (const QString& problem : problems) qWarning().noquote() << problem;
        QVERIFY2(problems.isEmpty(), "process-wide mutable state, listed above");
    }
};

QTEST_GUILESS_MAIN(TestSourceStaticState)
#include "test_source_static_state.moc"
