#include "features/ittools/domain/it_tool_codecs.h"
#include "features/ittools/domain/it_tool_jwt_sign.h"
#include "features/ittools/presentation/it_tool_card.h"
#include "features/ittools/presentation/it_tool_text_area.h"
#include "shell/kit/shared_cards.h"
#include "shell/kit/theme_metrics.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <tuple>

namespace vantory {

using namespace Qt::StringLiterals;
using namespace toolstate;

namespace {

// Parses a token (verifying its signature when a key is given) or signs a new one.
class JwtToolCard : public ItToolCard {
public:
    using ItToolCard::ItToolCard;

    void onView(const Json& st) override {
        const bool generate = text(st, "mode") == u"generate";
        // A stored mode other than these two works as parse, and its chip says so.
        for (QPushButton* chip : chips.value(u"mode"_s)) {
            chip->setChecked((chip->property("chipValue").toString() == u"generate") == generate);
        }
        runLabel = generate ? u"生成"_s : u"解析"_s;
        m_input->setVisible(!generate);
        for (QWidget* w : m_generateOnly) w->setVisible(generate);
        // Parse mode keeps the key field: with a key the parse checks the signature too.
        m_secretLabel->setText(generate ? u"Secret（alg=none 时可留空）"_s : u"校验密钥（可选）"_s);
        m_secret->setPlaceholderText(generate ? u"HS256 需要 secret"_s
                                              : u"填 HS* 的 secret 或 RS*/ES* 的公钥后会校验签名"_s);
        m_inputCard->setTitle(generate ? u"生成参数"_s : u"Token 输入"_s);
        m_outputCard->setTitle(generate ? u"生成结果"_s : u"解析结果"_s);
        m_output->setPlaceholderText(text(st, "resultLabel"));
    }

protected:
    void buildFields() override {
        chipRow("mode", {{u"parse"_s, u"解析 Token"_s}, {u"generate"_s, u"生成 Token"_s}}, controls);
        setRunButton(button(u"解析"_s, [this](const QString& tabId, Json& st) {
            const bool generate = text(st, "mode") == u"generate";
            try {
                if (generate) {
                    const JwtGenerated g = generateJwt(text(st, "header"), text(st, "payload"), text(st, "secret"));
                    setText(st, "input", g.token);
                    setText(st, "output", g.output);
                    // The fields then show what was signed, with the "typ" the header gained.
                    setText(st, "header", g.header);
                    setText(st, "payload", g.payload);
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
        }, true), QString());
        button(u"复制输出"_s, [this](const QString&, Json& st) { host().copyText(text(st, "output")); });

        // The first section holds the token in parse mode and what a token is made of in
        // generate mode; the key field serves both.
        auto* inputBox = new QWidget(this);
        auto* inputLayout = new QVBoxLayout(inputBox);
        inputLayout->setContentsMargins(0, 0, 0, 0);
        m_input = editor("input", u"eyJhbGciOi..."_s, false);
        inputLayout->addWidget(m_input, 1);
        for (const auto& [key, label, hint] :
             {std::tuple{"header", u"Header JSON"_s, u"{\"alg\":\"HS256\",\"typ\":\"JWT\"}"_s},
              std::tuple{"payload", u"Payload JSON"_s, u"{\"sub\":\"demo-user\"}"_s}}) {
            auto* caption = new QLabel(label, inputBox);
            ItToolTextArea* field = editor(key, hint, false);
            inputLayout->addWidget(caption);
            inputLayout->addWidget(field, 1);
            m_generateOnly << caption << field;
        }
        // The label sits above its field, so that a narrow window shrinks neither: the field
        // takes the row's width, which a long PEM key needs.
        auto* secretBox = new QVBoxLayout;
        secretBox->setSpacing(themespacing::kLabelGap);
        m_secretLabel = new QLabel(inputBox);
        secretBox->addWidget(m_secretLabel);
        m_secret = line("secret", QString(), QString(), 0, secretBox);
        m_secret->setEchoMode(QLineEdit::Password);
        inputLayout->addLayout(secretBox);
        m_output = editor("output", QString(), true);
        m_inputCard = new SectionCard(u"Token 输入"_s, inputBox, true, this);
        m_outputCard = new SectionCard(u"解析结果"_s, m_output, true, this);
        areas->add(m_inputCard, 1, 1);
        areas->add(m_outputCard, 1, 1);
    }

private:
    ItToolTextArea* m_input = nullptr;
    ItToolTextArea* m_output = nullptr;
    QList<QWidget*> m_generateOnly;
    QLabel* m_secretLabel = nullptr;
    QLineEdit* m_secret = nullptr;
    SectionCard* m_inputCard = nullptr;
    SectionCard* m_outputCard = nullptr;
};

}  // namespace

ItToolCard* createJwtToolCard(ItToolCardHost& host, QWidget* parent) {
    return new JwtToolCard(u"tool-jwt"_s, host, parent);
}

}  // namespace vantory
