#include "shell/kit/theme.h"
#include "features/ittools/domain/it_tool_codecs.h"
#include "features/ittools/presentation/it_tool_card.h"
#include "features/ittools/presentation/it_tool_text_area.h"

#include <QPushButton>

#include <memory>
#include <string>
#include <variant>

namespace vantory {

using namespace Qt::StringLiterals;
using namespace toolstate;

namespace {

// Formats, minifies or validates the input; megabytes of JSON are handled on a worker.
class JsonToolCard : public ItToolCard {
public:
    using ItToolCard::ItToolCard;

protected:
    void buildFields() override {
        const auto run = [this](bool pretty, const QString& label, const QString& code) {
            return [=, this](const QString& tabId, Json& st) {
                // The shown field holds the tab's input already decoded; megabytes are not
                // decoded again from the tab's state.
                const QString input = fieldText(tabId, st, "input");
                if (isBlankText(input)) {
                    setText(st, "structureLabel", u"尚未解析"_s);
                    host().fail(tabId, u"请输入 JSON 内容。"_s, u"输入为空"_s);
                    return;
                }
                // Megabytes of JSON take a while: formatted on a worker; only the latest run
                // of the tab is shown.
                const quint64 generation = ++m_generations[tabId];
                // The result comes back in both forms the window needs: the field's text and,
                // encoded on the worker, the tab state's UTF-8.
                struct Formatted {
                    JsonResult result;
                    std::shared_ptr<std::string> utf8;
                };
                runInBackground(
                    this,
                    [input, pretty]() -> std::variant<Formatted, QString> {
                        try {
                            JsonResult r = formatJson(input, pretty);
                            auto utf8 = std::make_shared<std::string>(toStdString(r.text));
                            return Formatted{std::move(r), std::move(utf8)};
                        } catch (const ToolError& e) {
                            return e.message();
                        }
                    },
                    [=, this](const std::variant<Formatted, QString>& outcome) {
                        Json* st = host().stateOf(tabId);
                        if (!st || m_generations.value(tabId) != generation) return;
                        if (const auto* f = std::get_if<Formatted>(&outcome)) {
                            const JsonResult* r = &f->result;
                            setUtf8(*st, "output", std::move(*f->utf8));
                            setText(*st, "structureLabel", r->structure);
                            showResult(tabId, "output", r->text);
                            host().succeed(tabId, label, code, r->structure + (pretty ? u" · pretty output"_s : u" · compact output"_s),
                                           true, false);
                        } else {
                            setText(*st, "structureLabel", u"请修正语法后重试"_s);
                            host().fail(tabId, std::get<QString>(outcome), u"JSON 无效"_s);
                        }
                    });
            };
        };
        button(u"格式化"_s, run(true, u"格式化完成"_s, u"formatted"_s), true);
        button(u"压缩"_s, run(false, u"压缩完成"_s, u"minified"_s));
        button(u"校验"_s, run(true, u"JSON 有效"_s, u"validated"_s));
        button(u"复制输出"_s, [this](const QString& tabId, Json& st) { host().copyText(fieldText(tabId, st, "output")); });
        QPushButton* clear = button(u"清空"_s, [this](const QString& tabId, Json& st) {
            setText(st, "input", QString());
            setText(st, "output", QString());
            st["error"] = nullptr;
            host().scheduleSave();
            host().showTab(tabId);
            host().updateView();
        });
        clear->setFlat(true);
        setKit(clear, "text");
        area("input", u"输入 JSON"_s, u"{\n  \"hello\": \"world\"\n}"_s, false);
        area("output", u"输出结果"_s, u"格式化或压缩结果显示在这里"_s, true);
    }

private:
    // Per tab, the latest run handed to a worker; an older result is dropped.
    QHash<QString, quint64> m_generations;
};

}  // namespace

ItToolCard* createJsonToolCard(ItToolCardHost& host, QWidget* parent) {
    return new JsonToolCard(u"tool-json"_s, host, parent);
}

}  // namespace vantory
