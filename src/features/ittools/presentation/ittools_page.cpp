/*
 * Shows the active tool's tabs and its card, and is the host through which cards reach their tabs'
 * states. refresh() lets the module pick the current tab, then shows the placeholder, a generic
 * card or the tool's own card. showTab() writes a tab's JSON into the fields with m_filling set;
 * changes come back through edited(), succeed() or fail(), which schedule a save and redraw the
 * labels through updateView(). Results are addressed by tab id, so they reach their tab even when
 * another is shown. m_toolId must be set before showTab() and updateView(), which find the card by
 * it.
 */
#include "features/ittools/presentation/ittools_page.h"

#include "shell/kit/shared_cards.h"
#include "workspace/workspace_controller.h"
#include "workspace/workspace_state.h"
#include "core/support/clock.h"
#include "shell/kit/theme.h"
#include "features/ittools/domain/it_tool_tabs.h"
#include "features/ittools/presentation/it_tool_card.h"
#include "features/ittools/presentation/it_tool_text_area.h"
#include "features/ittools/presentation/ittools_module.h"
#include "features/ittools/actions/workspace_controller_ittools.h"

#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vantory {

using namespace Qt::StringLiterals;
using namespace toolstate;

namespace {

// Space after each tab chip.
constexpr int kChipGap = themespacing::kControlGap;

// Copied passwords leave the clipboard after this long, as in the passwords module.
constexpr int kClipboardClearMs = 30'000;

// What the card scroll area scrolls: the shown card, filling the view, never smaller than its
// fields need at the view's width. The scroll area would otherwise size a card by its preferred
// height for the width and scroll where the fields fit.
class CardFrame : public QWidget {
public:
    // The frame has no layout: the stack is placed by hand in resizeEvent(), and the size it needs
    // is reported by minimumSizeHint().
    explicit CardFrame(QWidget* parent) : QWidget(parent), m_stack(new QStackedWidget(this)) {}

    QStackedWidget* stack() const { return m_stack; }

    QSize minimumSizeHint() const override {
        const QWidget* card = m_stack->currentWidget();
        if (!card) return {};
        QSize size = card->minimumSizeHint();
        if (const QLayout* layout = card->layout(); layout && layout->hasHeightForWidth()) {
            // The height is asked for at the width the card will really get. With a view of 500 px
            // and a card needing 620 px, that is the height at 620 px, because the frame is
            // scrolled sideways rather than squeezed to 500.
            size.setHeight(qMax(size.height(), layout->totalMinimumHeightForWidth(qMax(width(), size.width()))));
        }
        return size;
    }
    QSize sizeHint() const override { return minimumSizeHint(); }

protected:
    bool event(QEvent* event) override {
        // The card's fields changed what they need.
        if (event->type() == QEvent::LayoutRequest) updateGeometry();
        return QWidget::event(event);
    }
    void resizeEvent(QResizeEvent* event) override {
        m_stack->setGeometry(rect());
        // The needed height depends on the width alone, so a change of height asks for no new
        // layout.
        if (event->oldSize().width() != width()) updateGeometry();
        QWidget::resizeEvent(event);
    }

private:
    QStackedWidget* m_stack;
};

}  // namespace

// Builds the parts that stay for the page's lifetime. The placeholder and the body share one
// layout, and refresh() shows one and hides the other; cards and chips are made later, on demand.
ItToolsPage::ItToolsPage(DesktopShellState& shell, QWidget* parent)
    : QWidget(parent), m_shell(shell), m_module(ItToolsModule::of(shell)) {
    setObjectName(u"itToolsPage"_s);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(themespacing::kCardPadding, themespacing::kCardPadding, themespacing::kCardPadding, themespacing::kCardPadding);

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
    // Catalogue titles and summaries are shown literally, even when they contain something that
    // looks like markup.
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
    // The scroll area takes all the spare width, so an add button put after it in this row sits at
    // the right edge.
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
    // A window lower or narrower than a card's fields scrolls the card instead of crushing them.
    auto* cardScroll = new QScrollArea(m_body);
    cardScroll->setObjectName(u"itToolCardScroll"_s);
    cardScroll->setWidgetResizable(true);
    cardScroll->setFrameShape(QFrame::NoFrame);
    auto* frame = new CardFrame(cardScroll);
    // The stack's parent widget is the frame; showCard() relies on that to make the frame report
    // its size again.
    m_cards = frame->stack();
    cardScroll->setWidget(frame);
    m_runs = new QLabel(m_body);
    m_runs->setObjectName(u"itToolRuns"_s);
    m_runs->setWordWrap(true);
    setTone(m_runs, tone::kMuted);
    body->addWidget(m_header);
    body->addWidget(m_tabRow);
    body->addWidget(m_error);
    body->addWidget(m_status);
    body->addWidget(cardScroll, 1);
    body->addWidget(m_runs);
    outer->addWidget(m_body, 1);
    m_body->hide();

    // Single-shot because tickClock() works out a new delay each time; a fixed interval would
    // drift away from the whole second.
    m_clockTimer.setSingleShot(true);
    connect(&m_clockTimer, &QTimer::timeout, this, &ItToolsPage::tickClock);
}

// Visibility is one of the conditions of updateClockTimer(), so showing the page starts the clock
// and hiding it stops the ticks.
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
    // Comes first, since it may load another root's tabs, drop some or open one; the tab pointer
    // below is valid only for the model it leaves.
    const QString tabId = m_module.sync(state);
    const ItToolTab* tab = m_module.runtime().tab(tabId);
    const ITToolCategory* category = nullptr;
    const ITToolItem* tool = nullptr;
    for (const ITToolCategory& c : state.itToolCategories) {
        if (c.id != state.activeItToolCategoryId) continue;
        category = &c;
        for (const ITToolItem& t : c.tools) {
            // Matched by the tab's tool rather than the state's active tool id, because sync() may
            // have fallen back to the first tool of the category.
            if (tab && t.id == tab->toolId) tool = &t;
        }
    }
    // Clearing the shown tab's id makes state() return null meanwhile, and makes the next refresh
    // with a tool fill the fields again.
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
        // showTab() and updateView() are bypassed for such a tool: both would ask cardFor() for a
        // workbench card.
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
    showCard(&cardFor(tool->id));
    // The fields are filled only when the tab changes, so a refresh caused by something else
    // leaves the user's typing alone.
    if (m_shownTabId != tabId) {
        showTab(tabId);
    }
    rebuildTabBar();
    // Runs after the fill, which may have cleared the tab's error.
    updateView();
    updateClockTimer();
}

void ItToolsPage::rebuildTabBar() {
    ItToolRuntime& rt = m_module.runtime();
    const QList<ItToolTab> tabs = rt.tabsOf(m_toolId);
    // Describes what the bar was built from: the tool, the shown tab and the tabs in order. Tabs a
    // and b of tool t with b shown give "t|b|a|b". While the key stays the same the chips are
    // kept, so a refresh neither flickers nor loses the scroll position.
    QString key = m_toolId + u'|' + m_shownTabId;
    for (const ItToolTab& t : tabs) key += u'|' + t.id;
    if (key == m_tabBarKey) return;
    m_tabBarKey = key;
    // Chips go later: the press that rebuilt the bar may still be on the stack of one of them.
    const auto discard = [](QWidget* widget) {
        // The trailing stretch is a layout item without a widget.
        if (!widget) return;
        widget->hide();
        widget->setParent(nullptr);
        widget->deleteLater();
    };
    // The add button may sit in either layout; removing it from one that does not hold it does
    // nothing. It goes before the loop below, which empties the chip layout alone and would miss
    // it in the row.
    if (m_tabAdd) {
        m_tabLayout->removeWidget(m_tabAdd);
        m_tabRowLayout->removeWidget(m_tabAdd);
        discard(m_tabAdd);
    }
    // takeAt() hands over the layout item, so it is deleted here, separately from its widget.
    while (QLayoutItem* item = m_tabLayout->takeAt(0)) {
        discard(item->widget());
        delete item;
    }
    m_tabAdd = nullptr;
    m_chipsWidth = 0;
    // The last tab of a tool has no close mark, so a tool on show keeps at least one tab.
    const bool deletable = tabs.size() > 1;
    for (const ItToolTab& t : tabs) {
        auto* chip = new QPushButton(t.title, m_tabBar);
        chip->setObjectName(u"itToolTab-"_s + t.id);
        chip->setCheckable(true);
        chip->setChecked(t.id == m_shownTabId);
        setKit(chip, kit::kOutlined);
        // The title's width plus room for the padding and, when it can be closed, the close mark.
        const int width = chip->fontMetrics().horizontalAdvance(t.title) + (deletable ? 52 : 36);
        // A title 80 px wide gives a chip of 116 px without a close mark and 132 px with one.
        chip->setFixedSize(width, 36);
        // Left-aligned text leaves the extra width free on the right, where the close mark lies.
        if (deletable) chip->setStyleSheet(u"text-align: left; padding-left: %1px;"_s.arg(themespacing::kPaneEdge));
        m_chipsWidth += width + kChipGap;
        // The handler keeps the tab's id, not a reference to the tab, which may move or go. It
        // records the choice both for the tool and as the current tab; sync() then keeps it, and
        // the refresh fills the fields.
        connect(chip, &QPushButton::clicked, this, [this, chip, id = t.id] {
            chip->setChecked(true);  // a click on the shown tab's chip keeps it selected
            m_module.runtime().activeTabIds[toStdString(m_toolId)] = toStdString(id);
            m_module.setCurrentTabId(id);
            m_module.scheduleSave();
            refresh(m_shell.workspaceState());
        });
        m_tabLayout->addWidget(chip);
        if (deletable) {
            // A child of the chip, so it is discarded with it. It takes the mouse press itself, so
            // closing a tab does not also select it.
            auto* close = new QToolButton(chip);
            close->setObjectName(u"itToolTabClose-"_s + t.id);
            close->setText(u"×"_s);
            close->setToolTip(u"关闭标签页"_s);
            close->setAutoRaise(true);
            // In a 132 px chip the mark spans 106 to 126 px across and 8 to 28 px down, which
            // centres it in the height of 36.
            close->setGeometry(width - 26, 8, 20, 20);
            setKit(close, kit::kIconButton);
            connect(close, &QToolButton::clicked, this, [this, id = t.id] {
                if (const std::optional<QString> next = m_module.runtime().closeTab(id, m_toolId)) {
                    m_module.setCurrentTabId(*next);
                    m_module.scheduleSave();
                    const ItToolTab* nextTab = m_module.runtime().tab(*next);
                    // The next tab may belong to another tool. The catalogue's selection has to
                    // follow it, or sync() would see a tab that does not match the active tool and
                    // replace it.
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
    // Keeps the chips to the left. placeAddButton() counts on this stretch being the last item of
    // the layout.
    m_tabLayout->addStretch(1);
    placeAddButton();
}

// Moves the add button between the chip layout and the row. Called after a rebuild and on each
// resize, so it has to be cheap when nothing changes.
void ItToolsPage::placeAddButton() {
    if (!m_tabAdd) return;
    // Inline after the chips while they fit (with a little slack), else pinned at the right
    // of the bar while the chips scroll.
    const bool inline_ = m_chipsWidth + 36 <= m_tabRow->width() + 12;
    // With m_chipsWidth at 300, the button is inline in a row of 324 px or more: 300 + 36 <= 324 +
    // 12.
    QBoxLayout* target = inline_ ? static_cast<QBoxLayout*>(m_tabLayout) : m_tabRowLayout;
    // Already in the right place, so no layout work is started during a resize. A button just
    // created is in neither layout and passes both checks.
    if (m_tabLayout->indexOf(m_tabAdd) >= 0 && inline_) return;
    if (m_tabRowLayout->indexOf(m_tabAdd) >= 0 && !inline_) return;
    m_tabLayout->removeWidget(m_tabAdd);
    m_tabRowLayout->removeWidget(m_tabAdd);
    if (inline_) {
        // As a child of the bar it scrolls with the chips, and count() - 1 puts it before the
        // trailing stretch.
        m_tabAdd->setParent(m_tabBar);
        m_tabLayout->insertWidget(m_tabLayout->count() - 1, m_tabAdd);
    } else {
        m_tabAdd->setParent(m_tabRow);
        target->addWidget(m_tabAdd);
    }
    // Changing a widget's parent hides it.
    m_tabAdd->show();
}

void ItToolsPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeAddButton();
    elideHeader();
}

void ItToolsPage::elideHeader() {
    // Before the first layout the label may have no width; one pixel is the least asked for.
    const QString shown = m_header->fontMetrics().elidedText(m_headerText, Qt::ElideRight, std::max(m_header->width(), 1));
    if (m_header->text() != shown) m_header->setText(shown);
    // The full header is offered as a tooltip only when part of it was cut off.
    m_header->setToolTip(shown == m_headerText ? QString() : m_headerText);
}

bool ItToolsPage::eventFilter(QObject* watched, QEvent* event) {
    // The row and the header get their final width from the layout, possibly after the page's own
    // resizeEvent(), so both are watched directly. The events are passed on, not consumed.
    if (watched == m_tabRow && event->type() == QEvent::Resize) placeAddButton();
    if (watched == m_header && event->type() == QEvent::Resize) elideHeader();
    return QWidget::eventFilter(watched, event);
}

// The pointer leads into the runtime's own states, which sync() may replace or prune, so look it
// up by id again instead of keeping it.
Json* ItToolsPage::stateOf(const QString& tabId) { return m_module.runtime().stateOf(tabId); }
// Compares addresses, not contents: two new tabs of a tool can hold equal JSON. A copy of a state
// therefore yields an empty id.
QString ItToolsPage::tabOf(const Json& state) {
    for (auto& [mapKey, map] : m_module.runtime().states.items()) {
        for (auto& [tabId, tabState] : map.items()) {
            if (&tabState == &state) return toQString(tabId);
        }
    }
    return {};
}
Json* ItToolsPage::state() { return m_shownTabId.isEmpty() ? nullptr : stateOf(m_shownTabId); }
bool ItToolsPage::isShown(const QString& tabId) const { return !tabId.isEmpty() && tabId == m_shownTabId; }

void ItToolsPage::showTab(const QString& tabId) {
    m_shownTabId = tabId;
    Json* st = state();
    if (!st) return;
    ItToolCard& card = cardFor(m_toolId);
    // Runs before any field is read from the state, so the defaults it adds are shown too.
    card.prepareState(*st);
    // The setters below send change signals; with this flag set, the fields do not take them for
    // edits and write them back.
    m_filling = true;
    QList<QByteArray> changed;
    for (auto it = card.lines.cbegin(); it != card.lines.cend(); ++it) {
        // Rewriting an unchanged field would move the caret while the user types.
        const QString value = text(*st, qPrintable(it.key()));
        if (it.value()->text() == value) continue;
        it.value()->setText(value);
        changed.append(it.key().toLatin1());
    }
    // Long texts go through the card, which knows about texts still being encoded and may leave a
    // field that is already right untouched.
    changed += card.fillTexts(tabId, *st);
    for (auto it = card.combos.cbegin(); it != card.combos.cend(); ++it) {
        const int index = it.value()->findData(text(*st, qPrintable(it.key())));
        // findData() gives -1 for a value the list does not hold; the first entry is selected
        // then.
        it.value()->setCurrentIndex(std::max(index, 0));
    }
    for (auto it = card.checks.cbegin(); it != card.checks.cend(); ++it) it.value()->setChecked(flag(*st, qPrintable(it.key())));
    for (auto it = card.chips.cbegin(); it != card.chips.cend(); ++it) {
        // A missing key is added as null here and compares as an empty text. Numbers are compared
        // in text form, so a stored 16 checks the chip whose value is "16".
        const Json& value = (*st)[it.key().toStdString()];
        const QString current = value.is_string()           ? toQString(value.get<std::string>())
                                : value.is_number_integer() ? QString::number(value.get<std::int64_t>())
                                                            : QString();
        for (QPushButton* chip : it.value()) chip->setChecked(chip->property("chipValue").toString() == current);
    }
    m_filling = false;
    // A field whose text the fill changed counts as edited, so its tab's error goes as it would
    // on an edit of that field.
    const auto clears = [&](const QByteArray& key) { return card.clearsErrorWhenFilled(key.constData()); };
    if (!text(*st, "error").isEmpty() && std::any_of(changed.cbegin(), changed.cend(), clears)) {
        (*st)["error"] = nullptr;
        m_module.scheduleSave();
    }
}

// Redraws the labels around the fields but does not refill the fields, so it can run on each edit
// without moving the caret.
void ItToolsPage::updateView() {
    Json* st = state();
    if (!st) return;
    const QString error = text(*st, "error");
    m_error->setText(error);
    m_error->setVisible(!error.isEmpty());
    QString status = text(*st, "resultLabel");
    // The JSON tool adds its structure summary to the status, after a middle dot.
    if (m_toolId == u"tool-json") status += u" · "_s + text(*st, "structureLabel");
    m_status->setText(status);
    QStringList runs;
    // Missing runs read as null, which iterates as nothing and gives the text for no runs.
    for (const Json& run : (*st)["runs"]) {
        runs << text(run, "time") + u"  "_s + text(run, "result") + u"  "_s + text(run, "detail");
    }
    m_runs->setText(runs.isEmpty() ? u"最近运行：暂无"_s : u"最近运行\n"_s + runs.join(u'\n'));
    ItToolCard& card = cardFor(m_toolId);
    card.onView(*st);
    if (card.runButton) {
        // Busy is tracked per tool, not per tab: while one tab's run is going, the run button
        // waits in the tool's other tabs too.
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
                          const QString& runDetail, bool toast, bool refill) {
    Json* st = stateOf(tabId);
    // The tab may have been closed while its run was going; the result is then dropped, without a
    // toast.
    if (!st) return;
    (*st)["error"] = nullptr;
    setText(*st, "resultLabel", label);
    // An empty result text means the action leaves no entry in the run history.
    if (!runResult.isEmpty()) prependRun(*st, currentTimestamp(), runResult, runDetail);
    m_module.scheduleSave();
    if (isShown(tabId)) {
        // The refill comes first, so the card's onView() works on fields that already hold the new
        // state.
        if (refill) showTab(tabId);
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
    // The fields are not refilled after a failure, so the input stays as typed, ready to be
    // corrected. The message appears in the error label instead of a toast.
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
        // Clears only if the clipboard still holds this value, so something copied in the meantime
        // stays. The timer hangs on the clipboard rather than the page, so closing the page does
        // not cancel it.
        QTimer::singleShot(kClipboardClearMs, clipboard, [clipboard, value] {
            if (clipboard->text() == value) clipboard->clear();
        });
    }
    m_shell.showPlanMessage(this, copied.isEmpty() ? u"输出结果已复制。"_s : copied);
}

// --- cards ------------------------------------------------------------------------------------

ItToolCard& ItToolsPage::cardFor(const QString& toolId) {
    // Cards are built on first use and kept, so returning to a tool reuses its widgets.
    if (ItToolCard* card = m_cardsByTool.value(toolId)) return *card;
    ItToolCard* card = createItToolCard(toolId, *this, m_cards);
    // Registered before build(), so a call back to the host while the fields are being made finds
    // this card instead of creating a second one.
    m_cardsByTool.insert(toolId, card);
    card->build();
    m_cards->addWidget(card);
    return *card;
}

// --- generic card ------------------------------------------------------------------------------

void ItToolsPage::showGenericCard(const ITToolItem& tool) {
    // Covers the catalogue texts the card shows, so a change to one rebuilds it. The separator
    // keeps neighbours apart: "ab" and "c" do not give the same key as "a" and "bc".
    const QString key = QStringList{tool.id, tool.title, tool.status, tool.templateLabel, tool.templateText, tool.runMode,
                                    tool.outputPreview, tool.tags.join(u'\n'), tool.notes.join(u'\n')}
                            .join(u'\x1f');
    if (m_generic && key == m_genericKey) {
        showCard(m_generic);
        return;
    }
    m_genericKey = key;
    // Deleted later rather than at once, because a click on one of this card's own buttons may be
    // what led here.
    if (m_generic) {
        m_cards->removeWidget(m_generic);
        m_generic->setParent(nullptr);
        m_generic->deleteLater();
    }
    m_generic = new QWidget(m_cards);
    m_generic->setObjectName(u"itToolCard-generic"_s);
    auto* v = new QVBoxLayout(m_generic);
    v->setContentsMargins(0, 0, 0, 0);
    const QFont mono = themeFont(FontRole::mono);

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
    // Captures the tool by value: the reference belongs to a workspace state that may be replaced
    // before the click.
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

    // Builds a heading over a read-only text that takes the remaining height; the object name lets
    // the two boxes be told apart.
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
    notesLayout->setSpacing(themespacing::kBlockGap);
    for (const QString& note : tool.notes) {
        auto* l = new QLabel(note, notes);
        l->setWordWrap(true);
        notesLayout->addWidget(l);
    }
    notesLayout->addStretch(1);
    auto* top = new ResponsiveRow(860, m_generic);
    // Equal stretch in both arrangements: the two sections share the width side by side and the
    // height when stacked.
    top->add(new SectionCard(u"输入草稿"_s, framed(tool.templateLabel, tool.templateText, u"itToolGenericTemplate"_s),
                             true, top), 1, 1);
    top->add(new SectionCard(u"输出预览"_s, framed(tool.runMode, tool.outputPreview, u"itToolGenericPreview"_s),
                             true, top), 1, 1);
    // The upper row and the notes share the spare height about 3 to 2, so 500 px become roughly
    // 300 and 200.
    v->addWidget(top, 3);
    v->addWidget(new SectionCard(u"后续说明"_s, notes, true, m_generic), 2);
    m_cards->addWidget(m_generic);
    showCard(m_generic);
}

void ItToolsPage::showCard(QWidget* card) {
    // Only the shown card's fields set how small the page may get.
    for (int i = 0; i < m_cards->count(); ++i) {
        // The stack asks for the largest minimum among its pages, and a page with the Ignored
        // policy adds nothing to it. Without this, a tall card visited earlier would make a small
        // one scroll.
        QWidget* each = m_cards->widget(i);
        each->setSizePolicy(each == card ? QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred)
                                         : QSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored));
    }
    m_cards->setCurrentWidget(card);
    // The frame's minimum follows the current card, so the scroll area has to ask for it again
    // after a switch.
    m_cards->parentWidget()->updateGeometry();
}

void ItToolsPage::updateClockTimer() {
    const ItToolCard* card = m_cardsByTool.value(m_toolId);
    const bool wanted = isVisible() && card && card->showsClock();
    // A running timer is left alone, so frequent refreshes cause no extra ticks. Otherwise the
    // first tick comes at once, so the card does not show an old time, and that tick starts the
    // timer.
    if (!wanted) {
        m_clockTimer.stop();
    } else if (!m_clockTimer.isActive()) {
        tickClock();
    }
}

void ItToolsPage::tickClock() {
    ItToolCard* card = m_cardsByTool.value(m_toolId);
    // Returning without restarting the timer ends the chain of ticks.
    if (!card || !card->showsClock()) return;
    const qint64 micros = Clock::nowMicros();
    // Rounds down for times before the epoch too: -1500 µs gives -2 ms, where plain division would
    // give -1.
    const qint64 ms = micros >= 0 ? micros / 1000 : -((-micros + 999) / 1000);
    // At 12345 ms the timer below is set to 655 + 5 = 660 ms, so the next tick is due at 13005.
    // The double remainder keeps the part within the second between 0 and 999 for negative times
    // as well.
    card->tickClock(ms);
    // The next tick lands just after the next whole second, so the seconds change on time.
    m_clockTimer.start(int(1000 - ((ms % 1000) + 1000) % 1000) + 5);
}

}  // namespace vantory
