/*
 * Converts text to Base64 and back for each tab without blocking the window. A button press takes
 * a copy of the input and hands it to a worker; the outcome, text or ToolError, comes back to a
 * second callback that writes the tab's state and reports to the host. The tab id and a per-tab
 * generation number link the two halves, so a late result cannot replace a newer one.
 */
#include "features/ittools/domain/it_tool_codecs.h"
#include "features/ittools/presentation/it_tool_card.h"
#include "features/ittools/presentation/it_tool_text_area.h"

#include <QHash>
#include <QPushButton>

#include <variant>

namespace vantory {

using namespace Qt::StringLiterals;
using namespace toolstate;

namespace {

// Encodes text to Base64 and back.
class Base64ToolCard : public ItToolCard {
public:
    using ItToolCard::ItToolCard;

protected:
    void buildFields() override {
        const auto run = [this](bool encode) {
            return [=, this](const QString& tabId, Json& st) {
                const QString input = fieldText(tabId, st, "input");
                if (input.isEmpty()) {
                    host().fail(tabId, u"请输入文本。"_s, u"未运行"_s);
                    return;
                }
                // Megabytes take a while: coded on a worker; only the latest run of the tab is shown.
                const quint64 generation = ++m_generations[tabId];
                // The worker gets copies of the input and the direction, so it touches neither the
                // tab's state nor the card.
                runInBackground(
                    this,
                    [encode, input]() -> std::variant<QString, ToolError> {
                        try {
                            return encode ? base64Encode(input) : base64Decode(input);
                        } catch (const ToolError& e) {
                            // The error travels back as a value, so both outcomes reach the
                            // callback below, which alone talks to the host.
                            return e;
                        }
                    },
                    [=, this](const std::variant<QString, ToolError>& outcome) {
                        // The state is looked up again by id rather than kept from the press,
                        // because the tab may be gone by now.
                        Json* s = host().stateOf(tabId);
                        // With encode pressed as run 1 and decode as run 2, the result of run 1
                        // finds 2 here and is dropped.
                        if (!s || m_generations.value(tabId) != generation) return;
                        if (const auto* out = std::get_if<QString>(&outcome)) {
                            setText(*s, "output", *out);
                            showResult(tabId, "output", *out);
                            // The size counts UTF-16 units, so one emoji can add 2.
                            host().succeed(tabId, encode ? u"编码完成"_s : u"解码完成"_s, encode ? u"encoded"_s : u"decoded"_s,
                                           u"%1 chars"_s.arg(out->size()), true, false);
                        } else {
                            host().fail(tabId, std::get<ToolError>(outcome).message(), encode ? u"编码失败"_s : u"解码失败"_s);
                        }
                    });
            };
        };
        button(u"编码"_s, run(true), true);
        button(u"解码"_s, run(false));
        button(u"复制输出"_s, [this](const QString& tabId, Json& st) { host().copyText(fieldText(tabId, st, "output")); });
        area("input", u"输入"_s, u"输入待编码或解码文本"_s, false);
        area("output", u"输出"_s, QString(), true);
    }

    // An empty output shows the tab's last result ("未运行", "解码失败", ...).
    void onView(const Json& st) override { texts.value(u"output"_s)->setPlaceholderText(text(st, "resultLabel")); }

private:
    // Per tab, the latest run handed to a worker; an older result is dropped.
    QHash<QString, quint64> m_generations;
};

}  // namespace

ItToolCard* createBase64ToolCard(ItToolCardHost& host, QWidget* parent) {
    return new Base64ToolCard(u"tool-base64"_s, host, parent);
}

}  // namespace vantory
