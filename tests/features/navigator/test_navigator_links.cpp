/*
 * Checks the text rules behind navigator links: turning pasted lines into drafts, cleaning tags,
 * naming local paths, filtering categories and resolving an address to what gets opened. Qt Test
 * runs a slot once for each row of its "_data" partner, and the slot reads that row by column
 * name. Filter and tag-list checks start from a freshly built fixture, so a change made in one
 * does not reach another. Only the address check depends on the disk and the current directory.
 */
#include <QtTest>

#include "features/navigator/domain/navigator_filter.h"
#include "features/navigator/domain/navigator_links.h"
#include "support/temp_root.h"

using namespace vantory;

namespace {

NavItem link(const QString& title, bool favorite, const QStringList& tags) {
    NavItem item;
    item.id = "navigation/S/" + title + ".txt";
    item.title = title;
    item.url = "https://" + title.toLower() + ".io";
    item.favorite = favorite;
    item.tags = tags;
    return item;
}

// Design: a favourite tagged "ui" and a plain link; Ops: one plain link tagged "UI".
QList<NavCategory> filterFixture() {
    NavCategory design{"navigation/S/Design", "Design", "Colour work", {link("Figma", true, {"ui"}), link("Dribbble", false, {})}};
    NavCategory ops{"navigation/S/Ops", "Ops", "", {link("Grafana", false, {"UI"})}};
    return {design, ops};
}

}  // namespace

class TestNavigatorLinks : public QObject {
    Q_OBJECT

private slots:
    void importLines_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QStringList>("urls");
        // Only the last bar separates, so earlier bars stay in the title.
        QTest::newRow("last bar splits") << "a|b|c" << QStringList{"a|b"} << QStringList{"c"};
        // A bar with nothing on one side separates nothing: the whole line serves as both title
        // and address.
        QTest::newRow("bar at either end") << "|x\nx|" << QStringList{"|x", "x|"} << QStringList{"|x", "x|"};
        QTest::newRow("title then address") << "Docs  https://d.io" << QStringList{"Docs"}
                                            << QStringList{"https://d.io"};
        QTest::newRow("shortest title") << "a b http://x.io" << QStringList{"a b"} << QStringList{"http://x.io"};
        QTest::newRow("host without www") << "https://www.x.com/a?b" << QStringList{"x.com"}
                                          << QStringList{"https://www.x.com/a?b"};
        QTest::newRow("bare host") << "example.com" << QStringList{"example.com"} << QStringList{"example.com"};
        // Both halves are trimmed, "\r" included, and blank lines yield no draft.
        QTest::newRow("crlf and blanks") << " a | https://a.io \r\n\r\n  \n b|c\r\n"
                                         << QStringList{"a", "b"} << QStringList{"https://a.io", "c"};
        QTest::newRow("nothing") << " \n\r\n" << QStringList{} << QStringList{};
    }
    void importLines() {
        QFETCH(QString, text);
        QStringList titles;
        QStringList urls;
        // Titles and addresses are collected in step, so equal indexes in the two lists belong to
        // the same draft.
        for (const NavItemDraft& draft : parseNavImportDrafts(text, {})) {
            titles.append(draft.title);
            urls.append(draft.url);
        }
        QTEST(titles, "titles");
        QTEST(urls, "urls");
    }

    void importTagsAreSharedAndCleaned() {
        const QStringList tags = navigatorTagsFromText(QStringLiteral("设计, ,研究,设计"));
        QCOMPARE(tags, (QStringList{"设计", "研究"}));
        // Tags are trimmed before duplicates are dropped: " x " and "x" become one tag, and
        // first-seen order is kept.
        for (const NavItemDraft& draft : parseNavImportDrafts("a.io\nb.io", {" x ", "", "x", "y"})) {
            QCOMPARE(draft.tags, (QStringList{"x", "y"}));
        }
    }

    void titleFromLocalPath_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("bundle") << "/Applications/Calculator.app" << "Calculator";
        // A leading dot does not start a suffix, otherwise this title would be empty.
        QTest::newRow("hidden file") << ".profile" << ".profile";
        // Nothing follows the last separator, so the trimmed path itself becomes the title.
        QTest::newRow("ends with separator") << " /a/b/ " << "/a/b/";
        // Backslashes separate folders too, and only the last suffix goes: "run.tar.gz" becomes
        // "run.tar".
        QTest::newRow("backslashes") << "C:\\Tools\\run.tar.gz" << "run.tar";
        QTest::newRow("blank") << "  " << "";
    }
    void titleFromLocalPath() {
        QFETCH(QString, path);
        QTEST(navigatorTitleFromLocalPath(path), "title");
    }

    void filter_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("favoritesOnly");
        QTest::addColumn<QString>("tag");  // "" for none
        QTest::addColumn<QStringList>("shown");  // "Category: titles"
        QTest::newRow("nothing set") << "" << false << "" << QStringList{"Design: Figma,Dribbble", "Ops: Grafana"};
        // A chosen tag must match in case, so Grafana's "UI" is left out, yet the emptied Ops card
        // remains.
        QTest::newRow("tag alone keeps every card") << "" << false << "ui" << QStringList{"Design: Figma", "Ops: "};
        // A match on the category shows its links even if they don't match themselves, as with
        // Dribbble here.
        QTest::newRow("category name shows its links") << "desi" << false << "" << QStringList{"Design: Figma,Dribbble"};
        QTest::newRow("description matches too") << "COLOUR" << false << "" << QStringList{"Design: Figma,Dribbble"};
        QTest::newRow("with favourites only") << "design" << true << "" << QStringList{"Design: Figma"};
        // Unlike the tag filter, this one removes a card left without links.
        QTest::newRow("favourites hide empty cards") << "" << true << "" << QStringList{"Design: Figma"};
        QTest::newRow("link address") << "grafana.io" << false << "" << QStringList{"Ops: Grafana"};
        // Typed text ignores case, so it also finds "UI", which the same word chosen as a tag does
        // not.
        QTest::newRow("tag text, any case") << "ui" << false << "" << QStringList{"Design: Figma", "Ops: Grafana"};
        QTest::newRow("no match") << "zzz" << false << "" << QStringList{};
    }
    void filter() {
        QFETCH(QString, query);
        QFETCH(bool, favoritesOnly);
        QFETCH(QString, tag);
        QStringList shown;
        for (const NavCategory& category : visibleNavigatorCategories(
                 filterFixture(), query, favoritesOnly, tag.isEmpty() ? std::nullopt : std::optional<QString>(tag))) {
            QStringList titles;
            for (const NavItem& item : category.items) titles.append(item.title);
            // An emptied card still yields "Ops: ", which tells it apart from a card that is
            // missing.
            shown.append(category.name + ": " + titles.join(','));
        }
        QTEST(shown, "shown");
    }

    void tagsDifferingInCaseStandTogether() {
        QList<NavCategory> categories = filterFixture();
        categories[1].items.append(link("Zed", false, {" b ", "a"}));
        // Tags come out trimmed and ordered by letter before case; plain code-point order would
        // put "UI" first.
        QCOMPARE(availableNavigatorTags(categories), (QStringList{"a", "b", "ui", "UI"}));
    }

    // Relative text is taken from the current directory; anything starting "<scheme>:" is handed
    // over as it is, "localhost:3000" included.
    void openTarget_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("url");  // "<here>/…": a file URL under the current directory
        QTest::newRow("host and path") << "example.com/x" << "https://example.com/x" << "https://example.com/x";
        QTest::newRow("ipv4 with port") << "1.2.3.4:80" << "https://1.2.3.4:80" << "https://1.2.3.4:80";
        QTest::newRow("localhost") << " localhost " << "https://localhost" << "https://localhost";
        QTest::newRow("localhost with port") << "localhost:3000" << "localhost:3000" << "localhost:3000";
        QTest::newRow("host with port") << "intranet.lan:3000/a" << "intranet.lan:3000/a" << "intranet.lan:3000/a";
        QTest::newRow("scheme") << "mailto:a@b" << "mailto:a@b" << "mailto:a@b";
        QTest::newRow("web address") << "https://a.io/?q=1" << "https://a.io/?q=1" << "https://a.io/?q=1";
        QTest::newRow("absolute path") << "/usr/share" << "/usr/share" << "file:///usr/share";
        QTest::newRow("relative marker") << "./notes.md" << "./notes.md" << "<here>/notes.md";
        QTest::newRow("parent marker") << "../x" << "../x" << "<here>/../x";
        // Looks just like "other.md" below; only the file that openTarget() writes makes this a
        // path instead of a host.
        QTest::newRow("existing file here") << "notes.md" << "notes.md" << "<here>/notes.md";
        QTest::newRow("missing file is a host") << "other.md" << "https://other.md" << "https://other.md";
        QTest::newRow("file named like a host") << "site.io" << "site.io" << "<here>/site.io";
        QTest::newRow("tilde is not expanded") << "~/Documents" << "~/Documents" << "<here>/~/Documents";
        QTest::newRow("looks like an option") << "--help" << "--help" << "<here>/--help";
        QTest::newRow("empty") << "  " << "" << "";
    }
    void openTarget() {
        QFETCH(QString, address);
        QFETCH(QString, url);
        test::TempRoot here;
        here.write("notes.md", "x");
        here.write("site.io", "x");
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(here.path()));
        const QString target = navigatorOpenTarget(address);
        const QString opened = navigatorOpenUrl(address).toString();
        // The current directory belongs to the whole process. It is restored before the
        // comparisons because a failing one returns at once and would leave later rows in the
        // temporary folder.
        QDir::setCurrent(previous);
        QTEST(target, "target");
        // mid(6) drops "<here>". Cleaning the path resolves "..", so "<here>/../x" expects "x"
        // beside the temporary folder.
        const QString expected = url.startsWith("<here>")
                                     ? QUrl::fromLocalFile(QDir::cleanPath(here.path() + url.mid(6))).toString()
                                     : url;
        QCOMPARE(opened, expected);
    }
};

// Runs with a core application only, so no display is needed.
QTEST_GUILESS_MAIN(TestNavigatorLinks)
#include "test_navigator_links.moc"
