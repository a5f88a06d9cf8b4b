#include "features/ittools/domain/it_tool_codecs.h"
#include "features/ittools/presentation/it_tool_card.h"
#include "features/ittools/presentation/it_tool_text_area.h"

#include <QPushButton>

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
                const QString input = text(st, "input");
                if (input.isEmpty()) {
                    host().fail(tabId, u"请输入文本。"_s, text(st, "resultLabel"));
                    return;
                }
                try {
                    const QString out = encode ? base64Encode(input) : base64Decode(input);
                    setText(st, "output", out);
                    host().succeed(tabId, encode ? u"编码完成"_s : u"解码完成"_s, encode ? u"encoded"_s : u"decoded"_s,
                            u"%1 chars"_s.arg(out.size()));
                } catch (const ToolError& e) {
                    host().fail(tabId, e.message(), encode ? u"编码失败"_s : u"解码失败"_s);
                }
            };
        };
        button(u"编码"_s, run(true), true);
        button(u"解码"_s, run(false));
        button(u"复制输出"_s, [this](const QString&, Json& st) { host().copyText(text(st, "output")); });
        area("input", u"输入"_s, u"要编码或解码的文本"_s, false);
        area("output", u"输出"_s, QString(), true);
    }
};

}  // namespace

ItToolCard* createBase64ToolCard(ItToolCardHost& host, QWidget* parent) {
    return new Base64ToolCard(u"tool-base64"_s, host, parent);
}

}  // namespace vantory
