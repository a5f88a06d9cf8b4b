// ctest-labels: ui
#include "shell/frame/desktop_shell.h"
#include "shell/kit/desktop_shell_state.h"
#include "shell/kit/shared_cards.h"
#include "shell/kit/mini_tag.h"
#include "shell/kit/dialog_service.h"
#include "workspace/workspace_controller.h"
#include "shell/kit/system_open.h"
#include "shell/kit/theme.h"
#include "features/notes/presentation/notes_palette.h"
#include "shell/kit/toast.h"
#include "features/notes/presentation/editor/note_editor.h"
#include "features/notes/presentation/notes_module.h"
#include "features/notes/presentation/notes_page.h"
#include "features/notes/presentation/notes_pane.h"
#include "features/notes/presentation/notes_tree_delegate.h"
#include "features/notes/presentation/notes_tree_model.h"
#include "features/notes/domain/note_editor_mapping.h"
#include "features/notes/domain/note_file_format.h"
#include "features/notes/notes_test_support.h"
#include "support/notes_files.h"
#include "support/waits.h"
#include "support/png_bytes.h"
#include "support/ui_harness.h"
#include "features/notes/infrastructure/notes_storage.h"
#include "features/notes/actions/workspace_controller_notes.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QDirIterator>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

#include <algorithm>

using namespace vantory;
using namespace vantory;
using vantory::test::WorkspaceFixture;

Q_DECLARE_METATYPE(vantory::TreeGuides)

namespace {

QByteArray pngBytes(const QSize& size) { return test::pngBytes(size, Qt::darkCyan); }

// Receives what the desktop opener is asked to open.
class OpenedUrls : public QObject {
    Q_OBJECT

public:
    OpenedUrls() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~OpenedUrls() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls << url; }
};

// A shell on the notes route over a root with 项目/Alpha.note, 项目/子目录 (empty), Beta.note
// (newest, so open), a text file, an image and a PDF.
struct PageHarness : test::ShellHarness {
    PageHarness() {
        fx.configureRoot();
        fx.write("notes/项目/meta.json", "{\n  \"createdAt\": \"2026-01-01T08:00:00.000\"\n}");
        fx.write("notes/项目/子目录/meta.json", "{\n  \"createdAt\": \"2026-01-02T08:00:00.000\"\n}");
        fx.write("notes/项目/Alpha.note", test::noteDoc("alpha body"));
        fx.write("notes/项目/Alpha.note.meta.json", test::noteSide("2026-02-01T08:00:00.000"));
        fx.write("notes/Beta.note", test::noteDoc("beta body"));
        fx.write("notes/Beta.note.meta.json", test::noteSide("2026-03-01T08:00:00.000"));
        fx.write("notes/todo.md", "- one\n");
        fx.write("notes/photo.png", pngBytes(QSize(800, 600)));
        fx.write("notes/report.pdf", "%PDF-1.4");
        for (const char* file : {"notes/todo.md", "notes/photo.png", "notes/report.pdf"}) {
            QFile f(fx.rootFile(QString::fromUtf8(file)));
            f.open(QIODevice::ReadWrite);
            f.setFileTime(QDateTime(QDate(2020, 1, 1), QTime(8, 0)), QFileDevice::FileModificationTime);
        }
        controller.load();
        showShell();
        QVERIFY(QTest::qWaitForWindowExposed(shell.get()));
        // Focus moves (leaving the title field) need an active window.
        shell->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(shell.get()));
        controller.setRoute(WorkspaceRoute::notes);
        QTRY_VERIFY(pane() && page() && pane()->isVisible());
        QTRY_COMPARE(page()->editor()->toPlainText(), QStringLiteral("beta body"));
    }

    NotesPane* pane() const { return shell->findChild<NotesPane*>(); }
    NotesPage* page() const { return shell->findChild<NotesPage*>(); }
    QTreeView* tree() const { return pane()->treeView(); }
    NotesTreeDelegate* delegate() const { return qobject_cast<NotesTreeDelegate*>(tree()->itemDelegate()); }
    QModelIndex row(const QString& id) const { return pane()->treeModel()->indexForId(id); }
    NotesModule& module() { return NotesModule::of(shell->shellState()); }
    bool hasNote(const QString& id) const {
        return std::any_of(data().notes.begin(), data().notes.end(), [&](const NoteEntry& n) { return n.id == id; });
    }
    void open(const QString& id) {
        module().changes().activateNote(id);
        QTRY_COMPARE(data().activeNoteId, id);
        QCoreApplication::processEvents();
    }
    // The "添加内容" entry with that label, triggered.
    void addContent(const QString& label) {
        QMenu* menu = page()->addContentButton()->menu();
        QVERIFY(menu);
        for (QAction* action : menu->actions()) {
            if (action->text() == label) {
                action->trigger();
                return;
            }
        }
        QFAIL(qPrintable(label));
    }
};

QList<QLineF> lines(std::initializer_list<QLineF> list) { return QList<QLineF>(list); }

// The shown labels under `root` whose text holds `marker`, and those of them that would draw it
// as markup rather than as the text it is.
std::pair<int, QStringList> labelsShowing(const QWidget* root, const QString& marker) {
    int shown = 0;
    QStringList markup;
    for (const QLabel* label : root->findChildren<QLabel*>()) {
        if (!label->isVisible() || !label->text().contains(marker)) {
            continue;
        }
        ++shown;
        const bool rich = label->textFormat() == Qt::RichText ||
                          (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
        if (rich) {
            markup.append(label->objectName() + QLatin1Char(':') + label->text());
        }
    }
    return {shown, markup};
}

}  // namespace

class TestNotesPage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // No file manager on the bus: revealing opens the folder through the desktop opener.
        SystemOpen::setFileManagerServiceForTesting(QString());
    }

    // ---- tree rows ------------------------------------------------------------------------

    void guideLines_data() {
        QTest::addColumn<TreeGuides>("guides");
        QTest::addColumn<QList<QLineF>>("expected");
        const qreal h = 30;
        QTest::newRow("top level, expanded with children") << TreeGuides{0, 8, true} << QList<QLineF>{};
        QTest::newRow("folder at depth 1")
            << TreeGuides{1, 8, false} << lines({QLineF(7, 0, 7, h), QLineF(7, h / 2, 20, h / 2)});
        QTest::newRow("entry at depth 1")
            << TreeGuides{1, 26, false} << lines({QLineF(7, 0, 7, h), QLineF(7, h / 2, 38, h / 2)});
        QTest::newRow("expanded folder at depth 2 leads to its children")
            << TreeGuides{2, 8, true}
            << lines({QLineF(7, 0, 7, h), QLineF(19, 0, 19, h), QLineF(19, h / 2, 32, h / 2), QLineF(31, h / 2, 31, h)});
    }
    void guideLines() {
        QFETCH(TreeGuides, guides);
        QFETCH(QList<QLineF>, expected);
        QCOMPARE(treeGuideLines(guides, 30), expected);
    }

    // Rows of the real tree: depth, connector ends, child stems, active rows and the painted
    // pixels of guides and the active fill.
    void treeRowsFollowTheState() {
        PageHarness h;
        QTreeView* tree = h.tree();
        NotesTreeDelegate* delegate = h.delegate();
        QVERIFY(delegate);
        QCOMPARE(tree->indentation(), 0);

        h.module().changes().activateFolder(QStringLiteral("notes/项目"));
        h.open(QStringLiteral("notes/项目/Alpha.note"));
        QTRY_VERIFY(tree->isExpanded(h.row("notes/项目")));
        const TreeGuides folder = delegate->guidesFor(h.row("notes/项目"));
        QCOMPARE(folder.depth, 0);
        QVERIFY(folder.drawChildStem);
        const TreeGuides alpha = delegate->guidesFor(h.row("notes/项目/Alpha.note"));
        QCOMPARE(alpha.depth, 1);
        QCOMPARE(alpha.connectorEnd, notestree::kEntryConnectorEnd);
        const TreeGuides sub = delegate->guidesFor(h.row("notes/项目/子目录"));
        QCOMPARE(sub.connectorEnd, notestree::kFolderConnectorEnd);
        QVERIFY(!sub.drawChildStem);

        // The open note and its folder are active; the other rows are not.
        QVERIFY(delegate->isActive(h.row("notes/项目/Alpha.note")));
        QVERIFY(delegate->isActive(h.row("notes/项目")));
        QVERIFY(!delegate->isActive(h.row("notes/Beta.note")));
        QVERIFY(!delegate->isActive(h.row("notes/项目/子目录")));

        // An empty folder opened draws no stem.
        h.module().changes().activateFolder(QStringLiteral("notes/项目/子目录"));
        QTRY_VERIFY(tree->isExpanded(h.row("notes/项目/子目录")));
        QVERIFY(!delegate->guidesFor(h.row("notes/项目/子目录")).drawChildStem);
        QVERIFY(delegate->isActive(h.row("notes/项目/子目录")));
        QVERIFY(!delegate->isActive(h.row("notes/项目/Alpha.note")));

        // Pixels: the depth-1 guide at x = 7 in the guide colour; the active row's fill.
        tree->viewport()->repaint();
        const QImage shot = tree->viewport()->grab().toImage();
        const qreal ratio = shot.devicePixelRatio();
        const auto pixel = [&](int x, int y) { return QColor(shot.pixel(int(x * ratio), int(y * ratio))).rgb(); };
        const QRect alphaRect = tree->visualRect(h.row("notes/项目/Alpha.note"));
        QCOMPARE(pixel(alphaRect.left() + 7, alphaRect.top() + 1), themecolor::kNotesTreeGuide);
        QCOMPARE(pixel(alphaRect.left() + 3, alphaRect.top() + 1), QColor(Qt::white).rgb());
        const QRect subRect = tree->visualRect(h.row("notes/项目/子目录"));
        QCOMPARE(pixel(subRect.left() + 7, subRect.top() + 1), themecolor::kNotesTreeGuideActive);
        QCOMPARE(pixel(subRect.right() - 12, subRect.top() + 2), themecolor::kNotesTreeActiveFill);
    }

    // A press on the chevron opens or closes the folder without selecting it; a press on the
    // name selects it.
    void chevronTogglesWithoutActivating() {
        PageHarness h;
        QTreeView* tree = h.tree();
        const QString folder = QStringLiteral("notes/项目");
        QVERIFY(!h.data().openFolders.contains(folder));
        const QRect chevron = h.delegate()->chevronRect(h.row(folder));
        QVERIFY(chevron.isValid());
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, chevron.center());
        QTRY_VERIFY(h.data().openFolders.contains(folder));
        QVERIFY(tree->isExpanded(h.row(folder)));
        QCOMPARE(h.data().activeNoteId, QStringLiteral("notes/Beta.note"));

        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, h.delegate()->chevronRect(h.row(folder)).center());
        QTRY_VERIFY(!h.data().openFolders.contains(folder));
        QCOMPARE(h.data().activeNoteId, QStringLiteral("notes/Beta.note"));

        const QRect rowRect = tree->visualRect(h.row(folder));
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(rowRect.left() + 60, rowRect.center().y()));
        QTRY_COMPARE(h.data().activeFolderId, folder);
        QVERIFY(h.data().activeNoteId.isEmpty());
        QVERIFY(h.delegate()->chevronRect(h.row("notes/Beta.note")).isNull());

        // A double click on a closed folder's name opens it, as its first click does, and leaves
        // it open.
        QTRY_VERIFY(h.data().openFolders.contains(folder));
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, h.delegate()->chevronRect(h.row(folder)).center());
        QTRY_VERIFY(!h.data().openFolders.contains(folder));
        const QPoint name(tree->visualRect(h.row(folder)).left() + 60, tree->visualRect(h.row(folder)).center().y());
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, name);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, name);
        test::deliverPostedEvents();  // a second toggle from the double click lands with them
        QTRY_VERIFY(h.data().openFolders.contains(folder));
        QVERIFY(tree->isExpanded(h.row(folder)));
    }

    // A click makes the row current before the state moves; once it has, the row that was
    // active is drawn again (without its highlight), not left as it was.
    void highlightFollowsAClick() {
        PageHarness h;
        QTreeView* tree = h.tree();
        // With every folder open nothing else repaints the rows.
        for (const char* folder : {"notes/项目", "notes/项目/子目录"}) {
            h.controller.notes().toggleFolder(QString::fromUtf8(folder));
        }
        QTRY_VERIFY(tree->isExpanded(h.row("notes/项目/子目录")));
        QTRY_VERIFY(tree->visualRect(h.row("notes/Beta.note")).isValid() &&
                    tree->visualRect(h.row("notes/todo.md")).isValid());
        const QRect was = tree->visualRect(h.row("notes/Beta.note"));
        const QRect next = tree->visualRect(h.row("notes/todo.md"));
        QVERIFY(was.isValid() && next.isValid());
        struct Paints : QObject {
            QRegion afterChange;
            bool changed = false;
            int count = 0;
            bool eventFilter(QObject*, QEvent* event) override {
                if (event->type() == QEvent::Paint) {
                    ++count;
                }
                if (changed && event->type() == QEvent::Paint) {
                    afterChange += static_cast<QPaintEvent*>(event)->region();
                }
                return false;
            }
        } paints;
        tree->viewport()->installEventFilter(&paints);
        connect(&h.controller, &WorkspaceController::changed, &paints, [&] { paints.changed = true; });
        // A press held long enough to be drawn, then the release that opens the note.
        const QPoint at(next.left() + 60, next.center().y());
        const int paintedBefore = paints.count;
        QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, at);
        QTRY_VERIFY(paints.count > paintedBefore);
        QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, at);
        QTRY_COMPARE(h.data().activeNoteId, QStringLiteral("notes/todo.md"));
        QTRY_VERIFY(paints.afterChange.intersects(was));
        QVERIFY(paints.afterChange.intersects(next));
        QVERIFY(!h.delegate()->isActive(h.row("notes/Beta.note")));
    }

    // The folder overview: label, title, counts and creation, the directory, then one row per
    // child that opens what it names.
    void folderOverviewRowsOpenWhatTheyName() {
        PageHarness h;
        h.module().changes().activateFolder(QStringLiteral("notes/项目"));
        QTRY_COMPARE(h.data().activeFolderId, QStringLiteral("notes/项目"));
        QTRY_COMPARE(h.page()->overviewLines().size(), 8);
        const QStringList lines = h.page()->overviewLines();
        QCOMPARE(lines.mid(0, 5), (QStringList{"项目", "项目", "1 个目录", "1 个文件", "创建于 2026-01-01 08:00"}));
        QCOMPARE(lines.at(5), h.fx.rootFile("notes/项目"));
        QCOMPARE(lines.at(6), QStringLiteral("子目录\n目录 / 创建于 2026-01-02 08:00"));
        QVERIFY(lines.at(7).startsWith(QStringLiteral("Alpha.note\n文件 / 创建于 ")));
        auto* rows = h.page()->findChild<QListView*>(QStringLiteral("overviewRows"));
        QVERIFY(rows && rows->isVisible());
        QVERIFY(!rows->model()->index(1, 0).data(Qt::DecorationRole).isNull());
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(rows->model()->index(1, 0)).center());
        QTRY_COMPARE(h.data().activeNoteId, QStringLiteral("notes/项目/Alpha.note"));

        // Enter opens the current row as a click does.
        h.module().changes().activateFolder(QStringLiteral("notes/项目"));
        QTRY_VERIFY(rows->isVisible());
        rows->setFocus();
        QTest::keyClick(rows, Qt::Key_Home);
        QTest::keyClick(rows, Qt::Key_Return);
        QTRY_COMPARE(h.data().activeFolderId, QStringLiteral("notes/项目/子目录"));
        h.module().changes().activateFolder(QStringLiteral("notes/项目"));
        QTRY_VERIFY(rows->isVisible());
        QTest::keyClick(rows, Qt::Key_End);
        QTest::keyClick(rows, Qt::Key_Enter);
        QTRY_COMPARE(h.data().activeNoteId, QStringLiteral("notes/项目/Alpha.note"));

        h.module().changes().activateFolder(QStringLiteral("notes/项目/子目录"));
        QTRY_VERIFY(h.page()->overviewLines().contains(QStringLiteral("这个目录下当前没有直接子目录或文件。")));
        QVERIFY(h.page()->overviewLines().contains(QStringLiteral("0 个文件")));
    }

    // At 960 px every label of a file's header shows whole (they wrap), and a file without
    // extension shows no empty label.
    void fileLabelsShowWholeWhenNarrow() {
        PageHarness h;
        h.fx.write("notes/Makefile", "all:\n");
        h.module().changes().refreshNotesDirectory();
        h.shell->resize(960, 700);
        for (const char* id : {"notes/todo.md", "notes/Makefile"}) {
            h.open(QString::fromUtf8(id));
            // The header is laid out once every shown label has its width.
            QTRY_VERIFY(std::ranges::all_of(h.page()->findChildren<MiniTag*>(), [](MiniTag* tag) {
                return !tag->isVisible() || (tag->width() >= tag->sizeHint().width() &&
                                             tag->geometry().right() < tag->parentWidget()->width());
            }));
            const QStringList tags = h.page()->fileTags();
            QVERIFY2(!tags.contains(QString()), id);
            for (MiniTag* tag : h.page()->findChildren<MiniTag*>()) {
                if (tag->isVisible()) {
                    QVERIFY2(tag->width() >= tag->sizeHint().width(), qPrintable(tag->text()));
                    QVERIFY2(tag->geometry().right() < tag->parentWidget()->width(), qPrintable(tag->text()));
                }
            }
        }
    }

    // ---- title ------------------------------------------------------------------------------

    // The title shows only in the breadcrumb; a rename from the tree writes pending edits first
    // and the editor keeps its text and caret.
    void titleOnlyInTheBreadcrumb() {
        PageHarness h;
        for (QLineEdit* field : h.page()->findChildren<QLineEdit*>()) {
            QVERIFY2(!field->isVisible(), qPrintable(field->objectName()));
        }
        NoteEditor* editor = h.page()->editor();
        editor->setFocus();
        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, QStringLiteral(" more"));
        QVERIFY(h.module().draft().isPending());
        h.module().changes().renameNote(QStringLiteral("notes/Beta.note"), QStringLiteral("Gamma"));
        QTRY_COMPARE(h.data().activeNoteId, QStringLiteral("notes/Gamma.note"));
        QVERIFY(h.fx.read("notes/Gamma.note").contains("beta body more"));
        QTRY_COMPARE(h.page()->breadcrumb()->text(), QStringLiteral("全部笔记 / Gamma"));
        QCOMPARE(editor->toPlainText(), QStringLiteral("beta body more"));
        QCOMPARE(editor->textCursor().position(), editor->toPlainText().size());
        editor->setFocus();
        QTest::keyClicks(editor, QStringLiteral("!"));
        QTRY_VERIFY(h.fx.read("notes/Gamma.note").contains("beta body more!"));
        QVERIFY(!QFileInfo::exists(h.fx.rootFile("notes/Beta.note")));
    }

    // The editor's undo history belongs to its note: a rename of the note or of its folder keeps
    // it, but the note shown after the open one is deleted starts fresh, even when both are
    // empty, so an undo there cannot bring the deleted note's text into it.
    void undoHistoryStaysWithItsNote_data() {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("keepsHistory");
        QTest::newRow("note deleted") << "delete" << "notes/空/B.note" << false;
        QTest::newRow("note renamed") << "rename" << "notes/空/C.note" << true;
        QTest::newRow("folder renamed") << "rename folder" << "notes/满/A.note" << true;
    }
    void undoHistoryStaysWithItsNote() {
        QFETCH(QString, step);
        QFETCH(QString, shown);
        QFETCH(bool, keepsHistory);
        PageHarness h;
        h.fx.write("notes/空/A.note", test::noteDoc(""));
        h.fx.write("notes/空/A.note.meta.json", test::noteSide("2026-02-10T08:00:00.000"));
        h.fx.write("notes/空/B.note", test::noteDoc(""));
        h.fx.write("notes/空/B.note.meta.json", test::noteSide("2026-02-05T08:00:00.000"));
        h.module().changes().refreshNotesDirectory();
        h.open(QStringLiteral("notes/空/A.note"));
        NoteEditor* editor = h.page()->editor();
        editor->setFocus();
        QTest::keyClicks(editor, QStringLiteral("secret"));
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(editor, Qt::Key_Delete);
        QCOMPARE(editor->toPlainText(), QString());
        QVERIFY(editor->document()->isUndoAvailable());
        const QByteArray other = h.fx.read("notes/空/B.note");

        NoteChanges& changes = h.module().changes();
        if (step == QStringLiteral("delete")) {
            changes.deleteNote(QStringLiteral("notes/空/A.note"));
        } else if (step == QStringLiteral("rename")) {
            changes.renameNote(QStringLiteral("notes/空/A.note"), QStringLiteral("C"));
        } else {
            changes.renameFolder(QStringLiteral("notes/空"), QStringLiteral("满"));
        }
        QTRY_COMPARE(h.data().activeNoteId, shown);
        QCoreApplication::processEvents();
        QCOMPARE(editor->toPlainText(), QString());
        QCOMPARE(editor->document()->isUndoAvailable(), keepsHistory);
        if (!keepsHistory) {
            editor->setFocus();
            QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
            QCOMPARE(editor->toPlainText(), QString());
            QTRY_VERIFY(!h.module().draft().isPending());  // nothing to save, or the save has landed
            h.module().draft().flush();
            h.controller.waitForWriter();
            QCOMPARE(h.fx.read(shown), other);
        }
    }

    void trashedNoteIsReadOnly() {
        PageHarness h;
        h.module().changes().deleteNote(QStringLiteral("notes/Beta.note"));
        h.module().toggleTrash();
        QTRY_VERIFY(h.page()->editor()->isReadOnly());
        QVERIFY(!h.page()->addContentButton()->isEnabled());
    }

    // A note whose content the editor cannot hold (a hand-edited "retain") stays locked through
    // every rebuild of the page, so nothing is typed that would never be saved, and says why.
    void anUnloadableNoteStaysReadOnly() {
        PageHarness h;
        const QByteArray file("{\"format\":\"blocks_v1\",\"version\":1,\"blocks\":[{\"id\":\"b\","
                              "\"type\":\"paragraph\",\"delta\":[{\"insert\":\"ab\"},{\"retain\":3},{\"insert\":\"\\n\"}]}]}");
        h.fx.write("notes/项目/Alpha.note", file);
        h.open(QStringLiteral("notes/项目/Alpha.note"));
        NoteEditor* editor = h.page()->editor();
        QTRY_COMPARE(editor->toPlainText(), QStringLiteral("ab"));
        QVERIFY(editor->isReadOnly());
        const QString why = QStringLiteral("这条笔记的内容无法在编辑器中编辑，仅供查看。");
        QVERIFY(h.page()->notice()->isVisible());
        QCOMPARE(h.page()->notice()->text(), why);
        // The star rebuilds the page around the same note.
        h.page()->starButton()->click();
        QTRY_VERIFY(std::any_of(h.data().notes.begin(), h.data().notes.end(),
                                [](const NoteEntry& n) { return n.id == QStringLiteral("notes/项目/Alpha.note") && n.starred; }));
        h.page()->refresh(h.data());
        QVERIFY(editor->isReadOnly());
        QVERIFY(!h.page()->addContentButton()->isEnabled());
        QVERIFY(h.page()->notice()->isVisible());
        QCOMPARE(h.page()->notice()->text(), why);
        editor->setFocus();
        QTest::keyClicks(editor, QStringLiteral("x"));
        QCOMPARE(editor->toPlainText(), QStringLiteral("ab"));
        QVERIFY(!h.module().draft().isPending());
        // A note it can hold, opened next, takes typing again.
        h.open(QStringLiteral("notes/Beta.note"));
        QTRY_COMPARE(editor->toPlainText(), QStringLiteral("beta body"));
        QVERIFY(!editor->isReadOnly());
        QVERIFY(h.page()->addContentButton()->isEnabled());
        QVERIFY(!h.page()->notice()->isVisible());
        // And back: the lock and its reason come with the note.
        h.open(QStringLiteral("notes/项目/Alpha.note"));
        QTRY_COMPARE(editor->toPlainText(), QStringLiteral("ab"));
        QVERIFY(editor->isReadOnly());
        QVERIFY(h.page()->notice()->isVisible());
        QCOMPARE(h.page()->notice()->text(), why);
    }

    // ---- "添加内容" -------------------------------------------------------------------------

    void addContentMenuListsTheKinds() {
        PageHarness h;
        QToolButton* button = h.page()->addContentButton();
        QCOMPARE(button->toolTip(), QStringLiteral("添加内容"));
        QStringList labels;
        for (QAction* action : button->menu()->actions()) {
            labels.append(action->text());
        }
        QCOMPARE(labels, (QStringList{"文本块", "标题块", "无序列表", "有序列表", "清单", "提示块", "引用", "图片", "文件",
                                      "音频", "视频", "链接卡片", "分隔线"}));
    }

    void addContentAppendsBlocks_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QByteArray>("saved");
        QTest::newRow("heading") << "标题块" << QByteArray("\"header\": 1");
        QTest::newRow("check list") << "清单" << QByteArray("\"list\": \"unchecked\"");
        QTest::newRow("callout as a quote line") << "提示块" << QByteArray("\"blockquote\": true");
        QTest::newRow("divider") << "分隔线" << noteDividerLine().toUtf8();
    }
    void addContentAppendsBlocks() {
        QFETCH(QString, label);
        QFETCH(QByteArray, saved);
        PageHarness h;
        NoteEditor* editor = h.page()->editor();
        editor->setDeltaSelection(4, 4);
        h.addContent(label);
        QVERIFY(editor->toPlainText().startsWith(QStringLiteral("beta body\n")));
        QVERIFY(h.module().draft().isPending());
        QCOMPARE(editor->deltaSelection(), std::make_pair(4, 4));  // the caret stays where it was
        QTRY_VERIFY(h.fx.read("notes/Beta.note").contains(saved));
        QVERIFY(h.fx.read("notes/Beta.note").contains("beta body"));
        // What is typed on the new line looks as it will when the note is opened again.
        QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(editor, QStringLiteral("x"));
        const int typed = editor->document()->characterCount() - 2;
        const auto fontAt = [&] {
            QTextCursor at(editor->document());
            at.setPosition(typed + 1);
            return at.charFormat().font();
        };
        const QFont shown = fontAt();
        editor->setDelta(editor->delta());
        const QFont reopened = fontAt();
        QCOMPARE(shown.pointSizeF(), reopened.pointSizeF());
        QCOMPARE(shown.bold(), reopened.bold());
        QCOMPARE(shown.strikeOut(), reopened.strikeOut());
    }

    // Kinds with a dialog append what the dialog answers; a cancelled dialog changes nothing.
    void addContentThroughDialogs() {
        PageHarness h;
        NoteEditor* editor = h.page()->editor();
        DialogTestHook::answerNextDialog([](QDialog& dialog) { dialog.reject(); });
        h.addContent(QStringLiteral("链接卡片"));
        h.settle();
        QCOMPARE(editor->toPlainText(), QStringLiteral("beta body"));
        QVERIFY(!h.module().draft().isPending());

        DialogTestHook::answerNextDialog([](QDialog& dialog) {
            auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("blockField0"));
            QVERIFY(field);
            field->setText(QStringLiteral("https://example.org/a"));
            dialog.accept();
        });
        h.addContent(QStringLiteral("链接卡片"));
        h.settle();
        QCOMPARE(editor->toPlainText(), QStringLiteral("beta body\nhttps://example.org/a"));
        QTRY_VERIFY(h.fx.read("notes/Beta.note").contains("\"link\": \"https://example.org/a\""));
    }

    // ---- the open note and its file -----------------------------------------------------------

    // Typing into a note whose file another program removed writes it again, and says so; the
    // text is there at the next start.
    void typingIntoAVanishedNoteWritesItAgain() {
        PageHarness h;
        QVERIFY(QFile::remove(h.fx.rootFile("notes/Beta.note")));
        NoteEditor* editor = h.page()->editor();
        editor->setFocus();
        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, QStringLiteral(" kept"));
        QTRY_VERIFY(QFileInfo::exists(h.fx.rootFile("notes/Beta.note")));
        QTRY_COMPARE(h.toast(), QStringLiteral("“Beta”的文件已被其他程序删除或移走，已按正在编辑的内容重新保存。"));
        QCOMPARE(editor->toPlainText(), QStringLiteral("beta body kept"));
        h.controller.waitForWriter();
        const NotesSnapshot next = NotesModuleStorage::read(h.fx.root());
        const auto beta = std::find_if(next.notes.begin(), next.notes.end(),
                                       [](const NoteEntry& n) { return n.id == QStringLiteral("notes/Beta.note"); });
        QVERIFY(beta != next.notes.end());
        QVERIFY(beta->content.toString().contains(QStringLiteral("beta body kept")));
    }

    // A note or text file that has gone, cannot be read, or is not UTF-8 opens read-only and
    // says why, never as an empty or re-encoded text to type into; a key changes no byte.
    void unreadableFilesOpenReadOnly_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("notice");
        const QString gone = QStringLiteral("这个文件已不在磁盘上，可能已被其他程序移动或删除，无法打开。点击“刷新目录”可更新列表。");
        const QString unreadable = QStringLiteral("无法读取这个文件，这里不显示也不修改它的内容。");
        const QString notUtf8 =
            QStringLiteral("这个文件不是 UTF-8 编码，无法识别的字节显示为“�”。为免改坏原文件，这里只读显示，请用其他程序编辑。");
        QTest::newRow("note gone") << "notes/项目/Alpha.note" << "remove" << gone;
        QTest::newRow("note now a link") << "notes/项目/Alpha.note" << "link" << unreadable;
        QTest::newRow("note not UTF-8") << "notes/项目/Alpha.note" << "latin1" << notUtf8;
        QTest::newRow("text file gone") << "notes/todo.md" << "remove" << gone;
        QTest::newRow("text file not UTF-8") << "notes/todo.md" << "latin1" << notUtf8;
    }
    void unreadableFilesOpenReadOnly() {
        QFETCH(QString, id);
        QFETCH(QString, change);
        QFETCH(QString, notice);
        PageHarness h;
        const QString path = h.fx.rootFile(id);
        if (change == QStringLiteral("latin1")) {
            h.fx.write(id, QByteArray("caf\xe9 cr\xe8me\n"));
        } else {
            QVERIFY(QFile::remove(path));
            if (change == QStringLiteral("link")) {
                QVERIFY(QFile::link(h.fx.rootFile("notes/report.pdf"), path));
            }
        }
        const QByteArray before = change == QStringLiteral("latin1") ? h.fx.read(id) : QByteArray();
        h.open(id);
        const bool note = id.endsWith(QStringLiteral(".note"));
        QWidget* field = note ? static_cast<QWidget*>(h.page()->editor()) : h.page()->textEditor();
        QLabel* label = h.page()->findChild<QLabel*>(note ? QStringLiteral("noteReadOnlyNotice") : QStringLiteral("fileReadOnlyNotice"));
        QTRY_VERIFY(field->isVisible());
        QVERIFY(note ? h.page()->editor()->isReadOnly() : h.page()->textEditor()->isReadOnly());
        QVERIFY(label->isVisible());
        QCOMPARE(label->text(), notice);
        if (note) {
            QVERIFY(!h.page()->addContentButton()->isEnabled());
        }
        if (change == QStringLiteral("latin1")) {
            const QString shown = note ? h.page()->editor()->toPlainText() : h.page()->textEditor()->toPlainText();
            QVERIFY(shown.startsWith(QStringLiteral("caf\uFFFD")));
        }
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("x"));
        QTRY_VERIFY(!h.module().draft().isPending());  // nothing to save, or the save has landed
        h.controller.waitForWriter();
        QVERIFY(!h.module().draft().isPending());
        if (change == QStringLiteral("latin1")) {
            QCOMPARE(h.fx.read(id), before);
        } else {
            QCOMPARE(QFileInfo(path).isSymLink(), change == QStringLiteral("link"));
            QVERIFY(!QFileInfo(path).isFile() || QFileInfo(path).isSymLink());
        }
        QCOMPARE(h.fx.read("notes/report.pdf"), QByteArray("%PDF-1.4"));
    }

    // Another program's change to the open note, made before the first key, inside the save's
    // wait or after a save, is never written over: the file keeps it and the editor shows it,
    // the typed text is kept beside it as "(冲突副本)", and the user is told. Typing then builds
    // on the other program's text.
    void peerChangesAreNeverWrittenOver_data() {
        QTest::addColumn<QString>("when");
        QTest::newRow("before the first key") << "before";
        QTest::newRow("inside the save's wait") << "inside";
        QTest::newRow("after a save") << "after";
    }
    void peerChangesAreNeverWrittenOver() {
        QFETCH(QString, when);
        PageHarness h;
        const QByteArray peer = test::noteDoc("the other program's text");
        NoteEditor* editor = h.page()->editor();
        editor->setFocus();
        editor->moveCursor(QTextCursor::End);
        if (when == QStringLiteral("before")) {
            h.fx.write("notes/Beta.note", peer);
        }
        QTest::keyClicks(editor, QStringLiteral(" mine"));
        if (when == QStringLiteral("inside")) {
            h.fx.write("notes/Beta.note", peer);
        } else if (when == QStringLiteral("after")) {
            QTRY_VERIFY(h.fx.read("notes/Beta.note").contains("beta body mine"));
            h.controller.waitForWriter();
            h.fx.write("notes/Beta.note", peer);
            editor->setFocus();
            QTest::keyClicks(editor, QStringLiteral("!"));
        }
        const QString copy = QStringLiteral("notes/Beta (冲突副本).note");
        QTRY_VERIFY(QFileInfo::exists(h.fx.rootFile(copy)));
        QTRY_COMPARE(editor->toPlainText(), QStringLiteral("the other program's text"));
        QCOMPARE(h.fx.read("notes/Beta.note"), peer);
        h.controller.waitForWriter();
        QVERIFY(h.fx.read(copy).contains(when == QStringLiteral("after") ? "beta body mine!" : "beta body mine"));
        QCOMPARE(h.toast(), QStringLiteral("“Beta”已被其他程序修改。编辑器现在显示文件中的新内容，你未保存的修改已另存为“Beta (冲突副本)”。"));
        QTRY_VERIFY(h.row(copy).isValid());
        QCOMPARE(h.data().activeNoteId, QStringLiteral("notes/Beta.note"));

        editor->setFocus();
        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, QStringLiteral(", then mine"));
        QTRY_VERIFY(h.fx.read("notes/Beta.note").contains("the other program's text, then mine"));
        QVERIFY(!QFileInfo::exists(h.fx.rootFile("notes/Beta (冲突副本) 2.note")));
    }

    // Another program replacing the open note by a rename (as sync tools and editors do), with
    // no further key: inside the save's wait the file keeps its text and the typed text goes to
    // the copy; after the save, what was saved goes to the copy and the editor shows the file.
    // Either way the user is told, also when the note is left at once, and the typed text is on
    // disk afterwards.
    void peerReplacementNeedsNoFurtherKey_data() {
        QTest::addColumn<bool>("afterSave");
        QTest::addColumn<bool>("leave");
        QTest::newRow("inside the wait") << false << false;
        QTest::newRow("inside the wait, note left at once") << false << true;
        QTest::newRow("after the save") << true << false;
        QTest::newRow("after the save, note left at once") << true << true;
    }
    void peerReplacementNeedsNoFurtherKey() {
        QFETCH(bool, afterSave);
        QFETCH(bool, leave);
        PageHarness h;
        const QByteArray peer = test::noteDoc("the other program's text");
        NoteEditor* editor = h.page()->editor();
        editor->setFocus();
        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, QStringLiteral(" mine"));
        if (afterSave) {
            QTRY_VERIFY(h.fx.read("notes/Beta.note").contains("beta body mine"));
            h.controller.waitForWriter();
        }
        h.fx.write("notes/Beta.note.peer", peer);
        QVERIFY(::rename(QFile::encodeName(h.fx.rootFile("notes/Beta.note.peer")).constData(),
                         QFile::encodeName(h.fx.rootFile("notes/Beta.note")).constData()) == 0);
        if (leave) {
            h.open(QStringLiteral("notes/项目/Alpha.note"));
        }
        const QString copy = QStringLiteral("notes/Beta (冲突副本).note");
        QTRY_VERIFY(QFileInfo::exists(h.fx.rootFile(copy)));
        QTRY_COMPARE(h.toast(), afterSave ? QStringLiteral("“Beta”已被其他程序修改。编辑器现在显示文件中的新内容，你之前保存的内容已另存为“Beta (冲突副本)”。")
                                          : QStringLiteral("“Beta”已被其他程序修改。编辑器现在显示文件中的新内容，你未保存的修改已另存为“Beta (冲突副本)”。"));
        h.controller.waitForWriter();
        QCOMPARE(h.fx.read("notes/Beta.note"), peer);
        QVERIFY(h.fx.read(copy).contains("beta body mine"));
        QTRY_VERIFY(h.row(copy).isValid());
        if (!leave) {
            QTRY_COMPARE(editor->toPlainText(), QStringLiteral("the other program's text"));
            QCOMPARE(h.data().activeNoteId, QStringLiteral("notes/Beta.note"));
        }
        QVERIFY(!QFileInfo::exists(h.fx.rootFile("notes/Beta (冲突副本) 2.note")));
    }

    // A note open with nothing to save shows what another program writes to it, replaced or
    // written in place, without a key and without a copy; typing then builds on that text.
    void anOpenNoteShowsWhatAnotherProgramWrites_data() {
        QTest::addColumn<bool>("replace");
        QTest::newRow("replaced") << true;
        QTest::newRow("written in place") << false;
    }
    void anOpenNoteShowsWhatAnotherProgramWrites() {
        QFETCH(bool, replace);
        PageHarness h;
        const QByteArray peer = test::noteDoc("the other program's text");
        NoteEditor* editor = h.page()->editor();
        QVERIFY(test::waitForLaterFileStamp({h.fx.rootFile("notes/Beta.note")}));  // a later stamp for the peer's write
        if (replace) {
            h.fx.write("notes/Beta.note.peer", peer);
            QVERIFY(::rename(QFile::encodeName(h.fx.rootFile("notes/Beta.note.peer")).constData(),
                             QFile::encodeName(h.fx.rootFile("notes/Beta.note")).constData()) == 0);
        } else {
            h.fx.write("notes/Beta.note", peer);
        }
        QTRY_COMPARE(editor->toPlainText(), QStringLiteral("the other program's text"));
        editor->setFocus();
        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, QStringLiteral(", then mine"));
        QTRY_VERIFY(h.fx.read("notes/Beta.note").contains("the other program's text, then mine"));
        h.controller.waitForWriter();
        QVERIFY(!QFileInfo::exists(h.fx.rootFile("notes/Beta (冲突副本).note")));
    }

    // A long note opens on its first screen and is filled in while the user may already act:
    // a key, a save, leaving for another note. What is saved is always the whole note with the
    // key where it was typed, and a note left before it was filled in is not written at all.
    void aLongNoteIsSavedWholeWhileItIsFilledIn_data() {
        QTest::addColumn<QString>("act");
        for (const char* act : {"key", "switch", "key then switch", "flush"}) {
            QTest::newRow(act) << QString::fromLatin1(act);
        }
    }
    void aLongNoteIsSavedWholeWhileItIsFilledIn() {
        QFETCH(QString, act);
        PageHarness h;
        QStringList lines;
        for (int i = 0; i < 20000; ++i) {
            lines << QStringLiteral("第%1行 line %1").arg(i);
        }
        const QString id = QStringLiteral("notes/项目/Alpha.note");
        const QByteArray file = test::noteDoc(lines.join(QStringLiteral("\\n")).toUtf8().constData());
        h.fx.write("notes/项目/Alpha.note", file);
        NoteEditor* editor = h.page()->editor();
        h.module().changes().activateNote(id);
        QElapsedTimer waited;
        waited.start();
        while (!editor->toPlainText().startsWith(lines[0]) && waited.elapsed() < 5000) {
            QCoreApplication::processEvents();
        }
        QVERIFY(editor->isFilling());
        if (act.startsWith(QLatin1String("key"))) {
            editor->setFocus();
            editor->setDeltaSelection(2, 2);
            QTest::keyClicks(editor, QStringLiteral("X"));
            QVERIFY(!editor->isFilling());
            lines[0].insert(2, QLatin1Char('X'));
        }
        if (act.endsWith(QLatin1String("switch"))) {
            h.open(QStringLiteral("notes/Beta.note"));
            QCOMPARE(editor->toPlainText(), QStringLiteral("beta body"));
        } else {
            h.module().draft().flush();
        }
        h.controller.waitForWriter();
        if (act.contains(QLatin1String("key"))) {
            const NoteDocument saved = noteDocumentFor(test::entryFor(h.fx.root(), id));
            QCOMPARE(deltaToPlainText(documentEditorDelta(saved)), lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
        } else {
            QCOMPARE(h.fx.read("notes/项目/Alpha.note"), file);
        }
        h.open(id);
        QTRY_VERIFY(!editor->isFilling());
        QCOMPARE(editor->toPlainText(), lines.join(QLatin1Char('\n')));
    }

    // Opening every entry, and every note again, writes nothing: no byte and no stamp changes.
    void viewingEveryEntryWritesNothing() {
        PageHarness h;
        const auto files = [&] {
            QMap<QString, QPair<QByteArray, QDateTime>> out;
            QDirIterator it(h.fx.rootFile("notes"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                QFile file(path);
                file.open(QIODevice::ReadOnly);
                out.insert(path, {file.readAll(), QFileInfo(path).lastModified()});
            }
            return out;
        };
        const auto before = files();
        QVERIFY(test::waitForLaterFileStamp(before.keys()));  // any write from here on would show in its stamp
        for (int round = 0; round < 2; ++round) {
            const QList<NoteEntry> entries = h.data().notes;
            for (const NoteEntry& entry : entries) {
                h.open(entry.id);
            }
        }
        QTRY_VERIFY(!h.module().draft().isPending());  // nothing to save, or the save has landed
        h.module().draft().flush();
        h.controller.waitForWriter();
        QCOMPARE(files(), before);
    }

    // ---- file pages ---------------------------------------------------------------------------

    // A text file opens with the caret at the end. Characters the field shows like others
    // (no-break spaces, line separators) are written back as they are, a Shift+Enter is a line
    // break like any other, and a refresh leaves the field alone (caret, undo) while it holds
    // the file's text, whatever breaks the file uses.
    void textFileKeepsWhatItHolds_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("writtenAsIs");
        QTest::newRow("no-break spaces") << QByteArray("a\xC2\xA0" "b c\n") << true;
        QTest::newRow("line separator") << QByteArray("a\xE2\x80\xA8" "b\n") << true;
        QTest::newRow("CRLF breaks") << QByteArray("a\r\nb\r\n") << true;
        QTest::newRow("paragraph separator") << QByteArray("a\xE2\x80\xA9" "b\n") << false;
    }
    void textFileKeepsWhatItHolds() {
        QFETCH(QByteArray, file);
        QFETCH(bool, writtenAsIs);
        PageHarness h;
        h.fx.write("notes/odd.md", file);
        h.module().changes().refreshNotesDirectory();
        h.open(QStringLiteral("notes/odd.md"));
        QPlainTextEdit* text = h.page()->textEditor();
        QTRY_VERIFY(text->isVisible());
        QCOMPARE(text->textCursor().position(), text->document()->characterCount() - 1);

        // Not focused, the caret moved: a refresh finds nothing to load.
        text->clearFocus();
        QTextCursor caret = text->textCursor();
        caret.setPosition(1);
        text->setTextCursor(caret);
        h.page()->refresh(h.data());
        QCOMPARE(text->textCursor().position(), 1);

        text->setFocus();
        text->moveCursor(QTextCursor::End);
        QTest::keyClicks(text, QStringLiteral("x"));
        QTest::keyClick(text, Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(text, QStringLiteral("y"));
        const QByteArray lineBreak = file.contains("\r\n") ? QByteArray("\r\n") : QByteArray("\n");
        if (writtenAsIs) {
            QTRY_COMPARE(h.fx.read("notes/odd.md"), file + "x" + lineBreak + "y");
        }
        text->clearFocus();
        h.page()->refresh(h.data());
        QVERIFY(text->document()->isUndoAvailable());
        QCOMPARE(text->textCursor().position(), text->document()->characterCount() - 1);
    }

    // Names and texts of the user show as they are, never as markup.
    void namesShowAsTyped() {
        PageHarness h;
        h.fx.write("notes/<b>粗/meta.json", "{\n  \"createdAt\": \"2026-01-01T08:00:00.000\"\n}");
        h.fx.write("notes/<b>粗/<b>x.md", "text\n");
        h.module().changes().refreshNotesDirectory();
        const QString marker = QStringLiteral("<b>");
        h.open(QStringLiteral("notes/<b>粗/<b>x.md"));
        QTRY_VERIFY(h.page()->textEditor()->isVisible());
        auto [shown, markup] = labelsShowing(h.page(), marker);
        QVERIFY(shown >= 1);
        QCOMPARE(markup, QStringList());

        h.module().changes().activateFolder(QStringLiteral("notes/<b>粗"));
        QTRY_VERIFY(h.page()->overviewLines().contains(QStringLiteral("<b>粗")));
        std::tie(shown, markup) = labelsShowing(h.page(), marker);
        QVERIFY(shown >= 2);
        QCOMPARE(markup, QStringList());
    }

    void imageFilePreviewAndButtons() {
        PageHarness h;
        OpenedUrls opened;
        h.open(QStringLiteral("notes/photo.png"));
        NotesPage* page = h.page();
        QTRY_VERIFY(page->filePreview()->isVisible());
        QCOMPARE(page->fileTags(), (QStringList{"外部文件", ".png", "目录 笔记根目录", "更新于 2020-01-01 08:00"}));
        QCOMPARE(page->filePreview()->property("previewKind").toString(), QStringLiteral("image"));
        const QPixmap preview = page->filePreview()->pixmap();
        QCOMPARE(preview.deviceIndependentSize().toSize(), QSize(346, 260));
        QCOMPARE(page->fileSentence()->text(),
                 QStringLiteral("这是 notes 目录中的外部图片文件，当前版本支持预览，但不会修改原文件内容。"));

        page->openFileButton()->click();
        QCOMPARE(opened.urls.size(), 1);
        QCOMPARE(opened.urls.last().toLocalFile(), h.fx.rootFile("notes/photo.png"));
        page->revealFileButton()->click();
        QTRY_COMPARE(opened.urls.size(), 2);
        QCOMPARE(opened.urls.last().toLocalFile(), h.fx.root() + QStringLiteral("/notes"));
        QCOMPARE(h.fx.read("notes/photo.png"), pngBytes(QSize(800, 600)));

        // Removed from disk: the file icon with the image sentence.
        QVERIFY(QFile::remove(h.fx.rootFile("notes/photo.png")));
        page->refresh(h.data());
        QCOMPARE(page->filePreview()->property("previewKind").toString(), QStringLiteral("icon"));
        QVERIFY(page->fileSentence()->text().startsWith(QStringLiteral("这是 notes 目录中的外部图片文件")));
    }

    void otherFilesShowTheIcon() {
        PageHarness h;
        h.open(QStringLiteral("notes/report.pdf"));
        NotesPage* page = h.page();
        QTRY_VERIFY(page->filePreview()->isVisible());
        QCOMPARE(page->filePreview()->property("previewKind").toString(), QStringLiteral("icon"));
        QCOMPARE(page->fileSentence()->text(),
                 QStringLiteral("这个文件会按原样保留在 notes 目录树中，当前版本不直接在应用内编辑该二进制文件。"));
        QCOMPARE(h.fx.read("notes/report.pdf"), QByteArray("%PDF-1.4"));

        h.open(QStringLiteral("notes/todo.md"));
        QTRY_VERIFY(page->textEditor()->isVisible());
        QVERIFY(!page->filePreview()->isVisible());
        QCOMPARE(page->fileTags(),
                 (QStringList{"外部文本文件", ".md", "目录 笔记根目录", "更新于 2020-01-01 08:00", "1 字", "2 行"}));
        QVERIFY(page->openFileButton()->isVisible());
        QVERIFY(page->revealFileButton()->isVisible());
    }
};

QTEST_MAIN(TestNotesPage)
#include "test_notes_page.moc"
