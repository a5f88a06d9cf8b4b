/*
 * Counts what the workspace state holds, shows the totals on four module cards and hides the cards
 * that the shared search text does not match. A refresh runs one way: the state becomes
 * OverviewCounts, and the counts become each module's search text and count lines, which set the
 * cards' visibility and labels. Counting and matching are free functions that work on plain
 * values, without a widget. A click runs the other way, from a card's button through openRequested
 * to the dashboard, which sets the route on the workspace controller. The cards are built once and
 * updated in place.
 */
#include "shell/frame/overview_dashboard.h"

#include "shell/kit/flow_layout.h"
#include "workspace/workspace_controller.h"
#include "workspace/workspace_state.h"
#include "core/support/clock.h"
#include "shell/kit/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace vantory {

namespace {

constexpr int kSpacing = themespacing::kSectionGap;

// The pointers refer to string literals, so a ModuleLook can be returned and copied without owning
// anything. The icon name is narrow and read as Latin-1, while title and subtitle are UTF-16.
struct ModuleLook {
    const char16_t* title;
    const char* icon;
    const char16_t* subtitle;
    QRgb tone;
    WorkspaceRoute route;
};

// The switch has no default label, so that a compiler can warn when a new module is not handled.
// The return after it serves only values outside the enumeration.
ModuleLook lookOf(OverviewModule module) {
    switch (module) {
    case OverviewModule::boards:
        return {u"看板", "view_kanban", u"任务推进、看板分布与进行中工作。", themecolor::kToneBoards, WorkspaceRoute::boards};
    case OverviewModule::notes:
        return {u"笔记", "sticky_note_2", u"目录结构与内容沉淀。", themecolor::kToneNotes, WorkspaceRoute::notes};
    case OverviewModule::schedule:
        return {u"日程", "calendar_month", u"今日安排与全部日程记录。", themecolor::kToneSchedule, WorkspaceRoute::schedule};
    case OverviewModule::navigator:
        return {u"导航", "explore", u"导航空间与链接入口。", themecolor::kToneNavigator, WorkspaceRoute::navigator};
    }
    return {u"", "", u"", 0, WorkspaceRoute::overview};
}

// This order is the order of the cards and of every module list returned here. The dashboard
// stores each card at its enumerator's value, so the enumerators must stay 0 to 3 and agree with
// the array size in the header. A module left out here would leave a null card in its slot.
constexpr std::array<OverviewModule, 4> kModules = {OverviewModule::boards, OverviewModule::notes,
                                                    OverviewModule::schedule, OverviewModule::navigator};

// How many lines come back depends on the module alone: three for boards, two for each of the
// others, with zero counts shown as 0. The labels a card makes at construction are therefore
// enough for later refreshes.
QStringList countLinesOf(OverviewModule module, const OverviewCounts& c) {
    const auto line = [](int count, const char16_t* unit) { return QString::number(count) + QString::fromUtf16(unit); };
    switch (module) {
    case OverviewModule::boards:
        return {line(c.taskSpaces, u" 个空间"), line(c.boards, u" 个看板"), line(c.openTasks, u" 个进行中任务")};
    case OverviewModule::notes: return {line(c.folders, u" 个目录"), line(c.notes, u" 条内容")};
    case OverviewModule::schedule: return {line(c.eventsToday, u" 条今日日程"), line(c.events, u" 条总记录")};
    case OverviewModule::navigator: return {line(c.navSpaces, u" 个空间"), line(c.links, u" 个链接")};
    }
    return {};
}

// Two fixed words and the bare counts, joined by spaces: 2 spaces, 5 boards and 13 open tasks give
// "看板 任务 2 5 13". The units on the cards are left out, so a search for "空间" finds no module.
QString searchTextOf(OverviewModule module, const OverviewCounts& c) {
    const auto join = [](const char16_t* a, const char16_t* b, std::initializer_list<int> counts) {
        QStringList words{QString::fromUtf16(a), QString::fromUtf16(b)};
        for (int count : counts) {
            words << QString::number(count);
        }
        return words.join(u' ').toLower();
    };
    switch (module) {
    case OverviewModule::boards: return join(u"看板", u"任务", {c.taskSpaces, c.boards, c.openTasks});
    case OverviewModule::notes: return join(u"笔记", u"目录", {c.folders, c.notes});
    case OverviewModule::schedule: return join(u"日程", u"安排", {c.eventsToday, c.events});
    case OverviewModule::navigator: return join(u"导航", u"链接", {c.navSpaces, c.links});
    }
    return {};
}


// The tinted square that holds a card's icon.
class IconBadge : public QWidget {
public:
    IconBadge(const QString& icon, const QColor& tone, QWidget* parent) : QWidget(parent), m_icon(icon), m_tone(tone) {
        setFixedSize(36, 36);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), themeradius::kBadge, themeradius::kBadge);
        painter.fillPath(path, themeWash(m_tone, 0.10));
        // The icon is centred: 9 + 18 + 9 makes the badge's 36.
        painter.drawPixmap(QRect(9, 9, 18, 18), materialIconPixmap(m_icon, 18, m_tone, devicePixelRatioF()));
    }

private:
    QString m_icon;
    QColor m_tone;
};

}  // namespace

// The date comes from the caller, so the result depends on the arguments and not on a clock read
// in here.
OverviewCounts computeOverviewCounts(const WorkspaceState& state, const QDate& today) {
    OverviewCounts counts;
    counts.taskSpaces = int(state.workspaces.size());
    for (const TaskWorkspace& space : state.workspaces) {
        counts.boards += int(space.boards.size());
        for (const TaskBoard& board : space.boards) {
            for (const TaskItem& task : board.tasks) {
                counts.openTasks += isTaskCompleted(task) ? 0 : 1;
            }
        }
    }
    counts.folders = int(state.folders.size());
    counts.notes = int(state.notes.size());
    // Formatted once before the loop, because events carry their date as text and are compared
    // with it as text.
    const QString todayText = formatTaskDate(today);
    counts.events = int(state.events.size());
    for (const ScheduleEvent& event : state.events) {
        counts.eventsToday += event.date == todayText ? 1 : 0;
    }
    counts.navSpaces = int(state.navSpaces.size());
    // Links are summed over all categories, without checking which navigation space a category
    // belongs to.
    for (const NavCategory& category : state.navCategories) {
        counts.links += int(category.items.size());
    }
    return counts;
}

// A query of blanks alone counts as empty. Matching is by substring, so "3" finds a count of 13,
// and "2 5" finds two neighbouring counts because inner spaces are kept. The same query can match
// other modules once the counts change.
QList<OverviewModule> overviewModulesMatching(const OverviewCounts& counts, const QString& query) {
    const QString needle = query.trimmed().toLower();
    QList<OverviewModule> shown;
    for (OverviewModule module : kModules) {
        if (needle.isEmpty() || searchTextOf(module, counts).contains(needle)) {
            shown.append(module);
        }
    }
    return shown;
}

OverviewModuleCard::OverviewModuleCard(OverviewModule module, QWidget* parent)
    : QFrame(parent), m_module(module), m_countBox(new QWidget(this)), m_openButton(nullptr) {
    const ModuleLook look = lookOf(module);
    const QColor tone(look.tone);
    const QString title = QString::fromUtf16(look.title);
    markAsCard(this);
    setObjectName(QStringLiteral("overview-card-") + routeName(look.route));
    setFixedWidth(kWidth);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(themespacing::kCardInset);
    layout->setSpacing(0);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(themespacing::kSectionGap);
    heading->addWidget(new IconBadge(QString::fromLatin1(look.icon), tone, this));
    auto* titleLabel = new QLabel(title, this);
    QFont titleFont = themeFont(FontRole::sectionTitle);
    titleLabel->setFont(titleFont);
    heading->addWidget(titleLabel, 1);
    layout->addLayout(heading);
    layout->addSpacing(themespacing::kSectionGap);

    auto* subtitle = new QLabel(QString::fromUtf16(look.subtitle), this);
    subtitle->setObjectName(QStringLiteral("overviewCardSubtitle"));
    subtitle->setFont(themeFont(FontRole::caption));
    setTone(subtitle, tone::kMuted);
    subtitle->setWordWrap(true);
    layout->addWidget(subtitle);
    layout->addSpacing(themespacing::kBlockGap);

    // setCountLines adds its labels through this box's layout, so the layout has to be in place
    // before that call at the end of the constructor.
    auto* counts = new QVBoxLayout(m_countBox);
    counts->setContentsMargins(0, 0, 0, 0);
    counts->setSpacing(themespacing::kLabelGap);
    layout->addWidget(m_countBox);
    layout->addSpacing(themespacing::kPaneEdge);

    m_openButton = new ToneButton(QStringLiteral("arrow_forward"), QStringLiteral("进入") + title, tone,
                                  ToneButton::Kind::tonal, this);
    m_openButton->setObjectName(QStringLiteral("overviewOpenButton"));
    // Aligned left, the button keeps its own width instead of stretching across the card.
    layout->addWidget(m_openButton, 0, Qt::AlignLeft);
    // The card only reports the click and leaves the navigation to whoever is connected.
    connect(m_openButton, &QAbstractButton::clicked, this, [this] { emit openRequested(route()); });
    // The card's lines are there before it is first laid out: lines added later would be laid
    // out only after the first frame had drawn the card without them.
    setCountLines(countLinesOf(module, OverviewCounts{}));
}

WorkspaceRoute OverviewModuleCard::route() const { return lookOf(m_module).route; }

// Labels are added when there are too few but not removed when there are too many. Going from
// three lines to two hides the third label, which keeps its old text and is used again when a
// third line returns.
void OverviewModuleCard::setCountLines(const QStringList& lines) {
    while (m_countLabels.size() < lines.size()) {
        auto* label = new QLabel(m_countBox);
        label->setObjectName(QStringLiteral("overviewCountLine"));
        label->setFont(themeFont(FontRole::body));
        m_countBox->layout()->addWidget(label);
        m_countLabels.append(label);
    }
    for (qsizetype i = 0; i < m_countLabels.size(); ++i) {
        m_countLabels[i]->setVisible(i < lines.size());
        // The bound is tested first because a surplus label has no entry in lines to compare with.
        if (i < lines.size() && m_countLabels[i]->text() != lines[i]) {
            m_countLabels[i]->setText(lines[i]);
        }
    }
}

QStringList OverviewModuleCard::countLines() const {
    QStringList lines;
    for (QLabel* label : m_countLabels) {
        // isHidden tells whether the label itself was hidden. isVisible would also be false while
        // the card or its window is not on screen, and the list would then come back empty.
        if (!label->isHidden()) {
            lines << label->text();
        }
    }
    return lines;
}

// The shell state is kept by reference and must outlive the dashboard.
OverviewDashboard::OverviewDashboard(DesktopShellState& shellState, QWidget* parent)
    : QScrollArea(parent), m_shellState(shellState) {
    setObjectName(QStringLiteral("overviewDashboard"));
    // The content follows the viewport's width, so the cards can wrap to it and no horizontal bar
    // is needed.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);

    // Made inside the viewport it ends up in: moving a built tree under a new parent restyles it.
    auto* content = new QWidget(viewport());
    m_cardsHost = new QWidget(content);
    m_emptyBox = new QFrame(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(themespacing::kCardPadding, themespacing::kCardPadding, themespacing::kCardPadding, themespacing::kPageEdge);
    column->setSpacing(0);

    auto* flow = new FlowLayout(m_cardsHost, kSpacing);
    for (OverviewModule module : kModules) {
        auto* card = new OverviewModuleCard(module, m_cardsHost);
        flow->addWidget(card);
        connect(card, &OverviewModuleCard::openRequested, this, &OverviewDashboard::open);
        // card() reads with the same index, so it may only be called for a module once this loop
        // has filled its slot.
        m_cards[static_cast<std::size_t>(module)] = card;
    }
    column->addWidget(m_cardsHost);

    // The member is declared as a plain widget, but the object made above is a QFrame, so the cast
    // holds.
    auto* emptyFrame = static_cast<QFrame*>(m_emptyBox);
    markAsCard(emptyFrame);
    m_emptyBox->setObjectName(QStringLiteral("overviewEmptyBox"));
    auto* emptyLayout = new QVBoxLayout(m_emptyBox);
    emptyLayout->setContentsMargins(themespacing::inset(themespacing::kPageEdge));
    auto* emptyText = new QLabel(QStringLiteral("当前搜索没有匹配到看板、笔记、日程或导航。"), m_emptyBox);
    setTone(emptyText, tone::kMuted);
    emptyText->setWordWrap(true);
    emptyLayout->addWidget(emptyText);
    // Until the first refresh the cards stand there with zero counts and this box stays out of
    // sight.
    m_emptyBox->hide();
    column->addWidget(m_emptyBox);
    column->addStretch(1);

    setWidget(content);
    // setWidget switches the content's background fill on, so this has to come after it.
    content->setAutoFillBackground(false);  // the shell's background shows through
}

// One set of counts serves both matching and display, so the number a card was found by is the
// number it shows. The date is read once per call: after midnight today's events stay as they were
// until the next refresh.
void OverviewDashboard::refresh(const WorkspaceState& state) {
    const OverviewCounts counts = computeOverviewCounts(state, Clock::nowLocal().date());
    const QList<OverviewModule> shown = overviewModulesMatching(counts, m_shellState.globalSearchText());
    for (OverviewModule module : kModules) {
        OverviewModuleCard* moduleCard = card(module);
        moduleCard->setCountLines(countLinesOf(module, counts));
        moduleCard->setVisible(shown.contains(module));
    }
    // Exactly one of the two is shown, because both depend on the same list.
    m_cardsHost->setVisible(!shown.isEmpty());
    m_emptyBox->setVisible(shown.isEmpty());
}

// Reads the result of the last refresh back from the cards. As in countLines, isHidden gives the
// right answer even while the dashboard is not on screen.
QList<OverviewModule> OverviewDashboard::shownModules() const {
    QList<OverviewModule> shown;
    for (OverviewModule module : kModules) {
        if (!card(module)->isHidden()) {
            shown.append(module);
        }
    }
    return shown;
}

void OverviewDashboard::open(WorkspaceRoute route) {
    // A note's pending draft is saved before the page changes.
    m_shellState.prepareForOverviewNavigation();
    m_shellState.workspaceController().setRoute(route);
}

}  // namespace vantory
