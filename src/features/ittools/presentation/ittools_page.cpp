#include "features/ittools/presentation/ittools_page.h"

#include "app/shell/shared_cards.h"
#include "app/state/workspace_controller.h"
#include "app/state/workspace_state.h"
#include "app/support/clock.h"
#include "app/theme.h"
#include "features/ittools/domain/it_tool_codecs.h"
#include "features/ittools/domain/it_tool_tabs.h"
#include "features/ittools/domain/it_tool_time.h"
#include "features/ittools/presentation/it_tool_card.h"
#include "features/ittools/presentation/it_tool_text_area.h"
#include "features/ittools/presentation/ittools_module.h"

#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantory {

using namespace Qt::StringLiterals;
using namespace ittools;

namespace {

// Space after each tab chip.
constexpr int kChipGap = 8;

// Copied passwords leave the clipboard after this long, as in the passwords module.
constexpr int kClipboardClearMs = 30'000;

}  // namespace

// The time tool: built by the page, whose clock feeds its live values.
class TimeToolCard : public ItToolCard {
public:
    TimeToolCard(const QString& id, ItToolsPage& page, QWidget* parent) : ItToolCard(id, page, parent), m_page(page) {}

    QList<QLabel*> clockValues;  // time tool: local, UTC, Unix seconds, Unix milliseconds
    std::function<void(const Json&)> view;

    void onView(const Json& st) override {
        if (view) view(st);
    }
    void prepareState(Json& st) override {
        if (toolId == u"tool-time") ItToolsPage::completeTimeState(st);
    }

protected:
    void buildFields() override { m_page.buildTimeCard(*this); }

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
    if (!card && toolId == u"tool-time") card = new TimeToolCard(toolId, *this, m_cards);
    m_cardsByTool.insert(toolId, card);
    card->build();
    m_cards->addWidget(card);
    return *card;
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

void ItToolsPage::buildTimeCard(TimeToolCard& card) {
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
    const auto* card = dynamic_cast<const TimeToolCard*>(m_cardsByTool.value(u"tool-time"_s));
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
