/*
 * Builds the card that looks up local processes for a typed query and lists them as text. The run
 * button checks and stores the query, marks the tool busy and hands the lookup to a background
 * run, whose callback writes the result into the tab's state and reports to the host. Query,
 * output and label live in that per-tab Json state, so the callback fetches it again by tab id.
 * The busy mark is set before the run starts and removed when its callback begins, on success and
 * failure alike.
 */
#include "features/ittools/domain/it_tool_codecs.h"
#include "features/ittools/domain/it_tool_local_port.h"
#include "features/ittools/infrastructure/it_tool_local_processes.h"
#include "features/ittools/presentation/it_tool_card.h"
#include "features/ittools/presentation/it_tool_text_area.h"

#include <QDateTime>
#include <QPushButton>

#include <optional>

namespace vantory {

using namespace Qt::StringLiterals;
using namespace toolstate;

namespace {

// Finds local processes by PID, process name or application name, with their sockets.
class LocalPortToolCard : public ItToolCard {
public:
    using ItToolCard::ItToolCard;

protected:
    void buildFields() override {
        line("query", u"PID / 进程名 / 应用名"_s, u"1234 / nginx / Chrome"_s, 260);
        setRunButton(button(u"分析"_s, [this](const QString& tabId, Json& st) {
            const QString query = text(st, "query").trimmed();
            setText(st, "output", QString());
            // A query of blanks alone ends here: the old output is already cleared and no busy
            // mark is set yet.
            if (query.isEmpty()) {
                host().showTab(tabId);
                host().fail(tabId, u"请输入 PID、进程名或应用名。"_s, u"未运行"_s);
                return;
            }
            setText(st, "query", query);
            st["error"] = nullptr;
            setText(st, "resultLabel", u"分析中"_s);
            host().busyTools().insert(u"tool-local-port"_s);
            host().scheduleSave();
            host().showTab(tabId);
            host().updateView();
            // Carries a ToolError back from the background run as a value; when error is set,
            // records is empty.
            struct Outcome {
                QList<ProcessInspectionRecord> records;
                std::optional<QString> error;
            };
            // Holds the tab id, not the Json reference of the click: the tab may be gone by then,
            // and a null state drops the result.
            const auto done = [this, tabId, query](const Outcome& out) {
                host().busyTools().remove(u"tool-local-port"_s);
                Json* s = host().stateOf(tabId);
                if (s && out.error) {
                    setText(*s, "output", QString());
                    host().fail(tabId, *out.error, u"分析失败"_s);
                } else if (s) {
                    // No match still counts as a success: 0 records give "未匹配" and not-found, 3
                    // give "发现 3 个" and matched.
                    const qsizetype n = out.records.size();
                    setText(*s, "output", formatLocalProcessOutput(query, out.records, QDateTime::currentDateTime()));
                    host().succeed(tabId, n == 0 ? u"未匹配"_s : u"发现 %1 个"_s.arg(n),
                                   n == 0 ? u"not-found"_s : u"matched"_s, localProcessRunDetail(query, int(n)), isVisible());
                }
                host().updateView();
            };
            runInBackground(this, [query]() -> Outcome {
                try {
                    return {queryLocalProcesses(query), std::nullopt};
                } catch (const ToolError& e) {
                    return {{}, e.message()};
                }
            }, done);
        }, true), u"分析中"_s);
        note(u"支持按 PID、进程名或应用名模糊匹配；命令行展示会默认做敏感参数脱敏。"_s);
        area("output", u"分析结果"_s, QString(), true);
    }

    void onView(const Json& st) override { texts.value(u"output"_s)->setPlaceholderText(text(st, "resultLabel")); }
};

}  // namespace

ItToolCard* createLocalPortToolCard(ItToolCardHost& host, QWidget* parent) {
    return new LocalPortToolCard(u"tool-local-port"_s, host, parent);
}

}  // namespace vantory
