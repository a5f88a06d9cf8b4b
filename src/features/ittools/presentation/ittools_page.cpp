#include "features/ittools/presentation/ittools_page.h"

#include "app/crypto/bcrypt.h"
#include "app/shell/shared_cards.h"
#include "app/state/workspace_controller.h"
#include "app/state/workspace_state.h"
#include "app/support/clock.h"
#include "app/theme.h"
#include "features/ittools/domain/it_tool_codecs.h"
#include "features/ittools/domain/it_tool_cron.h"
#include "features/ittools/domain/it_tool_password.h"
#include "features/ittools/domain/it_tool_tabs.h"
#include "features/ittools/domain/it_tool_time.h"
#include "features/ittools/infrastructure/it_tool_network.h"
#include "features/ittools/presentation/it_tool_card.h"
#include "features/ittools/presentation/it_tool_text_area.h"
#include "features/ittools/presentation/ittools_module.h"

#include <QApplication>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextCursor>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <climits>

namespace vantory {

using namespace Qt::StringLiterals;
using namespace ittools;

namespace {

// Space after each tab chip.
constexpr int kChipGap = 8;

// Copied passwords leave the clipboard after this long, as in the passwords module.
constexpr int kClipboardClearMs = 30'000;

}  // namespace

// The tools still built by the page itself, with the extra parts some of them need.
class LegacyToolCard : public ItToolCard {
public:
    LegacyToolCard(const QString& id, ItToolsPage& page, QWidget* parent) : ItToolCard(id, page, parent), m_page(page) {}

    QList<QLabel*> clockValues;  // time tool: local, UTC, Unix seconds, Unix milliseconds
    // Generator and UUID: one row per entry of the output, each with its own copy button.
    QVBoxLayout* entries = nullptr;
    QLabel* entriesEmpty = nullptr;
    QString entriesShown;
    bool entriesBuilt = false;
    std::function<void(const Json&)> view;

    void onView(const Json& st) override {
        if (view) view(st);
    }
    void prepareState(Json& st) override {
        if (toolId == u"tool-password-generator") {
            setText(st, "length", clampStepperText(text(st, "length"), 6, 128, 16));
            setText(st, "count", clampStepperText(text(st, "count"), 1, 100, 10));
        }
        if (toolId == u"tool-time") ItToolsPage::completeTimeState(st);
    }

protected:
    void buildFields() override { m_page.buildCard(*this); }

private:
    ItToolsPage& m_page;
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
    // Elided to the width it gets rather than clipped mid-character, and never widening the page.
    m_header->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_header->setMinimumWidth(1);
    m_tabBar = new QWidget(m_body);
    m_tabBar->setObjectName(u"itToolTabBar"_s);
    m_tabLayout = new QHBoxLayout(m_tabBar);
    m_tabLayout->setContentsMargins(0, 0, 0, 0);
    m_tabLayout->setSpacing(kChipGap);
    auto* tabScroll = new QScrollArea(m_body);
    tabScroll->setWidget(m_tabBar);
    tabScroll->setWidgetResizable(true);
    tabScroll->setFrameShape(QFrame::NoFrame);
    tabScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tabRow = new QWidget(m_body);
    m_tabRow->setFixedHeight(48);
    m_tabRowLayout = new QHBoxLayout(m_tabRow);
    m_tabRowLayout->setContentsMargins(0, 0, 0, 0);
    m_tabRowLayout->setSpacing(kChipGap);
    m_tabRowLayout->addWidget(tabScroll, 1);
    // The "+" moves between the chips and the right edge as the bar's width changes.
    m_tabRow->installEventFilter(this);
    m_header->installEventFilter(this);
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
    body->addWidget(m_tabRow);
    body->addWidget(m_error);
    body->addWidget(m_status);
    body->addWidget(m_cards, 1);
    body->addWidget(m_runs);
    outer->addWidget(m_body, 1);
    m_body->hide();

    m_clockTimer.setSingleShot(true);
    connect(&m_clockTimer, &QTimer::timeout, this, &ItToolsPage::tickClock);
}

void ItToolsPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateClockTimer();
}

void ItToolsPage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    updateClockTimer();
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
    if (!tab || !tool) {
        m_placeholder->show();
        m_body->hide();
        m_toolId.clear();
        m_shownTabId.clear();
        updateClockTimer();
        return;
    }
    m_placeholder->hide();
    m_body->show();
    m_toolId = tool->id;
    m_toolTemplate = tool->templateText;
    m_headerText = tool->title + u" | "_s + category->name + u" / "_s + tool->summary;
    elideHeader();
    if (!workbenchTool(tool->id)) {
        // A catalogue tool without a workbench of its own: its sample texts and a simulated run.
        m_shownTabId = tabId;
        showGenericCard(*tool);
        m_error->hide();
        m_status->hide();
        m_runs->hide();
        rebuildTabBar();
        updateClockTimer();
        return;
    }
    m_status->show();
    m_runs->show();
    m_cards->setCurrentWidget(&cardFor(tool->id));
    if (m_shownTabId != tabId) {
        showTab(tabId);
    }
    rebuildTabBar();
    updateView();
    updateClockTimer();
}

void ItToolsPage::rebuildTabBar() {
    ItToolRuntime& rt = m_module.runtime();
    const QList<ItToolTab> tabs = rt.tabsOf(m_toolId);
    QString key = m_toolId + u'|' + m_shownTabId;
    for (const ItToolTab& t : tabs) key += u'|' + t.id;
    if (key == m_tabBarKey) return;
    m_tabBarKey = key;
    // Chips go later: the press that rebuilt the bar may still be on the stack of one of them.
    const auto discard = [](QWidget* widget) {
        if (!widget) return;
        widget->hide();
        widget->setParent(nullptr);
        widget->deleteLater();
    };
    if (m_tabAdd) {
        m_tabLayout->removeWidget(m_tabAdd);
        m_tabRowLayout->removeWidget(m_tabAdd);
        discard(m_tabAdd);
    }
    while (QLayoutItem* item = m_tabLayout->takeAt(0)) {
        discard(item->widget());
        delete item;
    }
    m_tabAdd = nullptr;
    m_chipsWidth = 0;
    const bool deletable = tabs.size() > 1;
    for (const ItToolTab& t : tabs) {
        auto* chip = new QPushButton(t.title, m_tabBar);
        chip->setObjectName(u"itToolTab-"_s + t.id);
        chip->setCheckable(true);
        chip->setChecked(t.id == m_shownTabId);
        setKit(chip, kit::kOutlined);
        // The title's width plus room for the padding and, when it can be closed, the close mark.
        const int width = chip->fontMetrics().horizontalAdvance(t.title) + (deletable ? 52 : 36);
        chip->setFixedSize(width, 36);
        if (deletable) chip->setStyleSheet(u"text-align: left; padding-left: 14px;"_s);
        m_chipsWidth += width + kChipGap;
        connect(chip, &QPushButton::clicked, this, [this, id = t.id] {
            m_module.runtime().activeTabIds[toStdString(m_toolId)] = toStdString(id);
            m_module.setCurrentTabId(id);
            m_module.scheduleSave();
            refresh(m_shell.workspaceState());
        });
        m_tabLayout->addWidget(chip);
        if (deletable) {
            auto* close = new QToolButton(chip);
            close->setObjectName(u"itToolTabClose-"_s + t.id);
            close->setText(u"×"_s);
            close->setToolTip(u"关闭标签页"_s);
            close->setAutoRaise(true);
            close->setGeometry(width - 26, 8, 20, 20);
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
        }
    }
    if (workbenchTool(m_toolId) && workbenchTool(m_toolId)->canAddTabs) {
        m_tabAdd = new QPushButton(u"+"_s, m_tabRow);
        m_tabAdd->setObjectName(u"itToolTabAdd"_s);
        m_tabAdd->setToolTip(u"新建标签页"_s);
        m_tabAdd->setFixedSize(36, 36);
        m_tabAdd->setStyleSheet(u"padding: 0px;"_s);
        setKit(m_tabAdd, kit::kOutlined);
        connect(m_tabAdd, &QPushButton::clicked, this, [this] {
            // A new tab starts from its tool's defaults, never from the shown tab's fields.
            const QString id = m_module.runtime().openTab(m_toolId);
            m_module.setCurrentTabId(id);
            m_module.scheduleSave();
            refresh(m_shell.workspaceState());
        });
    }
    m_tabLayout->addStretch(1);
    placeAddButton();
}

void ItToolsPage::placeAddButton() {
    if (!m_tabAdd) return;
    // Inline after the chips while they fit (with a little slack), else pinned at the right
    // of the bar while the chips scroll.
    const bool inline_ = m_chipsWidth + 36 <= m_tabRow->width() + 12;
    QBoxLayout* target = inline_ ? static_cast<QBoxLayout*>(m_tabLayout) : m_tabRowLayout;
    if (m_tabLayout->indexOf(m_tabAdd) >= 0 && inline_) return;
    if (m_tabRowLayout->indexOf(m_tabAdd) >= 0 && !inline_) return;
    m_tabLayout->removeWidget(m_tabAdd);
    m_tabRowLayout->removeWidget(m_tabAdd);
    if (inline_) {
        m_tabAdd->setParent(m_tabBar);
        m_tabLayout->insertWidget(m_tabLayout->count() - 1, m_tabAdd);
    } else {
        m_tabAdd->setParent(m_tabRow);
        target->addWidget(m_tabAdd);
    }
    m_tabAdd->show();
}

void ItToolsPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeAddButton();
    elideHeader();
}

void ItToolsPage::elideHeader() {
    const QString shown = m_header->fontMetrics().elidedText(m_headerText, Qt::ElideRight, std::max(m_header->width(), 1));
    if (m_header->text() != shown) m_header->setText(shown);
    m_header->setToolTip(shown == m_headerText ? QString() : m_headerText);
}

bool ItToolsPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_tabRow && event->type() == QEvent::Resize) placeAddButton();
    if (watched == m_header && event->type() == QEvent::Resize) elideHeader();
    return QWidget::eventFilter(watched, event);
}

Json* ItToolsPage::stateOf(const QString& tabId) { return m_module.runtime().stateOf(tabId); }
Json* ItToolsPage::state() { return m_shownTabId.isEmpty() ? nullptr : stateOf(m_shownTabId); }
bool ItToolsPage::isShown(const QString& tabId) const { return !tabId.isEmpty() && tabId == m_shownTabId; }

void ItToolsPage::showTab(const QString& tabId) {
    m_shownTabId = tabId;
    Json* st = state();
    if (!st) return;
    ItToolCard& card = cardFor(m_toolId);
    card.prepareState(*st);
    m_filling = true;
    for (auto it = card.lines.cbegin(); it != card.lines.cend(); ++it) {
        // Rewriting an unchanged field would move the caret while the user types.
        const QString value = text(*st, qPrintable(it.key()));
        if (it.value()->text() != value) it.value()->setText(value);
    }
    for (auto it = card.texts.cbegin(); it != card.texts.cend(); ++it) {
        const QString value = text(*st, qPrintable(it.key()));
        if (it.value()->fullText() != value) it.value()->setFullText(value);
    }
    for (auto it = card.combos.cbegin(); it != card.combos.cend(); ++it) {
        const int index = it.value()->findData(text(*st, qPrintable(it.key())));
        it.value()->setCurrentIndex(std::max(index, 0));
    }
    for (auto it = card.checks.cbegin(); it != card.checks.cend(); ++it) it.value()->setChecked(flag(*st, qPrintable(it.key())));
    for (auto it = card.chips.cbegin(); it != card.chips.cend(); ++it) {
        const Json& value = (*st)[it.key().toStdString()];
        const QString current = value.is_string()           ? toQString(value.get<std::string>())
                                : value.is_number_integer() ? QString::number(value.get<std::int64_t>())
                                                            : QString();
        for (QPushButton* chip : it.value()) chip->setChecked(chip->property("chipValue").toString() == current);
    }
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
    ItToolCard& card = cardFor(m_toolId);
    card.onView(*st);
    if (card.runButton) {
        const bool busy = m_busyTools.contains(m_toolId);
        card.runButton->setEnabled(!busy);
        card.runButton->setText(busy ? card.busyLabel : card.runLabel);
    }
}

void ItToolsPage::scheduleSave() { m_module.scheduleSave(); }

void ItToolsPage::toast(const QString& message) { m_shell.showPlanMessage(this, message); }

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

void ItToolsPage::copyText(const QString& raw, bool secret, const QString& copied, const QString& nothing) {
    const QString value = raw.trimmed();
    if (value.isEmpty()) {
        m_shell.showPlanMessage(this, nothing.isEmpty() ? u"当前没有可复制的输出。"_s : nothing);
        return;
    }
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->setText(value);
    if (secret) {
        QTimer::singleShot(kClipboardClearMs, clipboard, [clipboard, value] {
            if (clipboard->text() == value) clipboard->clear();
        });
    }
    m_shell.showPlanMessage(this, copied.isEmpty() ? u"输出结果已复制。"_s : copied);
}

// --- cards ------------------------------------------------------------------------------------

ItToolCard& ItToolsPage::cardFor(const QString& toolId) {
    if (ItToolCard* card = m_cardsByTool.value(toolId)) return *card;
    ItToolCard* card = createItToolCard(toolId, *this, m_cards);
    if (!card) card = new LegacyToolCard(toolId, *this, m_cards);
    m_cardsByTool.insert(toolId, card);
    card->build();
    m_cards->addWidget(card);
    return *card;
}

void ItToolsPage::buildCard(LegacyToolCard& card) {
    QWidget* w = &card;
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const auto line = [&](auto&&... args) { return card.line(args...); };
    const auto check = [&](auto&&... args) { return card.check(args...); };
    const auto chips = [&](const char* key, const ItToolCard::Options& options, QBoxLayout* into, bool numeric = false) {
        return card.chipRow(key, options, into, numeric);
    };
    const auto button = [&](const QString& label, ItToolCard::Action action, bool primary = false,
                            QBoxLayout* into = nullptr) { return card.button(label, std::move(action), primary, into); };
    const QString id = card.toolId;

    if (id == u"tool-time") {
        buildTimeCard(card);
    } else if (id == u"tool-password-generator" || id == u"tool-uuid") {
        const bool uuid = id == u"tool-uuid";
        auto* v = static_cast<QVBoxLayout*>(w->layout());
        QAbstractButton* upper = nullptr;
        if (uuid) {
            chips("version", {{u"v4"_s, u"UUID v4"_s}, {u"v7"_s, u"UUID v7"_s}}, card.controls);
            upper = check("uppercase", u"小写"_s);
            connect(upper, &QAbstractButton::toggled, this, [this](bool on) {
                Json* st = state();
                if (m_filling || !st) return;
                const QString out = text(*st, "output");
                if (!out.trimmed().isEmpty()) {
                    setText(*st, "output", on ? out.toUpper() : out.toLower());
                    setText(*st, "resultLabel", on ? u"已切换为大写"_s : u"已切换为小写"_s);
                    showTab(m_shownTabId);
                }
                (*st)["error"] = nullptr;
                edited();
            });
        }
        // A numeric field with step arrows. Typing is clamped once editing ends, so 10-59 can be
        // typed digit by digit; an arrow steps from `stepFrom` when the text is no number.
        const auto stepper = [&](const char* key, const QString& label, int width, int stepFrom, int min,
                                 std::optional<int> stepMax, int max, int fallback) {
            auto* box = new QWidget(w);
            box->setFixedWidth(width);
            auto* h = new QHBoxLayout(box);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(themespacing::kTight);
            h->addWidget(new QLabel(label, box));
            QLineEdit* edit = line(key, QString(), QString(), 0, h);
            edit->setAlignment(Qt::AlignCenter);
            auto* arrows = new QVBoxLayout;
            arrows->setSpacing(0);
            for (const int step : {1, -1}) {
                auto* arrow = new QToolButton(box);
                arrow->setObjectName(u"itToolStep-"_s + QLatin1String(key) + (step > 0 ? u"-up"_s : u"-down"_s));
                arrow->setArrowType(step > 0 ? Qt::UpArrow : Qt::DownArrow);
                arrow->setFixedSize(18, 14);
                setKit(arrow, kit::kIconButton);
                arrows->addWidget(arrow);
                connect(arrow, &QToolButton::clicked, this, [edit, step, stepFrom, min, stepMax, max, fallback] {
                    const QString read = clampStepperText(edit->text(), INT_MIN / 2, INT_MAX / 2, stepFrom);
                    int value = (read.isEmpty() ? stepFrom : read.toInt()) + step;
                    value = std::max(value, min);
                    if (stepMax) value = std::min(value, *stepMax);
                    edit->setText(clampStepperText(QString::number(value), min, max, fallback));
                    edit->setCursorPosition(int(edit->text().size()));
                });
            }
            h->addLayout(arrows);
            card.controls->addWidget(box);
            connect(edit, &QLineEdit::editingFinished, this, [edit, min, max, fallback] {
                const QString clamped = clampStepperText(edit->text(), min, max, fallback);
                if (clamped != edit->text()) edit->setText(clamped);
            });
            return edit;
        };
        if (uuid) {
            stepper("count", u"数量"_s, 148, 1, 1, 100, 100, 1);
        } else {
            stepper("length", u"长度"_s, 156, 20, 6, 128, 128, 16);
            stepper("count", u"数量"_s, 148, 1, 1, std::nullopt, 100, 10);
        }
        button(uuid ? u"生成 UUID"_s : u"生成密码"_s, [this, uuid](const QString& tabId, Json& st) {
            // A field left blank takes its default back and nothing is generated, so the user
            // sees the value a press would use.
            bool refilled = false;
            if (!uuid && text(st, "length").trimmed().isEmpty()) {
                setText(st, "length", u"16"_s);
                refilled = true;
            }
            if (text(st, "count").trimmed().isEmpty()) {
                setText(st, "count", uuid ? u"1"_s : u"10"_s);
                refilled = true;
            }
            if (refilled) {
                st["error"] = nullptr;
                m_module.scheduleSave();
                showTab(tabId);
                updateView();
                return;
            }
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
        }, true, card.controls);
        if (uuid) {
            button(u"复制全部"_s, [this](const QString&, Json& st) {
                copyText(text(st, "output"), false, u"UUID 列表已复制。"_s, u"当前没有可复制的 UUID。"_s);
            }, false, card.controls);
        } else {
            button(u"复制结果"_s, [this](const QString&, Json& st) {
                copyText(text(st, "output"), true, u"密码已复制。"_s, u"当前没有可复制的密码。"_s);
            }, false, card.controls);
        }
        button(u"恢复默认"_s, [this, id](const QString& tabId, Json& st) {
            Json fresh = defaultToolState(id);
            fresh["runs"] = st["runs"];
            st = fresh;
            m_module.scheduleSave();
            showTab(tabId);
            updateView();
        }, false, card.controls);
        auto* hint = new QLabel(w);
        hint->setWordWrap(true);
        setTone(hint, tone::kSecondary);
        v->insertWidget(1, hint);
        if (!uuid) {
            hint->setText(u"长度支持 6 到 128，数量支持 1 到 100；输入超出范围会自动修正到边界值。"_s);
            check("includeLowercase", u"小写"_s, card.buttons);
            check("includeUppercase", u"大写"_s, card.buttons);
            check("includeDigits", u"数字"_s, card.buttons);
            check("includeSymbols", u"特殊符号"_s, card.buttons);
            check("requireEachCategory", u"每类至少一个"_s, card.buttons);
            check("excludeAmbiguous", u"排除易混淆字符"_s, card.buttons);
            auto* policy = new QLabel(u"这个工具只负责本地生成与复制，不会自动写入密码模块。默认策略：长度 16、数量 10、四类全开，并保证每类至少一个。多条密码会按编号分隔，方便复制和查看。"_s, w);
            policy->setWordWrap(true);
            setTone(policy, tone::kSecondary);
            v->insertWidget(3, policy);
        }
        // The list of results; the output text behind it stays the tab's state.
        auto* output = new ItToolTextArea(w);
        output->setObjectName(u"itToolField-output"_s);
        output->setVisible(false);
        card.texts.insert(u"output"_s, output);
        auto* listScroll = new QScrollArea(w);
        listScroll->setWidgetResizable(true);
        listScroll->setFrameShape(QFrame::NoFrame);
        auto* list = new QWidget(listScroll);
        list->setObjectName(u"itToolEntries"_s);
        card.entries = new QVBoxLayout(list);
        card.entries->setContentsMargins(0, 0, 0, 0);
        card.entries->setSpacing(themespacing::kSmall);
        listScroll->viewport()->setAutoFillBackground(false);
        list->setAutoFillBackground(false);
        listScroll->setWidget(list);
        auto* section = new QWidget(w);
        auto* sectionLayout = new QVBoxLayout(section);
        sectionLayout->setContentsMargins(0, 0, 0, 0);
        card.entriesEmpty = new QLabel(section);
        card.entriesEmpty->setObjectName(u"itToolEntriesEmpty"_s);
        setTone(card.entriesEmpty, tone::kMuted);
        sectionLayout->addWidget(card.entriesEmpty);
        sectionLayout->addWidget(listScroll, 1);
        card.areas->add(new SectionCard(u"生成结果"_s, section, true, w), 1, 1);
        card.view = [=, this, &card](const Json& st) {
            if (upper) upper->setText(flag(st, "uppercase") ? u"大写"_s : u"小写"_s);
            if (uuid) {
                hint->setText(text(st, "version") == u"v7"
                                  ? u"v7 带时间有序特性，更适合日志链路和数据库主键场景；数量支持 1 到 100。"_s
                                  : u"v4 是纯随机 UUID，适合测试数据、临时 ID 和大多数联调场景；数量支持 1 到 100。"_s);
            }
            showEntries(card, st);
        };
    }
}

// --- generic card ------------------------------------------------------------------------------

void ItToolsPage::showGenericCard(const ITToolItem& tool) {
    const QString key = QStringList{tool.id, tool.title, tool.status, tool.templateLabel, tool.templateText, tool.runMode,
                                    tool.outputPreview, tool.tags.join(u'\n'), tool.notes.join(u'\n')}
                            .join(u'\x1f');
    if (m_generic && key == m_genericKey) {
        m_cards->setCurrentWidget(m_generic);
        return;
    }
    m_genericKey = key;
    if (m_generic) {
        m_cards->removeWidget(m_generic);
        m_generic->setParent(nullptr);
        m_generic->deleteLater();
    }
    m_generic = new QWidget(m_cards);
    m_generic->setObjectName(u"itToolCard-generic"_s);
    auto* v = new QVBoxLayout(m_generic);
    v->setContentsMargins(0, 0, 0, 0);
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);

    auto* buttons = new QHBoxLayout;
    auto* copy = new QPushButton(u"复制模板"_s, m_generic);
    copy->setObjectName(u"itToolAction-复制模板"_s);
    setKit(copy, kit::kOutlined);
    auto* simulate = new QPushButton(u"模拟运行"_s, m_generic);
    simulate->setObjectName(u"itToolAction-模拟运行"_s);
    setTone(simulate, tone::kPrimary);
    buttons->addWidget(copy);
    buttons->addWidget(simulate);
    buttons->addStretch(1);
    v->addLayout(buttons);
    connect(copy, &QPushButton::clicked, this, [this, templateText = tool.templateText] {
        QApplication::clipboard()->setText(templateText);
        m_shell.showPlanMessage(this, u"工具模板已复制。"_s);
    });
    connect(simulate, &QPushButton::clicked, this, [this, tool] {
        m_shell.workspaceController().itTools().recordRun(tool.id, tool.templateLabel + u" · 本地工作台回放"_s,
                                                          tool.status == u"draft" ? u"draft run"_s : u"simulated"_s);
        m_shell.showPlanMessage(this, u"已模拟运行「"_s + tool.title + u"」。"_s);
    });

    auto* tags = new QHBoxLayout;
    for (const QString& tag : tool.tags) {
        auto* chip = new QLabel(tag, m_generic);
        setKit(chip, kit::kMiniTag);
        tags->addWidget(chip);
    }
    tags->addStretch(1);
    v->addLayout(tags);

    const auto framed = [&](const QString& heading, const QString& body, const QString& name) {
        auto* box = new QWidget(m_generic);
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* label = new QLabel(heading, box);
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
        auto* text = new QPlainTextEdit(body, box);
        text->setObjectName(name);
        text->setReadOnly(true);
        text->setFont(mono);
        layout->addWidget(label);
        layout->addWidget(text, 1);
        return box;
    };
    auto* notes = new QWidget(m_generic);
    auto* notesLayout = new QVBoxLayout(notes);
    notesLayout->setContentsMargins(0, 0, 0, 0);
    notesLayout->setSpacing(10);
    for (const QString& note : tool.notes) {
        auto* l = new QLabel(note, notes);
        l->setWordWrap(true);
        notesLayout->addWidget(l);
    }
    notesLayout->addStretch(1);
    auto* top = new ResponsiveRow(860, m_generic);
    top->add(new SectionCard(u"输入草稿"_s, framed(tool.templateLabel, tool.templateText, u"itToolGenericTemplate"_s),
                             true, top), 1, 1);
    top->add(new SectionCard(u"输出预览"_s, framed(tool.runMode, tool.outputPreview, u"itToolGenericPreview"_s),
                             true, top), 1, 1);
    v->addWidget(top, 3);
    v->addWidget(new SectionCard(u"后续说明"_s, notes, true, m_generic), 2);
    m_cards->addWidget(m_generic);
    m_cards->setCurrentWidget(m_generic);
}

// --- generator and UUID lists -------------------------------------------------------------------

namespace {

// The passwords of a generator output: entries are separated by blank lines and numbered when
// there are several; a single entry is the password as it stands.
QStringList passwordEntries(const QString& output) {
    static const QRegularExpression kBlankLine(u"\\r?\\n\\s*\\r?\\n"_s);
    static const QRegularExpression kNumber(u"^\\d+\\.\\s*"_s);
    QStringList pieces;
    for (const QString& piece : output.trimmed().split(kBlankLine)) {
        if (!piece.trimmed().isEmpty()) pieces << piece.trimmed();
    }
    if (pieces.size() <= 1) return pieces;
    QStringList entries;
    for (QString piece : pieces) {
        piece = piece.remove(kNumber).trimmed();
        if (!piece.isEmpty()) entries << piece;
    }
    return entries;
}

QStringList uuidEntries(const QString& output) {
    static const QRegularExpression kLineBreak(u"\\r?\\n"_s);
    QStringList entries;
    for (const QString& line : output.split(kLineBreak)) {
        if (!line.trimmed().isEmpty()) entries << line.trimmed();
    }
    return entries;
}

}  // namespace

void ItToolsPage::showEntries(LegacyToolCard& card, const Json& st) {
    const bool uuid = card.toolId == u"tool-uuid";
    const QString output = text(st, "output");
    card.entriesEmpty->setText(text(st, "resultLabel"));
    if (card.entriesBuilt && output == card.entriesShown) return;
    card.entriesBuilt = true;
    card.entriesShown = output;
    while (QLayoutItem* item = card.entries->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QStringList entries = uuid ? uuidEntries(output) : passwordEntries(output);
    card.entriesEmpty->setVisible(entries.isEmpty());
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (int i = 0; i < entries.size(); ++i) {
        const int k = i + 1;
        auto* row = new QFrame;
        row->setObjectName(u"itToolEntry-%1"_s.arg(k));
        row->setFrameShape(QFrame::StyledPanel);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(themespacing::kSmall, themespacing::kTight, themespacing::kSmall, themespacing::kTight);
        h->setSpacing(0);
        if (entries.size() > 1) {
            auto* number = new QLabel(u"%1."_s.arg(k), row);
            number->setFixedWidth(32);
            setTone(number, tone::kMuted);
            h->addWidget(number);
        }
        auto* value = new QLabel(entries[i], row);
        value->setObjectName(u"itToolEntryText"_s);
        value->setFont(mono);
        value->setTextFormat(Qt::PlainText);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        h->addWidget(value, 1);
        h->addSpacing(themespacing::kMedium);
        auto* copy = new QPushButton(u"复制"_s, row);
        copy->setObjectName(u"itToolEntryCopy-%1"_s.arg(k));
        setKit(copy, kit::kOutlined);
        h->addWidget(copy);
        connect(copy, &QPushButton::clicked, this, [this, uuid, k, entry = entries[i]] {
            if (uuid) copyText(entry, false, u"第 %1 个 UUID 已复制。"_s.arg(k));
            else copyText(entry, true, u"第 %1 条密码已复制。"_s.arg(k));
        });
        card.entries->addWidget(row);
    }
    card.entries->addStretch(1);
}

// --- time tool --------------------------------------------------------------------------------

namespace {

const char* const kTimeEditorKeys[] = {"year", "month", "day", "hour", "minute", "second"};

TimeEditorFields editorFieldsOf(const Json& state) {
    return {text(state, "year"), text(state, "month"), text(state, "day"),
            text(state, "hour"), text(state, "minute"), text(state, "second")};
}

void setEditorFields(Json& state, const TimeEditorFields& f) {
    setText(state, "year", f.year);
    setText(state, "month", f.month);
    setText(state, "day", f.day);
    setText(state, "hour", f.hour);
    setText(state, "minute", f.minute);
    setText(state, "second", f.second);
}

}  // namespace

void ItToolsPage::completeTimeState(Json& st) {
    if (!text(st, "year").isEmpty() || !text(st, "month").isEmpty() || !text(st, "day").isEmpty()) return;
    if (text(st, "input").trimmed().isEmpty()) return;
    try {
        const qint64 ms = parseTimeInput(text(st, "input"));
        setEditorFields(st, timeEditorFields(ms));
        if (text(st, "output").trimmed().isEmpty()) setText(st, "output", formatTimeOutput(ms));
        st["error"] = nullptr;
        if (text(st, "resultLabel") == u"未运行") setText(st, "resultLabel", u"已自动解析"_s);
    } catch (const ToolError&) {
        // An input that no longer reads stays as it was; the user sees it with its old output.
    }
}

void ItToolsPage::buildTimeCard(LegacyToolCard& card) {
    QWidget* w = &card;
    auto* v = static_cast<QVBoxLayout*>(w->layout());
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const auto outlined = [&](const QString& label, QWidget* parent) {
        auto* b = new QPushButton(label, parent);
        b->setObjectName(u"itToolAction-"_s + label);
        setKit(b, kit::kOutlined);
        return b;
    };
    const auto note = [](const QString& message, QWidget* parent) {
        auto* l = new QLabel(message, parent);
        l->setWordWrap(true);
        setTone(l, tone::kSecondary);
        return l;
    };
    const auto applyNow = [this] {
        // The input listener converts it like a typed time.
        if (ItToolTextArea* input = cardFor(u"tool-time"_s).texts.value(u"input"_s)) {
            input->setFullText(formatTimeDateTime(Clock::nowLocal()));
            input->moveCursor(QTextCursor::End);
        }
    };

    // Clock: four tiles and a button, redrawn every second while shown.
    auto* clock = new QWidget(w);
    clock->setObjectName(u"itToolTimeClock"_s);
    auto* clockRow = new QHBoxLayout(clock);
    clockRow->setContentsMargins(0, 0, 0, 0);
    clockRow->setSpacing(themespacing::kMedium);
    for (const QString& label : {u"本地时间"_s, u"UTC 时间"_s, u"Unix 秒"_s, u"Unix 毫秒"_s}) {
        auto* tile = new QFrame(clock);
        tile->setFrameShape(QFrame::StyledPanel);
        tile->setMinimumWidth(180);
        auto* t = new QVBoxLayout(tile);
        t->setContentsMargins(themespacing::kMedium, themespacing::kSmall, themespacing::kMedium, themespacing::kSmall);
        t->setSpacing(themespacing::kTight);
        auto* caption = new QLabel(label, tile);
        setTone(caption, tone::kMuted);
        auto* value = new QLabel(tile);
        value->setObjectName(u"itToolClock-"_s + label);
        value->setFont(mono);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        t->addWidget(caption);
        t->addWidget(value);
        clockRow->addWidget(tile);
        card.clockValues.append(value);
    }
    auto* useNow = new QPushButton(u"使用当前时间"_s, clock);
    useNow->setObjectName(u"itToolAction-使用当前时间"_s);
    setTone(useNow, tone::kPrimary);
    connect(useNow, &QPushButton::clicked, this, applyNow);
    clockRow->addWidget(useNow);
    clockRow->addStretch(1);
    v->insertWidget(0, new SectionCard(u"当前时间"_s, clock, false, w));

    // Input, manual editor and output.
    auto* inputBox = new QWidget(w);
    auto* inputLayout = new QVBoxLayout(inputBox);
    inputLayout->setContentsMargins(0, 0, 0, 0);
    inputLayout->addWidget(note(u"支持 10/13 位时间戳、ISO、yyyy-MM-dd HH:mm:ss、yyyy/MM/dd、20260413153045 等常见格式。"_s, inputBox));
    auto* input = new ItToolTextArea(inputBox);
    input->setObjectName(u"itToolField-input"_s);
    input->setPlaceholderText(u"输入任意常见时间格式后会自动解析"_s);
    inputLayout->addWidget(input, 1);
    auto* inputButtons = new QHBoxLayout;
    QPushButton* fillNow = outlined(u"填入当前时间"_s, inputBox);
    QPushButton* clear = outlined(u"清空"_s, inputBox);
    inputButtons->addWidget(fillNow);
    inputButtons->addWidget(clear);
    inputButtons->addStretch(1);
    inputLayout->addLayout(inputButtons);
    card.texts.insert(u"input"_s, input);
    connect(input, &QPlainTextEdit::textChanged, this, [this, input] {
        if (m_filling) return;
        Json* st = state();
        if (!st || text(*st, "input") == input->fullText()) return;
        setText(*st, "input", input->fullText());
        refreshTime(m_shownTabId, false);
    });
    connect(fillNow, &QPushButton::clicked, this, applyNow);
    connect(clear, &QPushButton::clicked, this, [this] {
        Json* st = state();
        if (!st) return;
        for (const char* key : {"input", "output", "year", "month", "day", "hour", "minute", "second"}) {
            setText(*st, key, QString());
        }
        (*st)["error"] = nullptr;
        setText(*st, "resultLabel", u"未运行"_s);
        m_module.scheduleSave();
        showTab(m_shownTabId);
        updateView();
    });

    auto* editorBox = new QWidget(w);
    auto* editorLayout = new QVBoxLayout(editorBox);
    editorLayout->setContentsMargins(0, 0, 0, 0);
    editorLayout->addWidget(note(u"自动解析后可以手动改年月日时分秒，结果区会立即更新。"_s, editorBox));
    auto* fields = new QHBoxLayout;
    fields->setSpacing(themespacing::kSmall);
    const QStringList labels = {u"年"_s, u"月"_s, u"日"_s, u"时"_s, u"分"_s, u"秒"_s};
    for (int i = 0; i < 6; ++i) {
        const QString key = QLatin1String(kTimeEditorKeys[i]);
        auto* field = new QLineEdit(editorBox);
        field->setObjectName(u"itToolField-"_s + key);
        field->setPlaceholderText(labels[i]);
        field->setFixedWidth(i == 0 ? 96 : 72);
        field->setInputMethodHints(Qt::ImhDigitsOnly);
        fields->addWidget(new QLabel(labels[i], editorBox));
        fields->addWidget(field);
        card.lines.insert(key, field);
        connect(field, &QLineEdit::textChanged, this, [this] {
            if (!m_filling) refreshTime(m_shownTabId, true);
        });
    }
    fields->addStretch(1);
    editorLayout->addLayout(fields);

    auto* outputBox = new QWidget(w);
    auto* outputLayout = new QVBoxLayout(outputBox);
    outputLayout->setContentsMargins(0, 0, 0, 0);
    auto* outputButtons = new QHBoxLayout;
    QPushButton* copy = outlined(u"复制输出"_s, outputBox);
    outputButtons->addWidget(copy);
    outputButtons->addStretch(1);
    outputLayout->addLayout(outputButtons);
    auto* output = new ItToolTextArea(outputBox);
    output->setObjectName(u"itToolField-output"_s);
    output->setEditable(false);
    output->setFont(mono);
    outputLayout->addWidget(output, 1);
    card.texts.insert(u"output"_s, output);
    connect(copy, &QPushButton::clicked, this, [this, output] { copyText(output->fullText()); });

    auto* column = new QWidget(w);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(themespacing::kMedium);
    columnLayout->addWidget(new SectionCard(u"自动解析输入"_s, inputBox, true, column), 4);
    columnLayout->addWidget(new SectionCard(u"手动调整"_s, editorBox, false, column));
    card.view = [output](const Json& st) { output->setPlaceholderText(text(st, "resultLabel")); };
    card.areas->add(column, 5, 6);
    card.areas->add(new SectionCard(u"多格式输出"_s, outputBox, true, w), 4, 5);
}

void ItToolsPage::refreshTime(const QString& tabId, bool fromEditor) {
    Json* st = stateOf(tabId);
    if (!st) return;
    ItToolCard& card = cardFor(u"tool-time"_s);
    const bool shown = isShown(tabId) && m_toolId == u"tool-time";
    const QString input = text(*st, "input").trimmed();
    const auto showFields = [&](std::initializer_list<const char*> keys) {
        if (!shown) return;
        m_filling = true;
        for (const char* key : keys) {
            const QString value = text(*st, key);
            if (QLineEdit* line = card.lines.value(QLatin1String(key)); line && line->text() != value) line->setText(value);
            if (ItToolTextArea* area = card.texts.value(QLatin1String(key)); area && area->fullText() != value) {
                area->setFullText(value);
            }
        }
        m_filling = false;
    };
    if (fromEditor && shown) {
        for (const char* key : kTimeEditorKeys) setText(*st, key, card.lines.value(QLatin1String(key))->text().trimmed());
    }
    if (!fromEditor && input.isEmpty()) {
        setText(*st, "input", QString());
        setText(*st, "output", QString());
        (*st)["error"] = nullptr;
        setText(*st, "resultLabel", u"未运行"_s);
        showFields({"output"});
        m_module.scheduleSave();
        if (shown) updateView();
        return;
    }
    try {
        qint64 ms = 0;
        if (fromEditor) {
            ms = timeFromEditor(editorFieldsOf(*st));
        } else {
            ms = parseTimeInput(input);
            setEditorFields(*st, timeEditorFields(ms));
            showFields({"year", "month", "day", "hour", "minute", "second"});
        }
        setText(*st, "input", input);
        setText(*st, "output", formatTimeOutput(ms));
        (*st)["error"] = nullptr;
        setText(*st, "resultLabel", fromEditor ? u"已按调整更新"_s : u"已自动解析"_s);
        showFields({"output"});
    } catch (const ToolError& e) {
        setText(*st, "input", input);
        setText(*st, "error", errorWithPrefix(e.message()));
        setText(*st, "resultLabel", u"解析失败"_s);
    }
    m_module.scheduleSave();
    if (shown) updateView();
}

void ItToolsPage::updateClockTimer() {
    const bool wanted = isVisible() && m_toolId == u"tool-time";
    if (!wanted) {
        m_clockTimer.stop();
    } else if (!m_clockTimer.isActive()) {
        tickClock();
    }
}

void ItToolsPage::tickClock() {
    const auto* card = dynamic_cast<const LegacyToolCard*>(m_cardsByTool.value(u"tool-time"_s));
    if (!card || card->clockValues.size() != 4) return;
    const qint64 micros = Clock::nowMicros();
    const qint64 ms = micros >= 0 ? micros / 1000 : -((-micros + 999) / 1000);
    card->clockValues[0]->setText(formatTimeDateTime(QDateTime::fromMSecsSinceEpoch(ms)));
    card->clockValues[1]->setText(formatTimeDateTime(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC)));
    card->clockValues[2]->setText(QString::number(ms / 1000));
    card->clockValues[3]->setText(QString::number(ms));
    // The next tick lands just after the next whole second, so the seconds change on time.
    m_clockTimer.start(int(1000 - ((ms % 1000) + 1000) % 1000) + 5);
}

}  // namespace vantory
