/*
 * Builds the sample workspace a controller holds from construction until a valid root has been
 * read, and goes on showing when there is none. Small helpers each fill one record, list builders
 * group those records, and build() joins the lists and sets the selections. Records refer to each
 * other through literal ids repeated in several places, so an id has to be changed everywhere at
 * once. Most schedule dates follow the clock, while the other sections carry fixed text. The
 * canvas samples can also be built alone, since a canvas reload passes them to the storage as its
 * fallback.
 */
#include "workspace/workspace_seed.h"

#include "features/ittools/domain/it_tool_catalog.h"
#include "workspace/workspace_store.h"
#include "core/support/clock.h"

namespace vantory {
namespace {

// Used as the assignee of the seeded tasks, the owner of the seeded events and the profile's name,
// so that the three agree.
const QString kSamplePerson = QStringLiteral("Mira Song");
const QString kSampleEmail = QStringLiteral("mira@brindlecraft.local");

// The offset is added to the instant, and the sum is then turned into a local date; a negative
// offset gives a past day. The LL factor keeps the product in 64 bits: one day is 86,400 ×
// 1,000,000 = 86,400,000,000 microseconds, too large for 32.
QString dateAtOffsetSeconds(std::int64_t nowMicros, std::int64_t seconds) {
    return formatTaskDate(localDateTimeFromMicros(nowMicros + seconds * 1'000'000LL));
}

// Most parameters are strings, so the compiler does not notice two swapped arguments: status,
// priority, importance and urgency follow one another in that order. `createdAt` is seeded with a
// date and a time, `due` with a date alone.
TaskItem seedTask(const QString& id, const QString& title, const QString& description, const QString& status,
                  const QString& priority, const QString& importance, const QString& urgency, std::int64_t quadrantOrder,
                  const QString& createdAt, const QString& due, const QStringList& tags, const QString& color) {
    TaskItem t;
    t.id = id;
    t.title = title;
    t.description = description;
    t.status = status;
    t.priority = priority;
    t.importance = importance;
    t.urgency = urgency;
    t.quadrantOrder = quadrantOrder;
    // Left unset to agree with the seeded statuses, which are "doing" or "planned" and never
    // "done".
    t.completed = std::nullopt;
    t.createdAt = createdAt;
    t.due = due;
    t.assignee = kSamplePerson;
    t.tags = tags;
    t.colorHex = color;
    return t;
}

// The tasks keep the order in which the caller lists them.
TaskBoard seedBoard(const QString& id, const QString& name, const QString& focus, const QString& team,
                    const QList<TaskItem>& tasks) {
    TaskBoard b;
    b.id = id;
    b.name = name;
    b.focus = focus;
    b.team = team;
    b.tasks = tasks;
    return b;
}

// One workspace with three boards. The ids of the workspace and its first board are repeated in
// build() as the active selection.
QList<TaskWorkspace> seedWorkspaces() {
    TaskWorkspace w;
    w.id = QStringLiteral("workspace-default");
    w.name = QStringLiteral("默认");
    w.description = QStringLiteral("用于集中整理当前空间下的看板与任务。");
    // `quadrantOrder` counts tasks of equal importance and urgency across the boards, not within
    // one. "task-ia" and "task-shell" are both high and low, so they take 0 and 1 although they
    // sit on different boards; the other three tasks are each alone in their pair and take 0.
    w.boards = {
        seedBoard(QStringLiteral("board-mvp"), QStringLiteral("MVP 发布"), QStringLiteral("验证本地桌面端的核心交互模型。"),
                  QStringLiteral("核心小组"),
                  {seedTask(QStringLiteral("task-proto"), QStringLiteral("完成桌面端 HTML 原型"),
                            QStringLiteral("先用原型验证桌面端壳层和关键交互，再把结论带进正式实现。"), QStringLiteral("doing"),
                            QStringLiteral("high"), QStringLiteral("high"), QStringLiteral("high"), 0,
                            QStringLiteral("2026-03-21 10:58"), QStringLiteral("2026-03-23"),
                            {QStringLiteral("原型"), QStringLiteral("桌面端"), QStringLiteral("HTML")}, QStringLiteral("#E78B7D")),
                   seedTask(QStringLiteral("task-ia"), QStringLiteral("梳理入口信息架构"),
                            QStringLiteral("明确工作台首页如何暴露各模块入口。"), QStringLiteral("planned"), QStringLiteral("high"),
                            QStringLiteral("high"), QStringLiteral("low"), 0, QStringLiteral("2026-03-21 11:04"),
                            QStringLiteral("2026-03-22"), {QStringLiteral("信息架构"), QStringLiteral("体验设计")},
                            QStringLiteral("#E78B7D"))}),
        seedBoard(QStringLiteral("board-desktop"), QStringLiteral("桌面端界面"), QStringLiteral("继续打磨桌面端壳层和标题栏细节。"),
                  QStringLiteral("桌面端"),
                  {seedTask(QStringLiteral("task-shell"), QStringLiteral("收紧桌面端布局密度"),
                            QStringLiteral("压缩间距与卡片厚度，让更多信息同时保持可见。"), QStringLiteral("doing"),
                            QStringLiteral("medium"), QStringLiteral("high"), QStringLiteral("low"), 1,
                            QStringLiteral("2026-03-21 13:27"), QStringLiteral("2026-03-24"),
                            {QStringLiteral("桌面端"), QStringLiteral("界面")}, QStringLiteral("#6F95E8")),
                   seedTask(QStringLiteral("task-toolbar"), QStringLiteral("打磨标题栏与工具栏"),
                            QStringLiteral("让窗口操作区与工具栏结构更贴合桌面端体验。"), QStringLiteral("planned"),
                            QStringLiteral("medium"), QStringLiteral("low"), QStringLiteral("high"), 0,
                            QStringLiteral("2026-03-21 14:34"), QStringLiteral("2026-03-25"),
                            {QStringLiteral("桌面端"), QStringLiteral("工具栏")}, QStringLiteral("#6F95E8"))}),
        seedBoard(QStringLiteral("board-personal"), QStringLiteral("每周复盘"), QStringLiteral("整理个人复盘和知识沉淀。"),
                  QStringLiteral("个人"),
                  {seedTask(QStringLiteral("task-review"), QStringLiteral("更新本周复盘笔记"),
                            QStringLiteral("补充最近的需求分析和流程调整内容。"), QStringLiteral("planned"), QStringLiteral("medium"),
                            QStringLiteral("low"), QStringLiteral("low"), 0, QStringLiteral("2026-03-21 09:20"),
                            QStringLiteral("2026-03-21"), {QStringLiteral("复盘"), QStringLiteral("笔记")},
                            QStringLiteral("#6F95E8"))}),
    };
    // Holds board ids, one inner list per column, so each of the three boards stands in a column
    // of its own. The ids must be those given to the boards above.
    w.boardColumns = {{QStringLiteral("board-mvp")}, {QStringLiteral("board-desktop")}, {QStringLiteral("board-personal")}};
    return {w};
}

// A plain aggregate, so that each event below names only the fields it needs: strings left out are
// empty and flags are false. Designated initializers must follow the declaration order, so moving
// a field here breaks the calls that name it.
struct EventSeed {
    QString id, date, time, endTime, seriesId, repeat;
    bool generated = false, done = false, allDay = false;
    QString title, type, description, createdAt, updatedAt;
};

// Copies the seed field by field and adds what the seed does not carry, the owner and a default
// for `repeat`. A field added to EventSeed has no effect until it is copied here too.
ScheduleEvent seedEvent(const EventSeed& e) {
    ScheduleEvent ev;
    ev.id = e.id;
    ev.seriesId = e.seriesId;
    ev.date = e.date;
    ev.time = e.time;
    ev.endTime = e.endTime;
    // An event that names no repetition is stored as "none" rather than as an empty string:
    // "event-sync" gets "none", "event-focus" keeps "weekly".
    ev.repeat = e.repeat.isEmpty() ? QStringLiteral("none") : e.repeat;
    ev.generated = e.generated;
    ev.title = e.title;
    ev.type = e.type;
    ev.owner = kSamplePerson;
    ev.done = e.done;
    ev.description = e.description;
    ev.allDay = e.allDay;
    ev.createdAt = e.createdAt;
    ev.updatedAt = e.updatedAt;
    return ev;
}

// Takes the instant as a parameter so that all the relative days come from one clock reading, even
// when midnight passes during the build. Around noon on 21 March they are the 20th, 21st, 22nd and
// 28th of March and the 4th of April.
QList<ScheduleEvent> seedEvents(std::int64_t nowMicros) {
    const QString today = dateAtOffsetSeconds(nowMicros, 0);
    const QString tomorrow = dateAtOffsetSeconds(nowMicros, 86'400);
    const QString yesterday = dateAtOffsetSeconds(nowMicros, -86'400);
    // Seven days of 86,400 seconds; the next offset is twice that, so the two dates fit the weekly
    // series below.
    const QString inOneWeek = dateAtOffsetSeconds(nowMicros, 604'800);
    const QString inTwoWeeks = dateAtOffsetSeconds(nowMicros, 1'209'600);
    // Joins a day and a time with one space, the form of the fixed stamps on the tasks: 2026-03-21
    // and "17:10" give "2026-03-21 17:10". The time is read as Latin-1, which is enough for digits
    // and a colon.
    const auto at = [](const QString& date, const char* time) { return date + u' ' + QLatin1String(time); };
    // Shared by the three events of the weekly series, so their texts cannot drift apart.
    const QString focusTitle = QStringLiteral("上午专注时段");
    const QString focusDescription = QStringLiteral("继续打磨日程管理流程，并优化当天视图体验。");
    // The weekly series is a first event whose `seriesId` is its own id, and two later ones that
    // carry the same `seriesId` and are marked `generated`; all three have today's stamps.
    // "event-sync" and "event-check-in" overlap from 14:30 to 15:00. The all-day event has neither
    // time nor end time, and "event-1" has a fixed date, no end time and empty stamps. The list is
    // not in calendar order.
    return {
        seedEvent({.id = QStringLiteral("event-review"), .date = yesterday, .time = QStringLiteral("16:00"),
                   .endTime = QStringLiteral("17:00"), .done = true, .title = QStringLiteral("原型评审"),
                   .type = QStringLiteral("重要"), .description = QStringLiteral("回顾上一轮桌面原型迭代结果。"),
                   .createdAt = at(yesterday, "16:00"), .updatedAt = at(yesterday, "17:10")}),
        seedEvent({.id = QStringLiteral("event-focus"), .date = today, .time = QStringLiteral("09:30"),
                   .endTime = QStringLiteral("11:00"), .seriesId = QStringLiteral("event-focus"),
                   .repeat = QStringLiteral("weekly"), .title = focusTitle, .type = QStringLiteral("待办"),
                   .description = focusDescription, .createdAt = at(today, "09:00"), .updatedAt = at(today, "09:00")}),
        seedEvent({.id = QStringLiteral("event-focus-r1"), .date = inOneWeek, .time = QStringLiteral("09:30"),
                   .endTime = QStringLiteral("11:00"), .seriesId = QStringLiteral("event-focus"),
                   .repeat = QStringLiteral("weekly"), .generated = true, .title = focusTitle,
                   .type = QStringLiteral("待办"), .description = focusDescription, .createdAt = at(today, "09:00"),
                   .updatedAt = at(today, "09:00")}),
        seedEvent({.id = QStringLiteral("event-focus-r2"), .date = inTwoWeeks, .time = QStringLiteral("09:30"),
                   .endTime = QStringLiteral("11:00"), .seriesId = QStringLiteral("event-focus"),
                   .repeat = QStringLiteral("weekly"), .generated = true, .title = focusTitle,
                   .type = QStringLiteral("待办"), .description = focusDescription, .createdAt = at(today, "09:00"),
                   .updatedAt = at(today, "09:00")}),
        seedEvent({.id = QStringLiteral("event-sync"), .date = today, .time = QStringLiteral("14:00"),
                   .endTime = QStringLiteral("15:00"), .title = QStringLiteral("设计同步"), .type = QStringLiteral("重要"),
                   .description = QStringLiteral("快速对齐时间安排、标签文案和空状态表现。"), .createdAt = at(today, "13:30"),
                   .updatedAt = at(today, "13:30")}),
        seedEvent({.id = QStringLiteral("event-check-in"), .date = today, .time = QStringLiteral("14:30"),
                   .endTime = QStringLiteral("15:30"), .title = QStringLiteral("干系人沟通"), .type = QStringLiteral("紧急"),
                   .description = QStringLiteral("确认范围变化，并同步下一阶段交付节奏。"), .createdAt = at(today, "14:00"),
                   .updatedAt = at(today, "14:00")}),
        seedEvent({.id = QStringLiteral("event-personal"), .date = tomorrow, .allDay = true,
                   .title = QStringLiteral("个人规划"), .type = QStringLiteral("待办"),
                   .description = QStringLiteral("预留时间做每周规划和后续复盘整理。"), .createdAt = at(tomorrow, "00:00"),
                   .updatedAt = at(tomorrow, "00:00")}),
        seedEvent({.id = QStringLiteral("event-1"), .date = QStringLiteral("2026-03-21"), .time = QStringLiteral("09:30"),
                   .done = true, .title = QStringLiteral("Workspace IA Review"), .type = QStringLiteral("重要")}),
    };
}

// A folder without a parent id is at the top level; otherwise the id must be that of another
// seeded folder.
NoteFolder seedFolder(const QString& id, const QString& name, std::optional<QString> parentId) {
    NoteFolder f;
    f.id = id;
    f.name = name;
    f.parentId = std::move(parentId);
    return f;
}

// The folder is given twice, as an id and as a path of names, and nothing here checks that they
// agree. "folder-flow" is named "User Flows" and lies under "Product", so its path is
// "Product/User Flows". The title goes into the file name unchanged and so has to be usable as
// one.
NoteEntry seedNote(const QString& id, const QString& folderId, const QString& title, const QString& folderPath,
                   const QString& content, const QString& stamp, bool starred, const QStringList& tags) {
    NoteEntry n;
    n.id = id;
    n.folderId = folderId;
    n.title = title;
    n.fileName = title + QStringLiteral(".note");
    // Needs `fileName`, which is why that is set first. "Editor Content Draft" in "Product/User
    // Flows" gives "notes/Product/User Flows/Editor Content Draft.note".
    n.relativePath = QStringLiteral("notes/") + folderPath + u'/' + n.fileName;
    n.extension = QStringLiteral(".note");
    n.kind = NoteEntryKind::nativeNote;
    n.content = content;
    // One stamp serves for both times, so a seeded note looks unchanged since it was created.
    n.createdAt = stamp;
    n.updatedAt = stamp;
    n.starred = starred;
    n.tags = tags;
    return n;
}

// `lastVisit` is text to show, not a timestamp, and may be empty.
NavItem seedNavItem(const QString& id, const QString& title, const QString& url, const QString& description,
                    bool favorite, const QString& lastVisit, const QStringList& tags, const QString& emoji) {
    NavItem item;
    item.id = id;
    item.title = title;
    item.url = url;
    item.description = description;
    item.favorite = favorite;
    item.lastVisit = lastVisit;
    item.tags = tags;
    item.emoji = emoji;
    return item;
}

// An empty `lastOpenedAt` stands for a canvas with no recorded opening.
CanvasFile seedCanvas(const QString& id, const QString& name, const QString& updatedAt, const QString& lastOpenedAt) {
    CanvasFile c;
    c.id = id;
    c.name = name;
    c.updatedAt = updatedAt;
    c.lastOpenedAt = lastOpenedAt;
    // Must agree with the empty scene set next; a sample with drawn elements would need its real
    // count here.
    c.elementCount = 0;
    // Held as a shared pointer to const: copies of the canvas can share one scene, and a change
    // means putting a new scene in its place, not editing this one.
    c.scene = std::make_shared<const Json>(createEmptyCanvasScene(name));
    return c;
}

}  // namespace

// Outside the unnamed namespace because the controller calls it as well, when it reloads canvases.
// The storage may write that fallback into the bound root, so a change to these samples can reach
// the user's files as well as the first screen.
QList<CanvasWorkspace> buildCanvasSeedWorkspaces() {
    CanvasWorkspace w;
    w.id = QStringLiteral("canvas-workspace-default");
    w.name = normalizeCanvasWorkspaceText(QStringLiteral("默认"));
    w.description = normalizeCanvasWorkspaceText(QStringLiteral("默认画布空间"));
    // Lists the ids of the canvases below, in the same order; a canvas added there needs its id
    // here too.
    w.canvasOrder = {QStringLiteral("canvas-ia"), QStringLiteral("canvas-editor"), QStringLiteral("canvas-weekly")};
    w.canvases = {
        seedCanvas(QStringLiteral("canvas-ia"), QStringLiteral("Windows MVP IA"), QStringLiteral("2026-03-21 10:32"),
                   QStringLiteral("2026-03-21 10:32")),
        seedCanvas(QStringLiteral("canvas-editor"), QStringLiteral("Editor Flow"), QStringLiteral("2026-03-21 16:18"), {}),
        seedCanvas(QStringLiteral("canvas-weekly"), QStringLiteral("Weekly Plan"), QStringLiteral("2026-03-22 09:20"), {}),
    };
    return {w};
}

// Runs in the controller's constructor, before any root is known. A successful load replaces the
// whole result, and without a valid root it stays as the state shown.
WorkspaceState WorkspaceSeed::build() {
    const std::int64_t now = Clock::nowMicros();
    WorkspaceState s;
    s.route = WorkspaceRoute::overview;
    // An empty list goes in, so the starting order comes from the normalising function and is not
    // repeated here.
    s.routeOrder = normalizePrimaryRouteOrder({});
    // These selections must name records that exist in the seed. The controller settles selections
    // only against a state it has read, so without a root these ids are used just as they stand.
    s.activeWorkspaceId = QStringLiteral("workspace-default");
    s.activeBoardId = QStringLiteral("board-mvp");
    // The tool ids have to exist in the built-in catalog, which is filled in near the end and not
    // spelled out here.
    s.activeItToolCategoryId = QStringLiteral("tool-category-general");
    s.activeItToolId = QStringLiteral("tool-json");
    s.activeCanvasWorkspaceId = QStringLiteral("canvas-workspace-default");
    s.activeCanvasId = QStringLiteral("canvas-ia");
    s.activeNavSpaceId = QStringLiteral("nav-space-design");
    s.activeNoteId = QStringLiteral("note-ia");
    // The active note lies in "folder-ia", a child of this folder, so the selected folder is the
    // note's parent's parent and not its direct folder.
    s.activeFolderId = QStringLiteral("folder-product");
    // The three folders that have no parent, so their children are listed from the start.
    s.openFolders = {QStringLiteral("folder-product"), QStringLiteral("folder-knowledge"), QStringLiteral("folder-team")};
    // Only describes a place. The controller binds its root from a state that was loaded, never
    // from this seed, so nothing is saved there on the strength of this line.
    s.storage = WorkspaceStore::defaultStorageProfile();

    s.profile.name = kSamplePerson;
    s.profile.email = kSampleEmail;
    s.profile.role = QStringLiteral("Builder / Designer / PM");
    s.profile.workspace = QStringLiteral("Brindlecraft");
    s.profile.plan = QStringLiteral("Workspace Local");
    s.security.mfaEnabled = true;
    s.security.biometricEnabled = false;
    s.security.passwordUpdatedAt = QStringLiteral("2026-02-14");
    s.preferences.desktopNotify = true;
    s.preferences.offlineCache = true;
    s.preferences.autoOpenLastBoard = true;
    s.preferences.compactSidebar = false;
    s.preferences.scheduleShowCompletedEvents = true;
    s.preferences.scheduleShowTaskDueItems = true;
    DeviceSession session;
    session.id = QStringLiteral("session-1");
    session.device = QStringLiteral("Windows 11 Dev Machine");
    session.location = QStringLiteral("Shanghai");
    session.state = QStringLiteral("Current Device");
    // Free text in a field named like a timestamp; code that parses it as a date must expect such
    // a value.
    session.updatedAt = QStringLiteral("Active now");
    s.sessions = {session};
    ActivityEntry shell;
    shell.title = QStringLiteral("Prototype shell established");
    shell.detail = QStringLiteral("The desktop shell and module navigation are in place.");
    shell.time = QStringLiteral("11:11");
    ActivityEntry storage;
    storage.title = QStringLiteral("Local-first storage confirmed");
    storage.detail = QStringLiteral("The project continues toward a file-first local workspace.");
    storage.time = QStringLiteral("14:27");
    s.activities = {shell, storage};

    s.workspaces = seedWorkspaces();
    s.events = seedEvents(now);
    // Each entry is a category name, "::" and a colour. The names must match the `type` texts of
    // the seeded events, which use exactly these three.
    s.scheduleCategories = {QStringLiteral("待办::#2D68C4"), QStringLiteral("重要::#C48A2D"), QStringLiteral("紧急::#C63B3B")};

    // Each child comes after its parent, and its last argument repeats the parent's id.
    s.folders = {
        seedFolder(QStringLiteral("folder-product"), QStringLiteral("Product"), std::nullopt),
        seedFolder(QStringLiteral("folder-ia"), QStringLiteral("Information Architecture"), QStringLiteral("folder-product")),
        seedFolder(QStringLiteral("folder-flow"), QStringLiteral("User Flows"), QStringLiteral("folder-product")),
        seedFolder(QStringLiteral("folder-knowledge"), QStringLiteral("Knowledge Base"), std::nullopt),
        seedFolder(QStringLiteral("folder-research"), QStringLiteral("Research"), QStringLiteral("folder-knowledge")),
        seedFolder(QStringLiteral("folder-team"), QStringLiteral("Team"), std::nullopt),
        seedFolder(QStringLiteral("folder-meeting"), QStringLiteral("Meetings"), QStringLiteral("folder-team")),
    };
    // The path given to each note repeats the folder names above, so renaming a folder means
    // changing its notes' paths too.
    s.notes = {
        seedNote(QStringLiteral("note-ia"), QStringLiteral("folder-ia"), QStringLiteral("Orvane MVP IA"),
                 QStringLiteral("Product/Information Architecture"),
                 QStringLiteral("The workspace home summarizes today, recent notes, reminders, and module entry points."),
                 QStringLiteral("2026-03-21 10:46"), true, {QStringLiteral("MVP"), QStringLiteral("IA"), QStringLiteral("Desktop")}),
        seedNote(QStringLiteral("note-editor"), QStringLiteral("folder-flow"), QStringLiteral("Editor Content Draft"),
                 QStringLiteral("Product/User Flows"),
                 QStringLiteral("Content blocks should support text, images, audio, video, and external links."),
                 QStringLiteral("2026-03-21 09:58"), false, {QStringLiteral("Notes"), QStringLiteral("Blocks")}),
    };

    // A space holds only category ids; the categories and their links are in a separate list.
    // "nav-space-design" reaches its link through "cat-design".
    NavSpace design;
    design.id = QStringLiteral("nav-space-design");
    design.name = QStringLiteral("设计空间");
    design.description = QStringLiteral("设计与原型相关链接");
    design.categoryIds = {QStringLiteral("cat-design")};
    NavSpace dev;
    dev.id = QStringLiteral("nav-space-dev");
    dev.name = QStringLiteral("开发空间");
    dev.description = QStringLiteral("代码仓库与工程参考链接");
    dev.categoryIds = {QStringLiteral("cat-dev")};
    s.navSpaces = {design, dev};
    NavCategory designCategory;
    designCategory.id = QStringLiteral("cat-design");
    designCategory.name = QStringLiteral("设计资源");
    designCategory.description = QStringLiteral("视觉设计和原型相关的常用入口。");
    designCategory.items = {seedNavItem(QStringLiteral("nav-figma"), QStringLiteral("Figma 最近"),
                                        QStringLiteral("https://www.figma.com/files/recents-and-sharing"),
                                        QStringLiteral("快速进入最近编辑的设计和原型文件。"), true, QStringLiteral("2 分钟前"),
                                        {QStringLiteral("设计"), QStringLiteral("原型")}, QStringLiteral("🎨"))};
    NavCategory devCategory;
    devCategory.id = QStringLiteral("cat-dev");
    devCategory.name = QStringLiteral("开发工具");
    devCategory.description = QStringLiteral("代码仓库和工程文档。");
    // The empty braces after the favourite flag leave `lastVisit` empty; the list after them is
    // the tags.
    devCategory.items = {seedNavItem(QStringLiteral("nav-github"), QStringLiteral("GitHub"), QStringLiteral("https://github.com"),
                                     QStringLiteral("代码托管和问题跟踪。"), false, {},
                                     {QStringLiteral("开发"), QStringLiteral("代码")}, QStringLiteral("💻"))};
    // Each id here is listed by one of the spaces above; a category that no space lists would be
    // attached to none.
    s.navCategories = {designCategory, devCategory};

    s.itToolCategories = builtInItToolCatalog();
    // The same builder as the reload fallback, so both start from the same sample canvases.
    s.canvasWorkspaces = buildCanvasSeedWorkspaces();
    return s;
}

}  // namespace vantory
