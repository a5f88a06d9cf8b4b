#include "features/ittools/domain/it_tool_codecs.h"
#include "features/ittools/domain/it_tool_regex.h"
#include "features/ittools/presentation/it_tool_card.h"
#include "features/ittools/presentation/it_tool_text_area.h"

#include "shell/kit/theme.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>

#include <atomic>
#include <memory>
#include <optional>
#include <tuple>

namespace vantory {

using namespace Qt::StringLiterals;
using namespace toolstate;

namespace {

// The longest a run may take before it stops and says so.
constexpr int kRunLimitMs = 2000;

// Lists the matches of the pattern in the text on every edit of either, and records a run
// when "运行" is pressed.
class RegexToolCard : public ItToolCard {
public:
    using ItToolCard::ItToolCard;

protected:
    void buildFields() override {
        button(u"运行"_s, [this](const QString& tabId, Json&) { refresh(tabId, true); }, true);
        button(u"复制输出"_s, [this](const QString& tabId, Json& st) { host().copyText(fieldText(tabId, st, "output")); });
        button(u"清空"_s, clearAction({"pattern", "input", "output"}));
        const QList<std::tuple<QString, QString, QString>> examples = {
            {u"手机"_s, u"\\b1[3-9]\\d{9}\\b"_s, u"13800138000\n13912345678\n16688889999"_s},
            {u"邮箱"_s, u"\\b[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}\\b"_s, u"alice@example.com\nbob.smith@example.org"_s},
            {u"身份证"_s, u"\\b\\d{17}[\\dXx]\\b"_s, u"110101199003071234\n320311770706001"_s},
            {u"时间"_s, u"\\b\\d{4}-\\d{2}-\\d{2}(?:[ T]\\d{2}:\\d{2}:\\d{2})?\\b"_s,
             u"2026-04-11\n2026-04-11 09:30:45\n2026-04-11T11:20:30"_s},
            {u"IP地址"_s, u"\\b(?:\\d{1,3}\\.){3}\\d{1,3}\\b"_s, u"client=192.168.1.10 proxy=10.0.0.5"_s},
            {u"URL"_s, u"https?://[^\\s]+"_s, u"Docs: https://example.com\nAPI: https://example.com/docs"_s},
        };
        QLayout* exampleRow = wrapRow();
        for (const auto& [name, p, sample] : examples) {
            button(name, [this, name, p, sample](const QString& tabId, Json& st) {
                setText(st, "pattern", p);
                setText(st, "input", sample);
                host().showTab(tabId);
                refresh(tabId, false);
                host().toast(u"已填入 "_s + name + u" 示例。"_s);
            }, false, exampleRow);
        }
        QLineEdit* pattern = line("pattern", u"Pattern"_s, u"(?<=.{3}).(?=.*@)"_s, 0, plainRow());
        m_pattern = pattern;
        // The field keeps its length limit: a single line of megabytes takes the window seconds
        // to lay out on every key. What it leaves out of a paste is said, not dropped in silence.
        m_cutNote = note(u"Pattern 最多 %1 个字符，超出的部分没有保留。"_s.arg(pattern->maxLength()));
        m_cutNote->setObjectName(u"itToolPatternCut"_s);
        setTone(m_cutNote, tone::kWarning);
        m_cutNote->hide();
        connect(pattern, &QLineEdit::inputRejected, this, [this] {
            m_cutTabId = host().shownTabId();
            m_cutNote->show();
        });
        connect(pattern, &QLineEdit::textChanged, this, [this] {
            if (host().filling()) return;
            if (m_pattern->text().size() < m_pattern->maxLength()) {
                m_cutTabId.clear();
                m_cutNote->hide();
            }
            refresh(host().shownTabId(), false);
        });
        ItToolTextArea* input = area("input", u"测试文本"_s, u"输入待匹配文本"_s, false);
        m_output = area("output", u"匹配结果"_s, QString(), true);
        connect(input, &QPlainTextEdit::textChanged, this, [this] {
            if (!host().filling()) refresh(host().shownTabId(), false);
        });
    }

    // An empty listing shows what the last match said ("等待正则", "3 个命中", "匹配失败").
    void onView(const Json& st) override {
        if (m_output) m_output->setPlaceholderText(text(st, "resultLabel"));
        // A stored pattern longer than the field (an older tab file) shows cut as well.
        const bool cut = (m_cutTabId == host().shownTabId() && m_pattern->text().size() >= m_pattern->maxLength()) ||
                         text(st, "pattern").size() > m_pattern->maxLength();
        m_cutNote->setVisible(cut);
    }

private:
    bool shown(const QString& tabId) { return !tabId.isEmpty() && tabId == host().shownTabId(); }

    void show(const QString& tabId) {
        host().scheduleSave();
        if (shown(tabId)) {
            host().showTab(tabId);
            host().updateView();
        }
    }

    // Recomputes the tab's listing. Matching runs on a worker; a newer edit makes the running
    // match stop and its result be dropped.
    void refresh(const QString& tabId, bool record) {
        Json* st = host().stateOf(tabId);
        if (!st) return;
        const QString p = text(*st, "pattern");
        const QString input = fieldText(tabId, *st, "input");
        if (m_cancel) *m_cancel = true;
        const quint64 generation = ++m_generation;
        if (p.trimmed().isEmpty()) {
            setText(*st, "output", QString());
            (*st)["error"] = nullptr;
            setText(*st, "resultLabel", isBlankText(input) ? u"等待输入"_s : u"等待正则"_s);
            show(tabId);
            return;
        }
        m_cancel = std::make_shared<std::atomic_bool>(false);
        struct Outcome {
            qsizetype count = 0;
            QString listing;
            std::optional<QString> error;
        };
        runInBackground(
            this,
            [p, input, cancel = m_cancel]() -> Outcome {
                try {
                    RegexOutcome r = runRegex(p, input, {std::chrono::milliseconds(kRunLimitMs), cancel.get()});
                    return {r.matches.size(), std::move(r.listing), std::nullopt};
                } catch (const ToolError& e) {
                    return {0, QString(), e.message()};
                }
            },
            [this, tabId, record, generation](const Outcome& r) {
                if (generation != m_generation) return;
                m_cancel.reset();
                Json* st = host().stateOf(tabId);
                if (!st) return;
                if (r.error) {
                    setText(*st, "output", QString());
                    if (shown(tabId)) host().showTab(tabId);
                    host().fail(tabId, *r.error, u"匹配失败"_s);
                    return;
                }
                setText(*st, "output", r.listing);
                const QString label = u"%1 个命中"_s.arg(r.count);
                if (record) {
                    host().succeed(tabId, label, u"matched"_s, u"%1 matches"_s.arg(r.count));
                    return;
                }
                (*st)["error"] = nullptr;
                setText(*st, "resultLabel", label);
                show(tabId);
            });
    }

    // The run in progress: set to stop it; the generation tells a stale result.
    std::shared_ptr<std::atomic_bool> m_cancel;
    quint64 m_generation = 0;
    ItToolTextArea* m_output = nullptr;
    QLineEdit* m_pattern = nullptr;
    QLabel* m_cutNote = nullptr;
    QString m_cutTabId;  // the tab whose pattern the field cut
};

}  // namespace

ItToolCard* createRegexToolCard(ItToolCardHost& host, QWidget* parent) {
    return new RegexToolCard(u"tool-regex"_s, host, parent);
}

}  // namespace vantory
