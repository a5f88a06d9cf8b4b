#pragma once

#include "core/support/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vantory {

// One open tab of a tool.
struct ItToolTab {
    QString id;  // "it-tool-tab-N"
    QString toolId;
    QString title;  // "标签N", fixed at creation

    friend bool operator==(const ItToolTab&, const ItToolTab&) = default;
};

// The fourteen tools with a workbench, in the order of their state maps in the runtime file.
struct ToolKind {
    const char* toolId;
    const char* mapKey;
    bool canAddTabs;
};
const QList<ToolKind>& workbenchTools();
const ToolKind* workbenchTool(const QString& toolId);

// A new tab's state of a tool: an object holding every key of the tool in file order.
Json defaultToolState(const QString& toolId);
// Reads a stored state. Missing or null keys take the defaults; a key holding a value of
// another kind throws JsonTypeError. Values are normalised the way each tool reads them
// (hash mode and cost, UUID version, the older "port" key of the local-port tool…).
Json readToolState(const QString& toolId, const Json& stored);
// The stored form: secrets the user typed or the tool made are left out (JWT secret and
// token fields, a bcrypt-mode hash input, generated passwords) and sensitive HTTP header
// values are cut after the colon. A text field longer than kStoredTextLimitBytes (UTF-8) is
// written empty.
inline constexpr std::size_t kStoredTextLimitBytes = 256 * 1024;
Json storedToolState(const QString& toolId, const Json& state);

// Puts a run first and keeps the eight newest.
void prependRun(Json& state, const QString& time, const QString& result, const QString& detail);

// Header names whose values are secrets.
bool isSensitiveHeaderName(const QString& name);
QString maskHeaderLines(const QString& lines);

// All tabs of all tools and their states. Plain data; the shell's controller drives it.
struct ItToolRuntime {
    QList<ItToolTab> tabs;
    Json activeTabIds = Json::object();  // tool id -> remembered tab id, insertion order
    Json states = Json::object();        // map key -> (tab id -> state), insertion order
    int counter = 1;

    Json* stateOf(const QString& tabId);
    const ItToolTab* tab(const QString& tabId) const;
    QList<ItToolTab> tabsOf(const QString& toolId) const;
    QString rememberedTab(const QString& toolId) const;

    // Opens a tab of the tool with its defaults and remembers it; returns its id.
    QString openTab(const QString& toolId);
    // Closes a tab unless it is the only tab of all; returns the tab that becomes current
    // (chosen among the tabs of currentToolId), or nullopt when nothing was closed.
    std::optional<QString> closeTab(const QString& tabId, const QString& currentToolId);
    // Makes sure the tool has a tab and a remembered one; returns the remembered tab's id.
    QString ensureTab(const QString& toolId);

    // The file's envelope: sixteen keys in fixed order, two-space indentation.
    QByteArray toFileBytes() const;
};

struct RuntimeReadOutcome {
    ItToolRuntime runtime;
    QStringList discarded;  // what was dropped because it could not be read, for the log
    bool unreadable = false;  // the whole file was not a JSON object
};
// Reads the file's bytes. A tab state that cannot be read is replaced by the tool's defaults
// and named in `discarded`; the other tabs stay. So is every other part dropped as damaged (a
// second tab under one id, a state filed under another tool, a list of the wrong kind), while
// tabs of tools the catalogue lacks and states of no tab are pruned without being named.
RuntimeReadOutcome readRuntimeFile(const QByteArray& bytes, const QStringList& catalogueToolIds);

}  // namespace vantory
