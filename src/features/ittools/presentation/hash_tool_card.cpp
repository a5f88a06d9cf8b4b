/*
 * Builds the card that hashes a text with a digest or bcrypt, or checks a password against a
 * bcrypt hash. buildFields creates the widgets once and stores a function in m_view, which onView
 * runs with a tab's state so that labels and visibility follow the mode. The run button validates
 * the input, marks the tool busy, computes on a worker and writes the outcome back in a callback.
 * That callback finds the tab again by its id, because the tab may have been closed while the
 * worker ran.
 */
#include "core/crypto/bcrypt.h"
#include "shell/kit/shared_cards.h"
#include "shell/kit/theme.h"
#include "features/ittools/domain/it_tool_codecs.h"
#include "features/ittools/presentation/it_tool_card.h"
#include "features/ittools/presentation/it_tool_text_area.h"

#include <QBoxLayout>
#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>

#include <string_view>

namespace vantory {

using namespace Qt::StringLiterals;
using namespace toolstate;

namespace {

// Digests (MD5, SHA) of a text, and bcrypt hashing and verifying of a password.
class HashToolCard : public ItToolCard {
public:
    using ItToolCard::ItToolCard;

    // m_view is empty until buildFields has run, and calling an empty std::function throws, so the
    // card has to be built before it is first shown.
    void onView(const Json& st) override { m_view(st); }

protected:
    void buildFields() override {
        // A prefix test covers both "bcrypt-hash" and "bcrypt-verify" in one check.
        const auto isBcrypt = [](const QString& mode) { return mode.startsWith(u"bcrypt"); };
        auto* modes = new QHBoxLayout;
        // The first string of each pair is stored in the state and compared further down; the
        // second is only the caption. Captions can change freely, values cannot.
        chipRow("mode", {{u"md5"_s, u"MD5"_s}, {u"sha1"_s, u"SHA1"_s}, {u"sha256"_s, u"SHA256"_s},
                       {u"sha512"_s, u"SHA512"_s}, {u"bcrypt-hash"_s, u"bcrypt 哈希"_s},
                       {u"bcrypt-verify"_s, u"bcrypt 校验"_s}}, modes);
        modes->addStretch(1);
        controls->addLayout(modes, 1);
        // The cost line of its own, between the modes and the actions.
        auto* costRow = new QWidget(this);
        auto* cost = new QHBoxLayout(costRow);
        cost->setContentsMargins(0, 0, 0, 0);
        auto* costCaption = new QLabel(u"成本因子"_s, costRow);
        cost->addWidget(costCaption);
        // The cost is stored as a number, because the run action reads it as an integer. The last
        // argument keeps a shown error in place when the cost changes.
        const QList<QPushButton*> costChips =
            chipRow("bcryptCost", {{u"8"_s, u"8"_s}, {u"10"_s, u"10"_s}, {u"12"_s, u"12"_s}}, cost, true, false);
        cost->addStretch(1);
        // Index 0 of the card's column is the controls row, so index 1 lies just below it and
        // above the buttons. The cast relies on the base constructor installing a QVBoxLayout.
        static_cast<QVBoxLayout*>(layout())->insertWidget(1, costRow);
        // check() has already connected a handler that stores the flag. Qt runs slots in the order
        // they were connected, so the state holds the new value by the time the handler below
        // runs.
        QAbstractButton* upper = check("uppercase", u"小写"_s, buttons);
        connect(upper, &QAbstractButton::toggled, this, [this](bool on) {
            Json* st = state();
            if (host().filling() || !st) return;
            const QString out = text(*st, "output");
            // A hex digest means the same in either case, but a bcrypt hash is case-sensitive and
            // would no longer verify after a change of case.
            if (!out.trimmed().isEmpty() && !text(*st, "mode").startsWith(u"bcrypt")) {
                setText(*st, "output", on ? out.toUpper() : out.toLower());
                setText(*st, "resultLabel", on ? u"已切换为大写"_s : u"已切换为小写"_s);
                // The new case was written to the state and not to the output area, so the tab is
                // shown again.
                host().showTab(host().shownTabId());
            }
            (*st)["error"] = nullptr;
            host().edited();
        });
        QPushButton* run = button(u"生成摘要"_s, [this](const QString& tabId, Json& st) {
            const QString mode = text(st, "mode");
            // The input is not trimmed: spaces and line breaks count towards the hash, so a single
            // space is valid input.
            const QString input = fieldText(tabId, st, "input");
            if (input.isEmpty()) {
                host().fail(tabId, u"请输入要处理的文本或密码。"_s, u"未运行"_s);
                return;
            }
            if (mode != u"bcrypt-hash" && mode != u"bcrypt-verify") {
                // The busy mark is one key for the whole tool, so a digest running for one tab
                // also holds back a digest started from another.
                if (host().busyTools().contains(u"tool-hash"_s)) return;
                // A mode no chip offers (only from a hand-edited file) works as MD5.
                const QString digestMode = digestOf(mode, QString()) ? mode : u"md5"_s;
                // Megabytes take a quarter of a second: the digest runs on a worker.
                host().busyTools().insert(u"tool-hash"_s);
                host().updateView();
                // The worker gets its own copies of the mode and input and does not touch the
                // card. The result of digestOf is dereferenced unchecked because digestMode was
                // tested above. The size counts UTF-8 bytes, so "中" gives 3.
                runInBackground(
                    this,
                    [digestMode, input] { return std::pair{*digestOf(digestMode, input), input.toUtf8().size()}; },
                    [this, tabId, digestMode](const std::pair<QString, qsizetype>& out) {
                        // The mark is removed before the tab is looked up; otherwise closing the
                        // tab during a run would leave the tool busy.
                        host().busyTools().remove(u"tool-hash"_s);
                        if (Json* s = host().stateOf(tabId)) {
                            // The flag is read now and not at the start, so a switch of case made
                            // during the run still counts.
                            const QString digest = flag(*s, "uppercase") ? out.first.toUpper() : out.first;
                            setText(*s, "output", digest);
                            // Only the result changed: refilling every field would compare megabytes of input.
                            showResult(tabId, "output", digest);
                            // For "abc" under sha256 the label reads "SHA256 已生成" and the detail
                            // "3 bytes".
                            host().succeed(tabId, digestMode.toUpper() + u" 已生成"_s, digestMode,
                                           u"%1 bytes"_s.arg(out.second), true, false);
                        }
                        host().updateView();
                    });
                return;
            }
            const bool verify = mode == u"bcrypt-verify";
            // A pasted hash may bring a line break or spaces along, which are not part of it.
            const QString compare = text(st, "compare").trimmed();
            if (verify && compare.isEmpty()) {
                host().fail(tabId, u"请输入要校验的 bcrypt 哈希。"_s, u"未运行"_s);
                return;
            }
            // This is the cost for hashing. Verifying replaces it below with the cost read from
            // the hash itself.
            int cost = int(st["bcryptCost"].get<std::int64_t>());
            // The checks report by throwing ToolError. They run before the busy mark is set, so a
            // refused password or hash can return at once with nothing to undo.
            try {
                checkBcryptPassword(input);
                if (verify) {
                    cost = checkBcryptHash(compare);
                    // Each step of cost doubles the work; 17 and above freeze for minutes or days.
                    if (cost > kMaxVerifyCost) {
                        host().fail(tabId, errorWithPrefix(u"成本因子 %1 过高，最多支持 %2。"_s.arg(cost).arg(kMaxVerifyCost)),
                             u"处理失败"_s);
                        return;
                    }
                }
            } catch (const ToolError& e) {
                host().fail(tabId, errorWithPrefix(e.message()), u"处理失败"_s);
                return;
            }
            // For a hash that starts "$2b$12$", kPrefix captures "$2b" and kCost captures "12".
            // Without a match captured() is empty, which the result text shows as unknown.
            static const QRegularExpression kPrefix(u"^(\\$2[aby])\\$"_s);
            static const QRegularExpression kCost(u"^\\$2[aby]\\$(\\d{2})\\$"_s);
            const QString prefix = kPrefix.match(compare).captured(1);
            const QRegularExpressionMatch costMatch = kCost.match(compare);
            host().busyTools().insert(u"tool-hash"_s);
            host().updateView();
            // Carries plain values from the worker to the callback. A non-empty error marks a
            // failed run.
            struct Outcome {
                QString output, label, code, detail, error;
            };
            // bcrypt runs on a worker so the window keeps painting.
            runInBackground(
                this,
                [verify, input, compare, cost, prefix, costMatch] {
                    QString output, label, code, detail, error;
                    // A failure becomes text in the outcome, so the callback can show it after
                    // clearing the busy mark.
                    try {
                        if (verify) {
                            const bool match = Bcrypt::verify(input, compare);
                            // A mismatch is an ordinary result with its own label and code; it
                            // does not go through error.
                            output = u"校验结果："_s + (match ? u"匹配"_s : u"不匹配"_s) + u"\n哈希前缀："_s +
                                     (prefix.isEmpty() ? u"未知"_s : prefix);
                            if (costMatch.hasMatch()) output += u"\n成本因子："_s + QString::number(costMatch.captured(1).toInt());
                            label = match ? u"校验匹配"_s : u"校验不匹配"_s;
                            code = match ? u"bcrypt-match"_s : u"bcrypt-mismatch"_s;
                            detail = costMatch.hasMatch() ? u"cost=%1"_s.arg(costMatch.captured(1).toInt()) : u"verify"_s;
                        } else {
                            // Each run draws a new salt, so the same password gives a different
                            // hash every time. Comparing two outputs proves nothing; that is what
                            // the verify mode is for.
                            output = Bcrypt::hash(input, Bcrypt::generateSalt(u"$2b"_s, cost));
                            label = u"bcrypt 已生成"_s;
                            code = u"bcrypt-hash"_s;
                            detail = u"cost=%1"_s.arg(cost);
                        }
                    } catch (const std::exception& e) {
                        error = QString::fromUtf8(e.what());
                    }
                    return Outcome{output, label, code, detail, error};
                },
                [this, tabId](const Outcome& out) {
                    host().busyTools().remove(u"tool-hash"_s);
                    Json* s = host().stateOf(tabId);
                    if (!out.error.isEmpty() || !s) {
                        host().fail(tabId, errorWithPrefix(out.error), u"处理失败"_s);
                    } else {
                        setText(*s, "output", out.output);
                        host().succeed(tabId, out.label, out.code, out.detail);
                    }
                    host().updateView();
                });
        }, true);
        setRunButton(run, u"处理中"_s);
        button(u"复制结果"_s, [this](const QString& tabId, Json& st) {
            host().copyText(fieldText(tabId, st, "output"), false, u"结果已复制。"_s, u"当前没有可复制的结果。"_s);
        });
        // The mode and the cost stay as chosen; the texts, the case flag, the error and the result
        // label are reset.
        auto* clear = button(u"清空"_s, [this](const QString& tabId, Json& st) {
            st["uppercase"] = false;
            for (const char* key : {"input", "compare", "output"}) setText(st, key, QString());
            st["error"] = nullptr;
            setText(st, "resultLabel", u"未运行"_s);
            host().scheduleSave();
            host().showTab(tabId);
            host().updateView();
        });
        Q_UNUSED(clear);
        auto* info = new QLabel(this);
        info->setWordWrap(true);
        setTone(info, tone::kSecondary);
        // addRow places the hint below the buttons and above the notes.
        addRow(info);

        // The password and the hash to compare share one section, and the view function hides the
        // hash part outside verify mode.
        auto* inputBox = new QWidget(this);
        auto* inputLayout = new QVBoxLayout(inputBox);
        inputLayout->setContentsMargins(0, 0, 0, 0);
        auto* input = new ItToolTextArea(inputBox);
        input->setObjectName(u"itToolField-input"_s);
        inputLayout->addWidget(input, 1);
        auto* compareLabel = new QLabel(u"bcrypt 哈希"_s, inputBox);
        auto* compare = new ItToolTextArea(inputBox);
        compare->setObjectName(u"itToolField-compare"_s);
        compare->setPlaceholderText(u"输入已有 bcrypt 哈希用于校验"_s);
        compare->setFixedHeight(92);
        inputLayout->addWidget(compareLabel);
        inputLayout->addWidget(compare);
        auto* output = new ItToolTextArea(this);
        output->setObjectName(u"itToolField-output"_s);
        output->setEditable(false);
        output->setFont(themeFont(FontRole::mono));
        auto* inputCard = new SectionCard(u"输入"_s, inputBox, true, this);
        auto* outputCard = new SectionCard(u"结果"_s, output, true, this);
        // Side by side the sections share the width 5 to 4, so 900 free pixels split into about
        // 500 and 400. Stacked, they share the height equally.
        areas->add(inputCard, 5, 1);
        areas->add(outputCard, 4, 1);
        // These areas are wired here and not through editor(). They still have to go into texts,
        // where fieldText, showResult and fillTexts look them up.
        for (auto [key, edit] : {std::pair{"input", input}, std::pair{"compare", compare}, std::pair{"output", output}}) {
            texts.insert(QLatin1String(key), edit);
            // Comparing with a string_view compares the characters; two plain char pointers would
            // compare addresses.
            const bool clears = key != std::string_view("output");
            connect(edit, &QPlainTextEdit::textChanged, this, [this, edit, key = QByteArray(key), clears] {
                if (host().filling()) return;
                Json* st = state();
                const QString value = edit->fullText();
                // textChanged also fires when only formatting changes, so a value the state
                // already holds is not counted as an edit.
                if (!st || holds(*st, key.constData(), value)) return;
                setText(*st, key.constData(), value);
                if (clears) (*st)["error"] = nullptr;
                // A password typed for bcrypt stays out of the tab file even after a switch to a digest.
                if (key == "input") (*st)["inputIsDigest"] = !text(*st, "mode").startsWith(u"bcrypt");
                host().edited();
            });
        }
        // The capture is by value because the function outlives buildFields: references to the
        // local pointers would dangle.
        m_view = [=, this](const Json& st) {
            const QString mode = text(st, "mode");
            const bool bcrypt = isBcrypt(mode);
            const bool verify = mode == u"bcrypt-verify";
            // Verifying takes its cost from the hash, so the chips would have no effect there.
            costRow->setVisible(mode == u"bcrypt-hash");
            upper->setVisible(!bcrypt);
            // The caption names the case in force, not the one a click would switch to.
            upper->setText(flag(st, "uppercase") ? u"大写"_s : u"小写"_s);
            runLabel = verify ? u"校验"_s : bcrypt ? u"生成哈希"_s : u"生成摘要"_s;
            info->setText(bcrypt ? u"bcrypt 是单向密码哈希，无法解密；校验模式会比较明文和已有哈希是否匹配。"_s
                                 : u"MD5 / SHA 都是单向摘要算法，仅用于本地生成与比对，不支持还原明文。"_s);
            input->setPlaceholderText(bcrypt ? u"输入密码或原文"_s : u"输入要计算摘要的文本"_s);
            compareLabel->setVisible(verify);
            compare->setVisible(verify);
            inputCard->setTitle(verify ? u"输入 / 待校验内容"_s : u"输入"_s);
            outputCard->setTitle(verify ? u"校验结果"_s : u"结果"_s);
            // As a placeholder the label is visible only while the output is empty.
            output->setPlaceholderText(text(st, "resultLabel"));
        };
    }

private:
    // Labels, hints and visibility that follow the mode.
    std::function<void(const Json&)> m_view;
};

}  // namespace

// The id must match the key in createItToolCard, and it also selects the stacking width of 940 in
// the base constructor.
ItToolCard* createHashToolCard(ItToolCardHost& host, QWidget* parent) {
    return new HashToolCard(u"tool-hash"_s, host, parent);
}

}  // namespace vantory
