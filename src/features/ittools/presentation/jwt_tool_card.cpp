#include "features/ittools/domain/it_tool_codecs.h"
#include "features/ittools/domain/it_tool_jwt_sign.h"
#include "features/ittools/presentation/it_tool_card.h"
#include "features/ittools/presentation/it_tool_text_area.h"
#include "shell/kit/theme_metrics.h"

#include <QBoxLayout>
#include <QLineEdit>
#include <QPushButton>

namespace vantory {

using namespace Qt::StringLiterals;
using namespace toolstate;

namespace {

// Parses a token (verifying its signature when a key is given) or signs a new one.
class JwtToolCard : public ItToolCard {
public:
    using ItToolCard::ItToolCard;

protected:
    void buildFields() override {
        choice("mode", {{u"parse"_s, u"解析 Token"_s}, {u"generate"_s, u"生成 Token"_s}});
        // The label sits above its field, so that a narrow window shrinks neither: the field
        // takes the row's width, which a long PEM key needs.
        auto* secretBox = new QVBoxLayout;
        secretBox->setSpacing(themespacing::kLabelGap);
        controls->addLayout(secretBox, 1);
        QLineEdit* secret = line("secret", u"Secret / PEM 密钥（alg=none 时可留空）"_s,
                                 u"HS* 填 secret；RS*/ES* 生成填私钥，解析时填公钥可校验签名"_s, 0, secretBox);
        secret->setEchoMode(QLineEdit::Password);
        secret->setMinimumWidth(160);
        button(u"运行"_s, [this](const QString& tabId, Json& st) {
            const bool generate = text(st, "mode") == u"generate";
            try {
                if (generate) {
                    const JwtGenerated g = generateJwt(text(st, "header"), text(st, "payload"), text(st, "secret"));
                    setText(st, "input", g.token);
                    setText(st, "output", g.output);
                    host().succeed(tabId, u"生成完成"_s, u"generated"_s, u"alg="_s + g.alg);
                } else {
                    const JwtParsed p = parseJwt(text(st, "input"), text(st, "secret"));
                    setText(st, "input", text(st, "input").trimmed());
                    setText(st, "header", p.header);
                    setText(st, "payload", p.payload);
                    setText(st, "output", p.output);
                    host().succeed(tabId, u"解析完成"_s, u"parsed"_s, u"segments=%1"_s.arg(p.segments));
                }
            } catch (const ToolError& e) {
                const bool empty = !generate && text(st, "input").trimmed().isEmpty();
                host().fail(tabId, empty ? e.message() : errorWithPrefix(e.message()),
                     empty ? u"未运行"_s : generate ? u"生成失败"_s : u"解析失败"_s);
            }
        }, true);
        button(u"复制输出"_s, [this](const QString&, Json& st) { host().copyText(text(st, "output")); });
        area("input", u"Token 输入"_s, u"eyJhbGciOi..."_s, false);
        area("header", u"Header JSON"_s, u"{\"alg\":\"HS256\",\"typ\":\"JWT\"}"_s, false);
        area("payload", u"Payload JSON"_s, u"{\"sub\":\"demo-user\"}"_s, false);
        area("output", u"结果"_s, QString(), true);
    }
};

}  // namespace

ItToolCard* createJwtToolCard(ItToolCardHost& host, QWidget* parent) {
    return new JwtToolCard(u"tool-jwt"_s, host, parent);
}

}  // namespace vantory
