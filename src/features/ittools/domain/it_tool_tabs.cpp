/*
 * Keeps the open tabs of the IT tools with each tab's saved state, and turns the whole into a file
 * and back. One table of fields per tool drives both the defaults of a new tab and the checked
 * reading of a stored one. The runtime shares four members among its methods: the tab list, the
 * remembered tab per tool, the states by tool map key and then tab id, and the counter for new
 * ids. Writing passes each state through a filter that leaves out what must not reach the disk.
 * Reading restores the tabs first, because remembered ids and states are accepted against that
 * list.
 */
#include "features/ittools/domain/it_tool_tabs.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <utility>

namespace vantory {

using namespace Qt::StringLiterals;

namespace {

// Selects the check and the clean-up a stored value goes through in readField. text and boolean
// pass unchanged once their JSON type fits, while error, integer and runs are also normalised.
enum class Kind { text, boolean, integer, error, runs };

// One entry of a tool's state. The fallback serves twice: as the value in a new tab and as the
// value read when the stored key is missing or null.
struct Field {
    const char* key;
    Kind kind;
    Json fallback;
};

Json runsDefault() { return Json::array(); }

// Appends the three fields shared by the tools after the tool's own ones, so a table entry lists
// just what is particular to it.
QList<Field> common(std::initializer_list<Field> own) {
    QList<Field> fields(own);
    fields.append({"error", Kind::error, nullptr});
    fields.append({"resultLabel", Kind::text, "未运行"});
    fields.append({"runs", Kind::runs, runsDefault()});
    return fields;
}

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. A key missing here is lost on reading, because readToolState copies the listed
// fields and nothing else.
const QList<Field>& fieldsOf(const QString& toolId) {
    static const QHash<QString, QList<Field>> kFields = {
        {u"tool-json"_s, [] {
             // Written out in full because structureLabel stands between resultLabel and runs,
             // while common() can add its fields at the end and nowhere else.
             QList<Field> f = {{"input", Kind::text, ""}, {"output", Kind::text, ""}, {"error", Kind::error, nullptr},
                               {"resultLabel", Kind::text, "未运行"}, {"structureLabel", Kind::text, "等待输入"},
                               {"runs", Kind::runs, runsDefault()}};
             return f;
         }()},
        {u"tool-url-encode"_s, common({{"input", Kind::text, ""}, {"output", Kind::text, ""},
                                       {"mode", Kind::text, "component"}})},
        {u"tool-regex"_s, common({{"pattern", Kind::text, ""}, {"input", Kind::text, ""}, {"output", Kind::text, ""}})},
        {u"tool-time"_s, common({{"input", Kind::text, ""}, {"output", Kind::text, ""}, {"year", Kind::text, ""},
                                 {"month", Kind::text, ""}, {"day", Kind::text, ""}, {"hour", Kind::text, ""},
                                 {"minute", Kind::text, ""}, {"second", Kind::text, ""}})},
        {u"tool-cron"_s, common({{"input", Kind::text, ""}, {"output", Kind::text, ""}})},
        {u"tool-local-port"_s, common({{"query", Kind::text, ""}, {"output", Kind::text, ""}})},
        {u"tool-http"_s, common({{"method", Kind::text, "GET"}, {"url", Kind::text, ""}, {"headers", Kind::text, ""},
                                 {"body", Kind::text, ""}, {"response", Kind::text, ""}})},
        {u"tool-dns"_s, common({{"host", Kind::text, ""}, {"output", Kind::text, ""}})},
        {u"tool-port"_s, common({{"protocol", Kind::text, "tcp"}, {"host", Kind::text, ""}, {"port", Kind::text, ""},
                                 {"output", Kind::text, ""}})},
        {u"tool-hash"_s, common({{"mode", Kind::text, "md5"}, {"uppercase", Kind::boolean, false},
                                 {"input", Kind::text, ""}, {"compare", Kind::text, ""}, {"output", Kind::text, ""},
                                 {"bcryptCost", Kind::integer, 10}})},
        {u"tool-base64"_s, common({{"input", Kind::text, ""}, {"output", Kind::text, ""}})},
        {u"tool-jwt"_s, common({{"mode", Kind::text, "parse"}, {"input", Kind::text, ""},
                                {"header", Kind::text, "{\n  \"alg\": \"HS256\",\n  \"typ\": \"JWT\"\n}"},
                                {"payload", Kind::text, "{\n  \"sub\": \"demo-user\",\n  \"iat\": 1776000000\n}"},
                                {"secret", Kind::text, ""}, {"output", Kind::text, ""}})},
        {u"tool-password-generator"_s,
         common({{"length", Kind::text, "16"}, {"count", Kind::text, "10"}, {"includeLowercase", Kind::boolean, true},
                 {"includeUppercase", Kind::boolean, true}, {"includeDigits", Kind::boolean, true},
                 {"includeSymbols", Kind::boolean, true}, {"requireEachCategory", Kind::boolean, true},
                 {"excludeAmbiguous", Kind::boolean, false}, {"output", Kind::text, ""}})},
        {u"tool-uuid"_s, common({{"version", Kind::text, "v4"}, {"count", Kind::text, "1"},
                                 {"uppercase", Kind::boolean, false}, {"output", Kind::text, ""}})},
    };
    // Static so that the reference returned for an unknown tool does not dangle. Such a tool gets
    // an empty object as its default state.
    static const QList<Field> kNone;
    const auto it = kFields.constFind(toolId);
    return it == kFields.cend() ? kNone : *it;
}

// The key goes into the message, which readRuntimeFile copies into its list of discarded items.
// Being noreturn, it lets the cases in readField use the value right after the check.
[[noreturn]] void wrongKind(const char* key) {
    throw JsonTypeError(std::string("value of the wrong kind under \"") + key + "\"");
}

// Missing and null both mean "not set" and give the fallback. A value of another JSON type throws
// instead of being replaced, so one bad field refuses the whole state of that tab.
Json readField(const Field& field, const Json& stored) {
    if (!stored.contains(field.key) || stored[field.key].is_null()) {
        return field.fallback;
    }
    const Json& v = stored[field.key];
    switch (field.kind) {
    case Kind::text:
        if (!v.is_string()) wrongKind(field.key);
        return v;
    // Blank text becomes null, so "no error" has a single form after reading: "  " gives null and
    // " bad " gives "bad".
    case Kind::error: {
        if (!v.is_string()) wrongKind(field.key);
        const QString trimmed = toQString(v.get<std::string>()).trimmed();
        return trimmed.isEmpty() ? Json(nullptr) : Json(toStdString(trimmed));
    }
    case Kind::boolean:
        if (!v.is_boolean()) wrongKind(field.key);
        return v;
    // Any JSON number is accepted, fractions too. The clamp comes before the conversion because a
    // double outside the range of int64 has no defined result there. 10.9 reads as 10, -2.7 as -2
    // and 1e12 as 1000000000.
    case Kind::integer:
        if (!v.is_number()) wrongKind(field.key);
        return Json(std::int64_t(std::trunc(std::clamp(v.get<double>(), -1e9, 1e9))));
    // Each run is rebuilt with exactly three text keys. Entries that are not objects are skipped
    // and a missing or null key becomes "", but a number under "time", say, throws and costs the
    // tab its state.
    case Kind::runs: {
        if (!v.is_array()) wrongKind(field.key);
        Json runs = Json::array();
        for (const Json& run : v) {
            if (!run.is_object()) continue;
            Json r = Json::object();
            for (const char* k : {"time", "result", "detail"}) {
                if (run.contains(k) && !run[k].is_null() && !run[k].is_string()) wrongKind(k);
                r[k] = run.contains(k) && run[k].is_string() ? run[k] : Json("");
            }
            runs.push_back(r);
        }
        return runs;
    }
    }
    // Every enumerator returns or throws inside the switch, so this line serves just a value
    // outside the enum.
    return field.fallback;
}

// Lenient counterpart of readField: a missing key or a value that is not a string gives an empty
// string and no exception.
QString text(const Json& state, const char* key) {
    return state.contains(key) && state[key].is_string() ? toQString(state[key].get<std::string>()) : QString();
}

}  // namespace

// Ties a tool id to the key its states have both in memory and in the file. Changing a map key
// would leave the states already stored under the old key unread.
const QList<ToolKind>& workbenchTools() {
    static const QList<ToolKind> kTools = {
        {"tool-json", "jsonTabs", true},          {"tool-url-encode", "urlTabs", true},
        {"tool-regex", "regexTabs", true},        {"tool-time", "timeTabs", true},
        {"tool-cron", "cronTabs", true},          {"tool-local-port", "localPortTabs", true},
        {"tool-http", "httpTabs", true},          {"tool-dns", "dnsTabs", true},
        {"tool-port", "portTabs", true},          {"tool-hash", "hashTabs", true},
        {"tool-base64", "base64Tabs", true},      {"tool-jwt", "jwtTabs", true},
        {"tool-password-generator", "passwordGeneratorTabs", true},
        {"tool-uuid", "uuidTabs", false},
    };
    return kTools;
}

// Null for a tool outside the table; the runtime still keeps tabs for such a tool, but no state.
// The pointer refers to the static table and stays valid.
const ToolKind* workbenchTool(const QString& toolId) {
    for (const ToolKind& kind : workbenchTools()) {
        if (toolId == QLatin1String(kind.toolId)) return &kind;
    }
    return nullptr;
}

// Built from the same field list as readToolState, so a new tab and a restored one have the same
// keys.
Json defaultToolState(const QString& toolId) {
    Json state = Json::object();
    for (const Field& field : fieldsOf(toolId)) {
        state[field.key] = field.fallback;
    }
    return state;
}

// Works in two passes: first every listed field is read by its kind, then the rules of the
// particular tool narrow the values. The second pass can rely on the types because the first has
// thrown on a wrong one. Keys outside the field list are dropped.
Json readToolState(const QString& toolId, const Json& stored) {
    if (!stored.is_object()) {
        throw JsonTypeError("a tab state must be an object");
    }
    Json state = Json::object();
    for (const Field& field : fieldsOf(toolId)) {
        // The old key is used just when "query" is missing or null and "port" is a string:
        // {"port": "8080"} gives the query "8080". If both are set, "query" wins.
        if (toolId == u"tool-local-port" && QLatin1String(field.key) == u"query" &&
            (!stored.contains("query") || stored["query"].is_null()) && stored.contains("port") &&
            stored["port"].is_string()) {
            state["query"] = stored["port"];  // files of older versions named it "port"
            continue;
        }
        state[field.key] = readField(field, stored);
    }
    if (toolId == u"tool-json") {
        // A stored tab without labels reads with the reader's own, not with a new tab's.
        for (const auto& [key, fallback] : {std::pair{"resultLabel", "等待操作"},
                                            std::pair{"structureLabel", "使用示例后可直接格式化或校验"}}) {
            // The test looks at stored and not at state, because state already holds the new tab's
            // label here and could not tell a missing one from a saved one.
            if (!stored.contains(key) || stored[key].is_null()) state[key] = fallback;
        }
    } else if (toolId == u"tool-hash") {
        // A blank mode becomes md5. Any other text is kept trimmed and is not compared with a list
        // of known modes.
        const QString mode = text(state, "mode").trimmed();
        state["mode"] = toStdString(mode.isEmpty() ? u"md5"_s : mode);
        // Brings the cost into 4 to 15, so 3 reads as 4 and 20 as 15. readField has already made
        // the value an integer, or it is the fallback 10.
        state["bcryptCost"] = std::clamp<std::int64_t>(state["bcryptCost"].get<std::int64_t>(), 4, 15);
    } else if (toolId == u"tool-uuid") {
        // Anything but "v7" reads as v4, so later code meets one of two values.
        state["version"] = text(state, "version").trimmed() == u"v7" ? "v7" : "v4";
    } else if (toolId == u"tool-port") {
        // Case does not matter here: "UDP" reads as udp. Whatever does not match becomes tcp.
        state["protocol"] = text(state, "protocol").toLower() == u"udp" ? "udp" : "tcp";
    } else if (toolId == u"tool-jwt") {
        const QString mode = text(state, "mode").trimmed();
        state["mode"] = toStdString(mode.isEmpty() ? u"parse"_s : mode);
    }
    return state;
}

// Some names must match in full, while "token", "secret" and "api-key" count anywhere in the name.
// "X-Auth-Token" matches through "token"; "Accept" matches nothing.
bool isSensitiveHeaderName(const QString& raw) {
    const QString name = raw.trimmed().toLower();
    static const QStringList kExact = {u"authorization"_s, u"cookie"_s, u"set-cookie"_s, u"proxy-authorization"_s,
                                       u"x-api-key"_s};
    return kExact.contains(name) || name.contains(u"token") || name.contains(u"secret") || name.contains(u"api-key");
}

// Cuts a sensitive line right after its colon, so the name survives and the user sees which value
// to enter again: "Cookie: a=1" becomes "Cookie:". A line without a colon, or starting with one,
// has no name to judge and is kept. The number and order of lines do not change.
QString maskHeaderLines(const QString& lines) {
    QStringList out;
    for (const QString& line : lines.split(u'\n')) {
        const qsizetype colon = line.indexOf(u':');
        out << (colon > 0 && isSensitiveHeaderName(line.left(colon)) ? line.left(colon + 1) : line);
    }
    return out.join(u'\n');
}

// Builds the form of a state meant for the file and leaves the given state untouched, so the open
// tab keeps everything. Keys erased here come back as their defaults, since readField treats a
// missing key as not set.
Json storedToolState(const QString& toolId, const Json& state) {
    // A text of many megabytes would be written again after every keystroke; it stays in the
    // open tab but is not kept across a restart (and not copied here).
    Json out = Json::object();
    for (const auto& [key, value] : state.items()) {
        // The size is counted in bytes, not characters, and a text of exactly the limit is still
        // kept. get_ref looks at the string in place instead of copying it for the test.
        const bool huge = value.is_string() && value.get_ref<const std::string&>().size() > kStoredTextLimitBytes;
        out[key] = huge ? Json("") : value;
    }
    if (toolId == u"tool-jwt") {
        out.erase("secret");
        out.erase("input");
        out.erase("output");
    } else if (toolId == u"tool-hash") {
        // A bcrypt password typed earlier may still sit in the field after a switch to a digest
        // mode, so the input is only kept when it was typed for a digest.
        if (text(state, "mode").startsWith(u"bcrypt") || !state.value("inputIsDigest", true)) {
            // A missing inputIsDigest counts as true, so a state just read from a file keeps its
            // input as long as the mode is a digest.
            out.erase("input");
        }
        // The flag serves the decision above and is no field of the tool, so it does not go into
        // the file.
        out.erase("inputIsDigest");
    } else if (toolId == u"tool-password-generator") {
        out.erase("output");
    } else if (toolId == u"tool-http") {
        out["headers"] = toStdString(maskHeaderLines(text(state, "headers")));
    }
    return out;
}

// Puts the newest run first. A fresh array is filled because the loop still reads the old list
// while the new one grows.
void prependRun(Json& state, const QString& time, const QString& result, const QString& detail) {
    Json runs = Json::array();
    Json run = Json::object();
    run["time"] = toStdString(time);
    run["result"] = toStdString(result);
    run["detail"] = toStdString(detail);
    runs.push_back(run);
    for (const Json& old : state["runs"]) {
        // The new run is already counted, so at most seven old ones follow and a ninth run pushes
        // out the oldest.
        if (runs.size() >= 8) break;
        runs.push_back(old);
    }
    state["runs"] = runs;
}

// --- Runtime ----------------------------------------------------------------------------

Json* ItToolRuntime::stateOf(const QString& tabId) {
    // The result is null for an unknown tab id and for a tool outside workbenchTools(), so callers
    // must check it. Otherwise it points into states itself: edits take effect in place, and the
    // pointer is dead once closeTab has erased the tab.
    const ItToolTab* t = tab(tabId);
    const ToolKind* kind = t ? workbenchTool(t->toolId) : nullptr;
    if (!kind) return nullptr;
    // Other tabs' states may hold megabytes: the slots are made without copying them.
    bool added = false;
    Json& state = objectSlot(objectSlot(states, kind->mapKey), toStdString(tabId), &added);
    // A tab whose stored state was missing or refused on reading has no entry yet and gets its
    // defaults here, on first use.
    if (added) state = defaultToolState(t->toolId);
    return &state;
}

// Ids are looked up across all tools, so they have to be unique in the whole list. The pointer
// leads into tabs and must not be kept over an append or erase.
const ItToolTab* ItToolRuntime::tab(const QString& tabId) const {
    for (const ItToolTab& t : tabs) {
        if (t.id == tabId) return &t;
    }
    return nullptr;
}

QList<ItToolTab> ItToolRuntime::tabsOf(const QString& toolId) const {
    QList<ItToolTab> out;
    for (const ItToolTab& t : tabs) {
        if (t.toolId == toolId) out.append(t);
    }
    return out;
}

// A remembered id counts only while its tab exists and belongs to this tool; a stale one gives an
// empty string. The contains() test must come first, because a const lookup of a missing key is
// not allowed.
QString ItToolRuntime::rememberedTab(const QString& toolId) const {
    const std::string key = toStdString(toolId);
    if (activeTabIds.contains(key) && activeTabIds[key].is_string()) {
        const QString id = toQString(activeTabIds[key].get<std::string>());
        const ItToolTab* t = tab(id);
        if (t && t->toolId == toolId) return id;
    }
    return {};
}

// The title takes the highest number in this tool's titles plus one and fills no gaps: beside 标签1
// and 标签3 the new tab is 标签4. Renamed tabs do not match the pattern and are not counted.
QString ItToolRuntime::openTab(const QString& toolId) {
    int highest = 0;
    static const QRegularExpression kTitle(u"^标签(\\d+)$"_s);
    for (const ItToolTab& t : tabsOf(toolId)) {
        const QRegularExpressionMatch m = kTitle.match(t.title.trimmed());
        if (m.hasMatch()) highest = std::max(highest, m.captured(1).toInt());
    }
    // The id comes from the counter shared by all tools, unlike the title number, which each tool
    // counts for itself.
    ItToolTab t{u"it-tool-tab-%1"_s.arg(counter++), toolId, u"标签%1"_s.arg(highest + 1)};
    tabs.append(t);
    if (const ToolKind* kind = workbenchTool(toolId)) {
        objectSlot(objectSlot(states, kind->mapKey), toStdString(t.id)) = defaultToolState(toolId);
    }
    activeTabIds[toStdString(toolId)] = toStdString(t.id);
    return t.id;
}

// Returns the id of the tab to show next. An unknown id or the last remaining tab changes nothing
// and gives nullopt, so the list does not become empty through closing.
std::optional<QString> ItToolRuntime::closeTab(const QString& tabId, const QString& currentToolId) {
    const auto it = std::find_if(tabs.begin(), tabs.end(), [&](const ItToolTab& t) { return t.id == tabId; });
    if (it == tabs.end() || tabs.size() <= 1) return std::nullopt;
    // A copy, because the erase below invalidates the iterator while the id and tool are still
    // needed.
    const ItToolTab closed = *it;
    const qsizetype position = it - tabs.begin();
    tabs.erase(it);
    if (const ToolKind* kind = workbenchTool(closed.toolId); kind && states[kind->mapKey].is_object()) {
        states[kind->mapKey].erase(toStdString(closed.id));
    }
    const qsizetype i = std::max<qsizetype>(position - 1, 0);
    const QList<ItToolTab> rest = tabsOf(currentToolId);
    // Stays within the current tool if it has tabs left, otherwise chooses from all. The list has
    // at least one entry, since closing the last tab was refused above, so the clamp bounds and
    // at() are valid.
    const QList<ItToolTab>& from = rest.isEmpty() ? tabs : rest;
    // i was counted in the whole list but may index the shorter list of one tool, hence the clamp:
    // with i = 4 and two tabs left, the second is taken.
    const ItToolTab next = from.at(std::clamp<qsizetype>(i, 0, from.size() - 1));
    // The entry goes away when the tool has no tabs left. If others remain, a stale id may stay,
    // as rememberedTab ignores it and ensureTab then replaces it.
    if (rememberedTab(closed.toolId).isEmpty()) {
        const QList<ItToolTab> left = tabsOf(closed.toolId);
        if (left.isEmpty()) activeTabIds.erase(toStdString(closed.toolId));
    }
    // Keyed by the tool of the chosen tab, which differs from currentToolId when that tool had no
    // tabs left.
    activeTabIds[toStdString(next.toolId)] = toStdString(next.id);
    return next.id;
}

// Prefers the remembered tab, then the tool's first one, and opens a new tab as the last resort.
// In each case the returned tab is the remembered one afterwards.
QString ItToolRuntime::ensureTab(const QString& toolId) {
    const QString remembered = rememberedTab(toolId);
    if (!remembered.isEmpty()) return remembered;
    const QList<ItToolTab> own = tabsOf(toolId);
    if (own.isEmpty()) return openTab(toolId);
    activeTabIds[toStdString(toolId)] = toStdString(own.first().id);
    return own.first().id;
}

// The counter is not written, because readRuntimeFile derives it from the tab ids. Every tool in
// the table gets its map, an empty one if it has no states.
QByteArray ItToolRuntime::toFileBytes() const {
    Json file = Json::object();
    Json tabList = Json::array();
    for (const ItToolTab& t : tabs) {
        Json entry = Json::object();
        entry["id"] = toStdString(t.id);
        entry["toolId"] = toStdString(t.toolId);
        entry["title"] = toStdString(t.title);
        tabList.push_back(entry);
    }
    file["tabs"] = tabList;
    file["activeTabIds"] = activeTabIds;
    for (const ToolKind& kind : workbenchTools()) {
        Json map = Json::object();
        if (states.contains(kind.mapKey) && states[kind.mapKey].is_object()) {
            for (const auto& [id, state] : states[kind.mapKey].items()) {
                map[id] = storedToolState(QString::fromLatin1(kind.toolId), state);
            }
        }
        file[kind.mapKey] = map;
    }
    return QByteArray::fromStdString(encodePrettyJson(file));
}

// Gives up as a whole just for bytes that are not a JSON object. Any other damage costs the part
// concerned, and values of the wrong kind are noted in discarded. The tabs must be read before the
// remembered ids and the states, which are both checked with rt.tab().
RuntimeReadOutcome readRuntimeFile(const QByteArray& bytes, const QStringList& catalogueToolIds) {
    RuntimeReadOutcome out;
    const std::optional<Json> parsed = tryParseJson(bytes.toStdString());
    if (!parsed || !parsed->is_object()) {
        out.unreadable = true;
        return out;
    }
    const Json& file = *parsed;
    ItToolRuntime& rt = out.runtime;
    if (file.contains("tabs") && file["tabs"].is_array()) {
        for (const Json& entry : file["tabs"]) {
            if (!entry.is_object()) continue;
            ItToolTab t;
            bool readable = true;
            for (auto [key, target] : {std::pair{"id", &t.id}, {"toolId", &t.toolId}, {"title", &t.title}}) {
                // A missing or null value leaves the string empty and is not a wrong kind; a
                // number refuses the whole entry.
                if (!entry.contains(key) || entry[key].is_null()) continue;
                if (!entry[key].is_string()) {
                    readable = false;
                    break;
                }
                *target = toQString(entry[key].get<std::string>());
            }
            if (!readable) {
                out.discarded << u"a tab entry with a value of the wrong kind"_s;
                continue;
            }
            // A tab of a tool outside the catalogue is dropped without a note. Its state goes the
            // same way further down, since no tab with that id is found.
            if (!catalogueToolIds.contains(t.toolId)) continue;
            if (rt.tab(t.id)) {
                // Two tabs under one id (files merged by hand): the first stays.
                out.discarded << u"a second tab %1 of %2"_s.arg(t.id, t.toolId);
                continue;
            }
            rt.tabs.append(t);
        }
    } else if (file.contains("tabs") && !file["tabs"].is_null()) {
        // Reached for a string, number, boolean or object. A missing key or null simply means no
        // tabs and is not reported.
        out.discarded << u"the tab list"_s;
    }
    if (file.contains("activeTabIds") && file["activeTabIds"].is_object()) {
        for (const auto& [rawTool, rawTab] : file["activeTabIds"].items()) {
            const QString tool = toQString(rawTool).trimmed();
            const QString tabId = jsonfield::textForm(rawTab).trimmed();
            const ItToolTab* t = rt.tab(tabId);
            // The same rule as in rememberedTab: the tab must exist and belong to the tool. Other
            // entries are skipped, and ensureTab chooses again later.
            if (!tool.isEmpty() && t && t->toolId == tool) {
                rt.activeTabIds[toStdString(tool)] = toStdString(tabId);
            }
        }
    } else if (file.contains("activeTabIds") && !file["activeTabIds"].is_null()) {
        out.discarded << u"the remembered tabs"_s;
    }
    for (const ToolKind& kind : workbenchTools()) {
        Json map = Json::object();
        const QString toolId = QString::fromLatin1(kind.toolId);
        if (file.contains(kind.mapKey) && file[kind.mapKey].is_object()) {
            for (const auto& [rawId, stored] : file[kind.mapKey].items()) {
                const QString id = toQString(rawId).trimmed();
                const ItToolTab* t = rt.tab(id);
                // A state left over from a tab that is no longer listed is dropped silently, while
                // one filed under another tool's key is noted below.
                if (id.isEmpty() || !t) continue;
                if (t->toolId != toolId) {
                    out.discarded << u"the state of %1 under %2"_s.arg(id, QLatin1String(kind.mapKey));
                    continue;
                }
                try {
                    map[toStdString(id)] = readToolState(toolId, stored);
                } catch (const JsonTypeError& e) {
                    // Only this tab loses its state; it starts again from the tool's defaults.
                    out.discarded << u"%1 of %2 (%3)"_s.arg(id, toolId, QString::fromUtf8(e.what()));
                }
            }
        } else if (file.contains(kind.mapKey) && !file[kind.mapKey].is_null()) {
            out.discarded << u"the states under %1"_s.arg(QLatin1String(kind.mapKey));
        }
        // Set even when the file had nothing usable, so each tool in the table starts with an
        // object for its states.
        rt.states[kind.mapKey] = map;
    }
    int highest = 0;
    for (const ItToolTab& t : rt.tabs) {
        QString rest = t.id;
        // Removes the 12 characters of the prefix, so "it-tool-tab-7" leaves "7". Without the
        // prefix nothing is cut and the id is parsed as it stands; an id that is no number does
        // not count.
        rest.replace(rest.indexOf(u"it-tool-tab-"), rest.contains(u"it-tool-tab-") ? 12 : 0, QString());
        bool ok = false;
        const int n = rest.toInt(&ok);
        if (ok) highest = std::max(highest, n);
    }
    // Starts above every number in use, so openTab cannot give a new tab the id of a restored one:
    // with 3 and 7 present the next id ends in 8. Without numbered ids it starts at 1.
    rt.counter = highest + 1;
    return out;
}

}  // namespace vantory
