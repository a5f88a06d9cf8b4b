/*
 * Lays out the shell as a row of rail, middle pane and workspace column, and keeps it in step with
 * the workspace controller. Change notices from the controller and the shell state end in
 * requestRefresh, which queues a single refreshNow. That takes one copy of the workspace state and
 * passes it to rail, header, pane and page in turn. Pages and panes are made on the first visit,
 * or ahead of it by preparePageAhead, and stay in arrays indexed by route. They borrow the shell
 * state, so it is made before them and destroyed after them.
 */
#include "shell/frame/desktop_shell.h"
#include "shell/frame/module_registry.h"

#include "shell/kit/desktop_shell_state.h"
#include "shell/kit/font_file_pages.h"
#include "shell/kit/key_input_warm_up.h"
#include "shell/frame/overview_dashboard.h"
#include "shell/kit/route_meta.h"
#include "shell/frame/navigation_rail_pane.h"
#include "workspace/workspace_controller.h"
#include "shell/kit/theme.h"
#include "shell/kit/window_control.h"
#include "shell/kit/windowing.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>

namespace vantory {

namespace {

// A one-pixel divider. A plain child widget does not paint its own background, so the palette
// colour shows only because auto-fill is on.
QWidget* makeLine(Qt::Orientation orientation, QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, QColor(themecolor::kDivider));
    line->setPalette(palette);
    if (orientation == Qt::Vertical) {
        line->setFixedWidth(1);
    } else {
        line->setFixedHeight(1);
    }
    return line;
}

// Plain text format keeps angle brackets in a text from being read as markup. Word wrap makes the
// label's height depend on the width it gets.
QLabel* makeLabel(const QString& objectName, const QFont& font, QRgb color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(color));
    label->setPalette(palette);
    return label;
}

}  // namespace

// The header of the overview and settings pages. On the overview the quick-create button stands
// at the right of the texts while the header is at least 760 px wide inside its margins, and
// under them when it is narrower.
class ShellHeader : public QWidget {
public:
    static constexpr int kWideThreshold = 760;
    static constexpr int kMarginX = themespacing::kSectionGap;
    static constexpr int kMarginY = themespacing::kBlockGap;

    // The row starts in the wide arrangement. applyWidth does nothing while the direction stays
    // the same, so the spacing and alignment set here have to match its wide case.
    explicit ShellHeader(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("shellHeader"));
        m_row = new QBoxLayout(QBoxLayout::LeftToRight, this);
        m_row->setContentsMargins(kMarginX, kMarginY, kMarginX, kMarginY);
        m_row->setSpacing(themespacing::kBlockGap);

        auto* texts = new QWidget(this);
        texts->setObjectName(QStringLiteral("shellHeaderTexts"));
        m_texts = new QVBoxLayout(texts);
        m_texts->setContentsMargins(0, 0, 0, 0);
        m_texts->setSpacing(0);
        QFont labelFont = themeFont(TextStyle::labelSmall);
        labelFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
        m_label = makeLabel(QStringLiteral("shellHeaderLabel"), labelFont, themecolor::kMutedText, texts);
        QFont titleFont = themeFont(FontRole::pageTitle);
        m_title = makeLabel(QStringLiteral("shellHeaderTitle"), titleFont, themecolor::kText, texts);
        m_description = makeLabel(QStringLiteral("shellHeaderDescription"), themeFont(FontRole::caption),
                                  themecolor::kMutedText, texts);
        m_texts->addWidget(m_label);
        // The gaps are widgets, not layout spacing, so that each can be hidden together with the
        // label it belongs to.
        m_labelGap = new QWidget(texts);
        m_labelGap->setFixedHeight(2);
        m_texts->addWidget(m_labelGap);
        m_texts->addWidget(m_title);
        m_descriptionGap = new QWidget(texts);
        m_descriptionGap->setFixedHeight(4);
        m_texts->addWidget(m_descriptionGap);
        m_texts->addWidget(m_description);
        m_row->addWidget(texts, 1);

        m_quickCreate = new ToneButton(QStringLiteral("add"), QStringLiteral("快速创建"), QColor(themecolor::kAccent),
                                       ToneButton::Kind::filled, this);
        m_quickCreate->setObjectName(QStringLiteral("quickCreateButton"));
        m_quickCreate->setMinimumTileHeight(56);
        m_row->addWidget(m_quickCreate, 0, Qt::AlignVCenter);
    }

    ToneButton* quickCreateButton() const { return m_quickCreate; }

    // The label line shows on settings only and the quick-create button on the overview only. Any
    // route other than settings gets the overview's title and description, so a further route with
    // a header needs its own case here.
    void showRoute(WorkspaceRoute route) {
        const bool settings = route == WorkspaceRoute::settings;
        const RouteMeta& meta = routeMetaFor(route);
        m_label->setVisible(settings);
        m_labelGap->setVisible(settings);
        m_label->setText(meta.label);
        m_title->setText(settings ? meta.title : QStringLiteral("概览"));
        const QString description =
            settings ? meta.description : QStringLiteral("聚合看板、导航、笔记、日程四类信息，作为工作区总览入口。");
        m_description->setText(description);
        m_description->setVisible(!description.isEmpty());
        m_descriptionGap->setVisible(!description.isEmpty());
        m_quickCreate->setVisible(route == WorkspaceRoute::overview);
        applyWidth(width());
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        applyWidth(width());
    }

private:
    // The margins do not count towards the threshold: the header turns wide at exactly 760 + 2 *
    // kMarginX and is narrow one pixel below that.
    void applyWidth(int width) {
        const bool wide = width - 2 * kMarginX >= kWideThreshold;
        const auto direction = wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
        // A new direction changes the size hint and can lead to another resize event. That one
        // finds the direction already set and ends here.
        if (m_row->direction() == direction) {
            return;
        }
        m_row->setDirection(direction);
        m_row->setSpacing(wide ? themespacing::kBlockGap : themespacing::kSectionGap);
        // In the column arrangement the left alignment keeps the button at its own width; without
        // an alignment the layout would stretch it across the header.
        m_row->setAlignment(m_quickCreate, wide ? Qt::AlignVCenter : Qt::AlignLeft);
        updateGeometry();
    }

    QBoxLayout* m_row;
    QVBoxLayout* m_texts;
    QLabel* m_label;
    QWidget* m_labelGap;
    QLabel* m_title;
    QWidget* m_descriptionGap;
    QLabel* m_description;
    ToneButton* m_quickCreate;
};

// The config must name a workspace controller. The frame is built before the signals are
// connected, because a refresh uses the rail, the header and both stacks without checking them for
// null.
DesktopShell::DesktopShell(DesktopShellConfig config, QWidget* parent)
    : QWidget(parent), m_config(std::move(config)) {
    Q_ASSERT(m_config.workspaceController);
    if (!m_config.modules) {
        // Filled in before the shell state is constructed, since the state is made from this
        // config.
        m_config.modules = shellModuleFactories();
    }
    setObjectName(QStringLiteral("desktopShell"));
    m_state = std::make_unique<DesktopShellState>(*this, m_config);
    m_state->initState();
    buildFrame();
    installShortcuts();
    installKeyInputWarmUp();

    WorkspaceController* controller = m_config.workspaceController;
    connect(controller, &WorkspaceController::changed, this, &DesktopShell::requestRefresh);
    connect(controller, &WorkspaceController::persistFailed, this, [this](const QString& message) {
        m_state->showPlanMessage(this, QStringLiteral("保存失败：") + message);
    });
    connect(m_state.get(), &DesktopShellState::rebuildRequested, this, &DesktopShell::requestRefresh);
    connect(m_state.get(), &DesktopShellState::pageAheadRequested, this, &DesktopShell::preparePageAhead);
    // Called directly, not queued, so the first fill does not wait for a turn of the event loop.
    refreshNow();
}

// The base class would delete the child widgets only after m_state is gone, so they are deleted by
// hand between dispose and reset. Shortcuts and the font timer are not widgets and are left to the
// base class.
DesktopShell::~DesktopShell() {
    m_state->dispose();
    // Pages go before the state they borrow.
    const QList<QWidget*> children = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    // Only direct children are in the list. Deleting one deletes its descendants too, and a full
    // list would then hold pointers to widgets already gone.
    qDeleteAll(children);
    m_state.reset();
}

// The order of the addWidget calls is the order on screen, left to right. Only the workspace has a
// stretch factor, so it takes the width that rail and pane leave; refreshNow sets the pane's width
// for each route.
void DesktopShell::buildFrame() {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_rail = new NavigationRailPane(this);
    // A tap does not change the rail itself. It sets the route on the controller, and the
    // selection moves when the resulting refresh calls setRoutes.
    connect(m_rail, &NavigationRailPane::routeSelected, m_config.workspaceController, &WorkspaceController::setRoute);
    row->addWidget(m_rail);
    row->addWidget(makeLine(Qt::Vertical, this));

    m_paneBox = new QStackedWidget(this);
    m_paneBox->setObjectName(QStringLiteral("shellMiddlePane"));
    row->addWidget(m_paneBox);
    m_paneDivider = makeLine(Qt::Vertical, this);
    row->addWidget(m_paneDivider);

    auto* workspace = new QWidget(this);
    workspace->setObjectName(QStringLiteral("shellWorkspace"));
    auto* column = new QVBoxLayout(workspace);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new ShellHeader(workspace);
    // The state is read at the click, so the sheet gets the current one and not the one from when
    // the frame was built.
    connect(m_header->quickCreateButton(), &QAbstractButton::clicked, this,
            [this] { m_state->showQuickCreateSheet(m_header, m_config.workspaceController->state()); });
    column->addWidget(m_header);
    m_headerDivider = makeLine(Qt::Horizontal, workspace);
    column->addWidget(m_headerDivider);
    m_pageStack = new QStackedWidget(workspace);
    m_pageStack->setObjectName(QStringLiteral("shellPageStack"));
    column->addWidget(m_pageStack, 1);
    row->addWidget(workspace, 1);
}

void DesktopShell::installShortcuts() {
    // Each shortcut is owned by the shell and fires while the shell's window is active, whichever
    // widget in it has the focus. With auto-repeat on, a held key runs the action again.
    const auto add = [this](QKeyCombination keys, auto action) {
        auto* shortcut = new QShortcut(QKeySequence(keys), this);
        shortcut->setContext(Qt::WindowShortcut);
        shortcut->setAutoRepeat(true);
        connect(shortcut, &QShortcut::activated, this, action);
    };
    add(Qt::CTRL | Qt::Key_W, [this] { closeMainWindow(this); });
    add(Qt::CTRL | Qt::Key_Comma, [this] { m_config.workspaceController->setRoute(WorkspaceRoute::settings); });
    add(Qt::CTRL | Qt::Key_F, [this] { m_state->focusRouteSearch(); });
}

// Three notices in one turn start one timer: the first sets the flag and the other two return.
void DesktopShell::requestRefresh() {
    if (m_refreshPending) {
        return;
    }
    m_refreshPending = true;
    // Several notices in one turn give one refresh of the newest state.
    QTimer::singleShot(0, this, &DesktopShell::refreshNow);
}

void DesktopShell::refreshNow() {
    // Cleared before anything else, also ahead of the early return below. Left set, it would block
    // every later request; cleared first, a notice raised during this refresh queues another one.
    m_refreshPending = false;
    if (!m_state->isMounted() || m_state->isDragging()) {
        return;  // the end of the drag asks again
    }
    // One copy serves the whole refresh, so rail, header, pane and page agree even if the
    // controller changes along the way.
    const WorkspaceState state = m_config.workspaceController->state();
    m_state->syncControllers(state);

    // Badges are not stored here. Each refresh asks every module again, route by route, so a
    // module whose badge changes needs a refresh to show it.
    RouteList badged;
    for (const auto& module : m_state->modules()) {
        for (WorkspaceRoute route : module->routes()) {
            if (module->showsBadge(route)) {
                badged.append(route);
            }
        }
    }
    m_rail->setRoutes(state.route, state.visibleRouteOrder(), badged);

    // No width means that the route has no middle pane, and then none is made for it.
    const std::optional<int> paneWidth = middlePaneWidthFor(state.route);
    QWidget* pane = paneWidth ? paneFor(state.route) : nullptr;
    if (pane) {
        m_paneBox->setFixedWidth(*paneWidth);
        m_paneBox->setCurrentWidget(pane);
    }
    // The divider goes with the pane; otherwise it would stand right beside the rail's own line.
    m_paneBox->setVisible(pane != nullptr);
    m_paneDivider->setVisible(pane != nullptr);

    const bool header = routeShowsHeader(state.route);
    if (header) {
        m_header->showRoute(state.route);
    }
    m_header->setVisible(header);
    m_headerDivider->setVisible(header);

    QWidget* page = pageFor(state.route);
    m_pageStack->setCurrentWidget(page);
    // A refresh of the same route leaves the font timer alone. Before the first paint only the
    // route is noted, and paintEvent starts the timer.
    if (m_shownRoute != state.route) {
        m_shownRoute = state.route;
        if (m_firstFramePainted) scheduleFontPagesRelease();
    }
    // The cast gives null for a missing pane and for the plain placeholder widgets, which have
    // nothing to refresh. Only the shown pane and page are filled; hidden ones keep their old
    // content until their route is shown.
    if (auto* view = dynamic_cast<ShellRouteView*>(pane)) {
        view->refresh(state);
    }
    if (auto* view = dynamic_cast<ShellRouteView*>(page)) {
        view->refresh(state);
    }
}

// The local is a reference to the array slot, so assigning it also stores the page. The overview
// is made here, other routes ask their module, and a null result becomes an empty widget, so the
// caller always gets a page.
QWidget* DesktopShell::pageFor(WorkspaceRoute route) {
    QWidget*& page = m_pages[static_cast<std::size_t>(route)];
    if (!page) {
        if (route == WorkspaceRoute::overview) {
            page = new OverviewDashboard(*m_state, m_pageStack);
        } else if (ShellModule* module = m_state->moduleForRoute(route)) {
            page = module->createPage(route);
        }
        if (!page) {
            // Routes no module claims yet show an empty area.
            page = new QWidget;
        }
        page->setObjectName(page->objectName().isEmpty() ? QStringLiteral("route-page-") + routeName(route)
                                                         : page->objectName());
        // Adding the page makes the stack its parent. It stays hidden until it is the current
        // widget, unless it is the first one added.
        m_pageStack->addWidget(page);
    }
    return page;
}

void DesktopShell::preparePageAhead(WorkspaceRoute route) {
    const auto at = static_cast<std::size_t>(route);
    // Nothing to do if the page exists, its route is on screen or the shell is not mounted.
    if (m_pages[at] || m_shownRoute == route || !m_state->isMounted()) {
        return;
    }
    // One step per turn of the event loop, so that input waits for one of them at most: the pane,
    // the page, then each filled from the state as it is then. Made at the size it will be shown
    // at, behind the shown page.
    const std::optional<int> paneWidth = middlePaneWidthFor(route);
    // Checks again at each run, because the user may have opened the route or begun a drag since
    // the timer was set. A page skipped here is filled by refreshNow when its route is visited.
    const auto refreshHidden = [this, route](QWidget* widget) {
        if (m_shownRoute == route || !m_state->isMounted() || m_state->isDragging()) {
            return;  // shown meanwhile: the visit filled it
        }
        if (auto* view = dynamic_cast<ShellRouteView*>(widget)) {
            view->refresh(m_config.workspaceController->state());
        }
        prepareHiddenForShow(widget);
    };
    QWidget* pane = paneWidth ? paneFor(route) : nullptr;
    QTimer::singleShot(0, this, [this, route, pane, paneWidth, refreshHidden] {
        // A visit between the two turns has already made the page and filled both it and the pane.
        if (m_pages[static_cast<std::size_t>(route)]) {
            return;
        }
        QWidget* page = pageFor(route);
        // The stack sizes only its current widget, so a hidden page has to be given the geometry
        // by hand.
        page->setGeometry(m_pageStack->currentWidget() ? m_pageStack->currentWidget()->geometry() : m_pageStack->rect());
        if (pane) {
            pane->setGeometry(0, 0, *paneWidth, m_pageStack->height());
            // The widget is the timer's context object: if it is deleted first, the call is
            // dropped and the captured pointer is never used.
            QTimer::singleShot(0, pane, [pane, refreshHidden] { refreshHidden(pane); });
        }
        QTimer::singleShot(0, page, [page, refreshHidden] { refreshHidden(page); });
    });
}

// Works as pageFor does, with the slot held by reference. Both callers ask only for routes that
// have a pane width, and a module without a pane for the route gives an empty one of that width.
QWidget* DesktopShell::paneFor(WorkspaceRoute route) {
    QWidget*& pane = m_panes[static_cast<std::size_t>(route)];
    if (!pane) {
        if (ShellModule* module = m_state->moduleForRoute(route)) {
            pane = module->createPane(route);
        }
        if (!pane) {
            pane = new QWidget;
            pane->setObjectName(QStringLiteral("route-pane-") + routeName(route));
        }
        m_paneBox->addWidget(pane);
    }
    return pane;
}

// The gradient spans the full height of the shell, so it is built anew for each paint and follows
// a resize. It shows wherever the child widgets do not fill their own background.
void DesktopShell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QLinearGradient background(0, 0, 0, height());
    background.setColorAt(0.0, QColor(themecolor::kSurface));
    background.setColorAt(1.0, QColor(themecolor::kPageBackground));
    painter.fillRect(rect(), background);
    if (!m_firstFramePainted) {
        m_firstFramePainted = true;
        // Queued, so that this paint is finished before the follow-up work begins.
        QTimer::singleShot(0, m_state.get(), &DesktopShellState::afterFirstFrame);
        scheduleFontPagesRelease();
    }
}

void DesktopShell::scheduleFontPagesRelease() {
    if (!m_fontPagesTimer) {
        m_fontPagesTimer = new QTimer(this);
        m_fontPagesTimer->setSingleShot(true);
        // Long enough for a page's late text (search results, site icons, clocks) to be drawn.
        m_fontPagesTimer->setInterval(1000);
        connect(m_fontPagesTimer, &QTimer::timeout, this, [] { releaseFontFilePages(); });
    }
    // Starting a running timer begins its interval again. Routes opened at 0 ms and 600 ms give
    // one release, at about 1600 ms.
    m_fontPagesTimer->start();
}

}  // namespace vantory
