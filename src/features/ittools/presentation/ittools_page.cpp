#include "features/ittools/presentation/ittools_page.h"

#include "app/crypto/bcrypt.h"
#include "app/state/workspace_controller.h"
#include "app/state/workspace_state.h"
#include "app/support/clock.h"
#include "app/theme.h"
#include "features/ittools/domain/it_tool_codecs.h"
#include "features/ittools/domain/it_tool_cron.h"
#include "features/ittools/domain/it_tool_password.h"
#include "features/ittools/domain/it_tool_regex.h"
#include "features/ittools/domain/it_tool_tabs.h"
#include "features/ittools/domain/it_tool_time.h"
#include "features/ittools/infrastructure/it_tool_network.h"
#include "features/ittools/presentation/ittools_module.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantory {

using namespace Qt::StringLiterals;
using namespace ittools;

namespace {

// Copied passwords leave the clipboard after this long, as in the passwords module.
constexpr int kClipboardClearMs = 30'000;

QString text(const Json& state, const char* key) {
    return state.contains(key) && state[key].is_string() ? toQString(state[key].get<std::string>()) : QString();
}
void setText(Json& state, const char* key, const QString& value) { state[key] = toStdString(value); }
bool flag(const Json& state, const char* key) { return state.contains(key) && state[key].is_boolean() && state[key].get<bool>(); }

QString errorWithPrefix(const QString& message) { return QString::fromUtf16(kFormatErrorPrefix) + message; }

}  // namespace

// One tool's workbench: its fields are bound to keys of the shown tab's state.
struct ItToolsPage::Card {
    QString toolId;
    QWidget* widget = nullptr;
    QHBoxLayout* controls = nullptr;
    QHBoxLayout* buttons = nullptr;
    QHBoxLayout* areas = nullptr;
    QHash<QString, QLineEdit*> lines;
    QHash<QString, QPlainTextEdit*> texts;
    QHash<QString, QComboBox*> combos;
    QHash<QString, QCheckBox*> checks;
    QPushButton* runButton = nullptr;
    QString runLabel;
    QString busyLabel;
};

ItToolsPage::ItToolsPage(DesktopShellState& shell, QWidget* parent)
    : QWidget(parent), m_shell(shell), m_module(ItToolsModule::of(shell)) {
    setObjectName(u"itToolsPage"_s);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(themespacing::kLarge, themespacing::kLarge, themespacing::kLarge, themespacing::kLarge);

    m_placeholder = new QLabel(u"请先从左侧选择一个工具。\n菜单区现在按“工具分类 -> 工具”组织内容，点击后会在这里打开该工具工作台。"_s, this);
    m_placeholder->setObjectName(u"itToolsPlaceholder"_s);
    m_placeholder->setAlignment(Qt::AlignCenter);
    m_placeholder->setWordWrap(true);
    m_placeholder->setMaximumWidth(360);
    outer->addWidget(m_placeholder, 0, Qt::AlignCenter);

    m_body = new QWidget(this);
    auto* body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    m_header = new QLabel(m_body);
    m_header->setObjectName(u"itToolHeader"_s);
    m_header->setTextFormat(Qt::PlainText);
    m_header->setWordWrap(false);
    m_tabBar = new QWidget(m_body);
    m_tabBar->setObjectName(u"itToolTabBar"_s);
    m_tabLayout = new QHBoxLayout(m_tabBar);
    m_tabLayout->setContentsMargins(0, 0, 0, 0);
    m_tabLayout->setSpacing(6);
    auto* tabScroll = new QScrollArea(m_body);
    tabScroll->setWidget(m_tabBar);
    tabScroll->setWidgetResizable(true);
    tabScroll->setFrameShape(QFrame::NoFrame);
    tabScroll->setFixedHeight(44);
    tabScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_error = new QLabel(m_body);
    m_error->setObjectName(u"itToolError"_s);
    m_error->setWordWrap(true);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setTone(m_error, tone::kWarning);
    m_status = new QLabel(m_body);
    m_status->setObjectName(u"itToolStatus"_s);
    setTone(m_status, tone::kSecondary);
    m_cards = new QStackedWidget(m_body);
    m_runs = new QLabel(m_body);
    m_runs->setObjectName(u"itToolRuns"_s);
    m_runs->setWordWrap(true);
    setTone(m_runs, tone::kMuted);
    body->addWidget(m_header);
    body->addWidget(tabScroll);
    body->addWidget(m_error);
    body->addWidget(m_status);
    body->addWidget(m_cards, 1);
    body->addWidget(m_runs);
    outer->addWidget(m_body, 1);
    m_body->hide();
}

// --- tabs and view ----------------------------------------------------------------------------

void ItToolsPage::refresh(const WorkspaceState& state) {
    const QString tabId = m_module.sync(state);
    const ItToolTab* tab = m_module.runtime().tab(tabId);
    const ITToolCategory* category = nullptr;
    const ITToolItem* tool = nullptr;
    for (const ITToolCategory& c : state.itToolCategories) {
        if (c.id != state.activeItToolCategoryId) continue;
        category = &c;
        for (const ITToolItem& t : c.tools) {
            if (tab && t.id == tab->toolId) tool = &t;
        }
    }
    if (!tab || !tool || !workbenchTool(tool->id)) {
        m_placeholder->show();
        m_body->hide();
        m_toolId.clear();
        m_shownTabId.clear();
        return;
    }
    m_placeholder->hide();
    m_body->show();
    m_toolId = tool->id;
    m_header->setText(tool->title + u" | "_s + category->name + u" / "_s + tool->summary);
    Card& card = cardFor(tool->id);
    m_cards->setCurrentWidget(card.widget);
    if (m_shownTabId != tabId) {
        showTab(tabId);
    }
    rebuildTabBar();
    updateView();
}

void ItToolsPage::rebuildTabBar() {
    ItToolRuntime& rt = m_module.runtime();
    const QList<ItToolTab> tabs = rt.tabsOf(m_toolId);
    QString key = m_toolId + u'|' + m_shownTabId;
    for (const ItToolTab& t : tabs) key += u'|' + t.id;
    if (key == m_tabBarKey) return;
    m_tabBarKey = key;
    while (QLayoutItem* item = m_tabLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const ItToolTab& t : tabs) {
        auto* chip = new QPushButton(t.title, m_tabBar);
        chip->setObjectName(u"itToolTab-"_s + t.id);
        chip->setCheckable(true);
        chip->setChecked(t.id == m_shownTabId);
        setKit(chip, kit::kOutlined);
        connect(chip, &QPushButton::clicked, this, [this, id = t.id] {
            m_module.runtime().activeTabIds[toStdString(m_toolId)] = toStdString(id);
            m_module.setCurrentTabId(id);
            m_module.scheduleSave();
            refresh(m_shell.workspaceState());
        });
        m_tabLayout->addWidget(chip);
        if (tabs.size() > 1) {
            auto* close = new QToolButton(m_tabBar);
            close->setObjectName(u"itToolTabClose-"_s + t.id);
            close->setText(u"×"_s);
            close->setToolTip(u"关闭标签页"_s);
            setKit(close, kit::kIconButton);
            connect(close, &QToolButton::clicked, this, [this, id = t.id] {
                if (const std::optional<QString> next = m_module.runtime().closeTab(id, m_toolId)) {
                    m_module.setCurrentTabId(*next);
                    m_module.scheduleSave();
                    const ItToolTab* nextTab = m_module.runtime().tab(*next);
                    if (nextTab && nextTab->toolId != m_toolId) {
                        m_shell.workspaceController().itTools().selectTool(nextTab->toolId);
                    }
                    refresh(m_shell.workspaceState());
                }
            });
            m_tabLayout->addWidget(close);
        }
    }
    if (workbenchTool(m_toolId) && workbenchTool(m_toolId)->canAddTabs) {
        auto* add = new QToolButton(m_tabBar);
        add->setObjectName(u"itToolTabAdd"_s);
        add->setText(u"+"_s);
        add->setToolTip(u"新建标签页"_s);
        setKit(add, kit::kIconButton);
        connect(add, &QToolButton::clicked, this, [this] {
            // A new tab starts from its tool's defaults, never from the shown tab's fields.
            const QString id = m_module.runtime().openTab(m_toolId);
            m_module.setCurrentTabId(id);
            m_module.scheduleSave();
            refresh(m_shell.workspaceState());
        });
        m_tabLayout->addWidget(add);
    }
    m_tabLayout->addStretch(1);
}

Json* ItToolsPage::stateOf(const QString& tabId) { return m_module.runtime().stateOf(tabId); }
Json* ItToolsPage::state() { return m_shownTabId.isEmpty() ? nullptr : stateOf(m_shownTabId); }
bool ItToolsPage::isShown(const QString& tabId) const { return !tabId.isEmpty() && tabId == m_shownTabId; }

void ItToolsPage::showTab(const QString& tabId) {
    m_shownTabId = tabId;
    Json* st = state();
    if (!st) return;
    Card& card = cardFor(m_toolId);
    if (m_toolId == u"tool-password-generator") {
        setText(*st, "length", clampStepperText(text(*st, "length"), 6, 128, 16));
        setText(*st, "count", clampStepperText(text(*st, "count"), 1, 100, 10));
    }
    m_filling = true;
    for (auto it = card.lines.cbegin(); it != card.lines.cend(); ++it) {
        // Rewriting an unchanged field would move the caret while the user types.
        const QString value = text(*st, qPrintable(it.key()));
        if (it.value()->text() != value) it.value()->setText(value);
    }
    for (auto it = card.texts.cbegin(); it != card.texts.cend(); ++it) {
        const QString value = text(*st, qPrintable(it.key()));
        if (it.value()->toPlainText() != value) it.value()->setPlainText(value);
    }
    for (auto it = card.combos.cbegin(); it != card.combos.cend(); ++it) {
        const int index = it.value()->findData(text(*st, qPrintable(it.key())));
        it.value()->setCurrentIndex(std::max(index, 0));
    }
    for (auto it = card.checks.cbegin(); it != card.checks.cend(); ++it) it.value()->setChecked(flag(*st, qPrintable(it.key())));
    m_filling = false;
}

void ItToolsPage::updateView() {
    Json* st = state();
    if (!st) return;
    const QString error = text(*st, "error");
    m_error->setText(error);
    m_error->setVisible(!error.isEmpty());
    QString status = text(*st, "resultLabel");
    if (m_toolId == u"tool-json") status += u" · "_s + text(*st, "structureLabel");
    m_status->setText(status);
    QStringList runs;
    for (const Json& run : (*st)["runs"]) {
        runs << text(run, "time") + u"  "_s + text(run, "result") + u"  "_s + text(run, "detail");
    }
    m_runs->setText(runs.isEmpty() ? u"最近运行：暂无"_s : u"最近运行\n"_s + runs.join(u'\n'));
    Card& card = cardFor(m_toolId);
    if (card.runButton) {
        const bool busy = m_busyTools.contains(m_toolId);
        card.runButton->setEnabled(!busy);
        card.runButton->setText(busy ? card.busyLabel : card.runLabel);
    }
}

void ItToolsPage::edited() {
    m_module.scheduleSave();
    updateView();
}

void ItToolsPage::succeed(const QString& tabId, const QString& label, const QString& runResult,
                          const QString& runDetail, bool toast) {
    Json* st = stateOf(tabId);
    if (!st) return;
    (*st)["error"] = nullptr;
    setText(*st, "resultLabel", label);
    if (!runResult.isEmpty()) prependRun(*st, currentTimestamp(), runResult, runDetail);
    m_module.scheduleSave();
    if (isShown(tabId)) {
        showTab(tabId);
        updateView();
    }
    if (toast) m_shell.showPlanMessage(this, label);
}

void ItToolsPage::fail(const QString& tabId, const QString& error, const QString& label) {
    Json* st = stateOf(tabId);
    if (!st) return;
    setText(*st, "error", error);
    setText(*st, "resultLabel", label);
    m_module.scheduleSave();
    if (isShown(tabId)) updateView();
}

void ItToolsPage::copyText(const QString& raw, bool secret) {
    const QString value = raw.trimmed();
    if (value.isEmpty()) {
        m_shell.showPlanMessage(this, u"当前没有可复制的输出。"_s);
        return;
    }
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->setText(value);
    if (secret) {
        QTimer::singleShot(kClipboardClearMs, clipboard, [clipboard, value] {
            if (clipboard->text() == value) clipboard->clear();
        });
    }
    m_shell.showPlanMessage(this, secret ? u"密码已复制，30 秒后从剪贴板清除。"_s : u"输出结果已复制。"_s);
}

// --- cards ------------------------------------------------------------------------------------

ItToolsPage::Card& ItToolsPage::cardFor(const QString& toolId) {
    if (Card* card = m_cardsByTool.value(toolId)) return *card;
    auto* card = new Card;
    card->toolId = toolId;
    card->widget = new QWidget(m_cards);
    card->widget->setObjectName(u"itToolCard-"_s + toolId);
    auto* v = new QVBoxLayout(card->widget);
    v->setContentsMargins(0, 0, 0, 0);
    card->controls = new QHBoxLayout;
    card->buttons = new QHBoxLayout;
    card->areas = new QHBoxLayout;
    card->areas->setSpacing(themespacing::kMedium);
    v->addLayout(card->controls);
    v->addLayout(card->buttons);
    v->addLayout(card->areas, 1);
    m_cardsByTool.insert(toolId, card);
    m_cards->addWidget(card->widget);
    buildCard(*card);
    card->controls->addStretch(1);
    card->buttons->addStretch(1);
    return *card;
}

void ItToolsPage::buildCard(Card& card) {
    QWidget* w = card.widget;
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);

    // Field factories: each binds a widget to a key of the shown tab's state.
    const auto line = [&](const char* key, const QString& label, const QString& hint, int width = 0) {
        auto* edit = new QLineEdit(w);
        edit->setObjectName(u"itToolField-"_s + QLatin1String(key));
        edit->setPlaceholderText(hint);
        if (width) edit->setFixedWidth(width);
        if (!label.isEmpty()) card.controls->addWidget(new QLabel(label, w));
        card.controls->addWidget(edit, width ? 0 : 1);
        card.lines.insert(QLatin1String(key), edit);
        connect(edit, &QLineEdit::textChanged, this, [this, key = QByteArray(key)](const QString& value) {
            if (m_filling) return;
            if (Json* st = state()) {
                setText(*st, key.constData(), value);
                edited();
            }
        });
        return edit;
    };
    const auto area = [&](const char* key, const QString& title, const QString& hint, bool readOnly) {
        auto* box = new QVBoxLayout;
        auto* heading = new QLabel(title, w);
        QFont bold = heading->font();
        bold.setBold(true);
        heading->setFont(bold);
        auto* edit = new QPlainTextEdit(w);
        edit->setObjectName(u"itToolField-"_s + QLatin1String(key));
        edit->setPlaceholderText(hint);
        edit->setReadOnly(readOnly);
        edit->setFont(mono);
        box->addWidget(heading);
        box->addWidget(edit, 1);
        card.areas->addLayout(box, 1);
        card.texts.insert(QLatin1String(key), edit);
        connect(edit, &QPlainTextEdit::textChanged, this, [this, edit, key = QByteArray(key)] {
            if (m_filling) return;
            if (Json* st = state()) {
                const QString value = edit->toPlainText();
                if (text(*st, key.constData()) == value) return;
                setText(*st, key.constData(), value);
                edited();
            }
        });
        return edit;
    };
    const auto choice = [&](const char* key, const QList<std::pair<QString, QString>>& options) {
        auto* combo = new QComboBox(w);
        combo->setObjectName(u"itToolField-"_s + QLatin1String(key));
        for (const auto& [value, label] : options) combo->addItem(label, value);
        card.controls->addWidget(combo);
        card.combos.insert(QLatin1String(key), combo);
        connect(combo, &QComboBox::currentIndexChanged, this, [this, combo, key = QByteArray(key)] {
            if (m_filling) return;
            if (Json* st = state()) {
                setText(*st, key.constData(), combo->currentData().toString());
                (*st)["error"] = nullptr;
                edited();
            }
        });
        return combo;
    };
    const auto check = [&](const char* key, const QString& label) {
        auto* box = new QCheckBox(label, w);
        box->setObjectName(u"itToolField-"_s + QLatin1String(key));
        card.controls->addWidget(box);
        card.checks.insert(QLatin1String(key), box);
        connect(box, &QCheckBox::toggled, this, [this, key = QByteArray(key)](bool on) {
            if (m_filling) return;
            if (Json* st = state()) {
                (*st)[key.constData()] = on;
                edited();
            }
        });
        return box;
    };
    const auto button = [&](const QString& label, std::function<void(const QString& tabId, Json& st)> action,
                            bool primary = false) {
        auto* b = new QPushButton(label, w);
        b->setObjectName(u"itToolAction-"_s + label);
        if (primary) setTone(b, tone::kPrimary);
        else setKit(b, kit::kOutlined);
        card.buttons->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, action = std::move(action)] {
            if (Json* st = state()) action(m_shownTabId, *st);
        });
        return b;
    };
    const auto setRunButton = [&](QPushButton* b, const QString& busy) {
        card.runButton = b;
        card.runLabel = b->text();
        card.busyLabel = busy;
    };
    const auto clearAction = [this](std::initializer_list<const char*> keys) {
        return [this, keys = QList<const char*>(keys)](const QString& tabId, Json& st) {
            for (const char* key : keys) setText(st, key, QString());
            st["error"] = nullptr;
            setText(st, "resultLabel", u"已清空"_s);
            m_module.scheduleSave();
            showTab(tabId);
            updateView();
        };
    };
    const QString id = card.toolId;

    if (id == u"tool-json") {
        const auto run = [this](bool pretty, const QString& label, const QString& code) {
            return [=, this](const QString& tabId, Json& st) {
                if (text(st, "input").trimmed().isEmpty()) {
                    setText(st, "structureLabel", u"尚未解析"_s);
                    fail(tabId, u"请输入 JSON 内容。"_s, u"输入为空"_s);
                    return;
                }
                try {
                    const JsonResult r = formatJson(text(st, "input"), pretty);
                    setText(st, "output", r.text);
                    setText(st, "structureLabel", r.structure);
                    succeed(tabId, label, code, r.structure + (pretty ? u" · pretty output"_s : u" · compact output"_s));
                } catch (const ToolError& e) {
                    setText(st, "structureLabel", u"请修正语法后重试"_s);
                    fail(tabId, e.message(), u"JSON 无效"_s);
                }
            };
        };
        button(u"格式化"_s, run(true, u"格式化完成"_s, u"formatted"_s), true);
        button(u"压缩"_s, run(false, u"压缩完成"_s, u"minified"_s));
        button(u"校验"_s, run(true, u"校验通过"_s, u"validated"_s));
        button(u"复制输出"_s, [this](const QString&, Json& st) { copyText(text(st, "output")); });
        button(u"清空"_s, [this](const QString& tabId, Json& st) {
            setText(st, "input", QString());
            setText(st, "output", QString());
            st["error"] = nullptr;
            m_module.scheduleSave();
            showTab(tabId);
            updateView();
        });
        area("input", u"原始 JSON"_s, u"{\"hello\":\"world\"}"_s, false);
        area("output", u"输出"_s, u"格式化结果"_s, true);
    } else if (id == u"tool-url-encode") {
        const auto run = [this](bool encode) {
            return [=, this](const QString& tabId, Json& st) {
                const QString input = text(st, "input");
                if (input.isEmpty()) {
                    fail(tabId, u"请输入要处理的文本。"_s, u"输入为空"_s);
                    return;
                }
                const UrlMode mode = urlModeFromText(text(st, "mode"));
                try {
                    const QString out = encode ? urlEncode(input, mode) : urlDecode(input, mode);
                    setText(st, "output", out);
                    succeed(tabId, encode ? u"编码完成"_s : u"解码完成"_s, encode ? u"encoded"_s : u"decoded"_s,
                            u"%1 · %2 chars"_s.arg(urlModeLabel(mode)).arg(out.size()));
                } catch (const ToolError& e) {
                    fail(tabId, e.message(), encode ? u"编码失败"_s : u"解码失败"_s);
                }
            };
        };
        button(u"编码"_s, run(true), true);
        button(u"解码"_s, run(false));
        button(u"交换"_s, [this](const QString& tabId, Json& st) {
            const QString in = text(st, "input");
            setText(st, "input", text(st, "output"));
            setText(st, "output", in);
            m_module.scheduleSave();
            showTab(tabId);
        });
        button(u"复制输出"_s, [this](const QString&, Json& st) { copyText(text(st, "output")); });
        button(u"清空"_s, clearAction({"input", "output"}));
        area("input", u"输入"_s, u"https://example.com/callback?state=a b"_s, false);
        area("output", u"输出"_s, QString(), true);
    } else if (id == u"tool-regex") {
        QLineEdit* pattern = line("pattern", u"正则"_s, u"(?<=.{3}).(?=.*@)"_s);
        const auto preview = [this](const QString& tabId, bool record) {
            Json* st = stateOf(tabId);
            if (!st) return;
            const QString p = text(*st, "pattern");
            const QString input = text(*st, "input");
            if (p.trimmed().isEmpty()) {
                setText(*st, "output", QString());
                (*st)["error"] = nullptr;
                setText(*st, "resultLabel", input.trimmed().isEmpty() ? u"等待输入"_s : u"等待正则"_s);
                m_module.scheduleSave();
                if (isShown(tabId)) {
                    showTab(tabId);
                    updateView();
                }
                return;
            }
            try {
                const RegexOutcome r = runRegex(p, input);
                setText(*st, "output", r.listing);
                const QString label = u"%1 个命中"_s.arg(r.matches.size());
                if (record) succeed(tabId, label, u"matched"_s, u"%1 matches"_s.arg(r.matches.size()));
                else {
                    (*st)["error"] = nullptr;
                    setText(*st, "resultLabel", label);
                    m_module.scheduleSave();
                    if (isShown(tabId)) {
                        showTab(tabId);
                        updateView();
                    }
                }
            } catch (const ToolError& e) {
                setText(*st, "output", QString());
                if (isShown(tabId)) showTab(tabId);
                fail(tabId, e.message(), u"匹配失败"_s);
            }
        };
        connect(pattern, &QLineEdit::textChanged, this, [this, preview] {
            if (!m_filling) preview(m_shownTabId, false);
        });
        button(u"运行"_s, [preview](const QString& tabId, Json&) { preview(tabId, true); }, true);
        const QList<std::tuple<QString, QString, QString>> examples = {
            {u"手机"_s, u"\\b1[3-9]\\d{9}\\b"_s, u"13800138000\n13912345678\n16688889999"_s},
            {u"邮箱"_s, u"\\b[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}\\b"_s, u"alice@example.com\nbob.smith@example.org"_s},
            {u"身份证"_s, u"\\b\\d{17}[\\dXx]\\b"_s, u"110101199003071234\n320311770706001"_s},
            {u"时间"_s, u"\\b\\d{4}-\\d{2}-\\d{2}(?:[ T]\\d{2}:\\d{2}:\\d{2})?\\b"_s,
             u"2026-04-11\n2026-04-11 09:30:45\n2026-04-11T11:20:30"_s},
            {u"IP地址"_s, u"\\b(?:\\d{1,3}\\.){3}\\d{1,3}\\b"_s, u"client=192.168.1.10 proxy=10.0.0.5"_s},
            {u"URL"_s, u"https?://[^\\s]+"_s, u"Docs: https://example.com\nAPI: https://example.com/docs"_s},
        };
        for (const auto& [name, p, sample] : examples) {
            button(name, [this, preview, name, p, sample](const QString& tabId, Json& st) {
                setText(st, "pattern", p);
                setText(st, "input", sample);
                showTab(tabId);
                preview(tabId, false);
                m_shell.showPlanMessage(this, u"已填入 "_s + name + u" 示例。"_s);
            });
        }
        button(u"复制输出"_s, [this](const QString&, Json& st) { copyText(text(st, "output")); });
        button(u"清空"_s, clearAction({"pattern", "input", "output"}));
        QPlainTextEdit* input = area("input", u"测试文本"_s, u"abcdef@x.io"_s, false);
        area("output", u"匹配结果"_s, QString(), true);
        connect(input, &QPlainTextEdit::textChanged, this, [this, preview] {
            if (!m_filling) preview(m_shownTabId, false);
        });
    } else if (id == u"tool-time") {
        QLineEdit* input = line("input", u"时间"_s, u"1776065445 / 2026-04-13 15:30:45 / 2026年4月13日"_s);
        const auto convert = [this](const QString& tabId) {
            Json* st = stateOf(tabId);
            if (!st) return;
            const QString value = text(*st, "input");
            if (value.trimmed().isEmpty()) {
                setText(*st, "output", QString());
                (*st)["error"] = nullptr;
                setText(*st, "resultLabel", u"未运行"_s);
            } else {
                try {
                    const qint64 ms = parseTimeInput(value);
                    setText(*st, "output", formatTimeOutput(ms));
                    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms);
                    setText(*st, "year", QString::number(local.date().year()));
                    setText(*st, "month", QString::number(local.date().month()));
                    setText(*st, "day", QString::number(local.date().day()));
                    setText(*st, "hour", QString::number(local.time().hour()));
                    setText(*st, "minute", QString::number(local.time().minute()));
                    setText(*st, "second", QString::number(local.time().second()));
                    (*st)["error"] = nullptr;
                    setText(*st, "resultLabel", u"已自动解析"_s);
                } catch (const ToolError& e) {
                    setText(*st, "error", errorWithPrefix(e.message()));
                    setText(*st, "resultLabel", u"解析失败"_s);
                }
            }
            m_module.scheduleSave();
            if (isShown(tabId)) {
                showTab(tabId);
                updateView();
            }
        };
        connect(input, &QLineEdit::textChanged, this, [this, convert] {
            if (!m_filling) convert(m_shownTabId);
        });
        button(u"使用当前时间"_s, [this, convert](const QString& tabId, Json& st) {
            setText(st, "input", QString::number(Clock::nowMicros() / 1000));
            showTab(tabId);
            convert(tabId);
        }, true);
        button(u"复制输出"_s, [this](const QString&, Json& st) { copyText(text(st, "output")); });
        button(u"清空"_s, clearAction({"input", "output"}));
        area("output", u"转换结果"_s, QString(), true);
    } else if (id == u"tool-cron") {
        const auto run = [this](const QString& tabId, Json& st) {
            const QString input = text(st, "input").trimmed();
            if (input.isEmpty()) {
                fail(tabId, u"请输入 Cron 表达式。"_s, u"未运行"_s);
                return;
            }
            try {
                const QString report = cronReport(input, Clock::nowLocal());
                setText(st, "input", input);
                setText(st, "output", report);
                succeed(tabId, u"解析完成"_s, u"parsed"_s, parseCronExpression(input).normalized);
            } catch (const ToolError& e) {
                fail(tabId, errorWithPrefix(e.message()), u"解析失败"_s);
            }
        };
        button(u"解析"_s, run, true);
        button(u"复制输出"_s, [this](const QString&, Json& st) { copyText(text(st, "output")); });
        button(u"清空"_s, clearAction({"input", "output"}));
        for (const auto& [label, expression] : QList<std::pair<QString, QString>>{
                 {u"每15分钟"_s, u"*/15 * * * *"_s}, {u"工作日9点"_s, u"0 9 * * 1-5"_s},
                 {u"每天凌晨2点"_s, u"0 2 * * *"_s}, {u"每周一9:30"_s, u"30 9 * * 1"_s}}) {
            button(label, [this, run, expression](const QString& tabId, Json& st) {
                setText(st, "input", expression);
                showTab(tabId);
                run(tabId, st);
            });
        }
        area("input", u"Cron 表达式"_s, u"*/15 9-18 * * 1-5\n@daily"_s, false);
        area("output", u"解析结果"_s, QString(), true);
    } else if (id == u"tool-http") {
        choice("method", {{u"GET"_s, u"GET"_s}, {u"POST"_s, u"POST"_s}, {u"PUT"_s, u"PUT"_s},
                          {u"PATCH"_s, u"PATCH"_s}, {u"DELETE"_s, u"DELETE"_s}});
        line("url", u"URL"_s, u"https://example.com/api"_s);
        setRunButton(button(u"发送"_s, [this](const QString& tabId, Json& st) {
            if (text(st, "url").trimmed().isEmpty()) {
                fail(tabId, u"请输入请求 URL。"_s, u"未运行"_s);
                return;
            }
            HttpRequestInput request{text(st, "method"), text(st, "url"), text(st, "headers"), text(st, "body")};
            m_busyTools.insert(u"tool-http"_s);
            st["error"] = nullptr;
            updateView();
            QPointer<ItToolsPage> self(this);
            runHttpRequest(this, request, [self, tabId, request](const NetworkOutcome& out) {
                if (!self) return;
                self->m_busyTools.remove(u"tool-http"_s);
                Json* s = self->stateOf(tabId);
                if (out.ok && s) {
                    setText(*s, "url", request.url.trimmed());
                    setText(*s, "response", out.output);
                    self->succeed(tabId, out.label, out.runResult, out.runDetail);
                } else {
                    self->fail(tabId, out.error, out.label);
                }
                self->updateView();
            });
        }, true), u"请求中"_s);
        button(u"使用示例"_s, [this](const QString& tabId, Json& st) {
            setText(st, "method", u"POST"_s);
            setText(st, "url", u"https://example.com/auth/login"_s);
            setText(st, "headers", u"Content-Type: application/json"_s);
            setText(st, "body", u"{\n  \"username\": \"demo\",\n  \"password\": \"******\"\n}"_s);
            setText(st, "resultLabel", u"已填入示例"_s);
            st["error"] = nullptr;
            m_module.scheduleSave();
            showTab(tabId);
            updateView();
            m_shell.showPlanMessage(this, u"已填入示例请求。"_s);
        });
        button(u"清空"_s, clearAction({"url", "headers", "body", "response"}));
        area("headers", u"Headers"_s, u"Header-Name: value"_s, false);
        area("body", u"Body"_s, u"{\"hello\":\"world\"}"_s, false);
        area("response", u"响应"_s, u"默认超时 8 秒，响应头里的敏感字段会自动隐藏。"_s, true);
    } else if (id == u"tool-dns" || id == u"tool-port") {
        const bool port = id == u"tool-port";
        if (port) {
            choice("protocol", {{u"tcp"_s, u"TCP"_s}, {u"udp"_s, u"UDP"_s}});
            line("host", u"Host（默认本机）"_s, u"127.0.0.1"_s, 240);
            line("port", u"Port"_s, u"3000"_s, 120);
        } else {
            line("host", u"Host"_s, u"localhost"_s);
        }
        setRunButton(button(u"查询"_s, [this, port, id](const QString& tabId, Json& st) {
            QString host = text(st, "host").trimmed();
            std::optional<int> number;
            if (port) {
                number = parsePortText(text(st, "port"));
                if (!number) {
                    setText(st, "output", QString());
                    fail(tabId, u"请输入有效的端口（1-65535）。"_s, u"未运行"_s);
                    return;
                }
                if (host.isEmpty()) host = u"127.0.0.1"_s;
                setText(st, "host", host);
                setText(st, "port", QString::number(*number));
            } else if (host.isEmpty()) {
                fail(tabId, u"请输入 Host。"_s, u"未运行"_s);
                return;
            }
            m_busyTools.insert(id);
            st["error"] = nullptr;
            setText(st, "resultLabel", u"查询中"_s);
            showTab(tabId);
            updateView();
            QPointer<ItToolsPage> self(this);
            const auto done = [self, tabId, id](const NetworkOutcome& out) {
                if (!self) return;
                self->m_busyTools.remove(id);
                Json* s = self->stateOf(tabId);
                if (out.ok && s) {
                    setText(*s, "output", out.output);
                    self->succeed(tabId, out.label, out.runResult, out.runDetail);
                } else {
                    if (s && id == u"tool-port") setText(*s, "output", QString());
                    self->fail(tabId, out.error, out.label);
                }
                self->updateView();
            };
            if (port) runPortProbe(this, text(st, "protocol"), host, *number, done);
            else runDnsLookup(this, host, done);
        }, true), u"查询中"_s);
        area("output", u"结果"_s, QString(), true);
    } else if (id == u"tool-local-port") {
        line("query", QString(), u"PID / 进程名 / 应用名"_s);
        button(u"分析"_s, [this](const QString& tabId, Json& st) {
            if (text(st, "query").trimmed().isEmpty()) {
                fail(tabId, u"请输入 PID、进程名或应用名。"_s, u"未运行"_s);
                return;
            }
            setText(st, "output", QString());
            showTab(tabId);
            fail(tabId, u"Unsupported operation: 当前仅支持 Windows 本地进程分析。"_s, u"分析失败"_s);
        }, true);
        area("output", u"分析结果"_s, QString(), true);
    } else if (id == u"tool-hash") {
        choice("mode", {{u"md5"_s, u"MD5"_s}, {u"sha1"_s, u"SHA-1"_s}, {u"sha256"_s, u"SHA-256"_s},
                        {u"sha512"_s, u"SHA-512"_s}, {u"bcrypt-hash"_s, u"bcrypt 生成"_s},
                        {u"bcrypt-verify"_s, u"bcrypt 校验"_s}});
        QCheckBox* upper = check("uppercase", u"大写"_s);
        connect(upper, &QCheckBox::toggled, this, [this](bool on) {
            Json* st = state();
            if (m_filling || !st || text(*st, "mode").startsWith(u"bcrypt")) return;
            const QString out = text(*st, "output");
            setText(*st, "output", on ? out.toUpper() : out.toLower());
            setText(*st, "resultLabel", on ? u"已切换为大写"_s : u"已切换为小写"_s);
            showTab(m_shownTabId);
            edited();
        });
        auto* cost = new QComboBox(card.widget);
        cost->setObjectName(u"itToolField-bcryptCost"_s);
        for (int c : {8, 10, 12}) cost->addItem(u"cost %1"_s.arg(c), c);
        card.controls->addWidget(cost);
        connect(cost, &QComboBox::currentIndexChanged, this, [this, cost] {
            if (Json* st = state(); st && !m_filling) {
                (*st)["bcryptCost"] = cost->currentData().toInt();
                edited();
            }
        });
        line("compare", u"bcrypt 哈希"_s, u"$2b$10$..."_s);
        setRunButton(button(u"运行"_s, [this](const QString& tabId, Json& st) {
            const QString mode = text(st, "mode");
            const QString input = text(st, "input");
            if (input.isEmpty()) {
                fail(tabId, u"请输入要处理的文本或密码。"_s, u"未运行"_s);
                return;
            }
            if (std::optional<QString> digest = digestOf(mode, input)) {
                const bool up = flag(st, "uppercase");
                setText(st, "output", up ? digest->toUpper() : *digest);
                succeed(tabId, mode.toUpper() + u" 已生成"_s, mode, u"%1 bytes"_s.arg(input.toUtf8().size()));
                return;
            }
            const bool verify = mode == u"bcrypt-verify";
            const QString compare = text(st, "compare").trimmed();
            int cost = int(st["bcryptCost"].get<std::int64_t>());
            try {
                checkBcryptPassword(input);
                if (verify) {
                    if (compare.isEmpty()) {
                        fail(tabId, u"请输入要校验的 bcrypt 哈希。"_s, u"处理失败"_s);
                        return;
                    }
                    cost = checkBcryptHash(compare);
                    // Each step of cost doubles the work; 17 and above freeze for minutes or days.
                    if (cost > kMaxVerifyCost) {
                        fail(tabId, errorWithPrefix(u"成本因子 %1 过高，最多支持 %2。"_s.arg(cost).arg(kMaxVerifyCost)),
                             u"处理失败"_s);
                        return;
                    }
                }
            } catch (const ToolError& e) {
                fail(tabId, errorWithPrefix(e.message()), u"处理失败"_s);
                return;
            }
            m_busyTools.insert(u"tool-hash"_s);
            updateView();
            QPointer<ItToolsPage> self(this);
            // bcrypt runs on a worker thread so the window keeps painting.
            QThread* worker = QThread::create([self, tabId, verify, input, compare, cost] {
                QString output, label, code, detail, error;
                try {
                    if (verify) {
                        const bool match = Bcrypt::verify(input, compare);
                        const QString prefix = compare.mid(0, 3);
                        output = u"校验结果："_s + (match ? u"匹配"_s : u"不匹配"_s) + u"\n哈希前缀："_s +
                                 (QStringList{u"$2a"_s, u"$2b"_s, u"$2y"_s}.contains(prefix) ? prefix : u"未知"_s) +
                                 u"\n成本因子：%1"_s.arg(cost);
                        label = match ? u"校验匹配"_s : u"校验不匹配"_s;
                        code = match ? u"matched"_s : u"mismatch"_s;
                    } else {
                        output = Bcrypt::hash(input, Bcrypt::generateSalt(u"$2b"_s, cost));
                        label = u"bcrypt 已生成"_s;
                        code = u"bcrypt"_s;
                    }
                    detail = u"cost=%1"_s.arg(cost);
                } catch (const std::exception& e) {
                    error = QString::fromUtf8(e.what());
                }
                QMetaObject::invokeMethod(qApp, [=] {
                    if (!self) return;
                    self->m_busyTools.remove(u"tool-hash"_s);
                    Json* s = self->stateOf(tabId);
                    if (!error.isEmpty() || !s) {
                        self->fail(tabId, errorWithPrefix(error), u"处理失败"_s);
                    } else {
                        setText(*s, "output", output);
                        self->succeed(tabId, label, code, detail);
                    }
                    self->updateView();
                });
            });
            connect(worker, &QThread::finished, worker, &QObject::deleteLater);
            worker->start();
        }, true), u"处理中"_s);
        button(u"复制结果"_s, [this](const QString&, Json& st) { copyText(text(st, "output")); });
        button(u"清空"_s, clearAction({"input", "compare", "output"}));
        QPlainTextEdit* input = area("input", u"输入"_s, u"要计算的文本或密码"_s, false);
        // A password typed for bcrypt stays out of the tab file even after a switch to a digest.
        connect(input, &QPlainTextEdit::textChanged, this, [this] {
            if (Json* st = state(); st && !m_filling) {
                (*st)["inputIsDigest"] = !text(*st, "mode").startsWith(u"bcrypt");
            }
        });
        area("output", u"结果"_s, QString(), true);
    } else if (id == u"tool-jwt") {
        choice("mode", {{u"parse"_s, u"解析 Token"_s}, {u"generate"_s, u"生成 Token"_s}});
        QLineEdit* secret = line("secret", u"Secret / PEM 密钥（alg=none 时可留空）"_s,
                                 u"HS* 填 secret；RS*/ES* 生成填私钥，解析时填公钥可校验签名"_s);
        secret->setEchoMode(QLineEdit::Password);
        button(u"运行"_s, [this](const QString& tabId, Json& st) {
            const bool generate = text(st, "mode") == u"generate";
            try {
                if (generate) {
                    const JwtGenerated g = generateJwt(text(st, "header"), text(st, "payload"), text(st, "secret"));
                    setText(st, "input", g.token);
                    setText(st, "output", g.output);
                    succeed(tabId, u"生成完成"_s, u"generated"_s, u"alg="_s + g.alg);
                } else {
                    const JwtParsed p = parseJwt(text(st, "input"), text(st, "secret"));
                    setText(st, "input", text(st, "input").trimmed());
                    setText(st, "header", p.header);
                    setText(st, "payload", p.payload);
                    setText(st, "output", p.output);
                    succeed(tabId, u"解析完成"_s, u"parsed"_s, u"segments=%1"_s.arg(p.segments));
                }
            } catch (const ToolError& e) {
                const bool empty = !generate && text(st, "input").trimmed().isEmpty();
                fail(tabId, empty ? e.message() : errorWithPrefix(e.message()),
                     empty ? u"未运行"_s : generate ? u"生成失败"_s : u"解析失败"_s);
            }
        }, true);
        button(u"复制输出"_s, [this](const QString&, Json& st) { copyText(text(st, "output")); });
        area("input", u"Token 输入"_s, u"eyJhbGciOi..."_s, false);
        area("header", u"Header JSON"_s, u"{\"alg\":\"HS256\",\"typ\":\"JWT\"}"_s, false);
        area("payload", u"Payload JSON"_s, u"{\"sub\":\"demo-user\"}"_s, false);
        area("output", u"结果"_s, QString(), true);
    } else if (id == u"tool-password-generator" || id == u"tool-uuid") {
        const bool uuid = id == u"tool-uuid";
        if (uuid) {
            choice("version", {{u"v4"_s, u"UUID v4"_s}, {u"v7"_s, u"UUID v7"_s}});
            QCheckBox* upper = check("uppercase", u"大写"_s);
            connect(upper, &QCheckBox::toggled, this, [this](bool on) {
                Json* st = state();
                if (m_filling || !st) return;
                const QString out = text(*st, "output");
                setText(*st, "output", on ? out.toUpper() : out.toLower());
                setText(*st, "resultLabel", on ? u"已切换为大写"_s : u"已切换为小写"_s);
                showTab(m_shownTabId);
                edited();
            });
        }
        QLineEdit* length = uuid ? nullptr : line("length", u"长度"_s, u"6-128"_s, 80);
        QLineEdit* count = line("count", u"数量"_s, uuid ? u"1-100"_s : u"1-100"_s, 80);
        // Clamped once editing ends, so 10-59 can be typed digit by digit.
        const auto clampOnFinish = [this](QLineEdit* edit, int min, int max, int fallback) {
            connect(edit, &QLineEdit::editingFinished, this, [edit, min, max, fallback] {
                const QString clamped = clampStepperText(edit->text(), min, max, fallback);
                if (clamped != edit->text()) edit->setText(clamped);
            });
        };
        if (length) clampOnFinish(length, 6, 128, 16);
        clampOnFinish(count, 1, 100, uuid ? 1 : 10);
        if (!uuid) {
            check("includeLowercase", u"小写"_s);
            check("includeUppercase", u"大写"_s);
            check("includeDigits", u"数字"_s);
            check("includeSymbols", u"符号"_s);
            check("requireEachCategory", u"每类至少一个"_s);
            check("excludeAmbiguous", u"排除易混字符"_s);
        }
        button(uuid ? u"生成 UUID"_s : u"生成密码"_s, [this, uuid](const QString& tabId, Json& st) {
            // A blank field at run time takes the default back instead of failing.
            if (!uuid && text(st, "length").trimmed().isEmpty()) setText(st, "length", u"16"_s);
            if (text(st, "count").trimmed().isEmpty()) setText(st, "count", uuid ? u"1"_s : u"10"_s);
            setText(st, "count", clampStepperText(text(st, "count"), 1, 100, uuid ? 1 : 10));
            const int n = text(st, "count").toInt();
            if (uuid) {
                QStringList ids;
                const bool v7 = text(st, "version") == u"v7";
                for (int i = 0; i < n; ++i) {
                    const QString u = v7 ? uuidV7(Clock::nowMicros() / 1000) : uuidV4();
                    ids << (flag(st, "uppercase") ? u.toUpper() : u);
                }
                setText(st, "output", ids.join(u'\n'));
                succeed(tabId, u"已生成 %1 个"_s.arg(n), u"generated"_s, u"%1 / count=%2"_s.arg(text(st, "version")).arg(n));
                return;
            }
            setText(st, "length", clampStepperText(text(st, "length"), 6, 128, 16));
            PasswordOptions o{.length = text(st, "length").toInt(), .count = n,
                              .lower = flag(st, "includeLowercase"), .upper = flag(st, "includeUppercase"),
                              .digits = flag(st, "includeDigits"), .symbols = flag(st, "includeSymbols"),
                              .eachCategory = flag(st, "requireEachCategory"),
                              .excludeAmbiguous = flag(st, "excludeAmbiguous")};
            try {
                setText(st, "output", formatPasswords(generatePasswords(o)));
                succeed(tabId, u"已生成 %1 条"_s.arg(n), u"generated"_s, passwordDetail(o));
            } catch (const ToolError& e) {
                fail(tabId, e.message(), u"生成失败"_s);
            }
        }, true);
        button(u"复制全部"_s, [this, uuid](const QString&, Json& st) { copyText(text(st, "output"), !uuid); });
        button(u"恢复默认"_s, [this, id](const QString& tabId, Json& st) {
            Json fresh = defaultToolState(id);
            fresh["runs"] = st["runs"];
            st = fresh;
            m_module.scheduleSave();
            showTab(tabId);
            updateView();
        });
        area("output", uuid ? u"UUID 列表"_s : u"生成结果"_s, QString(), true);
    } else if (id == u"tool-base64") {
        const auto run = [this](bool encode) {
            return [=, this](const QString& tabId, Json& st) {
                const QString input = text(st, "input");
                if (input.isEmpty()) {
                    fail(tabId, u"请输入文本。"_s, text(st, "resultLabel"));
                    return;
                }
                try {
                    const QString out = encode ? base64Encode(input) : base64Decode(input);
                    setText(st, "output", out);
                    succeed(tabId, encode ? u"编码完成"_s : u"解码完成"_s, encode ? u"encoded"_s : u"decoded"_s,
                            u"%1 chars"_s.arg(out.size()));
                } catch (const ToolError& e) {
                    fail(tabId, e.message(), encode ? u"编码失败"_s : u"解码失败"_s);
                }
            };
        };
        button(u"编码"_s, run(true), true);
        button(u"解码"_s, run(false));
        button(u"复制输出"_s, [this](const QString&, Json& st) { copyText(text(st, "output")); });
        area("input", u"输入"_s, u"要编码或解码的文本"_s, false);
        area("output", u"输出"_s, QString(), true);
    }
}

}  // namespace vantory
