// ctest-labels: ui
#include "shell/frame/desktop_shell.h"
#include "shell/kit/desktop_shell_state.h"
#include "shell/kit/shared_cards.h"
#include "shell/kit/dialog_service.h"
#include "workspace/workspace_controller.h"
#include "features/notes/actions/workspace_controller_notes.h"
#include "shell/kit/toast.h"
#include "features/notes/domain/notes_search.h"
#include "features/notes/presentation/editor/note_editor.h"
#include "features/notes/presentation/notes_module.h"
#include "features/notes/presentation/notes_page.h"
#include "features/notes/presentation/notes_pane.h"
#include "features/notes/presentation/notes_tree_model.h"
#include "features/passwords/presentation/passwords_module.h"
#include "support/notes_files.h"
#include "support/waits.h"
#include "support/ui_harness.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QImage>
#include <QMimeData>
#include <QUrl>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>
#include <QVariantAnimation>
#include <QtTest>

using namespace vantory;
using namespace vantory;
using vantory::test::WorkspaceFixture;

Q_DECLARE_METATYPE(QList<vantory::HighlightPiece>)

namespace {

// A shell on the notes route over a root with 项目/Alpha.note, Beta.note (newest) and a text file.
struct NotesHarness : test::ShellHarness {
    // more: writes further files into the root before it is read.
    explicit NotesHarness(const std::function<void(WorkspaceFixture&)>& more = {}) {
        fx.configureRoot();
        if (more) {
            more(fx);
        }
        fx.write("notes/项目/meta.json", "{\n  \"createdAt\": \"2026-01-01T08:00:00.000\"\n}");
        fx.write("notes/项目/Alpha.note", test::noteDoc("alpha body"));
        fx.write("notes/项目/Alpha.note.meta.json", test::noteSide("2026-02-01T08:00:00.000"));
        fx.write("notes/Beta.note", test::noteDoc("beta body"));
        fx.write("notes/Beta.note.meta.json", test::noteSide("2026-03-01T08:00:00.000"));
        fx.write("notes/todo.md", "- one\n");
        QFile todo(fx.rootFile("notes/todo.md"));
        todo.open(QIODevice::ReadWrite);
        todo.setFileTime(QDateTime(QDate(2020, 1, 1), QTime(8, 0)), QFileDevice::FileModificationTime);
        todo.close();
        controller.load();
        showShell();
        QVERIFY(QTest::qWaitForWindowExposed(shell.get()));
        controller.setRoute(WorkspaceRoute::notes);
        QTRY_VERIFY(pane() && page() && pane()->isVisible());
    }

    NotesPane* pane() const { return shell->findChild<NotesPane*>(); }
    NotesPage* page() const { return shell->findChild<NotesPage*>(); }
    NotesModule& module() { return NotesModule::of(shell->shellState()); }
    NotesSearch& search() { return module().searchKeeper().search(); }
    // Opens the menu of a tree row (none: the pane's empty area) and picks the entry.
    void pick(const QString& rowId, const QString& entry) {
        const QModelIndex index = rowId.isEmpty() ? QModelIndex() : pane()->treeModel()->indexForId(rowId);
        QVERIFY(rowId.isEmpty() || index.isValid());
        pane()->showMenuFor(index, shell->mapToGlobal(QPoint(300, 300)));
        QMenu* menu = nullptr;
        QTRY_VERIFY((menu = pane()->findChild<QMenu*>(QStringLiteral("notesContextMenu"))) != nullptr);
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions()) {
            if (action->text() == entry) {
                chosen = action;
            }
        }
        QVERIFY2(chosen, qPrintable(entry));
        chosen->trigger();
        menu->close();
    }
    static void answerText(const char* field, const QString& text) {
        DialogTestHook::answerNextDialog([field, text](QDialog& dialog) {
            auto* line = dialog.findChild<QLineEdit*>(QString::fromLatin1(field));
            QVERIFY2(line, field);
            line->setText(text);
            dialog.accept();
        });
    }
};

}  // namespace

class TestNotesPane : public QObject {
    Q_OBJECT

private slots:
    void highlight_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QList<HighlightPiece>>("pieces");
        using P = QList<HighlightPiece>;
        QTest::newRow("no query") << "Abc" << "" << P{{"Abc", false}};
        QTest::newRow("case blind, as written") << "Release notes" << "re" << P{{"Re", true}, {"lease notes", false}};
        QTest::newRow("every match, no overlap") << "aaaa" << "aa" << P{{"aa", true}, {"aa", true}};
        QTest::newRow("between") << "计划项目计划" << "项目" << P{{"计划", false}, {"项目", true}, {"计划", false}};
        QTest::newRow("none") << "abc" << "x" << P{{"abc", false}};
    }
    void highlight() {
        QFETCH(QString, text);
        QFETCH(QString, query);
        QFETCH(QList<HighlightPiece>, pieces);
        QCOMPARE(highlightedPieces(text, query), pieces);
    }

    void countsAndBreadcrumb() {
        QCOMPARE(noteWordCount("Hello, 世界 2024_x"), 4);
        QCOMPARE(noteWordCount("１２ ｘ！"), 0);
        QCOMPARE(noteLineCount(""), 0);
        QCOMPARE(noteLineCount("a\n"), 2);
        QCOMPARE(noteBreadcrumb("笔记根目录", "T"), QStringLiteral("全部笔记 / T"));
        QCOMPARE(noteBreadcrumb("项目 / 版本规划", "T"), QStringLiteral("全部笔记 / 项目 / 版本规划 / T"));
        QCOMPARE(noteBreadcrumb("垃圾桶", "未命名笔记"), QStringLiteral("全部笔记 / 垃圾桶 / 未命名笔记"));
    }

    // The header's counts are taken from the delta directly; they are those of its plain text.
    void countsOfADeltaAreThoseOfItsText_data() {
        QTest::addColumn<QByteArray>("delta");
        QTest::newRow("empty") << QByteArray(R"([{"insert":"\n"}])");
        QTest::newRow("embed only") << QByteArray(R"([{"insert":{"image":"a.png"}},{"insert":"\n"}])");
        QTest::newRow("words across runs and embeds") << QByteArray(R"([{"insert":"ab"},{"insert":"cd","attributes":{"bold":true}},)"
                                                                    R"({"insert":{"image":"a.png"}},{"insert":"ef 中文z\n\n"},{"insert":"x_1 😀é9\n"}])");
        QTest::newRow("blank lines") << QByteArray(R"([{"insert":"\n\n\n"}])");
        QTest::newRow("no final break") << QByteArray(R"([{"insert":"a\r\nb"}])");
        QTest::newRow("only a windows break") << QByteArray(R"([{"insert":"\r\n"}])");
    }
    void countsOfADeltaAreThoseOfItsText() {
        QFETCH(QByteArray, delta);
        const Json parsed = Json::parse(delta.toStdString());
        QString text;
        for (const Json& op : parsed) {
            if (op.at("insert").is_string()) {
                text += QString::fromStdString(op.at("insert").get<std::string>());
            }
        }
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        if (text.endsWith(QLatin1Char('\n'))) {
            text.chop(1);
        }
        const NoteTextCounts counts = noteDeltaCounts(parsed);
        QCOMPARE(counts.words, noteWordCount(text));
        QCOMPARE(counts.lines, noteLineCount(text));
    }

    void sortModes_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("name asc") << int(NotesSortMode::nameAsc) << QStringList{"A", "a2", "b", "x.md", "x.note"};
        QTest::newRow("name desc") << int(NotesSortMode::nameDesc) << QStringList{"b", "a2", "A", "x.note", "x.md"};
        QTest::newRow("created asc, ties by name") << int(NotesSortMode::createdAsc)
                                                   << QStringList{"a2", "b", "A", "x.note", "x.md"};
        QTest::newRow("created desc, ties by name") << int(NotesSortMode::createdDesc)
                                                    << QStringList{"A", "a2", "b", "x.md", "x.note"};
    }
    void sortModes() {
        QFETCH(int, mode);
        QFETCH(QStringList, order);
        const auto folder = [](const char* name, const char* created) {
            NoteFolder f;
            f.id = QStringLiteral("notes/") + name;
            f.name = name;
            f.createdAt = created;
            return f;
        };
        const auto note = [](const char* name, const char* created) {
            NoteEntry n;
            n.id = QStringLiteral("notes/") + name;
            n.folderId = kNotesRootId;
            n.fileName = name;
            n.createdAt = created;
            return n;
        };
        const QList<NoteFolder> folders = {folder("b", "2026-01-01 08:00"), folder("A", "2026-02-01 08:00"),
                                           folder("a2", "2026-01-01 08:00")};
        const QList<NoteEntry> notes = {note("x.note", "2026-03-01 08:00"), note("x.md", "2026-04-01 08:00")};
        QStringList got;
        for (const NoteFolder& f : NotesTreeModel::childFolders(folders, kNotesRootId, NotesSortMode(mode))) {
            got.append(f.name);
        }
        for (const NoteEntry& n : NotesTreeModel::childNotes(notes, kNotesRootId, NotesSortMode(mode))) {
            got.append(n.fileName);
        }
        QCOMPARE(got, order);
    }

    // A save changes a note's content and time, which the tree does not show: the tree is left
    // as it is. A change of anything it shows or sorts by reaches it.
    void treeModelFollowsOnlyWhatItShows_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("resets");
        QTest::addColumn<int>("rowChanges");
        QTest::newRow("content and time") << "content" << 0 << 0;
        QTest::newRow("star") << "star" << 0 << 1;
        QTest::newRow("title") << "title" << 0 << 1;
        QTest::newRow("created, sorted by it") << "created" << 1 << 0;
        QTest::newRow("moved to a folder") << "folder" << 1 << 0;
        QTest::newRow("folder renamed") << "folderName" << 0 << 1;
    }
    void treeModelFollowsOnlyWhatItShows() {
        QFETCH(QString, change);
        QFETCH(int, resets);
        QFETCH(int, rowChanges);
        NoteFolder f;
        f.id = QStringLiteral("notes/f");
        f.name = QStringLiteral("f");
        QList<NoteFolder> folders = {f};
        QList<NoteEntry> notes;
        for (const char* name : {"a", "b"}) {
            NoteEntry n;
            n.id = QStringLiteral("notes/%1.note").arg(name);
            n.folderId = kNotesRootId;
            n.fileName = QStringLiteral("%1.note").arg(name);
            n.title = QString::fromLatin1(name);
            n.createdAt = QStringLiteral("2026-01-01 08:00");
            n.content = QStringLiteral("text");
            notes.append(n);
        }
        NotesTreeModel model;
        model.setTree(folders, notes, NotesSortMode::createdAsc);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        NoteEntry& a = notes[0];
        if (change == QLatin1String("content")) {
            a.content = QStringLiteral("saved");
            a.updatedAt = QStringLiteral("2026-06-01 08:00");
        } else if (change == QLatin1String("star")) {
            a.starred = true;
        } else if (change == QLatin1String("title")) {
            a.title = QStringLiteral("z");
        } else if (change == QLatin1String("created")) {
            a.createdAt = QStringLiteral("2026-09-01 08:00");
        } else if (change == QLatin1String("folder")) {
            a.folderId = f.id;
            a.id = QStringLiteral("notes/f/a.note");
        } else {
            folders[0].name = QStringLiteral("g");
        }
        model.setTree(folders, notes, NotesSortMode::createdAsc);
        QCOMPARE(reset.size(), resets);
        QCOMPARE(changed.size(), rowChanges);
    }

    // Folder and note made through the menus and prompts, renamed, moved to the trash and back.
    void treeOperationsThroughMenus() {
        NotesHarness h;
        h.answerText("folderNameField", QStringLiteral(" 草稿 "));
        h.pick({}, QStringLiteral("新建目录"));
        h.settle();
        QVERIFY(QFileInfo::exists(h.fx.rootFile("notes/草稿/meta.json")));
        QTRY_VERIFY(h.pane()->treeModel()->indexForId("notes/草稿").isValid());

        h.answerText("noteTitleField", QStringLiteral("会议"));
        h.pick("notes/草稿", QStringLiteral("新建笔记"));
        h.settle();
        QVERIFY(QFileInfo::exists(h.fx.rootFile("notes/草稿/会议.note")));
        QCOMPARE(h.data().activeNoteId, QStringLiteral("notes/草稿/会议.note"));
        QTRY_COMPARE(h.page()->breadcrumb()->text(), QStringLiteral("全部笔记 / 草稿 / 会议"));
        // Where the path does not fit it is cut with an ellipsis, not in the middle of a character.
        const QSize wide = h.page()->breadcrumb()->size();
        h.page()->breadcrumb()->resize(QFontMetrics(h.page()->breadcrumb()->font()).horizontalAdvance(QStringLiteral("全部笔记 / 草")), wide.height());
        QVERIFY2(h.page()->breadcrumb()->displayedText().endsWith(QChar(0x2026)),
                 qPrintable(h.page()->breadcrumb()->displayedText()));
        h.page()->breadcrumb()->resize(wide);

        h.answerText("noteTitleField", QStringLiteral("周会"));
        h.pick("notes/草稿/会议.note", QStringLiteral("重命名"));
        h.settle();
        QVERIFY(QFileInfo::exists(h.fx.rootFile("notes/草稿/周会.note")));
        QVERIFY(!QFileInfo::exists(h.fx.rootFile("notes/草稿/会议.note")));

        DialogTestHook::answerNextDialog([](QDialog& dialog) { dialog.accept(); });
        h.pick("notes/草稿/周会.note", QStringLiteral("删除"));
        h.settle();
        QVERIFY(QFileInfo::exists(h.fx.rootFile("notes/.trash/周会.note")));

        // The trash shows the note read-only; restoring puts it back.
        h.pane()->findChild<QToolButton*>(QStringLiteral("notesTrashToggle"))->click();
        QTRY_COMPARE(h.pane()->trashView()->model()->rowCount(), 1);
        QTRY_VERIFY(h.page()->editor()->isReadOnly());
        QVERIFY(h.page()->notice()->isVisible());
        QCOMPARE(h.page()->breadcrumb()->text(), QStringLiteral("全部笔记 / 垃圾桶 / 周会"));
        h.module().changes().restoreTrashNote(QStringLiteral("notes/.trash/周会.note"));
        QVERIFY(QFileInfo::exists(h.fx.rootFile("notes/草稿/周会.note")));
        QTRY_COMPARE(h.page()->overviewLines(), QStringList{QStringLiteral("垃圾桶为空。")});
    }

    // Enter confirms the note prompts and leaves the folder prompts open; Escape cancels.
    void promptKeys_data() {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("made");  // after Enter; empty: the prompt stays open
        QTest::newRow("new note") << "" << "新建笔记" << "noteTitleField" << "notes/回车.note";
        QTest::newRow("rename note") << "notes/Beta.note" << "重命名" << "noteTitleField" << "notes/回车.note";
        QTest::newRow("new folder") << "" << "新建目录" << "folderNameField" << "";
        QTest::newRow("rename folder") << "notes/项目" << "重命名" << "folderNameField" << "";
    }
    void promptKeys() {
        QFETCH(QString, row);
        QFETCH(QString, entry);
        QFETCH(QString, field);
        QFETCH(QString, made);
        NotesHarness h;
        bool stillOpen = false;
        DialogTestHook::answerNextDialog([&](QDialog& dialog) {
            auto* line = dialog.findChild<QLineEdit*>(field);
            QVERIFY(line);
            line->setFocus();
            line->setText(QStringLiteral("回车"));
            QTest::keyClick(line, Qt::Key_Return);
            stillOpen = dialog.isVisible();
            if (stillOpen) {
                QTest::keyClick(line, Qt::Key_Escape);
                QVERIFY(!dialog.isVisible());
            }
        });
        h.pick(row, entry);
        h.settle();
        QCOMPARE(stillOpen, made.isEmpty());
        if (!made.isEmpty()) {
            QTRY_VERIFY(QFileInfo::exists(h.fx.rootFile(made)));
        }
        QVERIFY(!QFileInfo::exists(h.fx.rootFile("notes/回车")));
        QVERIFY(QFileInfo::exists(h.fx.rootFile("notes/项目")));
    }

    // Folders first, then notes by name; each row's menu restores or, once confirmed, deletes
    // for good; a secondary click does nothing; an empty trash says so.
    void trashList() {
        NotesHarness h;
        h.module().changes().deleteNote(QStringLiteral("notes/Beta.note"));
        h.module().changes().deleteNote(QStringLiteral("notes/todo.md"));
        h.module().changes().deleteFolder(QStringLiteral("notes/项目"));
        h.pane()->findChild<QToolButton*>(QStringLiteral("notesTrashToggle"))->click();
        QListView* list = h.pane()->trashView();
        QTRY_COMPARE(list->model()->rowCount(), 3);
        QStringList names;
        for (int row = 0; row < 3; ++row) {
            const QModelIndex index = list->model()->index(row, 0);
            names.append(index.data().toString());
            QVERIFY(index.data(Qt::UserRole + 4).toString().startsWith(QStringLiteral("删除于 ")));
        }
        // Trashed in the same minute: by name.
        QCOMPARE(names, (QStringList{"项目", "Beta", "todo"}));

        const auto rowOf = [&](const QString& name) {
            for (int row = 0; row < list->model()->rowCount(); ++row) {
                if (list->model()->index(row, 0).data().toString() == name) {
                    return list->visualRect(list->model()->index(row, 0));
                }
            }
            return QRect();
        };
        QTest::mouseClick(list->viewport(), Qt::RightButton, {}, rowOf("Beta").center());
        QContextMenuEvent context(QContextMenuEvent::Mouse, rowOf("Beta").center());
        QApplication::sendEvent(list->viewport(), &context);
        QCoreApplication::processEvents();
        QVERIFY(!QApplication::activePopupWidget());
        QVERIFY(!h.pane()->findChild<QMenu*>(QStringLiteral("notesContextMenu")));

        const auto pickInMenu = [&](const QString& name, const QString& entry) {
            const QRect row = rowOf(name);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(row.right() - 20, row.center().y()));
            QMenu* menu = nullptr;
            QTRY_VERIFY((menu = h.pane()->findChild<QMenu*>(QStringLiteral("notesTrashMenu"))) != nullptr);
            QStringList entries;
            for (QAction* action : menu->actions()) {
                entries.append(action->text());
            }
            QCOMPARE(entries, (QStringList{"恢复", "彻底删除"}));
            for (QAction* action : menu->actions()) {
                if (action->text() == entry) {
                    action->trigger();
                }
            }
            menu->close();
        };
        QString question;
        DialogTestHook::answerNextDialog([&](QDialog& dialog) {
            question = dialog.findChild<QLabel*>(QStringLiteral("promptMessage"))->text();
            dialog.reject();
        });
        pickInMenu("Beta", "彻底删除");
        h.settle();
        QCOMPARE(question, QStringLiteral("彻底删除“Beta”？删除后无法恢复。"));
        QVERIFY(QFileInfo::exists(h.fx.rootFile("notes/.trash/Beta.note")));
        DialogTestHook::answerNextDialog([](QDialog& dialog) { dialog.accept(); });
        pickInMenu("Beta", "彻底删除");
        h.settle();
        QVERIFY(!QFileInfo::exists(h.fx.rootFile("notes/.trash/Beta.note")));
        QVERIFY(!QFileInfo::exists(h.fx.rootFile("notes/.trash/Beta.note.meta.json")));
        QTRY_COMPARE(list->model()->rowCount(), 2);

        DialogTestHook::answerNextDialog([](QDialog& dialog) { dialog.accept(); });
        pickInMenu("项目", "彻底删除");
        h.settle();
        QVERIFY(!QFileInfo::exists(h.fx.rootFile("notes/.trash/项目")));
        pickInMenu("todo", "恢复");
        QTRY_VERIFY(QFileInfo::exists(h.fx.rootFile("notes/todo.md")));
        QTRY_VERIFY(h.pane()->findChild<QLabel*>(QStringLiteral("notesTrashEmpty"))->isVisible());
        QCOMPARE(h.pane()->findChild<QLabel*>(QStringLiteral("notesTrashEmpty"))->text(), QStringLiteral("垃圾桶为空。"));
    }

    // Keys alone reach every row: Enter opens a tree row as a click does; in the trash the
    // arrows move between rows, Enter selects one and the menu key or Shift+F10 opens its menu.
    void keysOpenTreeAndTrashRows() {
        NotesHarness h;
        QTreeView* tree = h.pane()->treeView();
        tree->setFocus();
        QTest::keyClick(tree, Qt::Key_Home);
        QTest::keyClick(tree, Qt::Key_Return);
        QTRY_COMPARE(h.data().activeFolderId, QStringLiteral("notes/项目"));
        QVERIFY(h.data().activeNoteId.isEmpty());
        QTest::keyClick(tree, Qt::Key_End);
        QTest::keyClick(tree, Qt::Key_Enter);
        QTRY_COMPARE(h.data().activeNoteId, QStringLiteral("notes/todo.md"));

        h.module().changes().deleteNote(QStringLiteral("notes/Beta.note"));
        h.module().changes().deleteNote(QStringLiteral("notes/todo.md"));
        h.pane()->findChild<QToolButton*>(QStringLiteral("notesTrashToggle"))->click();
        QListView* list = h.pane()->trashView();
        QTRY_COMPARE(list->model()->rowCount(), 2);
        const auto idAt = [&](int row) { return list->model()->index(row, 0).data(Qt::UserRole + 1).toString(); };
        const QString first = idAt(0);
        const QString second = idAt(1);
        QTRY_COMPARE(h.module().selectedTrashNoteId(), first);
        QCOMPARE(list->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Home);
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
        QTRY_COMPARE(h.module().selectedTrashNoteId(), second);
        // The rows are made again for the new selection; the keys carry on from the same row.
        QTRY_COMPARE(list->currentIndex().data(Qt::UserRole + 1).toString(), second);

        const auto openMenu = [&](Qt::Key key, Qt::KeyboardModifiers modifiers) {
            QTest::keyClick(list, key, modifiers);
            const auto menu = [&] { return h.pane()->findChild<QMenu*>(QStringLiteral("notesTrashMenu")); };
            (void)QTest::qWaitFor([&] { return menu() != nullptr; });
            return menu();
        };
        QMenu* menu = openMenu(Qt::Key_F10, Qt::ShiftModifier);
        QVERIFY(menu);
        QStringList entries;
        for (QAction* action : menu->actions()) {
            entries.append(action->text());
        }
        QCOMPARE(entries, (QStringList{"恢复", "彻底删除"}));
        menu->close();
        QTRY_VERIFY(!h.pane()->findChild<QMenu*>(QStringLiteral("notesTrashMenu")));
        menu = openMenu(Qt::Key_Menu, Qt::NoModifier);
        QVERIFY(menu);
        menu->actions().at(0)->trigger();
        menu->close();
        QTRY_COMPARE(list->model()->rowCount(), 1);
        QCOMPARE(idAt(0), first);
        QCOMPARE(h.data().notes.size(), 2);
    }

    void searchKeysOpenAResult() {
        NotesHarness h;
        QLineEdit* field = h.pane()->searchField();
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("body"));
        QTRY_COMPARE(h.pane()->searchResults().size(), 2);
        QVERIFY(h.pane()->resultsView()->isVisible());
        QTest::keyClick(field, Qt::Key_Up);
        QCOMPARE(h.module().searchSelection(), 0);
        QTest::keyClick(field, Qt::Key_Down);
        QTest::keyClick(field, Qt::Key_Down);
        QCOMPARE(h.module().searchSelection(), 1);
        // A held key moves on as it repeats.
        QTest::keyClick(field, Qt::Key_Up);
        QKeyEvent held(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), true);
        QCoreApplication::sendEvent(field, &held);
        QCOMPARE(h.module().searchSelection(), 1);
        const QString second = h.pane()->searchResults().at(1).id;
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE(h.data().activeNoteId, second);
        QCOMPARE(field->text(), QStringLiteral("body"));
        QTest::keyClick(field, Qt::Key_Escape);
        QTRY_VERIFY(field->text().isEmpty());
        QTRY_VERIFY(h.pane()->treeView()->isVisible());

        QTest::keyClicks(field, QStringLiteral("nothing"));
        QTRY_VERIFY(h.pane()->findChild<QLabel*>(QStringLiteral("notesNoResults"))->isVisible());
        QCOMPARE(h.pane()->findChild<QLabel*>(QStringLiteral("notesNoResults"))->text(),
                 QStringLiteral("没有匹配“nothing”的目录或文件。"));
    }

    // The query shows in the no-results text as it was typed, never as markup.
    void noResultsShowsTheQueryAsTyped() {
        NotesHarness h;
        QLineEdit* field = h.pane()->searchField();
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("<b>nowhere"));
        auto* label = h.pane()->findChild<QLabel*>(QStringLiteral("notesNoResults"));
        QTRY_VERIFY(label->isVisible());
        QCOMPARE(label->text(), QStringLiteral("没有匹配“<b>nowhere”的目录或文件。"));
        QCOMPARE(label->textFormat(), Qt::PlainText);
    }

    // The search's text is made ahead only once the user is about to search (the field has
    // focus), and let go once the query is empty and the pane has been hidden a while. A note
    // changed on disk, or typed into while nothing was kept, is found by its new text, with the
    // snippet a fresh search gives.
    void searchIsPreparedOnFocusAndReleasedWhenIdle() {
        NotesHarness h;
        const auto snapshot = [&h] { return NotesSnapshot{h.data().folders, h.data().notes, {}, {}}; };
        h.settle();
        QTRY_VERIFY(!h.module().searchKeeper().warmUpPending());  // none started, or the one started is done
        QVERIFY(!h.search().holdsTexts());

        h.shell->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(h.shell.get()));
        QLineEdit* field = h.pane()->searchField();
        field->setFocus();
        QTRY_VERIFY(h.search().prepared(snapshot()));
        h.fx.write("notes/Beta.note", test::noteDoc("gamma body"));
        h.module().changes().refreshNotesDirectory();
        QTRY_VERIFY(h.search().prepared(snapshot()));
        QTest::keyClicks(field, QStringLiteral("gamma"));
        QTRY_COMPARE(h.pane()->searchResults().size(), 1);
        QCOMPARE(h.pane()->searchResults().idAt(0), QStringLiteral("notes/Beta.note"));

        // Hidden with a query: kept; the query cleared while hidden: let go.
        h.module().searchKeeper().setReleaseDelay(50);
        h.controller.setRoute(WorkspaceRoute::overview);
        QTRY_VERIFY(!h.pane()->isVisible());
        QTRY_VERIFY(!h.module().searchKeeper().releasePending());  // no release is due, or it has come
        QVERIFY(h.search().holdsTexts());
        field->clear();
        QTRY_VERIFY(!h.search().holdsTexts());

        QVERIFY(h.controller.notes().updateNoteContent(QStringLiteral("notes/Beta.note"), test::noteDoc("delta words")));
        h.controller.setRoute(WorkspaceRoute::notes);
        QTRY_VERIFY(h.pane()->isVisible());
        h.settle();
        QTRY_VERIFY(!h.module().searchKeeper().warmUpPending());  // none started, or the one started is done
        QVERIFY(!h.search().holdsTexts());
        NotesSearch fresh;
        const QList<NotesSearchResult> expected = fresh.combinedResults(snapshot(), QStringLiteral("delta"), false);
        const std::optional<QString> snippet = fresh.snippet(QStringLiteral("notes/Beta.note"), QStringLiteral("delta"));
        QVERIFY(snippet && snippet->contains(QStringLiteral("delta words")));
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("delta"));
        QTRY_VERIFY(h.search().prepared(snapshot()));
        QTRY_COMPARE(h.pane()->searchResults().toList(), expected);
        QCOMPARE(h.search().snippet(QStringLiteral("notes/Beta.note"), QStringLiteral("delta")), snippet);
    }

    // On the shown pane the search's text is kept while the field has focus or a query, and let
    // go a while after the query is cleared and the field left; the next search then finds the
    // same notes with the same snippets.
    void searchOnTheShownPaneIsReleasedOnceCleared() {
        NotesHarness h;
        const auto snapshot = [&h] { return NotesSnapshot{h.data().folders, h.data().notes, {}, {}}; };
        h.shell->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(h.shell.get()));
        h.module().searchKeeper().setReleaseDelay(50);
        QLineEdit* field = h.pane()->searchField();
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("body"));
        QTRY_COMPARE(h.pane()->searchResults().size(), 2);
        const QList<NotesSearchResult> before = h.pane()->searchResults().toList();
        QList<std::optional<QString>> snippets;
        for (const NotesSearchResult& r : before) {
            snippets.append(h.search().snippet(r.id, QStringLiteral("body")));
            QVERIFY(snippets.back());
        }

        // Cleared, but the field still has focus: kept for the next query.
        field->setFocus();  // the note the harness opened may take the focus once its editor is up
        QTRY_VERIFY(field->hasFocus());
        field->clear();
        QTRY_VERIFY(!h.module().searchKeeper().releasePending());  // no release is due, or it has come
        QVERIFY(h.search().holdsTexts());
        // The field left with the query empty: let go, though the pane stays shown.
        h.pane()->treeView()->setFocus();
        QTRY_VERIFY(!field->hasFocus());
        QTRY_VERIFY(!h.search().holdsTexts());
        QVERIFY(h.pane()->isVisible());

        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("body"));
        QTRY_COMPARE(h.pane()->searchResults().toList(), before);
        QTRY_VERIFY(h.search().prepared(snapshot()));
        for (qsizetype i = 0; i < before.size(); ++i) {
            QCOMPARE(h.search().snippet(before[i].id, QStringLiteral("body")), snippets[i]);
        }
        // A query typed keeps it however long the field is left.
        h.pane()->treeView()->setFocus();
        QTRY_VERIFY(!h.module().searchKeeper().releasePending());  // no release is due, or it has come
        QVERIFY(h.search().holdsTexts());
    }

    // Typing and the arrow keys change only the pane: the shell is not refreshed. Rows show the
    // kind and up to two snippet lines, so a folder row is lower than a note with a one-line
    // snippet, which is lower than one whose snippet wraps.
    void searchResultRows() {
        NotesHarness h([](WorkspaceFixture& fx) {
            fx.write("notes/plan/meta.json", "{\n  \"createdAt\": \"2026-01-01T08:00:00.000\"\n}");
            fx.write("notes/short.note", test::noteDoc("plan a"));
            fx.write("notes/long.note", test::noteDoc("plan for the coming weeks with every step written out in full, "
                                            "so that the snippet cannot fit on a single line of the pane"));
        });
        // What other modules do once after the first frame (the passwords status) is not counted.
        QTRY_VERIFY(PasswordsModule::of(h.shell->shellState()).status().has_value());
        h.settle();
        QSignalSpy shellRefreshes(&h.shell->shellState(), &DesktopShellState::rebuildRequested);
        QLineEdit* field = h.pane()->searchField();
        h.shell->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(h.shell.get()));
        field->setFocus();
        // Focused with nothing typed, the list paints a sample of rows off screen; what that
        // measured must not stay with the rows of the query typed next.
        QTRY_VERIFY(h.pane()->resultsSamplePainted());
        QTest::keyClicks(field, QStringLiteral("PLAN"));
        QTRY_COMPARE(h.pane()->searchResults().size(), 3);
        QListView* view = h.pane()->resultsView();
        QAbstractItemModel* rows = view->model();
        QCOMPARE(rows->rowCount(), 5);
        const QStringList shown = {rows->index(0, 0).data().toString(), rows->index(1, 0).data().toString(),
                                   rows->index(2, 0).data().toString(), rows->index(3, 0).data().toString(),
                                   rows->index(4, 0).data().toString()};
        QCOMPARE(shown, QStringList({"目录 (1)", "plan", "文件与笔记 (2)", "long.note", "short.note"}));
        QVERIFY(rows->index(1, 0).data(ResultIsFolderRole).toBool());
        QVERIFY(!rows->index(3, 0).data(ResultIsFolderRole).toBool());
        QCOMPARE(rows->index(4, 0).data(ResultSnippetRole).toString(), QStringLiteral("plan a"));
        QCOMPARE(rows->index(4, 0).data(ResultQueryRole).toString(), QStringLiteral("plan"));
        QTRY_VERIFY(view->visualRect(rows->index(4, 0)).isValid());
        const int folderRow = view->visualRect(rows->index(1, 0)).height();
        const int shortRow = view->visualRect(rows->index(4, 0)).height();
        const int longRow = view->visualRect(rows->index(3, 0)).height();
        QVERIFY2(folderRow < shortRow && shortRow < longRow,
                 qPrintable(QStringLiteral("%1 %2 %3").arg(folderRow).arg(shortRow).arg(longRow)));
        QVERIFY(!view->grab().isNull());  // every kind of row paints

        QVERIFY(rows->index(1, 0).data(ResultSelectedRole).toBool());
        QTest::keyClick(field, Qt::Key_Down);
        QVERIFY(!rows->index(1, 0).data(ResultSelectedRole).toBool());
        QVERIFY(rows->index(3, 0).data(ResultSelectedRole).toBool());
        QCOMPARE(shellRefreshes.count(), 0);
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE(h.data().activeNoteId, QStringLiteral("notes/long.note"));
        // Opening the result changed the state, which the shell shows; the keys before did not.
        shellRefreshes.clear();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTRY_COMPARE(rows->index(4, 0).data(ResultQueryRole).toString(), QStringLiteral("pla"));
        QCOMPARE(shellRefreshes.count(), 0);
    }

    // Rows far down a long list are as tall as their snippets once scrolled to, the same as
    // rows at the top, and show their own snippets; scrolling back up keeps the row at the top
    // of the view in place.
    void farResultRowsWhenScrolledTo() {
        const auto isShort = [](int i) { return i == 1 || i == 140; };
        NotesHarness h([&](WorkspaceFixture& fx) {
            for (int i = 0; i < 150; ++i) {
                const QString text = isShort(i) ? QStringLiteral("plan %1").arg(i)
                                                : QStringLiteral("plan %1 for the coming weeks with every step written out "
                                                                 "in full, so that the snippet cannot fit on one line").arg(i);
                fx.write(QStringLiteral("notes/n%1.note").arg(i, 3, 10, QLatin1Char('0')), test::noteDoc(text.toUtf8().constData()));
            }
        });
        QLineEdit* field = h.pane()->searchField();
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("plan"));
        QTRY_COMPARE(h.pane()->searchResults().size(), 150);
        QListView* view = h.pane()->resultsView();
        QAbstractItemModel* rows = view->model();
        const auto rowOf = [](int i) { return i + 1; };  // after the heading
        QTRY_VERIFY(view->visualRect(rows->index(rowOf(2), 0)).isValid());
        // The highlight's centring (queued with the new rows, then animated) is over.
        QCoreApplication::processEvents();
        auto* centring = h.pane()->findChild<QVariantAnimation*>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(centring);
        QTRY_COMPARE(centring->state(), QAbstractAnimation::Stopped);
        const int shortHeight = view->visualRect(rows->index(rowOf(1), 0)).height();
        const int longHeight = view->visualRect(rows->index(rowOf(2), 0)).height();
        QVERIFY(shortHeight < longHeight);

        view->scrollTo(rows->index(rowOf(140), 0), QAbstractItemView::PositionAtCenter);
        QCoreApplication::processEvents();
        const QModelIndex far = rows->index(rowOf(140), 0);
        QCOMPARE(far.data(ResultSnippetRole).toString(), QStringLiteral("plan 140"));
        QCOMPARE(view->visualRect(far).height(), shortHeight);
        QCOMPARE(view->visualRect(rows->index(rowOf(141), 0)).height(), longHeight);
        QCOMPARE(view->indexAt(view->visualRect(far).center()), far);
        QVERIFY(view->viewport()->rect().contains(view->visualRect(far).center()));
        QVERIFY(!view->grab().isNull());

        // From the end upwards: the row at the top stays where it is while the rows above it
        // are measured.
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        for (int step = 0; step < 12; ++step) {
            const QModelIndex top = view->indexAt(QPoint(1, 40));
            const int before = view->visualRect(top).top();
            QScrollBar* bar = view->verticalScrollBar();
            bar->setValue(bar->value() - 30);
            QCoreApplication::processEvents();
            QCOMPARE(view->visualRect(top).top(), before + 30);
        }
    }

    // However tall the list, every row of its first screen is as tall as its own snippet, not
    // as a row still to be measured.
    void aTallListLaysOutItsWholeFirstScreen() {
        NotesHarness h([](WorkspaceFixture& fx) {
            for (int i = 0; i < 90; ++i) {
                fx.write(QStringLiteral("notes/n%1.note").arg(i, 2, 10, QLatin1Char('0')), test::noteDoc("tall"));
            }
        });
        h.shell->resize(1280, 6000);
        h.settle();
        QLineEdit* field = h.pane()->searchField();
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("tall"));
        QTRY_COMPARE(h.pane()->searchResults().size(), 90);
        QListView* view = h.pane()->resultsView();
        QAbstractItemModel* rows = view->model();
        QTRY_VERIFY(view->visualRect(rows->index(1, 0)).isValid());
        const int height = view->visualRect(rows->index(1, 0)).height();
        // Each row starts where the one above it ends: none was laid out taller than it is.
        int shown = 0;
        for (int row = 1; row + 1 < rows->rowCount() && view->visualRect(rows->index(row, 0)).top() < view->viewport()->height();
             ++row) {
            QCOMPARE(view->visualRect(rows->index(row + 1, 0)).top() - view->visualRect(rows->index(row, 0)).top(), height);
            ++shown;
        }
        QVERIFY2(shown > 40, qPrintable(QString::number(shown)));
    }

    // A key that lists more notes than the pane holds, and then one that lists fewer: each list
    // is painted once, with the scroll bar already beside it when it needs one and gone when not.
    void eachResultListIsPaintedOnceWithItsScrollBarInPlace() {
        NotesHarness h([](WorkspaceFixture& fx) {
            for (int i = 0; i < 30; ++i) {
                fx.write(QStringLiteral("notes/long%1.note").arg(i, 2, 10, QLatin1Char('0')), test::noteDoc("many"));
            }
        });
        h.settle();
        QListView* view = h.pane()->resultsView();
        struct PaintLog : QObject {
            QListView* view = nullptr;
            QList<bool> barShown;  // one entry per paint of the rows
            bool eventFilter(QObject*, QEvent* event) override {
                if (event->type() == QEvent::Paint) {
                    barShown << view->verticalScrollBar()->isVisible();
                }
                return false;
            }
        } paints;
        paints.view = view;
        view->viewport()->installEventFilter(&paints);
        QLineEdit* field = h.pane()->searchField();
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        const struct {
            QString text;
            int results;
            bool bar;
        } keys[] = {{QStringLiteral("many"), 30, true}, {QStringLiteral("alpha"), 1, false}};
        for (const auto& key : keys) {
            paints.barShown.clear();
            field->setText(key.text);
            QTRY_COMPARE(h.pane()->searchResults().size(), key.results);
            QTRY_VERIFY(!paints.barShown.isEmpty());
            test::deliverPostedEvents();
            QCOMPARE(paints.barShown, QList<bool>{key.bar});
            QCOMPARE(view->verticalScrollBar()->isVisible(), key.bar);
        }
    }

    // The arrow keys bring the highlighted row to the middle of the list; a refresh of the shell
    // with the same results keeps the list as it is scrolled.
    void theHighlightIsCentred() {
        NotesHarness h([](WorkspaceFixture& fx) {
            for (int i = 0; i < 40; ++i) {
                fx.write(QStringLiteral("notes/n%1.note").arg(i, 2, 10, QLatin1Char('0')), test::noteDoc("match"));
            }
        });
        QLineEdit* field = h.pane()->searchField();
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("match"));
        QTRY_COMPARE(h.pane()->searchResults().size(), 40);
        QListView* view = h.pane()->resultsView();
        for (int i = 0; i < 20; ++i) {
            QTest::keyClick(field, Qt::Key_Down);
        }
        QCOMPARE(h.module().searchSelection(), 20);
        const QModelIndex selected = view->model()->index(21, 0);  // after the heading
        QTRY_VERIFY(std::abs(view->visualRect(selected).center().y() - view->viewport()->height() / 2) <= 1);
        const int scrolled = view->verticalScrollBar()->value();
        QVERIFY(scrolled > 0);

        QSignalSpy resets(view->model(), &QAbstractItemModel::modelReset);
        h.shell->shellState().requestRebuild();
        h.settle();
        QCOMPARE(resets.count(), 0);
        QCOMPARE(view->verticalScrollBar()->value(), scrolled);

        // A new query starts from the first result again.
        QTest::keyClick(field, Qt::Key_Backspace);
        QTRY_COMPARE(h.module().searchSelection(), 0);
        QTRY_COMPARE(view->verticalScrollBar()->value(), 0);
    }

    // Only the note prompts and the folder rename put the caret in their field when they open;
    // "新建目录" opens with nothing focused.
    void promptFieldFocusOnOpen_data() {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("focused");
        QTest::newRow("new note") << "" << "新建笔记" << "noteTitleField" << true;
        QTest::newRow("new folder") << "" << "新建目录" << "folderNameField" << false;
        QTest::newRow("new sub folder") << "notes/项目" << "新建目录" << "folderNameField" << false;
        QTest::newRow("rename folder") << "notes/项目" << "重命名" << "folderNameField" << true;
    }
    void promptFieldFocusOnOpen() {
        QFETCH(QString, row);
        QFETCH(QString, entry);
        QFETCH(QString, field);
        QFETCH(bool, focused);
        NotesHarness h;
        h.shell->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(h.shell.get()));
        h.pick(row, entry);
        QDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = DialogTestHook::currentDialog()) != nullptr);
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        auto* line = dialog->findChild<QLineEdit*>(field);
        QVERIFY(line);
        if (focused) {
            QTRY_VERIFY(line->hasFocus());
        } else {
            test::deliverPostedEvents();  // a focus handed over late arrives with them
        }
        QCOMPARE(line->hasFocus(), focused);
        if (!focused) {
            QVERIFY(!qobject_cast<QAbstractButton*>(QApplication::focusWidget()));
        }
        dialog->reject();
    }

    // The clear button shows while the search text has more than blanks.
    void clearButtonOnlyForAQuery() {
        NotesHarness h;
        QLineEdit* field = h.module().searchField();
        QAction* clear = field->findChild<QAction*>(QStringLiteral("notesSearchClear"));
        QVERIFY(clear);
        QVERIFY(!clear->isVisible());
        field->setText(QStringLiteral("   "));
        QVERIFY(!clear->isVisible());
        QCOMPARE(h.state().globalSearchText(), QString());
        field->setText(QStringLiteral(" beta "));
        QVERIFY(clear->isVisible());
        clear->trigger();
        QCOMPARE(field->text(), QString());
        QVERIFY(!clear->isVisible());
    }

    // "粘贴文件": files copied elsewhere are imported; otherwise the first image a copied page
    // shows (here a local file named by the HTML) becomes an image file. A clipboard with only
    // a folder, a file that is gone, or nothing of use says it cannot be pasted into a folder,
    // never what a drop says; an empty one says there is no file.
    void pasteIntoAFolder_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<bool>("imported");
        const QString unusable = QStringLiteral("当前剪贴板内容无法作为文件粘贴到目录。");
        QTest::newRow("a file") << "file" << QString() << true;
        QTest::newRow("html with a local image") << "html" << QString() << true;
        QTest::newRow("only a folder") << "folder" << unusable << false;
        QTest::newRow("a file that is gone") << "gone" << unusable << false;
        QTest::newRow("html without an image") << "text html" << unusable << false;
        QTest::newRow("plain text") << "text" << unusable << false;
        QTest::newRow("empty") << "empty" << QStringLiteral("剪贴板里没有可粘贴的文件。") << false;
    }
    void pasteIntoAFolder() {
        QFETCH(QString, content);
        QFETCH(QString, toast);
        QFETCH(bool, imported);
        NotesHarness h;
        QTemporaryDir outside;
        const QString image = outside.filePath("red.jpg");
        QVERIFY(QImage(QSize(8, 6), QImage::Format_RGB32).save(image, "JPG"));
        auto* data = new QMimeData;
        if (content == QStringLiteral("file")) {
            data->setUrls({QUrl::fromLocalFile(image)});
        } else if (content == QStringLiteral("html")) {
            data->setHtml(QStringLiteral("<p>look</p><img src=\"%1\"><img src=\"x.png\">").arg(QUrl::fromLocalFile(image).toString()));
        } else if (content == QStringLiteral("folder")) {
            data->setUrls({QUrl::fromLocalFile(outside.path())});
        } else if (content == QStringLiteral("gone")) {
            data->setUrls({QUrl::fromLocalFile(outside.filePath("gone.png"))});
        } else if (content == QStringLiteral("text html")) {
            data->setHtml(QStringLiteral("<p>only words</p>"));
        } else if (content == QStringLiteral("text")) {
            data->setText(QStringLiteral("words"));
        }
        QApplication::clipboard()->setMimeData(data);
        const qsizetype before = h.data().notes.size();
        h.pick("notes/项目", QStringLiteral("粘贴文件"));
        h.settle();
        if (imported) {
            QTRY_COMPARE(h.data().notes.size(), before + 1);
            const auto made = std::find_if(h.data().notes.begin(), h.data().notes.end(), [](const NoteEntry& n) {
                return n.folderId == QStringLiteral("notes/项目") && n.kind == NoteEntryKind::binaryFile;
            });
            QVERIFY(made != h.data().notes.end());
            QVERIFY(!QImage(h.fx.rootFile(made->id)).isNull());
            QCOMPARE(h.toast(), QString());
        } else {
            QTRY_COMPARE(h.toast(), toast);
            QCOMPARE(h.data().notes.size(), before);
        }
        QApplication::clipboard()->clear();
    }

    void dropsImportFilesIntoAFolder() {
        NotesHarness h;
        QTemporaryDir outside;
        QFile file(outside.filePath("plan.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("plan");
        file.close();
        h.pane()->dropFilesOnFolder("notes/项目", {outside.path()});
        QCOMPARE(h.toast(), QStringLiteral("当前拖拽内容里没有可导入的文件。"));
        h.pane()->dropFilesOnFolder("notes/项目", {outside.path(), " " + file.fileName() + " "});
        QCOMPARE(h.fx.read("notes/项目/plan.txt"), QByteArray("plan"));
        QVERIFY(std::any_of(h.data().notes.begin(), h.data().notes.end(),
                            [](const NoteEntry& n) { return n.id == QStringLiteral("notes/项目/plan.txt"); }));

        QMimeData data;
        data.setData("text/uri-list", QUrl::fromLocalFile(file.fileName()).toEncoded() + "\r\n");
        QCOMPARE(NoteChanges::clipboardFilePaths(&data), QStringList{file.fileName()});
    }

    // Typing is saved 400 ms after the last key; moving the caret is no edit and writes nothing.
    void autosaveAfterTypingOnly() {
        NotesHarness h;
        QCOMPARE(h.data().activeNoteId, QStringLiteral("notes/Beta.note"));
        NoteEditor* editor = h.page()->editor();
        QTRY_COMPARE(editor->toPlainText(), QStringLiteral("beta body"));
        const QByteArray sideBefore = h.fx.read("notes/Beta.note.meta.json");

        editor->setFocus();
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(2);
        editor->setTextCursor(cursor);
        QTest::keyClick(editor, Qt::Key_End);
        QTRY_VERIFY(!h.module().draft().isPending());  // nothing to save, or the save has landed
        h.controller.waitForWriter();
        QCOMPARE(h.fx.read("notes/Beta.note.meta.json"), sideBefore);
        QVERIFY(!h.module().draft().isPending());

        QTest::keyClicks(editor, QStringLiteral(" more"));
        QVERIFY(h.module().draft().isPending());
        QCOMPARE(h.fx.read("notes/Beta.note"), test::noteDoc("beta body"));
        QTRY_VERIFY(h.fx.read("notes/Beta.note").contains("beta body more"));
        QTRY_VERIFY(h.fx.read("notes/Beta.note.meta.json") != sideBefore);
        QCOMPARE(editor->toPlainText(), QStringLiteral("beta body more"));
        QCOMPARE(editor->textCursor().position(), editor->toPlainText().size());

        // Switching away within the wait writes the edit first.
        QTest::keyClicks(editor, QStringLiteral("!"));
        h.module().changes().activateNote(QStringLiteral("notes/项目/Alpha.note"));
        QTRY_VERIFY(h.fx.read("notes/Beta.note").contains("beta body more!"));
    }

    // Deleting the open note drops its pending edit: nothing re-creates the file.
    void deletingTheOpenNoteDropsItsDraft() {
        NotesHarness h;
        NoteEditor* editor = h.page()->editor();
        QTRY_COMPARE(editor->toPlainText(), QStringLiteral("beta body"));
        editor->setFocus();
        QTest::keyClicks(editor, QStringLiteral("x"));
        h.module().changes().deleteNote(QStringLiteral("notes/Beta.note"));
        QTRY_VERIFY(!h.module().draft().isPending());  // dropped, or its save has landed
        h.controller.waitForWriter();
        QVERIFY(!QFileInfo::exists(h.fx.rootFile("notes/Beta.note")));
        QCOMPARE(h.fx.read("notes/.trash/Beta.note"), test::noteDoc("beta body"));
    }

    // A big note's autosave makes the file text on a worker thread. What is typed meanwhile is
    // saved next; leaving the note waits for it; deleting the note drops it, so the file is
    // not brought back.
    void bigNoteAutosaveOffTheUiThread() {
        const QByteArray body = QByteArray("big words ").repeated(int(NoteDraft::kSaveOffThreadChars / 10) + 10);
        NotesHarness h([&body](WorkspaceFixture& fx) { fx.write("notes/Big.note", test::noteDoc(body.constData())); });
        h.module().changes().activateNote(QStringLiteral("notes/Big.note"));
        NoteEditor* editor = h.page()->editor();
        QTRY_VERIFY(editor->toPlainText().startsWith(QStringLiteral("big words")));
        editor->setFocus();
        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, QStringLiteral("one"));
        QTRY_VERIFY(h.fx.read("notes/Big.note").contains(body + "one\\n"));
        QTRY_VERIFY(!h.module().draft().isPending());
        const NoteEntry* saved = nullptr;
        for (const NoteEntry& note : h.data().notes) {
            saved = note.id == QStringLiteral("notes/Big.note") ? &note : saved;
        }
        QVERIFY(saved);
        h.controller.waitForWriter();
        QCOMPARE(saved->content.toString().toUtf8(), h.fx.read("notes/Big.note"));
        QCOMPARE(editor->textCursor().position(), editor->toPlainText().size());

        // Typed while the first text is being made, then the note is left.
        QTest::keyClicks(editor, QStringLiteral("two"));
        QTRY_VERIFY(!h.module().draft().autosaveDue());  // the autosave has handed the text to a worker
        QTest::keyClicks(editor, QStringLiteral("three"));
        h.module().changes().activateNote(QStringLiteral("notes/Beta.note"));
        QVERIFY(!h.module().draft().isPending());
        h.controller.waitForWriter();
        QVERIFY(h.fx.read("notes/Big.note").contains("onetwothree\\n"));

        h.module().changes().activateNote(QStringLiteral("notes/Big.note"));
        QTRY_VERIFY(editor->toPlainText().endsWith(QStringLiteral("onetwothree")));
        editor->setFocus();
        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, QStringLiteral("four"));
        QTRY_VERIFY(!h.module().draft().autosaveDue());  // the autosave has handed the text to a worker
        h.module().changes().deleteNote(QStringLiteral("notes/Big.note"));
        QTRY_VERIFY(!h.module().draft().isPending());  // dropped, or its save has landed
        h.controller.waitForWriter();
        QVERIFY(!QFileInfo::exists(h.fx.rootFile("notes/Big.note")));
        QVERIFY(!h.module().draft().isPending());
    }

    void textFilesSaveOnEveryKeystroke() {
        NotesHarness h;
        h.module().changes().activateNote(QStringLiteral("notes/todo.md"));
        QPlainTextEdit* text = h.page()->textEditor();
        QTRY_VERIFY(text->isVisible());
        text->setFocus();
        text->moveCursor(QTextCursor::End);
        QTest::keyClicks(text, QStringLiteral("- two"));
        QTRY_COMPARE(h.fx.read("notes/todo.md"), QByteArray("- one\n- two"));  // written on the writer thread
    }

    void quickCreateTilesCreateInTheActiveFolder() {
        NotesHarness h;
        h.module().changes().activateFolder(QStringLiteral("notes/项目"));
        const QList<QuickCreateTile> tiles = h.module().quickCreateTiles(h.data());
        QCOMPARE(tiles.size(), 2);
        QCOMPARE(tiles[0].subtitle, QStringLiteral("项目"));
        h.answerText("noteTitleField", QStringLiteral("新想法"));
        tiles[0].create(h.pane());
        h.settle();
        QVERIFY(QFileInfo::exists(h.fx.rootFile("notes/项目/新想法.note")));
    }
};

QTEST_MAIN(TestNotesPane)
#include "test_notes_pane.moc"
