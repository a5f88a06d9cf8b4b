/*
 * Explains a cron expression typed into a tab or picked from four examples. Both ways end in the
 * same run closure, which reads the input from the tab's state, asks cronReport for the text,
 * stores it as the output and tells the host how it went. The work is done directly in the button
 * press, so an error is handled in the same call.
 */
#include "core/support/clock.h"
#include "features/ittools/domain/it_tool_codecs.h"
#include "features/ittools/domain/it_tool_cron.h"
#include "features/ittools/presentation/it_tool_card.h"
#include "features/ittools/presentation/it_tool_text_area.h"

#include <QPushButton>

namespace vantory {

using namespace Qt::StringLiterals;
using namespace toolstate;

namespace {

// Reads a five-field cron expression and lists its next runs.
class CronToolCard : public ItToolCard {
public:
    using ItToolCard::ItToolCard;

    void onView(const Json& st) override { texts.value(u"output"_s)->setPlaceholderText(text(st, "resultLabel")); }

protected:
    void buildFields() override {
        const auto run = [this](const QString& tabId, Json& st) {
            const QString input = text(st, "input").trimmed();
            if (input.isEmpty()) {
                host().fail(tabId, u"请输入 Cron 表达式。"_s, u"未运行"_s);
                return;
            }
            try {
                // Computed before the state is touched: if cronReport throws, both setText calls
                // are skipped and the earlier output stays. The report is counted from the current
                // local time.
                const QString report = cronReport(input, Clock::nowLocal());
                setText(st, "input", input);
                setText(st, "output", report);
                host().succeed(tabId, u"解析完成"_s, u"parsed"_s, parseCronExpression(input).normalized);
            } catch (const ToolError& e) {
                host().fail(tabId, errorWithPrefix(e.message()), u"解析失败"_s);
            }
        };
        button(u"解析"_s, run, true);
        button(u"复制输出"_s, [this](const QString&, Json& st) { host().copyText(text(st, "output")); });
        button(u"清空"_s, clearAction({"input", "output"}));
        QLayout* exampleRow = wrapRow();
        // The fields are minute, hour, day of month, month and weekday: "30 9 * * 1" is 9:30 on
        // Mondays.
        for (const auto& [label, expression] : QList<std::pair<QString, QString>>{
                 {u"每15分钟"_s, u"*/15 * * * *"_s}, {u"工作日9点"_s, u"0 9 * * 1-5"_s},
                 {u"每天凌晨2点"_s, u"0 2 * * *"_s}, {u"每周一9:30"_s, u"30 9 * * 1"_s}}) {
            // Captures run and expression by copy, since the button outlives this loop and
            // buildFields.
            button(label, [this, run, expression](const QString& tabId, Json& st) {
                // Must come before run, which takes the expression from the state.
                setText(st, "input", expression);
                host().showTab(tabId);
                run(tabId, st);
            }, false, exampleRow);
        }
        area("input", u"Cron 表达式"_s, u"*/15 9-18 * * 1-5\n@daily"_s, false);
        area("output", u"解析结果"_s, QString(), true);
    }
};

}  // namespace

ItToolCard* createCronToolCard(ItToolCardHost& host, QWidget* parent) {
    return new CronToolCard(u"tool-cron"_s, host, parent);
}

}  // namespace vantory
