/*
 * Exercises the navigator's file store, where spaces and categories are folders under navigation/,
 * links are .txt files, and orders, names, descriptions, tags, emoji and visits sit in
 * navigation/meta.json. A storage test fills a temporary root, through the storage's own static
 * functions or by writing files directly, and then compares the snapshot read back, the parsed
 * metadata or raw bytes. The kill tests copy the prepared navigation folder afresh for each step,
 * cut one operation short there, and check what a later storage call makes of the remains. Ids are
 * paths relative to the root, so an id taken from one root also works in its copies.
 */
#include <QDirIterator>
#include <QtTest>

#include <unistd.h>

#include "core/storage/shared_storage_helpers.h"
#include "features/navigator/infrastructure/navigator_storage.h"
#include "support/crash_injection.h"
#include "support/temp_root.h"

using namespace vantory;
using namespace vantory::test;
using Storage = NavigationModuleStorage;

namespace {

// Relative to the data root, like the ids, so the same constant serves TempRoot's read and write.
// The pattern in brokenCopies repeats its file name and has to change with it.
const QString kMeta = QStringLiteral("navigation/meta.json");

// JSON fixtures are written with single quotes.
QByteArray q(const char* text) { return QByteArray(text).replace('\'', '"'); }

// The smallest link file: a url line, the separator and no body. It matches what itemFileText
// gives for a link that is no favourite and has no description, so an item made from it has no
// star.
QByteArray itemText(const QString& url) { return ("url: " + url + "\n---\n").toUtf8(); }

// Keeps the snapshot's order, because the callers compare the sequence as well as the names.
QStringList itemTitles(const NavCategory& category) {
    QStringList titles;
    for (const NavItem& item : category.items) titles.append(item.title);
    return titles;
}

// Keeps the order of the given list, so a comparison with it also checks how the reader sorted the
// categories.
QStringList categoryIds(const QList<NavCategory>& categories) {
    QStringList ids;
    for (const NavCategory& category : categories) ids.append(category.id);
    return ids;
}

// The result points into the given snapshot and is null for an unknown id. Called on a temporary,
// as in categoryById(Storage::read(r), id), the pointer holds until the end of that full
// expression, so the value must be used or copied there.
const NavCategory* categoryById(const NavigationSnapshot& snapshot, const QString& id) {
    for (const NavCategory& category : snapshot.categories) {
        if (category.id == id) return &category;
    }
    return nullptr;
}

// Everything a user sees of the navigator, metadata included, as one comparable text.
QString describe(const QString& root) {
    // This read is part of what the kill tests check: it is the call that settles a change left
    // half done. Whoever looks at the files of a killed copy has to call this first.
    const NavigationSnapshot snapshot = Storage::read(root);
    QStringList lines;
    // Spaces, categories and links are written in the order the snapshot gives, so a lost or
    // changed order alters the text just as a lost tag does.
    for (const NavSpace& space : snapshot.spaces) {
        lines << QStringList{"space", space.id, space.name, space.description, space.categoryIds.join(',')}.join('|');
    }
    for (const NavCategory& category : snapshot.categories) {
        lines << QStringList{"category", category.id, category.name, category.description}.join('|');
        for (const NavItem& item : category.items) {
            // Missing emoji and icon become "-", and the icon path is made relative to the root.
            // Without that, two copies of one tree in different temporary folders would never
            // compare equal.
            lines << QStringList{"  item", item.id, item.title, item.url, item.description,
                                 item.favorite ? "fav" : "-", item.lastVisit, item.tags.join(','),
                                 item.emoji.value_or("-"),
                                 item.iconPath ? StorageFs::relativePathFromRoot(root, *item.iconPath) : "-"}
                         .join('|');
        }
    }
    // A link that turns unreadable after a kill would vanish from the lines above; naming it here
    // makes the text differ in a way that a failure message can show.
    lines << snapshot.unreadableFiles;
    return lines.join('\n');
}

// Gives bare file names, not paths, so a caller that wants the bytes has to put "navigation/" in
// front, as wrongTypedMetadataKeepsTheRest does.
QStringList brokenCopies(const TempRoot& root) {
    return QDir(root.file(QStringLiteral("navigation"))).entryList({QStringLiteral("meta.json.broken-*")}, QDir::Files);
}

}  // namespace

// Qt Test runs each private slot as a test and feeds a slot named x with the rows of x_data. The
// class has no data members, so a test hands nothing to the next one through it; each slot that
// touches the disk makes its own TempRoot.
class TestNavigatorStorage : public QObject {
    Q_OBJECT

private slots:
    // The columns hold the raw input and the exact file text. " X " and " Desc " lose their outer
    // spaces, a favourite adds its own header line, and a description of blanks leaves nothing
    // after the separator, not even an empty line.
    void itemFileText_data() {
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("favorite");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("text");
        QTest::newRow("favourite with text") << " Desc " << true << " X " << "url: X\nfavorite: true\n---\nDesc\n";
        QTest::newRow("plain, no text") << "  " << false << "https://a.io" << "url: https://a.io\n---\n";
    }
    void itemFileText() {
        QFETCH(QString, description);
        QFETCH(bool, favorite);
        QFETCH(QString, url);
        QFETCH(QString, text);
        QCOMPARE(Storage::itemFileText(description, favorite, url), text);
        // Parses the expected text back. The outer spaces are gone from the file by then, so the
        // comparison is with the trimmed input and not with the input itself.
        const NavigationParsedItemContent back = Storage::parseItemContent(text);
        QCOMPARE(back.url, url.trimmed());
        QCOMPARE(back.favorite, favorite);
        QCOMPARE(back.description, description.trimmed());
    }

    void parseItemContent_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("favorite");
        QTest::addColumn<QString>("description");
        // The file has CRLF line ends and mixed-case keys, while the description expected back has
        // plain newlines and no newline at its end.
        QTest::newRow("keys ignore case") << "URL: x\r\nFavorite: TRUE\r\n---\r\nline 1\r\nline 2\r\n" << "x" << true
                                          << "line 1\nline 2";
        // The value has to be the word true, in whatever case; "yes" leaves the link without a
        // star and is no error.
        QTest::newRow("yes is not true") << "url: x\nfavorite: yes\n---\n" << "x" << false << "";
        // Without a separator all three lines count as header: the second url replaces the first,
        // the unknown key note is ignored, and no description is left over.
        QTest::newRow("no separator, later url wins") << "url: a\nurl: b\nnote: c" << "b" << false << "";
        // The separator is recognised with blanks around it. After it a line is text even when it
        // looks like a key, so "url: b" becomes the description and the url stays "a".
        QTest::newRow("body keeps colons") << "url: a\n  ---  \nurl: b\n" << "a" << false << "url: b";
        QTest::newRow("value keeps later colons") << "url: http://h:80/x\n---\n" << "http://h:80/x" << false << "";
    }
    void parseItemContent() {
        QFETCH(QString, text);
        const NavigationParsedItemContent content = Storage::parseItemContent(text);
        // QTEST looks up the expected value by the column's name in the data slot, so renaming a
        // column there means renaming the string here.
        QTEST(content.url, "url");
        QTEST(content.favorite, "favorite");
        QTEST(content.description, "description");
    }

    void pathHelpers_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("stem");
        // The extension is cut off whatever its case, so Docs.TXT has the icon Docs.icon.png and
        // the stem Docs.
        QTest::newRow("upper-case extension") << "navigation/a/b/Docs.TXT" << "navigation/a/b/Docs.icon.png" << "Docs";
        // Just the final .txt goes: "site.beta.txt" gives the stem "site.beta". Cutting at the
        // first point would give the icon of site.beta.txt the same path as that of a link called
        // site.txt.
        QTest::newRow("point in the name") << "navigation/a/b/site.beta.txt" << "navigation/a/b/site.beta.icon.png"
                                           << "site.beta";
        // A point in a folder name is not the start of an extension. The last segment "x" has
        // none, so the icon suffix is added to the whole path and "a.b" stays intact.
        QTest::newRow("point only in a folder") << "navigation/a.b/c/x" << "navigation/a.b/c/x.icon.png" << "x";
    }
    void pathHelpers() {
        QFETCH(QString, input);
        QTEST(Storage::itemIconPathFor(input), "icon");
        QTEST(Storage::fileStem(Storage::lastPathSegment(input)), "stem");
    }

    // The depth is the number of segments wanted after "navigation": 1 for a space, 2 for a
    // category, 3 for a link. It must match exactly, and each segment must be a real name.
    void confinedIds_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("confined");
        QTest::newRow("space") << "navigation/Work" << 1 << true;
        QTest::newRow("category") << "navigation/Work/Dev" << 2 << true;
        QTest::newRow("item") << "navigation/Work/Dev/a.txt" << 3 << true;
        QTest::newRow("parent steps") << "navigation/../../Documents" << 2 << false;
        // "." and "Dev" make the two segments asked for, so the count alone would let this
        // through; the dot segment itself has to be refused.
        QTest::newRow("dot segment") << "navigation/./Dev" << 2 << false;
        QTest::newRow("absolute") << "/navigation/Work" << 1 << false;
        QTest::newRow("other folder") << "notes/Work/Dev" << 2 << false;
        // Splitting at the slashes gives an empty segment and "Dev", again the right count, so the
        // empty one must be what refuses it.
        QTest::newRow("double slash") << "navigation//Dev" << 2 << false;
        QTest::newRow("too deep for a category") << "navigation/a/b/c" << 2 << false;
        // There is no forward slash here at all, so the text does not even start with the folder
        // "navigation/".
        QTest::newRow("backslashes") << "navigation\\..\\x" << 2 << false;
    }
    void confinedIds() {
        QFETCH(QString, id);
        QFETCH(int, depth);
        QTEST(Storage::isConfinedId(id, depth), "confined");
    }

    // An empty data root shows one default space and gains only the navigation folder.
    void emptyRootReadsAsDefaultSpace() {
        TempRoot root;
        const NavigationSnapshot snapshot = Storage::read(root.path());
        QCOMPARE(snapshot.spaces.size(), 1);
        QCOMPARE(snapshot.spaces[0].id, QStringLiteral("nav-space-default"));
        QCOMPARE(snapshot.spaces[0].name, QStringLiteral("默认"));
        QCOMPARE(snapshot.spaces[0].description, QStringLiteral("默认导航空间"));
        QVERIFY(snapshot.categories.isEmpty());
        QVERIFY(QFileInfo(root.file(QStringLiteral("navigation"))).isDir());
        // Hidden entries are included, so a dot file left by the read would fail this as well as a
        // meta.json would.
        QVERIFY(QDir(root.file(QStringLiteral("navigation"))).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }

    // One tree covers the reader's sorting and assigning rules. Dev holds links that the metadata
    // orders, one favourite, one plain link and files that are not links, while three more
    // categories lie in two default folders and in Work.
    void readOrdersAndAssignsCategories() {
        TempRoot root;
        root.write("navigation/默认/beta/b.txt", itemText("b"));
        root.write("navigation/导航/Alpha/a.txt", itemText("a"));
        root.write("navigation/Work/Dev/zeta.txt", itemText("z"));
        root.write("navigation/Work/Dev/Alpha.txt", "url: a\nfavorite: true\n---\n");
        root.write("navigation/Work/Dev/mid.txt", itemText("m"));
        // This header has no url key, so the file yields no link: the title is absent from the
        // list expected below, although the file exists and ends in .txt.
        root.write("navigation/Work/Dev/gone-url.txt", "title: nothing\n---\n");
        root.write("navigation/Work/Dev/notes.md", "not a link");
        root.write("navigation/Work/Dev/mid.icon.png", "png");
        root.write("navigation/Work/Ops/o.txt", itemText("o"));
        root.write(kMeta, q("{\n"
                           "  'categoryOrder': ['navigation/Work/Ops'],\n"
                           "  'spaces': {'navigation/Work': {'name': 'Work', 'categoryIds': ['navigation/Work/Ops', 'navigation/默认/beta']}},\n"
                           "  'categories': {'navigation/Work/Dev': {'itemOrder': ['navigation/Work/Dev/gone.txt', 'navigation/Work/Dev/zeta.txt'],\n"
                           "                                          'description': ' Tools '}},\n"
                           "  'items': {'navigation/Work/Dev/mid.txt': {'tags': ['x', 'X'], 'emoji': ' 🔧 ', 'lastVisit': '2024-01-02 03:04'}}\n"
                           "}"));
        const NavigationSnapshot snapshot = Storage::read(root.path());

        // Named in categoryOrder first, then by name ignoring case.
        QCOMPARE(categoryIds(snapshot.categories),
                 (QStringList{"navigation/Work/Ops", "navigation/导航/Alpha", "navigation/默认/beta",
                              "navigation/Work/Dev"}));
        const NavCategory* dev = categoryById(snapshot, "navigation/Work/Dev");
        QCOMPARE(dev->description, QStringLiteral("Tools"));
        // itemOrder first (missing files ignored), then favourites, then by title.
        QCOMPARE(itemTitles(*dev), (QStringList{"zeta", "Alpha", "mid"}));
        // The link has no favourite key and no place in itemOrder, which puts it third. Its tags
        // come back as stored, "x" and "X" being two different tags, while the blanks around the
        // emoji are trimmed.
        const NavItem& mid = dev->items[2];
        QCOMPARE(mid.tags, (QStringList{"x", "X"}));
        QCOMPARE(mid.emoji, std::optional<QString>(QStringLiteral("🔧")));
        QCOMPARE(mid.lastVisit, QStringLiteral("2024-01-02 03:04"));
        // The snapshot holds the icon's full path and finds it by the file lying beside the link;
        // no metadata names it. A link without such a file has no path at all.
        QCOMPARE(mid.iconPath, std::optional<QString>(root.file("navigation/Work/Dev/mid.icon.png")));
        QCOMPARE(dev->items[0].iconPath, std::nullopt);

        // The Work entry lists its categories, then the unlisted one its folder gives; a
        // category named by two spaces shows in both; both default folders feed the default space.
        QCOMPARE(snapshot.spaces.size(), 2);
        QCOMPARE(snapshot.spaces[0].id, QStringLiteral("navigation/Work"));
        QCOMPARE(snapshot.spaces[0].categoryIds,
                 (QStringList{"navigation/Work/Ops", "navigation/默认/beta", "navigation/Work/Dev"}));
        QCOMPARE(snapshot.spaces[1].id, QStringLiteral("nav-space-default"));
        QCOMPARE(snapshot.spaces[1].categoryIds, (QStringList{"navigation/导航/Alpha", "navigation/默认/beta"}));
    }

    // One wrong-typed value costs only that value: the rest of the file is read, the file is
    // kept as a broken copy, and the next write replaces it.
    void wrongTypedMetadataKeepsTheRest() {
        TempRoot root;
        root.write("navigation/Work/Dev/a.txt", itemText("a"));
        // Each wrong type sits beside a good value: a number for a name, an array for a
        // description, an object for an order, a string for tags, null for a whole space. The good
        // ones are the Home name, the Tools text, the emoji and the category list.
        const QByteArray broken = q("{\n"
                           "  'schemaVersion': 'one',\n"
                           "  'spaceOrder': 'navigation/Work',\n"
                           "  'spaces': {'navigation/Work': {'name': 7, 'categoryIds': ['navigation/Work/Dev']},\n"
                           "             'navigation/Home': {'name': 'Home', 'description': ['x']}, 'navigation/Null': null},\n"
                           "  'categories': {'navigation/Work/Dev': {'description': 'Tools', 'itemOrder': {}}},\n"
                           "  'items': {'navigation/Work/Dev/a.txt': {'tags': 't', 'emoji': '⭐', 'lastVisit': 5}}\n"
                           "}");
        root.write(kMeta, broken);
        const NavigationSnapshot snapshot = Storage::read(root.path());
        // Home and Work remain. The null entry makes no space, and Home counts although it has no
        // folder, because its metadata entry is enough.
        QCOMPARE(snapshot.spaces.size(), 2);
        // The spaceOrder is a plain string and gives no order, so Home stands before Work.
        QCOMPARE(snapshot.spaces[0].name, QStringLiteral("Home"));
        QCOMPARE(snapshot.spaces[0].description, QString());
        QCOMPARE(snapshot.spaces[1].name, QStringLiteral("Work"));  // from the folder
        QCOMPARE(snapshot.categories[0].description, QStringLiteral("Tools"));
        const NavItem& item = snapshot.categories[0].items.at(0);
        QCOMPARE(item.emoji, std::optional<QString>(QStringLiteral("⭐")));
        QVERIFY(item.tags.isEmpty());
        QCOMPARE(brokenCopies(root).size(), 1);
        QCOMPARE(root.read(kMeta), broken);  // reading alone writes nothing

        Storage::createSpace(root.path(), "Play", {});
        // The write finds the same damaged bytes that the read above has already copied, so the
        // count stays at one and does not grow with each call.
        QCOMPARE(brokenCopies(root).size(), 1);
        QCOMPARE(root.read("navigation/" + brokenCopies(root).at(0)), broken);
        // The write has put a metadata file in place that parses again, with the new space in it.
        QVERIFY(Storage::readMetadata(root.path()).spaces.find("navigation/Play"));
    }

    // With no usable metadata and no folders, the read falls back to the one default space, just
    // as for an empty root, instead of failing.
    void notJsonMetadataIsKeptAsBrokenCopy() {
        TempRoot root;
        root.write(kMeta, "{ not json");
        QCOMPARE(Storage::read(root.path()).spaces.size(), 1);
        QCOMPARE(brokenCopies(root).size(), 1);
    }

    // Exact meta.json after a few operations: key order, keys only when not empty.
    void metadataFileFormat() {
        TempRoot root;
        // The name is trimmed to "Work" before it becomes a folder, and the blank description
        // leaves no key in the entry expected below.
        const QString work = *Storage::createSpace(root.path(), " Work ", " ");
        const QString dev = *Storage::createCategory(root.path(), work, "Dev", " Tools ");
        // The three tags become "a" and "b", since trimming empties the middle one, and the blank
        // emoji is left out. The star and the text go into the link file, so the metadata below
        // shows neither.
        Storage::createItem(root.path(), dev, "Docs", "https://d.io", "Desc", true, {" a ", " ", "b"}, QString(" "));
        // This link has no tag, emoji or visit and therefore no entry under items. It still
        // appears in itemOrder, which is what keeps its place after Docs.
        Storage::createItem(root.path(), dev, "Plain", "p", {}, false, {}, std::nullopt);
        QCOMPARE(root.read("navigation/Work/Dev/Docs.txt"), QByteArray("url: https://d.io\nfavorite: true\n---\nDesc\n"));
        QCOMPARE(QString::fromUtf8(root.read(kMeta)), QString::fromUtf8(q("{\n"
                           "  'schemaVersion': 1,\n"
                           "  'spaceOrder': [\n"
                           "    'navigation/Work'\n"
                           "  ],\n"
                           "  'categoryOrder': [\n"
                           "    'navigation/Work/Dev'\n"
                           "  ],\n"
                           "  'spaces': {\n"
                           "    'navigation/Work': {\n"
                           "      'name': 'Work',\n"
                           "      'categoryIds': [\n"
                           "        'navigation/Work/Dev'\n"
                           "      ]\n"
                           "    }\n"
                           "  },\n"
                           "  'categories': {\n"
                           "    'navigation/Work/Dev': {\n"
                           "      'description': 'Tools',\n"
                           "      'itemOrder': [\n"
                           "        'navigation/Work/Dev/Docs.txt',\n"
                           "        'navigation/Work/Dev/Plain.txt'\n"
                           "      ]\n"
                           "    }\n"
                           "  },\n"
                           "  'items': {\n"
                           "    'navigation/Work/Dev/Docs.txt': {\n"
                           "      'tags': [\n"
                           "        'a',\n"
                           "        'b'\n"
                           "      ]\n"
                           "    }\n"
                           "  }\n"
                           "}")));
    }

    void namesAreSafeAndUnique() {
        TempRoot root;
        const QString r = root.path();
        // The default space has an id that is not a path; its new categories go into the folder
        // 默认, and the id returned is the folder's real path.
        QCOMPARE(*Storage::createCategory(r, "nav-space-default", "Dev", {}), QStringLiteral("navigation/默认/Dev"));
        // A taken name gets a number, starting at 2.
        QCOMPARE(*Storage::createCategory(r, "nav-space-default", "Dev", {}), QStringLiteral("navigation/默认/Dev 2"));
        QCOMPARE(*Storage::duplicateCategory(r, "navigation/默认/Dev"), QStringLiteral("navigation/默认/Dev Copy"));
        QCOMPARE(*Storage::duplicateCategory(r, "navigation/默认/Dev"), QStringLiteral("navigation/默认/Dev Copy 2"));
        // The slash and the colon each become an underscore. A slash left in the title would add a
        // path segment and put the link in another folder.
        QCOMPARE(*Storage::createItem(r, "navigation/默认/Dev", "a/b:c", "x", {}, false, {}, {}),
                 QStringLiteral("navigation/默认/Dev/a_b_c.txt"));
        QCOMPARE(*Storage::createItem(r, "navigation/默认/Dev", "a/b:c", "y", {}, false, {}, {}),
                 QStringLiteral("navigation/默认/Dev/a_b_c 2.txt"));
        // The copy's name is built from the file's stem, "a_b_c", and not from the title "a/b:c"
        // that was first given.
        QCOMPARE(*Storage::duplicateItem(r, "navigation/默认/Dev/a_b_c.txt"),
                 QStringLiteral("navigation/默认/Dev/a_b_c Copy.txt"));
        // Renaming to its own name keeps the folder; to a taken name gives the next number.
        QCOMPARE(*Storage::updateCategory(r, "navigation/默认/Dev", "Dev", "d"), QStringLiteral("navigation/默认/Dev"));
        // "Dev" and "Dev 2" both exist by now, so the copy that is renamed to "Dev" ends up as
        // "Dev 3".
        QCOMPARE(*Storage::updateCategory(r, "navigation/默认/Dev Copy", "Dev", {}),
                 QStringLiteral("navigation/默认/Dev 3"));
        // A space created in the unnamed default space gets its entry.
        QCOMPARE(Storage::readMetadata(r).spaces.value("nav-space-default").name, QStringLiteral("默认"));
    }

    // Blank names, a blank url and targets that do not exist are answered with nullopt. Ids that
    // leave the navigation folder are another case and throw StorageError, which
    // idsOutsideTheNavigatorAreRefused covers.
    void refusalsChangeNothing() {
        TempRoot root;
        const QString r = root.path();
        const QString dev = *Storage::createCategory(r, "nav-space-default", "Dev", {});
        // The category exists already, so the hash also covers a real meta.json: a refused call
        // that rewrote it with other content would show.
        const QByteArray before = treeHash(r);
        QCOMPARE(Storage::createSpace(r, "  ", {}), std::nullopt);
        QCOMPARE(Storage::createCategory(r, "nav-space-default", " ", {}), std::nullopt);
        QCOMPARE(Storage::createItem(r, dev, "t", " ", {}, false, {}, {}), std::nullopt);
        QCOMPARE(Storage::createItem(r, dev, " ", "u", {}, false, {}, {}), std::nullopt);
        QCOMPARE(Storage::updateCategory(r, "navigation/默认/Gone", "x", {}), std::nullopt);
        QCOMPARE(Storage::updateItem(r, dev, "navigation/默认/Dev/gone.txt", "t", "u", {}, false, {}, {}), std::nullopt);
        QCOMPARE(Storage::duplicateItem(r, "navigation/默认/Dev/gone.txt"), std::nullopt);
        QCOMPARE(Storage::updateSpace(r, "navigation/Gone", "x", {}), std::nullopt);
        QCOMPARE(treeHash(r), before);
    }

    void renamingCategoryMovesItsMetadata() {
        TempRoot root;
        const QString r = root.path();
        const QString work = *Storage::createSpace(r, "Work", {});
        // Created before Dev, so that Dev is second in both orders. The checks after the rename
        // can then tell an entry replaced in place from one moved to the front.
        Storage::createCategory(r, work, "Ops", {});
        const QString dev = *Storage::createCategory(r, work, "Dev", "Tools");
        const QString docs = *Storage::createItem(r, dev, "Docs", "d", {}, false, {"t"}, QString("📘"));
        Storage::updateItemLastVisit(r, docs, "2024-01-02 03:04");
        // A rename changes the folder, and with it the ids of the category and its links. Each
        // place that holds them has to follow: categoryOrder, the space's categoryIds, the
        // category's key and itemOrder, and the keys of the items.
        const QString tools = *Storage::updateCategory(r, dev, "Tools", "Kit");
        QCOMPARE(tools, QStringLiteral("navigation/Work/Tools"));
        const NavMetadata m = Storage::readMetadata(r);
        QCOMPARE(m.categoryOrder, (QStringList{"navigation/Work/Ops", tools}));
        QCOMPARE(m.spaces.value(work).categoryIds, (QStringList{"navigation/Work/Ops", tools}));
        QCOMPARE(m.categories.value(tools).description, QStringLiteral("Kit"));
        QCOMPARE(m.categories.value(tools).itemOrder, QStringList{tools + "/Docs.txt"});
        // The old key must be gone, or a later category called Dev would take over this one's
        // description and order.
        QVERIFY(!m.categories.find(dev));
        QCOMPARE(m.items.value(tools + "/Docs.txt").lastVisit, QStringLiteral("2024-01-02 03:04"));
        QCOMPARE(m.items.value(tools + "/Docs.txt").emoji, QStringLiteral("📘"));

        // A space's new name carries every category and item entry below it.
        const QString office = *Storage::updateSpace(r, work, "Office", "desc");
        QCOMPARE(office, QStringLiteral("navigation/Office"));
        const NavigationSnapshot snapshot = Storage::read(r);
        QCOMPARE(snapshot.spaces.at(0).id, office);
        QCOMPARE(snapshot.spaces.at(0).name, QStringLiteral("Office"));
        QCOMPARE(snapshot.spaces.at(0).categoryIds, (QStringList{"navigation/Office/Ops", "navigation/Office/Tools"}));
        // Copies the link out of the snapshot. Its visit was recorded two renames ago, under
        // navigation/Work/Dev, and has travelled along with both.
        const NavItem item = categoryById(snapshot, "navigation/Office/Tools")->items.at(0);
        QCOMPARE(item.lastVisit, QStringLiteral("2024-01-02 03:04"));
        QCOMPARE(Storage::readMetadata(r).spaceOrder, QStringList{office});
    }

    // A space known only from its folder gets an entry when renamed, so it can be selected.
    void renamingFolderOnlySpaceWritesEntry() {
        TempRoot root;
        // There is no meta.json in this root; the space exists just because its folder does.
        root.write("navigation/Side/Dev/a.txt", itemText("a"));
        const QString renamed = *Storage::updateSpace(root.path(), "navigation/Side", "Main", {});
        QCOMPARE(renamed, QStringLiteral("navigation/Main"));
        const NavigationSnapshot snapshot = Storage::read(root.path());
        // One space means that neither the old name Side nor a default space stands beside the new
        // one.
        QCOMPARE(snapshot.spaces.size(), 1);
        QCOMPARE(snapshot.spaces[0].name, QStringLiteral("Main"));
        QCOMPARE(snapshot.spaces[0].categoryIds, QStringList{"navigation/Main/Dev"});
    }

    void editingItemIntoAnotherCategoryMovesFileAndIcon() {
        TempRoot root;
        const QString r = root.path();
        const QString a = *Storage::createCategory(r, "nav-space-default", "A", {});
        const QString b = *Storage::createCategory(r, "nav-space-default", "B", {});
        // Gives B a link and an order of its own, so that the moved link can be seen to join at
        // the end.
        Storage::createItem(r, b, "Existing", "e", {}, false, {}, {});
        const QString docs = *Storage::createItem(r, a, "Docs", "d", {}, false, {"t"}, {});
        // Written by hand, because an icon is tied to its link by the file name alone and must
        // therefore move in the same operation.
        root.write("navigation/默认/A/Docs.icon.png", "icon");
        Storage::updateItemLastVisit(r, docs, "2024-01-02 03:04");

        // The second argument is the category to end up in, the third the link as it is now. The
        // call has no parameter for the last visit, so that value has to be carried over from the
        // old entry, while the tags and the emoji are replaced by the given ones.
        const QString moved = *Storage::updateItem(r, b, docs, "Docs", "d2", "now", true, {"u"}, QString("⭐"));
        QCOMPARE(moved, QStringLiteral("navigation/默认/B/Docs.txt"));
        QVERIFY(!root.exists("navigation/默认/A/Docs.txt"));
        QVERIFY(!root.exists("navigation/默认/A/Docs.icon.png"));
        QCOMPARE(root.read("navigation/默认/B/Docs.icon.png"), QByteArray("icon"));
        QCOMPARE(root.read("navigation/默认/B/Docs.txt"), QByteArray("url: d2\nfavorite: true\n---\nnow\n"));
        const NavMetadata m = Storage::readMetadata(r);
        // A had no description and its order is now empty, so nothing is left to store and its
        // entry disappears.
        QVERIFY(!m.categories.find(a));
        QCOMPARE(m.categories.value(b).itemOrder, (QStringList{b + "/Existing.txt", moved}));
        QCOMPARE(m.items.value(moved).lastVisit, QStringLiteral("2024-01-02 03:04"));
        QCOMPARE(m.items.value(moved).tags, QStringList{"u"});
        QVERIFY(!m.items.find(docs));

        // Same title, same folder: the file keeps its name.
        QCOMPARE(*Storage::updateItem(r, b, moved, "Docs", "d3", {}, false, {}, {}), moved);
    }

    void movesPastTheEndsWriteNothing() {
        TempRoot root;
        const QString r = root.path();
        const QString work = *Storage::createSpace(r, "Work", {});
        const QString one = *Storage::createCategory(r, work, "One", {});
        const QString two = *Storage::createCategory(r, work, "Two", {});
        Storage::createItem(r, one, "a", "a", {}, false, {}, {});
        const QString last = *Storage::createItem(r, one, "b", "b", {}, false, {}, {});
        // The raw bytes are compared below, not the parsed metadata, so a rewrite with another
        // layout would fail too.
        const QByteArray before = root.read(kMeta);
        // A step of -1 moves towards the front and +1 towards the end. One is already first and
        // Two last, "b" is the last link, a step of 0 goes nowhere, and position 5 does not exist
        // among the spaces.
        Storage::moveCategory(r, one, -1, work);
        Storage::moveCategory(r, two, +1, work);
        Storage::moveItem(r, one, +1, last);
        Storage::moveItem(r, one, 0, last);
        Storage::reorderSpaces(r, 0, 5);
        QCOMPARE(root.read(kMeta), before);

        // The same calls with room to move show that the silence above comes from the ends and not
        // from wrong ids.
        Storage::moveCategory(r, two, -1, work);
        QCOMPARE(Storage::readMetadata(r).spaces.value(work).categoryIds, (QStringList{two, one}));
        Storage::moveItem(r, one, -1, last);
        QCOMPARE(itemTitles(*categoryById(Storage::read(r), one)), (QStringList{"b", "a"}));
    }

    void deletingSpaceRemovesItsMetadata() {
        TempRoot root;
        const QString r = root.path();
        // A second space with a category of its own shows that the deletion removes the entries
        // below Work and leaves the others, descriptions included.
        const QString keep = *Storage::createSpace(r, "Keep", {});
        const QString work = *Storage::createSpace(r, "Work", {});
        const QString dev = *Storage::createCategory(r, work, "Dev", "d");
        const QString docs = *Storage::createItem(r, dev, "Docs", "d", {}, false, {"t"}, {});
        const QString kept = *Storage::createCategory(r, keep, "Ops", "o");
        Storage::deleteSpace(r, work);
        QVERIFY(!root.exists("navigation/Work"));
        const NavMetadata m = Storage::readMetadata(r);
        QCOMPARE(m.spaceOrder, QStringList{keep});
        QVERIFY(!m.spaces.find(work));
        QVERIFY(!m.categories.find(dev));
        QVERIFY(!m.items.find(docs));
        QCOMPARE(m.categoryOrder, QStringList{kept});
        QCOMPARE(m.categories.value(kept).description, QStringLiteral("o"));
    }

    // Ids from meta.json or callers that leave navigation/ never reach the disk.
    void idsOutsideTheNavigatorAreRefused() {
        TempRoot root;
        const QString r = root.path();
        root.write("victim/keep.txt", "precious");
        root.write("navigation/Work/Dev/a.txt", itemText("a"));
        // Work claims two ids that lead to the victim folder, one by a leading parent step and one
        // through navigation/. Deleting the space works through the categories it lists, so these
        // must be passed over while the real one goes.
        root.write(kMeta, q("{'spaces': {'navigation/Work': {'name': 'Work', 'categoryIds':\n"
                           "            ['../victim', 'navigation/../victim', 'navigation/Work/Dev']},\n"
                           "            'navigation/Other': {'name': 'Other'}}}"));
        const QByteArray victim = treeHash(root.file("victim"));

        Storage::deleteSpace(r, "navigation/Work");
        QCOMPARE(treeHash(root.file("victim")), victim);
        QVERIFY(!root.exists("navigation/Work"));

        // Runs one call that must throw and hashes the whole root on both sides, so a change made
        // before the throw is caught too. A failed check in here returns from the lambda alone:
        // the test is marked as failed, but the calls after it still run.
        const auto refused = [&](const std::function<void()>& op) {
            const QByteArray before = treeHash(r);
            QVERIFY_THROWS_EXCEPTION(StorageError, op());
            QCOMPARE(treeHash(r), before);
        };
        refused([&] { Storage::deleteSpace(r, "navigation/../victim"); });
        refused([&] { Storage::deleteCategory(r, "navigation/../victim"); });
        refused([&] { Storage::updateSpace(r, "../victim", "x", {}); });
        // After x and two parent steps this path is the victim folder directly under the root,
        // although the text starts with navigation/.
        refused([&] { Storage::updateCategory(r, "navigation/x/../../victim", "x", {}); });
        refused([&] { Storage::duplicateCategory(r, "navigation/../victim"); });
        refused([&] { Storage::deleteItem(r, "navigation/../victim/keep.txt"); });
        refused([&] { Storage::createItem(r, "navigation/../victim", "t", "u", {}, false, {}, {}); });
        refused([&] { Storage::createCategory(r, "navigation/../..", "x", {}); });
        QCOMPARE(root.read("victim/keep.txt"), QByteArray("precious"));
    }

    // A kill at any step of a rename, move, new link or deleted space shows, at the next read, the navigator as it was
    // before or as it is after, every order, description, tag, emoji, last visit and icon kept, and
    // every link file with the bytes of one of the two. A link edited elsewhere since it was read
    // keeps that edit: the star gives it its old bytes or its new ones, a dialog edit leaves it
    // as it is and puts its own values in no new link or in one whole one.
    void renamesAndMovesSurviveKills_data() {
        // The numbers select the cases of the switch in run below. From 11 on, the test also
        // rewrites the Docs file as if another program had edited it, so a new row has to take its
        // number with that in mind.
        QTest::addColumn<int>("op");
        QTest::newRow("rename space") << 0;
        QTest::newRow("rename category") << 1;
        QTest::newRow("rename link") << 2;
        QTest::newRow("move link to another category") << 3;
        QTest::newRow("edit link in place") << 4;
        QTest::newRow("move category") << 5;
        QTest::newRow("move link") << 6;
        QTest::newRow("create link") << 7;
        QTest::newRow("duplicate link") << 8;
        QTest::newRow("create category") << 9;
        QTest::newRow("create space") << 10;
        QTest::newRow("star a link edited elsewhere") << 11;
        QTest::newRow("edit a link edited elsewhere") << 12;
        QTest::newRow("edit a link edited elsewhere into another category") << 13;
        QTest::newRow("rename a link edited elsewhere") << 14;
        QTest::newRow("delete space") << 15;
    }
    void renamesAndMovesSurviveKills() {
        QFETCH(int, op);
        TempRoot root;
        const QString r = root.path();
        const QString work = *Storage::createSpace(r, "Work", "desk");
        Storage::createSpace(r, "Home", {});
        const QString dev = *Storage::createCategory(r, work, "Dev", "Tools");
        const QString ops = *Storage::createCategory(r, work, "Ops", "Watch");
        const QString docs = *Storage::createItem(r, dev, "Docs", "https://d.io", "manual", true, {"t1", "t2"}, QString("📘"));
        const QString wiki = *Storage::createItem(r, dev, "Wiki", "https://w.io", {}, false, {"w"}, {});
        Storage::createItem(r, ops, "Grafana", "https://g.io", {}, false, {}, QString("📈"));
        root.write("navigation/Work/Dev/Docs.icon.png", "icon");
        Storage::updateItemLastVisit(r, docs, "2024-01-02 03:04");
        // Puts Wiki before Docs. Docs is a favourite and comes first by title as well, so without
        // the stored order it would lead the list; a lost itemOrder therefore shows in the
        // description.
        Storage::moveItem(r, dev, -1, wiki);
        // Taken before the file is rewritten below, so it stands for the content a dialog had
        // read. In the later edits it no longer matches the file, which is how the storage can
        // tell that someone else changed the link.
        const QByteArray readDigest = Storage::itemFileDigest(root.read(docs));
        // An upper-case key, an unknown key and CRLF ends do not survive being parsed and written
        // again, so a rewrite of this file shows in its bytes even where the url and the text stay
        // the same.
        if (op >= 11) root.write(docs, "URL: https://theirs.io\r\nnote: kept\r\n---\r\nTheir words\r\n");
        // Takes the root as a parameter while the ids are relative, so the same change can run on
        // the finished copy and on each copy that is killed.
        const auto run = [&](const QString& at) {
            switch (op) {
            case 0: Storage::updateSpace(at, work, "Office", "desk 2"); break;
            case 1: Storage::updateCategory(at, dev, "Kit", "Tools 2"); break;
            case 2: Storage::updateItem(at, dev, docs, "Manual", "https://d2.io", "m2", false, {"t3"}, QString("📗")); break;
            case 3: Storage::updateItem(at, ops, docs, "Docs", "https://d.io", "manual", true, {"t1", "t2"}, QString("📘")); break;
            case 4: Storage::updateItem(at, dev, docs, "Docs", "https://d3.io", "m3", true, {"t1"}, QString("📘")); break;
            case 5: Storage::moveCategory(at, ops, -1, work); break;
            case 6: Storage::moveItem(at, dev, +1, wiki); break;
            case 7: Storage::createItem(at, ops, "New", "https://n.io", "n", true, {"n"}, QString("🆕")); break;
            case 8: Storage::duplicateItem(at, docs); break;
            case 9: Storage::createCategory(at, work, "Net", "Routers"); break;
            case 10: Storage::createSpace(at, "Lab", "bench"); break;
            case 11: Storage::setItemFavorite(at, docs, true); break;
            case 12:
            case 13:
                // Case 12 stays in Dev and case 13 goes to Ops. Both pass the old digest, so the
                // dialog's values go into a new link and the file edited elsewhere stays where it
                // is.
                Storage::updateItem(at, op == 12 ? dev : ops, docs, "Docs", "https://d2.io", "m2", true, {"t1"},
                                    QString("📗"), readDigest);
                break;
            case 14:
                Storage::updateItem(at, dev, docs, "Manual", "https://d.io", "manual", true, {"t1", "t2"},
                                    QString("📘"), readDigest);
                break;
            case 15: Storage::deleteSpace(at, work); break;
            }
        };
        const auto copyOf = [&](const TempRoot& copy) {
            QVERIFY(QProcess::execute("cp", {"-a", r + "/navigation", copy.path() + "/"}) == 0);
        };
        // Every link file with its bytes.
        const auto links = [](const QString& at) {
            // Raw bytes catch what describe cannot, since that sees parsed and trimmed values. A
            // file that cannot be opened keeps its key with a marker, so it differs from one that
            // is missing.
            QMap<QString, QByteArray> files;
            QDirIterator it(at + "/navigation", {"*.txt"}, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                QFile file(it.next());
                files.insert(StorageFs::relativePathFromRoot(at, file.fileName()),
                             file.open(QIODevice::ReadOnly) ? file.readAll() : "<unreadable>");
            }
            return files;
        };
        const QString before = describe(r);
        const QMap<QString, QByteArray> linksBefore = links(r);
        // A copy on which the change runs to its end gives the "after" state that the killed
        // copies are measured against.
        TempRoot done;
        copyOf(done);
        run(done.path());
        const QString after = describe(done.path());
        const QMap<QString, QByteArray> linksAfter = links(done.path());
        // If the change showed nothing, before and after would be the same text and the loop below
        // could not tell a lost change from a finished one.
        QVERIFY(after != before);
        // Their edit stays (moved as it is by a rename), beside one new link for the dialog's values.
        if (op == 12 || op == 13) {
            // The file edited elsewhere has the same bytes at the same path, and the one extra
            // file holds the dialog's values.
            QCOMPARE(linksAfter.value(docs), linksBefore.value(docs));
            QCOMPARE(linksAfter.size(), linksBefore.size() + 1);
        } else if (op == 14) {
            QCOMPARE(linksAfter.value(dev + "/Manual.txt"), linksBefore.value(docs));
        }

        vantory::test::KillSteps steps;
        // Each turn starts from a fresh copy and stops the change at a later step. When kill
        // returns false, the loop ends.
        while (steps.next()) {
            const int step = steps.step();
            TempRoot copy;
            copyOf(copy);
            if (!steps.kill([&] { run(copy.path()); })) break;
            // This is the first read after the kill and settles what was left open. It has to come
            // before links below, which looks at the files as they lie on disk and repairs
            // nothing.
            const QString seen = describe(copy.path());
            QVERIFY2(seen == before || seen == after, qPrintable(QStringLiteral("step %1:\n%2").arg(step).arg(seen)));
            const QMap<QString, QByteArray> linksSeen = links(copy.path());
            // The files must belong to the same side as the description: old metadata with new
            // link files, or the reverse, would pass the check above yet fail here.
            QVERIFY2(linksSeen == (seen == before ? linksBefore : linksAfter),
                     qPrintable(QStringLiteral("step %1: %2").arg(step).arg(linksSeen.keys().join(", "))));
            // A second read must show the same, so the first one has left nothing half settled
            // that a later read would change again.
            QCOMPARE(describe(copy.path()), seen);
            // The record that describes a move under way must be gone after the read, or the next
            // one would act on it again.
            QVERIFY(!copy.read(kMeta).contains("pendingMove"));
        }
        QVERIFY(steps.finished());
        // Guards against a loop that ends at once: with no kill at all, the checks inside would
        // never have run.
        QVERIFY(steps.kills() > 0);
    }

    // A link file that cannot be read costs only that link: the others show, the file is named,
    // and a new link beside it never lands on it.
    void unreadableLinkFileIsSkipped_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("folder named like a link") << 0;
        QTest::newRow("not UTF-8") << 1;
        QTest::newRow("no read permission") << 2;
    }
    void unreadableLinkFileIsSkipped() {
        QFETCH(int, kind);
        // The superuser can read a file without permissions, so the third kind would not be
        // unreadable at all.
        if (kind == 2 && ::geteuid() == 0) QSKIP("permissions do not bind the superuser");
        TempRoot root;
        const QString r = root.path();
        const QString dev = *Storage::createCategory(r, kNavDefaultSpaceId, "Dev", {});
        Storage::createItem(r, dev, "Good", "https://g.io", {}, false, {"t"}, {});
        const QString bad = root.file("navigation/默认/Dev/x.txt");
        if (kind == 0) {
            QVERIFY(QDir().mkpath(bad));
        } else {
            // The bytes ff and fe occur nowhere in valid UTF-8, so this file can be opened but not
            // decoded. The other kind is a well-formed link that has its permissions taken away
            // afterwards.
            root.write("navigation/默认/Dev/x.txt", kind == 1 ? QByteArray("url: \xff\xfe\n---\n") : itemText("x"));
            if (kind == 2) QFile::setPermissions(bad, {});
        }
        // Covers the category folder alone. Creating a link changes meta.json one level up, so
        // once the new link file is removed below, the hash has to be the same again.
        const QByteArray badHash = treeHash(root.file("navigation/默认/Dev"));

        const NavigationSnapshot snapshot = Storage::read(r);
        QCOMPARE(itemTitles(*categoryById(snapshot, dev)), QStringList{"Good"});
        QCOMPARE(snapshot.unreadableFiles.size(), 1);
        // An entry is the relative path, a colon and then the reason. The test fixes the path and
        // leaves the wording of the reason free.
        QVERIFY2(snapshot.unreadableFiles[0].startsWith("navigation/默认/Dev/x.txt: "), qPrintable(snapshot.unreadableFiles[0]));

        // The title "x" would give x.txt. That name is taken even though no link is shown for it,
        // so the new file becomes "x 2.txt".
        const QString made = *Storage::createItem(r, dev, "x", "https://x.io", {}, false, {}, {});
        QCOMPARE(made, QStringLiteral("navigation/默认/Dev/x 2.txt"));
        QCOMPARE(itemTitles(*categoryById(Storage::read(r), dev)), (QStringList{"Good", "x 2"}));
        QDir(root.file("navigation/默认/Dev")).remove("x 2.txt");
        QCOMPARE(treeHash(root.file("navigation/默认/Dev")), badHash);
        QFile::setPermissions(bad, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // A category folder that cannot be listed costs only its own links: it keeps its place, is
    // named among the unreadable files, and the other spaces and categories read.
    void unlistableCategoryFolderCostsOnlyItself() {
        TempRoot root;
        const QString r = root.path();
        const QString work = *Storage::createSpace(r, "Work", "desk");
        Storage::createSpace(r, "Home", {});
        const QString dev = *Storage::createCategory(r, work, "Dev", "Tools");
        const QString ops = *Storage::createCategory(r, work, "Ops", "Watch");
        Storage::createItem(r, dev, "Docs", "https://d.io", {}, false, {}, {});
        Storage::createItem(r, ops, "Grafana", "https://g.io", {}, false, {}, {});
        // Read and search rights for others let an unprivileged user walk the whole tree. Without
        // them that user would fail at the root or at another folder, and the test would not be
        // about Ops alone.
        const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                          QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
        QVERIFY(QFile::setPermissions(r, open));
        for (QDirIterator it(r, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
             it.hasNext();) {
            QVERIFY(QFile::setPermissions(it.next(), open));
        }
        // Comes after the loop above, which would otherwise give the folder its rights back.
        QVERIFY(QFile::setPermissions(root.file("navigation/Work/Ops"), {}));
        // Declared outside the block so that it outlives the change of user.
        NavigationSnapshot snapshot;
        {
            // The superuser lists any folder: the read runs as nobody then.
            struct AsNobody {
                // True only when the process ran as the superuser and the switch worked; for an
                // ordinary user nothing changes and the destructor has nothing to undo.
                const bool on = ::geteuid() == 0 && ::seteuid(65534) == 0;
                // Switches back at the end of the block, also when the read throws. If that fails
                // the process stops, since the remaining tests would run as the wrong user.
                ~AsNobody() {
                    if (on && ::seteuid(0) != 0) qFatal("cannot return to the superuser");
                }
            } nobody;
            snapshot = Storage::read(r);
        }
        // Runs after the block, with the original user back, and makes the folder and its contents
        // accessible again.
        QFile::setPermissions(root.file("navigation/Work/Ops"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(categoryIds(snapshot.categories), (QStringList{dev, ops}));
        QCOMPARE(itemTitles(*categoryById(snapshot, dev)), QStringList{"Docs"});
        QCOMPARE(itemTitles(*categoryById(snapshot, ops)), QStringList());
        // The description comes from meta.json, so it is still known although the folder cannot be
        // listed.
        QCOMPARE(categoryById(snapshot, ops)->description, QStringLiteral("Watch"));
        QStringList spaces;
        for (const NavSpace& space : snapshot.spaces) spaces << space.name + ":" + space.categoryIds.join(',');
        QVERIFY2(spaces.contains("Work:" + dev + "," + ops) && spaces.contains("Home:"), qPrintable(spaces.join(' ')));
        QCOMPARE(snapshot.unreadableFiles.size(), 1);
        QVERIFY2(snapshot.unreadableFiles[0].startsWith("navigation/Work/Ops: "), qPrintable(snapshot.unreadableFiles[0]));
    }

    // A meta.json that cannot be used still leaves every space folder on show, empty ones too.
    void damagedMetadataHidesNoSpace() {
        TempRoot root;
        const QString r = root.path();
        const QString work = *Storage::createSpace(r, "Work", {});
        Storage::createSpace(r, "Home", {});
        Storage::createSpace(r, "Lab", {});
        Storage::createCategory(r, work, "Dev", {});
        // Reads afresh on each call and sorts the names, because the order of the spaces is stored
        // in the file that gets damaged; what matters here is which spaces are shown.
        const auto names = [&r] {
            QStringList out;
            for (const NavSpace& space : Storage::read(r).spaces) out << space.name;
            out.sort();
            return out;
        };
        const QStringList before = names();
        // These two have no categories, so once the metadata is unusable their empty folders are
        // the only trace of them.
        QVERIFY(before.contains("Home") && before.contains("Lab"));
        root.write(kMeta, "{\"spaces\": [");
        QCOMPARE(names(), before);
    }

    // Folders are acted on by the names they have on disk: a category or space whose name ends
    // in a space is its own, never the plainly named one beside it, also when a kill cuts the
    // change short and the next read finishes it.
    void trailingSpaceFoldersAreTheirOwn_data() {
        // The numbers are used twice below: in run, which makes the change, and in the last
        // switch, which checks its result.
        QTest::addColumn<int>("op");
        QTest::newRow("delete category") << 0;
        QTest::newRow("rename category") << 1;
        QTest::newRow("duplicate category") << 2;
        QTest::newRow("add a link") << 3;
        QTest::newRow("move a link") << 4;
        QTest::newRow("delete space") << 5;
        QTest::newRow("rename space") << 6;
    }
    void trailingSpaceFoldersAreTheirOwn() {
        QFETCH(int, op);
        TempRoot root;
        const QString r = root.path();
        // Differs from the plain path by one trailing space. Trimming an id anywhere on the way
        // would send the change to the plain folder, which has other links, tags and description.
        const QString padded = QStringLiteral("navigation/Work/Dev ");
        const QString plain = QStringLiteral("navigation/Work/Dev");
        root.write(plain + "/a.txt", itemText("a"));
        root.write(padded + "/b.txt", itemText("b"));
        root.write(padded + "/c.txt", itemText("c"));
        root.write("navigation/Home /Ops/o.txt", itemText("o"));
        root.write("navigation/Home/Ops/p.txt", itemText("p"));
        // The space whose folder ends in a blank is called Lab here, so its name in the results
        // cannot be confused with that of the plain Home.
        root.write(kMeta, q("{'spaces': {'navigation/Home ': {'name': 'Lab'}, 'navigation/Home': {'name': 'Home'}},\n"
                           " 'categories': {'navigation/Work/Dev ': {'description': 'padded'},\n"
                           "                'navigation/Work/Dev': {'description': 'plain'}},\n"
                           " 'items': {'navigation/Work/Dev /b.txt': {'tags': ['b']},\n"
                           "           'navigation/Work/Dev/a.txt': {'tags': ['a']}}}"));
        // The plainly named category and space: their files and what the reader shows of them.
        const auto plainParts = [&](const QString& at) {
            // The read comes before the two hashes on purpose: on a killed copy it finishes the
            // change, and the hashes then show whether it touched the plain folders while doing
            // so.
            const NavigationSnapshot snapshot = Storage::read(at);
            QStringList out{QString::fromLatin1(treeHash(at + "/" + plain).toHex()),
                            QString::fromLatin1(treeHash(at + "/navigation/Home").toHex())};
            if (const NavCategory* category = categoryById(snapshot, plain)) {
                out << category->description;
                for (const NavItem& item : category->items) out << item.id + ":" + item.tags.join(',');
            }
            for (const NavSpace& space : snapshot.spaces) {
                if (space.id == "navigation/Home") out << space.name + ":" + space.categoryIds.join(',');
            }
            return out;
        };
        // Returns the new id for the operations that give one and nullopt for the deletions and
        // the move, so the checks below can compare it.
        const auto run = [&](const QString& at) -> std::optional<QString> {
            switch (op) {
            case 0: Storage::deleteCategory(at, padded); break;
            case 1: return Storage::updateCategory(at, padded, "Kit", "kit");
            case 2: return Storage::duplicateCategory(at, padded);
            case 3: return Storage::createItem(at, padded, "n", "https://n.io", {}, false, {}, {});
            case 4: Storage::moveItem(at, padded, +1, padded + "/b.txt"); break;
            case 5: Storage::deleteSpace(at, "navigation/Home "); break;
            case 6: return Storage::updateSpace(at, "navigation/Home ", "Lab 2", {});
            }
            return std::nullopt;
        };
        const QStringList plainBefore = plainParts(r);
        // Two hashes, the category's description, its one link and the space make five. A smaller
        // count would mean that the plain category or space is not found, and the comparisons
        // below would prove less.
        QCOMPARE(plainBefore.size(), 5);
        vantory::test::KillSteps steps;
        while (steps.next()) {
            TempRoot copy;
            QVERIFY(QProcess::execute("cp", {"-a", r + "/navigation", copy.path() + "/"}) == 0);
            if (!steps.kill([&] { run(copy.path()); })) break;
            QCOMPARE(plainParts(copy.path()), plainBefore);
        }
        QVERIFY(steps.finished());

        // The kills ran on copies, so the root is still untouched and the change can now run here
        // to its end.
        const std::optional<QString> made = run(r);
        QCOMPARE(plainParts(r), plainBefore);
        const NavigationSnapshot snapshot = Storage::read(r);
        const auto titles = [&](const QString& id) {
            const NavCategory* category = categoryById(snapshot, id);
            // The placeholder keeps a missing category apart from one that exists without links.
            return category ? itemTitles(*category) : QStringList{"<no such category>"};
        };
        const auto spaceNames = [&] {
            QStringList names;
            for (const NavSpace& space : snapshot.spaces) names << space.name + ":" + space.categoryIds.join(',');
            return names;
        };
        switch (op) {
        case 0:
            QVERIFY(!root.exists(padded));
            QVERIFY(!categoryById(snapshot, padded));
            break;
        case 1: {
            QCOMPARE(made, std::optional<QString>("navigation/Work/Kit"));
            QVERIFY(!root.exists(padded));
            const NavCategory* kit = categoryById(snapshot, *made);
            QVERIFY(kit);
            QCOMPARE(kit->description, QStringLiteral("kit"));
            QCOMPARE(itemTitles(*kit), (QStringList{"b", "c"}));
            QCOMPARE(kit->items.at(0).tags, QStringList{"b"});
            break;
        }
        case 2: {
            // The copy's name is formed from the trimmed name, "Dev" plus " Copy", while its
            // contents come from the folder with the trailing space.
            QCOMPARE(made, std::optional<QString>("navigation/Work/Dev Copy"));
            const NavCategory* copy = categoryById(snapshot, *made);
            QVERIFY(copy);
            QCOMPARE(copy->description, QStringLiteral("padded"));
            QCOMPARE(itemTitles(*copy), (QStringList{"b", "c"}));
            QCOMPARE(titles(padded), (QStringList{"b", "c"}));
            break;
        }
        case 3:
            QCOMPARE(made, std::optional<QString>(padded + "/n.txt"));
            // The new link is the one named in the category's order, which was not stored before;
            // b and c are not listed there and follow by title.
            QCOMPARE(titles(padded), (QStringList{"n", "b", "c"}));
            break;
        case 4:
            QCOMPARE(titles(padded), (QStringList{"c", "b"}));
            break;
        case 5:
            QVERIFY(!root.exists("navigation/Home "));
            QVERIFY2(!spaceNames().join(' ').contains("Lab"), qPrintable(spaceNames().join(' ')));
            break;
        case 6:
            QCOMPARE(made, std::optional<QString>("navigation/Lab 2"));
            // The category was known from its folder alone, and its id follows the renamed space.
            QVERIFY2(spaceNames().contains("Lab 2:navigation/Lab 2/Ops"), qPrintable(spaceNames().join(' ')));
            break;
        }
    }

    // A kill while a link is deleted never leaves its icon without it: a later link of the same
    // title would show that icon as its own.
    void deletedLinkLeavesNoIconBehind() {
        TempRoot root;
        const QString r = root.path();
        const QString dev = *Storage::createCategory(r, kNavDefaultSpaceId, "Dev", {});
        const QString docs = *Storage::createItem(r, dev, "Docs", "https://d.io", {}, false, {}, {});
        root.write(Storage::itemIconPathFor(docs), "icon");
        vantory::test::KillSteps steps;
        while (steps.next()) {
            const int step = steps.step();
            TempRoot copy;
            QVERIFY(QProcess::execute("cp", {"-a", r + "/navigation", copy.path() + "/"}) == 0);
            if (!steps.kill([&] { Storage::deleteItem(copy.path(), docs); })) break;
            // The link is still there, so the kill came before it was removed and there is nothing
            // to check for this step.
            if (copy.exists(docs)) continue;
            // The new link must get the old path, Docs.txt and not "Docs 2.txt", because an icon
            // left behind would be found under just that name.
            QCOMPARE(Storage::createItem(copy.path(), dev, "Docs", "https://new.io", {}, false, {}, {}),
                     std::optional<QString>(docs));
            QVERIFY2(!categoryById(Storage::read(copy.path()), dev)->items.at(0).iconPath,
                     qPrintable(QStringLiteral("step %1").arg(step)));
        }
        QVERIFY(steps.finished());
        QVERIFY(steps.kills() > 0);
    }

    // A kill at any step of deleting a link leaves it whole with its tags, emoji and visit, or
    // gone with nothing of it kept for the next link of that title: no tags, emoji, visit or
    // place in the order. A category comes back whole, or bare of its metadata, or is gone
    // with nothing kept for the next category of that name.
    void deletionLeavesNoMetadataBehind_data() {
        QTest::addColumn<bool>("category");
        QTest::newRow("delete link") << false;
        QTest::newRow("delete category") << true;
    }
    void deletionLeavesNoMetadataBehind() {
        QFETCH(bool, category);
        TempRoot root;
        const QString r = root.path();
        const QString dev = *Storage::createCategory(r, kNavDefaultSpaceId, "Dev", "Tools");
        Storage::createItem(r, dev, "Wiki", "https://w.io", {}, false, {"w"}, {});
        const QString docs =
            *Storage::createItem(r, dev, "Docs", "https://d.io", {}, false, {"t1", "t2"}, QString("📘"));
        // Docs now stands before Wiki, while a link made anew is placed after it. The old place,
        // if it were kept, would therefore be seen in the order.
        Storage::moveItem(r, dev, -1, docs);
        Storage::updateItemLastVisit(r, docs, "2024-01-02 03:04");
        const auto docsIn = [](const NavCategory* in) -> const NavItem* {
            if (!in) return nullptr;
            for (const NavItem& item : in->items) {
                if (item.title == "Docs") return &item;
            }
            return nullptr;
        };
        // What a link looks like when no metadata was found for it.
        const auto bare = [](const NavItem& item) {
            return item.tags.isEmpty() && !item.emoji && item.lastVisit.isEmpty();
        };
        // The exact values given to Docs above; a link that has kept just some of them is neither
        // whole nor bare.
        const auto whole = [](const NavItem& item) {
            return item.tags == QStringList{"t1", "t2"} && item.emoji == QString("📘") &&
                   item.lastVisit == "2024-01-02 03:04";
        };
        vantory::test::KillSteps steps;
        while (steps.next()) {
            const int step = steps.step();
            TempRoot copy;
            const QString c = copy.path();
            QVERIFY(QProcess::execute("cp", {"-a", r + "/navigation", c + "/"}) == 0);
            if (!steps.kill([&] {
                    category ? Storage::deleteCategory(c, dev) : Storage::deleteItem(c, docs);
                })) {
                break;
            }
            // Calls describe and so reads the copy first, which lets the storage finish the
            // deletion before the existence checks below look at the folder.
            const QString at = QStringLiteral("step %1:\n%2").arg(step).arg(describe(c));
            const NavigationSnapshot seen = Storage::read(c);
            if (category && copy.exists(dev)) {
                const NavCategory* kept = categoryById(seen, dev);
                QVERIFY2(kept && docsIn(kept), qPrintable(at));
                // The description tells which state the category is in. With "Tools" its metadata
                // has survived and Docs must have all of its own; without it Docs must have none.
                QVERIFY2(kept->description == "Tools" ? whole(*docsIn(kept)) : bare(*docsIn(kept)), qPrintable(at));
                continue;
            }
            // The shorter word matches the records of both kinds, pendingMove and pendingDelete.
            QVERIFY2(!copy.read(kMeta).contains("pending"), qPrintable(at));
            if (!category && copy.exists(docs)) {
                const NavItem* kept = docsIn(categoryById(seen, dev));
                QVERIFY2(kept && whole(*kept), qPrintable(at));
                QCOMPARE(itemTitles(*categoryById(seen, dev)), (QStringList{"Docs", "Wiki"}));
                continue;
            }
            // Made again through the program, and by another program's hand (no metadata of its own).
            for (const bool byHand : {false, true}) {
                // Each way of making the link again starts from its own copy of the killed state,
                // so the first cannot clean up for the second.
                TempRoot again;
                const QString a = again.path();
                QVERIFY(QProcess::execute("cp", {"-a", c + "/navigation", a + "/"}) == 0);
                if (category && byHand) {
                    again.write("navigation/默认/Dev/Wiki.txt", itemText("https://w.io"));
                } else if (category) {
                    // The plain id is expected back. A "Dev 2" would mean that the deleted folder
                    // was still in the way.
                    QCOMPARE(Storage::createCategory(a, kNavDefaultSpaceId, "Dev", {}), std::optional<QString>(dev));
                    Storage::createItem(a, dev, "Wiki", "https://w.io", {}, false, {}, {});
                }
                if (byHand) {
                    again.write(docs, itemText("https://new.io"));
                } else {
                    QCOMPARE(Storage::createItem(a, dev, "Docs", "https://new.io", {}, false, {}, {}),
                             std::optional<QString>(docs));
                }
                const QString made = at + (byHand ? "\nmade by hand:\n" : "\nmade:\n") + describe(a);
                const NavigationSnapshot after = Storage::read(a);
                const NavCategory* fresh = categoryById(after, dev);
                // After a deleted category the new one must have no description, but after a
                // deleted link the category was never touched and still has "Tools".
                QVERIFY2(fresh && fresh->description == (category ? "" : "Tools"), qPrintable(made));
                for (const NavItem& item : fresh->items) {
                    // When just the link was deleted, Wiki rightly keeps its tag "w" and is left
                    // out; after a deleted category it must be bare like Docs.
                    if (category || item.title == "Docs") QVERIFY2(bare(item), qPrintable(made));
                }
                // Wiki has a place in the order only when the program made it.
                if (!(category && byHand)) {
                    QVERIFY2(itemTitles(*fresh) == (QStringList{"Wiki", "Docs"}), qPrintable(made));
                }
            }
        }
        QVERIFY(steps.finished());
        QVERIFY(steps.kills() > 0);
    }

    // A link delete that meta.json records is finished by the next read only for what the
    // program began to delete: a link changed since, one the metadata still names, or a path
    // that is not a link of the navigation folder is left as it is, and the record goes.
    void recordedLinkDeleteTouchesOnlyItsOwn_data() {
        // A row gives the recorded id, whether the file was edited after the record, whether the
        // metadata still lists the link, and whether the next read should remove the file.
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("changedSince");
        QTest::addColumn<bool>("stillNamed");
        QTest::addColumn<bool>("removed");
        const QString docs = QStringLiteral("navigation/默认/Dev/Docs.txt");
        QTest::newRow("as recorded") << docs << false << false << true;
        QTest::newRow("changed since") << docs << true << false << false;
        QTest::newRow("still named") << docs << false << true << false;
        QTest::newRow("a category") << QStringLiteral("navigation/默认/Dev") << false << false << false;
        // The two parent steps lead to outside.txt in the root. That file exists and its digest is
        // the recorded one, so the form of the id has to be what saves it.
        QTest::newRow("outside") << QStringLiteral("navigation/默认/../../outside.txt") << false << false << false;
    }
    void recordedLinkDeleteTouchesOnlyItsOwn() {
        QFETCH(QString, id);
        QFETCH(bool, changedSince);
        QFETCH(bool, stillNamed);
        QFETCH(bool, removed);
        TempRoot root;
        const QString r = root.path();
        const QString dev = *Storage::createCategory(r, kNavDefaultSpaceId, "Dev", {});
        const QString docs = *Storage::createItem(r, dev, "Docs", "https://d.io", {}, false, {"t"}, {});
        root.write("outside.txt", itemText("https://o.io"));
        // Taken before the edit below, so in the "changed since" row the record and the file
        // disagree. The two rows with another id use the digest of outside.txt.
        const QByteArray recorded = Storage::itemFileDigest(root.read(id == docs ? docs : "outside.txt"));
        if (changedSince) root.write(docs, itemText("https://changed.io"));
        Json meta = Json::parse(root.read(kMeta).toStdString());
        // Removes the link's item entry and its place in the order, which is the state in which
        // the read may finish the deletion. With either left in, the link would still be in use.
        if (!stillNamed) {
            meta["items"].erase(docs.toStdString());
            meta["categories"][dev.toStdString()]["itemOrder"] = Json::array();
        }
        // Writes the record by hand in the stored form: the id, and the digest as hexadecimal
        // text.
        meta["pendingDelete"] = {{"id", id.toStdString()}, {"digest", recorded.toHex().toStdString()}};
        root.write(kMeta, QByteArray::fromStdString(meta.dump(2)));
        const QByteArray outside = root.read("outside.txt");
        const QByteArray before = root.read(docs);

        // Called for its effect alone: this read has to act on the record or drop it.
        Storage::read(r);
        QVERIFY(!root.read(kMeta).contains("pendingDelete"));
        QCOMPARE(root.exists(docs), !removed);
        if (!removed) QCOMPARE(root.read(docs), before);
        QCOMPARE(root.read("outside.txt"), outside);
        // Holds in the row where the record names the category itself, too: the folder must not be
        // removed as if it were a link.
        QVERIFY(root.exists(dev));
    }

    // A kill at any step of a category copy leaves the source whole and no half copy listed.
    void duplicateCategorySurvivesKills() {
        TempRoot root;
        const QString r = root.path();
        const QString dev = *Storage::createCategory(r, "nav-space-default", "Dev", {});
        Storage::createItem(r, dev, "a", "a", {}, false, {}, {});
        Storage::createItem(r, dev, "b", "b", {}, false, {}, {});
        vantory::test::KillSteps steps;
        while (steps.next()) {
            TempRoot copy;
            QVERIFY(QProcess::execute("cp", {"-a", r + "/navigation", copy.path() + "/"}) == 0);
            if (!steps.kill([&] { Storage::duplicateCategory(copy.path(), dev); })) break;
            const NavigationSnapshot snapshot = Storage::read(copy.path());
            // The copy reads from this category, so both links must be there whatever the step.
            QCOMPARE(itemTitles(*categoryById(snapshot, dev)), (QStringList{"a", "b"}));
            // A missing copy is accepted, since the kill may have come before it was in place. One
            // that is listed has to hold both links.
            if (const NavCategory* duplicate = categoryById(snapshot, "navigation/默认/Dev Copy")) {
                QCOMPARE(itemTitles(*duplicate), (QStringList{"a", "b"}));
            }
        }
        QVERIFY(steps.finished());
    }
};

// Starts the tests with a core application and no GUI, so no display is needed. The moc file is
// included because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestNavigatorStorage)
#include "test_navigator_storage.moc"
