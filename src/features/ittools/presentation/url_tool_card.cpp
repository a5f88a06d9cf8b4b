/*
 * Encodes or decodes URL text in the tab's chosen mode and shows the result in an output box. A
 * run reads input and mode on the UI thread, gives copies to a background worker, and stores the
 * outcome once the worker is done, finding the tab again by its id. The tool's id stays in the
 * host's busy set meanwhile, so one conversion runs at a time for all tabs of this tool. Swapping,
 * copying and clearing work directly on the tab's texts without a worker.
 */
#include "shell/kit/shared_cards.h"
#include "shell/kit/theme.h"
#include "features/ittools/domain/it_tool_codecs.h"
#include "features/ittools/presentation/it_tool_card.h"
#include "features/ittools/presentation/it_tool_text_area.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <optional>

namespace vantory {

using namespace Qt::StringLiterals;
using namespace toolstate;

namespace {

// Encodes or decodes URL text in one of three modes, with a note on the modes.
class UrlToolCard : public ItToolCard {
public:
    using ItToolCard::ItToolCard;

    void onView(const Json& st) override {
        m_input->setPlaceholderText(host().toolTemplate());
        // The mode goes through the same parser and label function as in a run, so this line names
        // the mode the next run would use.
        m_modeLine->setText(u"当前模式："_s + urlModeLabel(urlModeFromText(text(st, "mode"))));
        m_statusLine->setText(u"当前状态："_s + text(st, "resultLabel"));
    }

protected:
    void buildFields() override {
        // Makes the click handler for both buttons, which differ only in this flag. The handler
        // copies the flag, since the parameter is gone by the time of a click.
        const auto run = [this](bool encode) {
            return [=, this](const QString& tabId, Json& st) {
                if (host().busyTools().contains(toolId)) return;
                const QString input = fieldText(tabId, st, "input");
                // This check comes before the tool is marked busy, so an early return has nothing
                // to undo.
                if (isBlankText(input)) {
                    host().fail(tabId, u"请输入需要处理的文本。"_s, u"输入为空"_s);
                    return;
                }
                // The mode is fixed at the click. Changing it during the run alters neither the
                // result nor the mode named in the success message.
                const UrlMode mode = urlModeFromText(text(st, "mode"));
                // An error without a value means success, even when the output is an empty string.
                struct Outcome {
                    QString output;
                    std::optional<QString> error;
                };
                // A megabyte of text takes a third of a second: the work runs on a worker.
                host().busyTools().insert(toolId);
                host().updateView();
                runInBackground(
                    this,
                    [encode, input, mode]() -> Outcome {
                        // A ToolError is turned into data on the worker, so the completion
                        // callback receives it as an outcome and can report it on the UI side.
                        try {
                            return {encode ? urlEncode(input, mode) : urlDecode(input, mode), std::nullopt};
                        } catch (const ToolError& e) {
                            return {QString(), e.message()};
                        }
                    },
                    [this, tabId, encode, mode](const Outcome& out) {
                        // The busy mark goes first, whatever happened to the tab, so the tool can
                        // run again even if that tab was closed.
                        host().busyTools().remove(toolId);
                        // The click's Json reference is not kept across the run. A tab without
                        // state by now simply drops the result.
                        Json* s = host().stateOf(tabId);
                        if (s && out.error) {
                            host().fail(tabId, *out.error, encode ? u"编码失败"_s : u"解码失败"_s);
                        } else if (s) {
                            setText(*s, "output", out.output);
                            showResult(tabId, "output", out.output);
                            // The count is in UTF-16 units: a decoded emoji outside the basic
                            // plane adds 2.
                            host().succeed(tabId, encode ? u"编码完成"_s : u"解码完成"_s, encode ? u"encoded"_s : u"decoded"_s,
                                           u"%1 · %2 chars"_s.arg(urlModeLabel(mode), QString::number(out.output.size())),
                                           true, false);
                        }
                        host().updateView();
                    });
            };
        };
        setRunButton(button(u"编码"_s, run(true), true), u"处理中"_s);
        button(u"解码"_s, run(false));
        button(u"交换"_s, [this](const QString& tabId, Json& st) {
            // The old input must be saved before the next line overwrites it.
            const QString in = fieldText(tabId, st, "input");
            setText(st, "input", fieldText(tabId, st, "output"));
            setText(st, "output", in);
            st["error"] = nullptr;  // a new input, as after any edit
            host().scheduleSave();
            host().showTab(tabId);
            host().updateView();
        });
        button(u"复制输出"_s, [this](const QString& tabId, Json& st) { host().copyText(fieldText(tabId, st, "output")); });
        QPushButton* clear = button(u"清空"_s, clearAction({"input", "output"}));
        setKit(clear, "text");
        m_input = area("input", u"输入"_s, QString(), false);
        area("output", u"输出"_s, u"编码或解码结果会显示在这里"_s, true);
        auto* help = new QWidget(this);
        auto* helpLayout = new QVBoxLayout(help);
        helpLayout->setContentsMargins(0, 0, 0, 0);
        m_modeLine = new QLabel(help);
        m_modeLine->setObjectName(u"itToolUrlMode"_s);
        auto* about = new QLabel(u"组件模式适合处理单个参数；完整 URL 模式适合整体地址；Query 模式适合查询串。"_s, help);
        about->setWordWrap(true);
        setTone(about, tone::kSecondary);
        m_statusLine = new QLabel(help);
        m_statusLine->setObjectName(u"itToolUrlStatus"_s);
        helpLayout->addWidget(m_modeLine);
        helpLayout->addWidget(about);
        helpLayout->addWidget(m_statusLine);
        static_cast<QVBoxLayout*>(layout())->addWidget(new SectionCard(u"使用说明"_s, help, false, this));
    }

private:
    ItToolTextArea* m_input = nullptr;
    QLabel* m_modeLine = nullptr;
    QLabel* m_statusLine = nullptr;
};

}  // namespace

ItToolCard* createUrlToolCard(ItToolCardHost& host, QWidget* parent) {
    return new UrlToolCard(u"tool-url-encode"_s, host, parent);
}

}  // namespace vantory
