/*
 * Draws the navigator route: a page of category cards holding link tiles, and a side pane listing
 * the spaces. A refresh passes the workspace state in; the page syncs the module's filters with
 * it, updates one cached entry per category (links, filtered links, counts) and hands the ordered
 * cards to NavCardColumn, which calls back to measure a card, to build it once near the view and
 * to release it later. Clicks change the module or the workspace rather than the cards, which
 * catch up at the next refresh. The pane keeps one tile per space and turns drops into
 * reorderings.
 */
#include "features/navigator/presentation/navigator_page.h"

#include "shell/kit/drag_drop.h"
#include "shell/kit/flow_layout.h"
#include "shell/kit/selection_tiles.h"
#include "shell/kit/shared_cards.h"
#include "shell/kit/tone_button.h"
#include "workspace/workspace_controller.h"
#include "workspace/workspace_state.h"
#include "shell/kit/theme.h"
#include "features/navigator/domain/navigator_filter.h"
#include "features/navigator/domain/navigator_links.h"
#include "features/navigator/infrastructure/navigator_site_icons.h"
#include "features/navigator/presentation/navigator_chip.h"
#include "features/navigator/presentation/navigator_prompts.h"
#include "features/navigator/presentation/navigator_module.h"
#include "features/navigator/presentation/navigator_card_column.h"
#include "features/navigator/presentation/navigator_link_model.h"
#include "features/navigator/presentation/navigator_tile_view.h"
#include "features/navigator/actions/workspace_controller_navigator.h"
#include "shell/kit/clear_button.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QMouseEvent>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantory {

using namespace Qt::StringLiterals;

namespace {

constexpr int kTileGap = themespacing::kSectionGap;
constexpr int kPageInset = themespacing::kSectionGap;
constexpr int kScrollToCardMs = 240;
constexpr qreal kScrollAlignment = 0.04;

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// A blank description is replaced by a standing hint. buildCard and measureCard both take the text
// from here, so a card is measured with the words it will show.
QString categoryDescriptionText(const NavCategory& category) {
    const QString description = category.description.trimmed();
    return description.isEmpty() ? QStringLiteral("把相关链接集中放在同一个分组里，方便快速访问。") : description;
}

// Just the first letter of `kit` picks the branch: "primary" becomes a tone, "outlined" is passed
// on as a kit. Another kit beginning with p would be taken for the primary tone too.
QPushButton* toolbarButton(const QString& text, const QString& objectName, const char* kit, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    if (kit[0] == 'p') {
        setTone(button, "primary");
    } else {
        setKit(button, kit);
    }
    return button;
}

QLabel* badge(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    setKit(label, "miniTag");
    return label;
}

// The icon as the tile draws it: filling the icon box, smoothly scaled.
QPixmap tilePixmap(const QIcon& icon, qreal dpr) {
    constexpr int kSide = NavTileDelegate::kIconSize;
    // The icon may hand back a smaller pixmap than asked for, so it is scaled to the full box in
    // device pixels: a 20 px box at a ratio of 1.5 gives 30 by 30. The aspect ratio is ignored, so
    // an oblong icon is stretched to the square.
    const QPixmap source = icon.pixmap(QSize(kSide, kSide), dpr);
    if (source.isNull()) return {};
    QPixmap scaled = QPixmap::fromImage(
        source.toImage().scaled(QSize(kSide, kSide) * dpr, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    // Without the ratio the pixmap would count as 30 logical pixels and be drawn too large.
    scaled.setDevicePixelRatio(dpr);
    return scaled;
}

// The box at a space tile's left that starts a drag; the rest of the tile only selects.
class NavSpaceDragHandle : public QWidget {
public:
    explicit NavSpaceDragHandle(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("navSpaceDragHandle"));
        setFixedSize(26, 26);
        setCursor(Qt::OpenHandCursor);
        setToolTip(QStringLiteral("拖动排序"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // NavigatorPane::refresh sets this property and then calls update(), because a dynamic
        // property does not repaint the widget by itself.
        const bool current = property("current").toBool();
        painter.setBrush(QColor(current ? themecolor::kSelectedStrongFill : themecolor::kPaneHandleFill));
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
        painter.drawPixmap(QRect(4, 4, 18, 18), materialIconPixmap(QStringLiteral("drag_indicator"), 18,
                                                                   QColor(themecolor::kPaneHandleIcon), devicePixelRatioF()));
    }
};

// The scrolled body of the cards. Tab from a card goes to the next card's first stop, so that
// card is built before the focus moves on.
class NavCardBody : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;

signals:
    // Tab is about to leave the focused card, forward or back.
    void tabLeaving(bool next);

protected:
    bool focusNextPrevChild(bool next) override {
        // The signal is handled before the base class looks for the next widget, so a card built
        // by the slot already takes part in that search.
        emit tabLeaving(next);
        return QWidget::focusNextPrevChild(next);
    }
};

// The tiles of a card that is only measured: as many rows as the measured card has links.
class NavTileCount : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    void setCount(int count) {
        if (count == m_count) return;
        beginResetModel();
        m_count = count;
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_count; }
    QVariant data(const QModelIndex&, int) const override { return {}; }

private:
    int m_count = 0;
};

// The widgets of a card that take Tab, in order.
QList<QWidget*> tabStopsOf(QWidget* card) {
    QList<QWidget*> stops;
    for (QWidget* widget : card->findChildren<QWidget*>()) {
        // StrongFocus and WheelFocus contain the Tab bit and pass, ClickFocus does not. Windows
        // parented to the card, such as a menu, have their own tab chain.
        if ((widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !widget->isWindow()) stops.append(widget);
    }
    return stops;
}

}  // namespace

// ---- page ----

NavigatorPage::NavigatorPage(DesktopShellState& shell, QWidget* parent) : QWidget(parent), m_shell(shell) {
    setObjectName(QStringLiteral("navigatorPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPageInset, themespacing::kCardPadding, kPageInset, themespacing::kControlGap);
    column->setSpacing(themespacing::kBlockGap);

    m_toolbar = new QBoxLayout(QBoxLayout::LeftToRight);
    m_toolbar->setSpacing(themespacing::kSectionGap);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("navigatorSearch"));
    m_search->setPlaceholderText(QStringLiteral("搜索分组和链接"));
    m_search->addAction(materialIcon(QStringLiteral("search"), QColor(themecolor::kIcon)), QLineEdit::LeadingPosition);
    m_search->setClearButtonEnabled(true);
    showClearButtonAtOnce(m_search);
    // refresh reads the search text from the shell, and the empty state's button clears it there;
    // the page keeps no copy of its own.
    shell.bindGlobalSearchField(m_search);
    m_toolbar->addWidget(m_search, 1);
    m_actions = new QWidget(this);
    m_actions->setObjectName(QStringLiteral("navigatorActions"));
    auto* actions = new FlowLayout(m_actions, 8);
    actions->setContentsMargins(0, 0, 0, 0);
    auto* favourites = new NavChip(QStringLiteral("仅看收藏"), m_actions);
    favourites->setObjectName(QStringLiteral("navFavoritesOnly"));
    m_favorites = favourites;
    connect(favourites, &NavChip::clicked, this,
            [this](bool on) { NavigatorModule::of(m_shell).setFavoritesOnly(on); });
    auto* create = toolbarButton(QStringLiteral("新建链接"), QStringLiteral("navCreateLink"), "primary", m_actions);
    connect(create, &QPushButton::clicked, this, [this] { promptCreateNavItem(m_shell, this, std::nullopt); });
    auto* createCategory =
        toolbarButton(QStringLiteral("新建分组"), QStringLiteral("navCreateCategory"), "outlined", m_actions);
    connect(createCategory, &QPushButton::clicked, this, [this] { promptCreateNavCategory(m_shell, this); });
    auto* import = toolbarButton(QStringLiteral("导入链接"), QStringLiteral("navImport"), "outlined", m_actions);
    connect(import, &QPushButton::clicked, this, [this] { promptImportNavItems(m_shell, this); });
    for (QWidget* widget : {static_cast<QWidget*>(favourites), static_cast<QWidget*>(create),
                            static_cast<QWidget*>(createCategory), static_cast<QWidget*>(import)}) {
        actions->addWidget(widget);
    }
    m_toolbar->addWidget(m_actions);
    column->addLayout(m_toolbar);
    column->addWidget(divider(this));

    m_unreadable = new QLabel(this);
    m_unreadable->setObjectName(QStringLiteral("navUnreadableFiles"));
    m_unreadable->setProperty("tone", "danger");
    m_unreadable->setWordWrap(true);
    m_unreadable->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_unreadable->hide();
    column->addWidget(m_unreadable);

    m_tagRow = new QWidget(this);
    m_tagRow->setObjectName(QStringLiteral("navTagRow"));
    auto* tagColumn = new QVBoxLayout(m_tagRow);
    tagColumn->setContentsMargins(0, 0, 0, 0);
    tagColumn->setSpacing(themespacing::kBlockGap);
    auto* chips = new QWidget(m_tagRow);
    m_tagLayout = new FlowLayout(chips, 6);
    m_tagLayout->setContentsMargins(0, 0, 0, 0);
    tagColumn->addWidget(chips);
    tagColumn->addWidget(divider(m_tagRow));
    column->addWidget(m_tagRow);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("navigatorScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto* body = new NavCardBody(m_scroll);
    connect(body, &NavCardBody::tabLeaving, this, &NavigatorPage::buildNextForTab);
    body->setObjectName(QStringLiteral("navigatorBody"));
    body->setAutoFillBackground(false);
    // Cards far from the view are not built; the tiles of those built are painted, never built.
    m_cards = new NavCardColumn(
        body, kTileGap,
        {.window = [this] { return QRect(-m_scroll->widget()->pos(), m_scroll->viewport()->size()); },
         .measure = [this](const QString& id, int width) { return measureCard(id, width); },
         .build = [this](const QString& id, int width) { return buildCardFor(id, width); },
         .inUse = {}});
    connect(m_cards, &NavCardColumn::released, this, &NavigatorPage::releaseCard);
    connect(m_cards, &NavCardColumn::cardsBuilt, this, &NavigatorPage::orderTabStops);
    // One delegate draws the tiles of all cards, so the icon caches behind tileIcon are shared as
    // well.
    m_tileLook = new NavTileDelegate(
        this, [this](const NavItem& item, qreal dpr) { return tileIcon(item, dpr); }, this);
    m_scroll->setWidget(body);
    column->addWidget(m_scroll, 1);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { m_cards->showNear(); });
    // A taller view shows more of the page without the cards moving.
    m_scroll->viewport()->installEventFilter(this);

    m_scrollAnimation = new QPropertyAnimation(m_scroll->verticalScrollBar(), "value", this);
    m_scrollAnimation->setDuration(kScrollToCardMs);
    m_scrollAnimation->setEasingCurve(QEasingCurve::InOutCubic);
    layOutToolbar();
}

bool NavigatorPage::isToolbarWide() const { return width() - 2 * kPageInset >= kWideToolbar; }

void NavigatorPage::layOutToolbar() {
    const QBoxLayout::Direction direction = isToolbarWide() ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (m_toolbar->direction() != direction) m_toolbar->setDirection(direction);
    // Stacked, the search box and the wrapping actions each take the full width.
    m_toolbar->setSpacing(isToolbarWide() ? themespacing::kSectionGap : themespacing::kControlGap);
    m_actions->setSizePolicy(isToolbarWide() ? QSizePolicy::Fixed : QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// A wide header gives the description up to 48 % of its width (at most 360 px); a narrow one
// lets it take the room beside the buttons, on a line of its own when it does not fit.
void NavigatorPage::fitCategoryDescription(QWidget& card, int width) {
    // measureCard and buildCardFor both come through here with the column's width, and the card's
    // resize event repeats it, so the measured and the shown card break their header alike.
    auto* about = card.findChild<ElidedLabel*>(QStringLiteral("navCategoryDescription"));
    if (!about) return;
    const QMargins margins = card.layout()->contentsMargins();
    const int header = width - margins.left() - margins.right();
    // Each header button counts with its own width plus 8 px of spacing. The names are those
    // buildCard gives them; a renamed button would silently drop out of the sum.
    int buttons = 0;
    for (const char* name : {"navCollapseCategory", "navAddLink", "cardMenuButton"}) {
        if (const auto* button = card.findChild<QWidget*>(QLatin1String(name))) buttons += button->sizeHint().width() + 8;
    }
    const int texts = std::max(0, header - buttons);
    // With 200 px of buttons, a header of 700 px allows min(336, 360, 500) = 336 px, one of 1000
    // px stops at 360, and one of 500 px is narrow and allows all 300 left.
    about->setMaximumWidth(header >= 560 ? std::min({int(0.48 * header), 360, texts}) : texts);
}

void NavigatorPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Coming back to the page gives links whose icon could not be fetched another try.
    NavigatorModule::of(m_shell).retryFailedSiteIcons();
}

void NavigatorPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOutToolbar();
}

bool NavigatorPage::eventFilter(QObject* watched, QEvent* event) {
    // Two kinds of widget are watched: the viewport, whose new height may bring more cards near
    // the view, and each built card, whose description is fitted again to its new width. The event
    // itself goes on to its receiver.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize) m_cards->showNear();
    if (event->type() == QEvent::Resize && watched->objectName() == QLatin1String("navCategoryCard")) {
        fitCategoryDescription(*static_cast<QWidget*>(watched), static_cast<QWidget*>(watched)->width());
    }
    return QWidget::eventFilter(watched, event);
}

QRect NavigatorPage::cardPlace(const QString& categoryId) const { return m_cards->placeOf(m_cards->indexOf(categoryId)); }

NavTileView* NavigatorPage::tileViewFor(const QString& categoryId) const {
    const auto found = m_cardCache.constFind(categoryId);
    // Tests card before handing out tiles: releaseCard and dropCard clear card but leave tiles
    // pointing at the view that is about to be deleted.
    return found != m_cardCache.cend() && found->card ? found->tiles : nullptr;
}

QWidget* NavigatorPage::cardFor(const QString& categoryId) const { return m_cards->cardAt(m_cards->indexOf(categoryId)); }

// May run at each keystroke of the search, so it reuses what it can. The entries in m_cardCache
// carry links, filter results and built cards from one run to the next; the steps below bring them
// up to date and end by giving the column its list of cards.
void NavigatorPage::refresh(const WorkspaceState& state) {
    NavigatorModule& module = NavigatorModule::of(m_shell);
    const QList<NavCategory> categories = navigatorCurrentCategories(state);
    const QStringList tags = availableNavigatorTags(categories);
    // Comes before anything is read from the module: this may drop a tag the space no longer has
    // or move the selection, and the chips and the filter below must see the result.
    module.syncWith(state, tags);
    {
        // The chip mirrors the module's value here; its signals are held so that no listener takes
        // this for a choice of the user.
        const QSignalBlocker block(m_favorites);
        m_favorites->setChecked(module.favoritesOnly());
    }
    const std::optional<QString> tag = module.selectedTag();

    const QStringList& unreadable = m_shell.workspaceController().navigator().unreadableFiles();
    m_unreadable->setText(unreadable.isEmpty() ? QString()
                                               : QStringLiteral("以下链接文件无法读取，已跳过：\n") +
                                                     unreadable.join(QLatin1Char('\n')));
    m_unreadable->setVisible(!unreadable.isEmpty());

    // The tag row goes with the categories: a space without any has nothing to filter.
    m_tagRow->setVisible(!tags.isEmpty() && !categories.isEmpty());
    showTagChips(tags, tag);

    // Cards are kept while their category's name and description stay the same, and each
    // category's links stay one model: typing in the search only filters them again.
    if (m_emptyState) {
        m_emptyState->hide();
        m_emptyState->deleteLater();
    }
    // Pairs of category id and card, in page order. A null card is one not built yet, for which
    // the column calls back; an empty state goes under an empty id.
    QList<std::pair<QString, QWidget*>> cards;
    for (CardEntry& entry : m_cardCache) entry.listed = false;
    QSet<QString> current;
    for (const NavCategory& category : categories) current.insert(category.id);
    // Categories gone, or of another space, go with their cards and links.
    for (auto it = m_cardCache.begin(); it != m_cardCache.end();) {
        if (current.contains(it.key())) {
            ++it;
            continue;
        }
        // The card goes first, then the proxy, then the model under it. Both models are children
        // of the page and would otherwise stay until the page goes.
        dropCard(*it);
        delete it->shownLinks;
        delete it->links;
        it = m_cardCache.erase(it);
    }
    if (categories.isEmpty()) {
        m_emptyState = buildEmptyState(QStringLiteral("当前空间还没有分组"),
                                           QStringLiteral("先创建当前空间下的第一个导航分组，再开始整理链接。"),
                                           QStringLiteral("新建分组"), QStringLiteral("navEmptyCreateCategory"),
                                           [this] { promptCreateNavCategory(m_shell, this); });
        cards.append({QString(), m_emptyState});
    } else {
        const NavLinkFilter filter(m_shell.globalSearchText(), module.favoritesOnly(), tag);
        for (const NavCategory& stored : categories) {
            CardEntry& entry = m_cardCache[stored.id];
            if (entry.listed) continue;  // a category listed twice gets one card
            entry.listed = true;
            if (!entry.links) entry.links = new NavLinkModel(this);
            // Category and link ids are paths below the storage root, so the same id under another
            // root means other files: the card is rebuilt and the icons are asked for again. A
            // fresh entry has no root yet, so it passes for new as well.
            const bool newRoot = entry.root != state.storage.path;
            entry.root = state.storage.path;
            // setItems stands first so that it runs in any case; with the operands swapped, a new
            // root would skip it and leave the old links in the model. requestSiteIcon itself
            // passes over links that have an icon or were asked for already.
            if (entry.links->setItems(stored.items) || newRoot) {
                for (const NavItem& item : stored.items) module.requestSiteIcon(item);
            }
            const bool collapsed = module.isCategoryCollapsed(stored.id);
            // Changed links do not count here, as the models bring them to the card. A changed
            // name, description, collapsed state or root gives a new card, because buildCard
            // writes these once.
            if (newRoot || entry.collapsed != collapsed || entry.built.name != stored.name ||
                entry.built.description != stored.description) {
                dropCard(entry);  // built again, as it is now, once near the view
                entry.built = NavCategory{stored.id, stored.name, stored.description, {}};
                entry.collapsed = collapsed;
            }
            const bool categoryMatches = filter.matchesCategory(stored);
            // Kept with the entry for later: shownLinksOf and shownCategory need them when a card
            // is built, or its links are listed, between two refreshes.
            entry.filter = filter;
            entry.categoryMatches = categoryMatches;
            entry.shownFavourites = 0;
            if (entry.shownLinks) {
                // The proxy has applied the filter by the time rowCount is read, so the counts are
                // those of the tiles.
                entry.shownLinks->setFilter(filter, categoryMatches);
                entry.shown = entry.shownLinks->rowCount();
                for (int row = 0; row < entry.shown; ++row) {
                    if (entry.shownLinks->item(row).favorite) ++entry.shownFavourites;
                }
            } else {
                // A card never built has no filtered list yet (a hundred of them cost a first
                // visit more than its frame): its counts are read off its links.
                entry.shown = 0;
                for (int row = 0; row < entry.links->rowCount(); ++row) {
                    const NavItem& item = entry.links->item(row);
                    if (!filter.shows(item, categoryMatches)) continue;
                    ++entry.shown;
                    if (item.favorite) ++entry.shownFavourites;
                }
            }
            if (!filter.keepsCard(categoryMatches, entry.shown)) {
                if (entry.card) entry.card->hide();  // kept for when it shows again
                continue;
            }
            if (entry.card) showFiltered(entry);
            cards.append({stored.id, entry.card.data()});
        }
        if (cards.isEmpty()) {
            m_emptyState = buildEmptyState(QStringLiteral("没有匹配的链接"),
                                               QStringLiteral("换个关键词，或者清除收藏/标签筛选后再试试。"),
                                               QStringLiteral("清除筛选"), QStringLiteral("navClearFilters"), [this] {
                                                   m_shell.setGlobalSearchFieldText(QString());
                                                   NavigatorModule::of(m_shell).setFavoritesOnly(false);
                                               });
            cards.append({QString(), m_emptyState});
        }
    }
    // Comes after the loop, since measuring and building cards reads the counts and filters that
    // the loop has just stored in the entries.
    m_cards->setCards(cards);
    if (const std::optional<QString> pending = module.takePendingScroll()) {
        // After this turn, once the new cards have their places.
        QTimer::singleShot(0, this, [this, id = *pending] { scrollToCard(id); });
    }
}

void NavigatorPage::showTagChips(const QStringList& tags, const std::optional<QString>& selected) {
    // Typing changes neither the tags nor the selection; the chips stay as they are.
    if (m_chipsShown && tags == m_chipTags && selected == m_chipSelected) return;
    m_chipsShown = true;
    m_chipTags = tags;
    m_chipSelected = selected;
    while (QLayoutItem* item = m_tagLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto addChip = [&](const QString& text, const std::optional<QString>& value) {
        auto* chip = new NavChip(text, m_tagLayout->parentWidget());
        chip->setObjectName(QStringLiteral("navTagChip"));
        chip->setChecked(selected == value);
        // A click on the selected tag clears it: with "#work" selected, its own chip sends no tag,
        // "#home" sends home, and the chip for all tags sends no tag in either case. The captured
        // selection stays right because a new selection rebuilds the chips.
        connect(chip, &NavChip::clicked, this, [this, value, current = selected] {
            NavigatorModule::of(m_shell).setSelectedTag(current == value ? std::nullopt : value);
        });
        m_tagLayout->addWidget(chip);
    };
    addChip(QStringLiteral("全部标签"), std::nullopt);
    for (const QString& name : tags) addChip(QStringLiteral("#") + name, name);
}

void NavigatorPage::scrollToCard(const QString& categoryId) {
    if (m_cards->indexOf(categoryId) < 0) return;  // filtered out: nothing to show
    // A card added this turn (a copy at the end) must have grown the scroll range first: the body
    // is laid out, and the area sizes it and sets the range from it, now.
    m_scroll->widget()->layout()->activate();
    m_scroll->setWidgetResizable(true);
    QScrollBar* bar = m_scroll->verticalScrollBar();
    // The card's top rests 4 % of the free height below the viewport's top. A card far away is
    // not built, but its place is known.
    const QRect place = cardPlace(categoryId);
    const int viewport = m_scroll->viewport()->height();
    // A 300 px card at y = 1000 in an 800 px viewport: 4 % of the 500 px left is 20, so the target
    // is 980. A card taller than the viewport makes the free height negative, and its top ends
    // slightly above the viewport's instead.
    const int target = place.y() - qRound(kScrollAlignment * (viewport - place.height()));
    // A scroll still running is stopped, and the new one starts from where the bar is now, so
    // there is no jump. The clamp keeps the end in range for the last cards, which may not be able
    // to reach the top.
    m_scrollAnimation->stop();
    m_scrollAnimation->setStartValue(bar->value());
    m_scrollAnimation->setEndValue(std::clamp(target, bar->minimum(), bar->maximum()));
    m_scrollAnimation->start();
}

QWidget* NavigatorPage::buildEmptyState(const QString& title, const QString& body, const QString& button,
                                        const QString& buttonName, std::function<void()> action) {
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("navEmptyState"));
    markAsCard(card);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(themespacing::kPageEdge, themespacing::kPageEdge, themespacing::kPageEdge, themespacing::kPageEdge);
    column->setSpacing(themespacing::kControlGap);
    auto* heading = new QLabel(title, card);
    heading->setObjectName(QStringLiteral("navEmptyStateTitle"));
    QFont bold = themeFont(TextStyle::titleMedium);
    bold.setWeight(QFont::Bold);
    heading->setFont(bold);
    column->addWidget(heading);
    auto* text = new QLabel(body, card);
    text->setWordWrap(true);
    setTone(text, tone::kSecondary);
    column->addWidget(text);
    auto* go = new ToneButton(QStringLiteral("add"), button, QColor(themecolor::kAccent), ToneButton::Kind::tonal, card);
    if (buttonName == QLatin1String("navClearFilters")) go->setIconName(QStringLiteral("filter_alt_off"));
    go->setObjectName(buttonName);
    connect(go, &ToneButton::clicked, this, std::move(action));
    column->addWidget(go, 0, Qt::AlignLeft);
    return card;
}

// Joins the texts the card was built from with the links the filters let through, for the prompts
// of the category menu. Without a proxy the stored filter is applied by hand, with the same result
// and order.
NavCategory NavigatorPage::shownCategory(const QString& categoryId) const {
    const auto found = m_cardCache.constFind(categoryId);
    if (found == m_cardCache.cend() || !found->links) return {};
    NavCategory shown = found->built;
    if (found->shownLinks) {
        shown.items = found->shownLinks->shownItems();
    } else {
        for (int row = 0; row < found->links->rowCount(); ++row) {
            const NavItem& item = found->links->item(row);
            if (found->filter.shows(item, found->categoryMatches)) shown.items.append(item);
        }
    }
    return shown;
}

NavLinkFilterModel* NavigatorPage::shownLinksOf(CardEntry& entry) {
    // Made when a card is first built, not in refresh, and given the filter of the last refresh at
    // once, so the view starts with the filtered rows. Stays null for an entry without links.
    if (!entry.shownLinks && entry.links) {
        entry.shownLinks = new NavLinkFilterModel(entry.links, this);
        entry.shownLinks->setFilter(entry.filter, entry.categoryMatches);
    }
    return entry.shownLinks;
}

void NavigatorPage::showFiltered(CardEntry& entry) {
    // Needs a built card. buildCard leaves either collapsedNote or the pair emptyNote and tiles
    // set, so the first of these tells which kind of card it is. The measuring cards go through
    // here as well, so that hidden badges and notes change their height as on a shown card.
    const int links = entry.shown;
    const int favourites = entry.shownFavourites;
    entry.linkCount->setText(QStringLiteral("%1 个链接").arg(links));
    entry.favourites->setText(QStringLiteral("%1 个收藏").arg(favourites));
    entry.favourites->setVisible(favourites > 0);
    if (entry.collapsedNote) {
        entry.collapsedNote->setText(QStringLiteral("分组已折叠，当前隐藏 %1 个链接。").arg(links));
    } else {
        entry.emptyNote->setVisible(links == 0);
        entry.tiles->setVisible(links > 0);
    }
}

QWidget* NavigatorPage::buildCardFor(const QString& categoryId, int width) {
    CardEntry& entry = m_cardCache[categoryId];
    buildCard(entry, shownLinksOf(entry), m_scroll->widget());
    // Its height counts before it is ever shown, so its style is put on now.
    entry.card->ensurePolished();
    showFiltered(entry);
    fitCategoryDescription(*entry.card, width);
    // Finds the link releaseCard remembered, by id because its row may have changed meanwhile. If
    // it is gone or filtered out, no tile is made current.
    if (entry.tiles && !entry.currentLink.isEmpty()) {
        for (int row = 0; row < entry.shown; ++row) {
            if (entry.shownLinks->item(row).id == entry.currentLink) {
                entry.tiles->setCurrentIndex(entry.shownLinks->index(row, 0));
                break;
            }
        }
    }
    return entry.card;
}

// The column lets this card go. Models, counts and texts stay in the entry, so buildCardFor can
// make the card again without a refresh.
void NavigatorPage::releaseCard(const QString& categoryId, QWidget* card) {
    const auto found = m_cardCache.find(categoryId);
    // The entry may have moved on to a newer card; then it is left as it is and just the old
    // widget goes.
    if (found != m_cardCache.end() && found->card == card) {
        // The tile the keyboard was on is the current one again when the card comes back.
        const NavItem* current = found->tiles ? navItemAt(found->tiles->currentIndex()) : nullptr;
        found->currentLink = current ? current->id : QString();
        found->card = nullptr;
    }
    card->hide();
    card->deleteLater();
}

void NavigatorPage::dropCard(CardEntry& entry) {
    // For a card that is out of date or whose category is gone; the models are left to the caller.
    // deleteLater lets a handler of the card that is still on the stack return first.
    if (!entry.card) return;
    entry.card->hide();
    entry.card->deleteLater();
    entry.card = nullptr;
}

// Finds the size a card would have without building it. One hidden card for expanded and one for
// collapsed categories is filled in turn with each category's texts and counts, and the outcome is
// kept under those same values. Anything else that comes to affect a card's height has to join the
// key, or cards would be given a stale size.
QSize NavigatorPage::measureCard(const QString& categoryId, int width) {
    const auto found = m_cardCache.constFind(categoryId);
    if (found == m_cardCache.cend()) return {};
    const CardEntry& entry = *found;
    // Cards of the same texts and counts are as tall: most are measured once per width.
    const QString key = QStringLiteral("%1 %2 %3 %4\n").arg(width).arg(int(entry.collapsed)).arg(entry.shown).arg(entry.shownFavourites) +
                        entry.built.name + u'\n' + entry.built.description;
    if (const auto known = m_measured.constFind(key); known != m_measured.cend()) return *known;
    CardEntry& measuring = m_measuring[entry.collapsed ? 1 : 0];
    if (!measuring.card) {
        if (!m_measuringTiles) m_measuringTiles = new NavTileCount(this);
        measuring.collapsed = entry.collapsed;
        buildCard(measuring, m_measuringTiles, m_scroll->widget());
        measuring.card->hide();
        measuring.card->setAttribute(Qt::WA_DontShowOnScreen);
        measuring.card->ensurePolished();
    }
    measuring.name->setText(entry.built.name);
    measuring.about->setText(categoryDescriptionText(entry.built));
    measuring.shown = entry.shown;
    measuring.shownFavourites = entry.shownFavourites;
    // The count is set before the height is asked for, as the tile view is measured by its model's
    // rows.
    static_cast<NavTileCount*>(m_measuringTiles)->setCount(entry.shown);
    showFiltered(measuring);
    QWidget& card = *measuring.card;
    fitCategoryDescription(card, width);
    // The card is never laid out, so the rows of its header keep the heights they had for the
    // last texts until told.
    for (QLayout* layout : card.findChildren<QLayout*>()) layout->invalidate();
    card.layout()->invalidate();
    // The header texts and the notes wrap, so the height depends on the width; sizeHint is the
    // fallback for a layout without such a dependence.
    const int height = card.hasHeightForWidth() ? card.heightForWidth(width) : card.sizeHint().height();
    const QSize measured(std::max(card.minimumWidth(), card.minimumSizeHint().width()),
                         std::clamp(height, card.minimumHeight(), card.maximumHeight()));
    // A search or a resize can add new keys again and again, so the cache starts over past 4096
    // entries instead of growing without end.
    if (m_measured.size() > 4096) m_measured.clear();
    m_measured.insert(key, measured);
    return measured;
}

void NavigatorPage::orderTabStops() {
    // After the scroll area, as the cards were when they were all built in order.
    QWidget* previous = m_scroll;
    // Chains the stops one to the next: with cards 0 and 2 built, the order runs from the scroll
    // area through the stops of card 0 straight to those of card 2. It has to be redone after
    // cards are built, because new widgets join the tab chain by creation, not by place.
    for (int i = 0; i < m_cards->cardCount(); ++i) {
        QWidget* card = m_cards->cardAt(i);
        if (!card) continue;
        for (QWidget* stop : tabStopsOf(card)) {
            QWidget::setTabOrder(previous, stop);
            previous = stop;
        }
    }
}

void NavigatorPage::buildNextForTab(bool next) {
    // Builds the neighbour of the card with the focus, so that Tab finds a stop there. At the ends
    // this asks for card -1 or cardCount(), which build() has to take. Without a focused card
    // nothing happens.
    QWidget* focus = QApplication::focusWidget();
    for (int i = 0; focus && i < m_cards->cardCount(); ++i) {
        QWidget* card = m_cards->cardAt(i);
        if (card && card->isAncestorOf(focus)) {
            m_cards->build(next ? i + 1 : i - 1);
            return;
        }
    }
}

// The card shows the name and description of `shown`, its collapsed state and the models' links,
// and acts on the category of the same id.
void NavigatorPage::buildCard(CardEntry& entry, QAbstractItemModel* tilesModel, QWidget* parent) {
    const NavCategory& shown = entry.built;  // the filtered links are the proxy's
    const bool collapsed = entry.collapsed;
    // The entry may still point into a card that is gone, so the parts that not every card has are
    // cleared first; showFiltered decides by them.
    entry.collapsedNote = nullptr;
    entry.emptyNote = nullptr;
    entry.tiles = nullptr;
    auto* card = new QFrame(parent);
    // eventFilter knows a card by this name, and fitCategoryDescription finds the description and
    // buttons by theirs, so the names here are more than labels.
    card->setObjectName(QStringLiteral("navCategoryCard"));
    card->setProperty("categoryId", shown.id);
    markAsCard(card);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(themespacing::kCardPadding, themespacing::kSectionGap, themespacing::kCardPadding, themespacing::kPaneEdge);
    column->setSpacing(themespacing::kBlockGap);

    auto* header = new QHBoxLayout;
    header->setSpacing(themespacing::kControlGap);
    auto* texts = new FlowLayout(nullptr, 8);
    auto* name = new QLabel(shown.name, card);
    entry.name = name;
    QFont nameFont = themeFont(TextStyle::titleMedium);
    nameFont.setWeight(QFont::Bold);
    name->setFont(nameFont);
    texts->addWidget(name);
    auto* about = new ElidedLabel(categoryDescriptionText(shown), card);
    entry.about = about;
    about->setObjectName(QStringLiteral("navCategoryDescription"));
    about->setTextColor(QColor(themecolor::kMutedText));
    about->setMaximumWidth(360);
    // Resizes of the card come to eventFilter, which fits the description's width; the 360 px
    // above is just the start value.
    card->installEventFilter(this);
    texts->addWidget(about);
    entry.linkCount = badge(QString(), card);
    texts->addWidget(entry.linkCount);
    entry.favourites = badge(QString(), card);
    texts->addWidget(entry.favourites);
    header->addLayout(texts, 1);

    auto* collapse = new QToolButton(card);
    collapse->setObjectName(QStringLiteral("navCollapseCategory"));
    setKit(collapse, kit::kIconButton);
    collapse->setAutoRaise(true);
    collapse->setIcon(materialIcon(collapsed ? QStringLiteral("unfold_more") : QStringLiteral("unfold_less"),
                                   QColor(themecolor::kIcon)));
    collapse->setToolTip(collapsed ? QStringLiteral("展开分组") : QStringLiteral("折叠分组"));
    // The handlers below capture the id by value: `shown` refers into the cache entry, which can
    // change or go before the click.
    connect(collapse, &QToolButton::clicked, this,
            [this, id = shown.id] { NavigatorModule::of(m_shell).toggleCategoryCollapsed(id); });
    header->addWidget(collapse, 0, Qt::AlignTop);
    auto* add = new ToneButton(QStringLiteral("add_link"), QStringLiteral("添加链接"), QColor(themecolor::kAccent),
                               ToneButton::Kind::tonal, card);
    add->setObjectName(QStringLiteral("navAddLink"));
    add->setMinimumTileHeight(32);
    connect(add, &ToneButton::clicked, this, [this, id = shown.id] { promptCreateNavItem(m_shell, this, id); });
    header->addWidget(add, 0, Qt::AlignTop);
    auto* more = new QToolButton(card);
    more->setObjectName(QStringLiteral("cardMenuButton"));
    setKit(more, kit::kMenuButton);
    more->setFixedSize(32, 32);
    more->setIcon(materialIcon(QStringLiteral("more_horiz"), QColor(themecolor::kIcon)));
    more->setToolTip(QStringLiteral("分组操作"));
    connect(more, &QToolButton::clicked, this, [this, more, id = shown.id] {
        // The links the card shows now, for the texts that count them.
        const NavCategory shown = shownCategory(id);
        const NavSpace space = navigatorCurrentSpace(m_shell.workspaceState());
        // Position in the space's stored order, whatever the filters hide; -1, for a category not
        // in the current space, disables both moves.
        const qsizetype at = space.categoryIds.indexOf(shown.id);
        QMenu menu(this);
        QAction* up = menu.addAction(QStringLiteral("上移"));
        up->setEnabled(at > 0);
        QAction* down = menu.addAction(QStringLiteral("下移"));
        down->setEnabled(at >= 0 && at < space.categoryIds.size() - 1);
        QAction* folder = menu.addAction(QStringLiteral("打开文件夹"));
        QAction* copy = menu.addAction(QStringLiteral("复制分组"));
        QAction* edit = menu.addAction(QStringLiteral("编辑分组"));
        QAction* remove = menu.addAction(QStringLiteral("删除分组"));
        // exec runs its own event loop until the menu closes, so the branches work with the copies
        // taken above. A dismissed menu gives null, which matches none of the actions.
        QAction* chosen = menu.exec(more->mapToGlobal(QPoint(0, more->height())));
        auto& nav = m_shell.workspaceController().navigator();
        if (chosen == up || chosen == down) {
            runNavigatorAction(m_shell, this, [&] {
                nav.moveCategory(shown.id, chosen == up ? -1 : 1);
                NavigatorModule::of(m_shell).scrollToCategory(shown.id);
            });
        } else if (chosen == folder) {
            const QString path = m_shell.workspaceState().storage.path + u'/' + shown.id;
            if (!QFileInfo(path).isDir()) {
                m_shell.showPlanMessage(this, QStringLiteral("这个分组文件夹在磁盘上不存在。"));
            } else {
                runNavigatorAction(m_shell, this, [&] { m_shell.openPathInSystem(path); });
            }
        } else if (chosen == copy) {
            runNavigatorAction(m_shell, this, [&] {
                // duplicateCategory answers with the new category's id, if it made one; the page
                // then scrolls to the copy, not to the original.
                if (const auto copied = nav.duplicateCategory(shown.id)) {
                    NavigatorModule::of(m_shell).scrollToCategory(*copied);
                    m_shell.showPlanMessage(this, QStringLiteral("已复制分组。"));
                }
            });
        } else if (chosen == edit) {
            promptEditNavCategory(m_shell, this, shown);
        } else if (chosen == remove) {
            promptDeleteNavCategory(m_shell, this, shown);
        }
    });
    header->addWidget(more, 0, Qt::AlignTop);
    column->addLayout(header);

    const auto note = [card, column](const QString& text, const QString& objectName) {
        auto* box = new QLabel(text, card);
        box->setObjectName(objectName);
        box->setWordWrap(true);
        setKit(box, kit::kMiniTag);
        setStyleProperty(box, "muted", true);
        box->setContentsMargins(themespacing::kCardItemGap, themespacing::kCardItemGap, themespacing::kCardItemGap, themespacing::kCardItemGap);
        column->addWidget(box);
        return box;
    };
    // Set before the collapsed card returns early, as both kinds need it. A collapsed card gets no
    // tile view at all, just the note with the number of hidden links.
    entry.card = card;
    if (collapsed) {
        entry.collapsedNote = note(QString(), QStringLiteral("navCollapsedNote"));
        return;
    }
    entry.emptyNote =
        note(QStringLiteral("这个分组里还没有链接，可以从上方的添加链接入口开始整理。"), QStringLiteral("navEmptyCategory"));
    auto* tiles = new NavTileView(m_tileLook, kTileGap, card);
    tiles->setObjectName(QStringLiteral("navLinkTiles"));
    // The model is the category's filtered proxy, or NavTileCount for a measuring card, whose
    // indexes navItemAt answers with null.
    tiles->setModel(tilesModel);
    entry.tiles = tiles;
    // Each action takes its own copy of the link: acting reloads the models.
    connect(tiles, &NavTileView::openRequested, this, [this](const QModelIndex& index) {
        if (const NavItem* item = navItemAt(index)) openNavItem(m_shell, this, NavItem(*item));
    });
    connect(tiles, &NavTileView::favoriteRequested, this, [this](const QModelIndex& index) {
        if (const NavItem* item = navItemAt(index)) toggleFavourite(NavItem(*item));
    });
    connect(tiles, &NavTileView::copyRequested, this, [this](const QModelIndex& index) {
        if (const NavItem* item = navItemAt(index)) copyLink(NavItem(*item));
    });
    connect(tiles, &NavTileView::menuRequested, this, [this, id = shown.id](const QModelIndex& index, const QPoint& anchor) {
        if (const NavItem* item = navItemAt(index)) showItemMenu(id, NavItem(*item), anchor);
    });
    column->addWidget(tiles);
}

QPixmap NavigatorPage::tileIcon(const NavItem& item, qreal dpr) {
    if (item.iconPath) {
        // Read once per file and address: a new address fetches the icon into the same file.
        const QString key = *item.iconPath + u'\n' + item.url + u'@' + QString::number(dpr);
        auto found = m_siteIcons.constFind(key);
        if (found == m_siteIcons.cend()) {
            // An icon file that cannot be read is stored as a null pixmap, so it is tried once and
            // not at every paint; the tile falls through to a glyph.
            const QIcon site(*item.iconPath);
            found = m_siteIcons.insert(key, site.isNull() ? QPixmap() : tilePixmap(site, dpr));
        }
        if (!found->isNull()) return *found;
    }
    // The stand-in glyphs are drawn once and shared by every tile.
    // Local targets (paths, existing files) get the applications glyph; every address else, a
    // mail address included, the globe. Which one an address gets is worked out on its first
    // paint: it asks the disk.
    auto web = m_webTargets.constFind(item.url);
    if (web == m_webTargets.cend()) {
        const QString target = item.url.trimmed();
        web = m_webTargets.insert(item.url, !target.isEmpty() && !NavSiteIconFetcher::isLikelyLocalTarget(target));
    }
    const QString glyph = *web ? QStringLiteral("public") : QStringLiteral("apps");
    // The key carries the pixel ratio, so a window moved to another screen gets its own sharp
    // copy.
    const QString key = glyph + u'@' + QString::number(dpr);
    auto found = m_glyphIcons.constFind(key);
    if (found == m_glyphIcons.cend()) found = m_glyphIcons.insert(key, tilePixmap(materialIcon(glyph), dpr));
    return *found;
}

void NavigatorPage::toggleFavourite(const NavItem& item) {
    NavigatorModule& module = NavigatorModule::of(m_shell);
    // Unmarking while only favourites show would hide the link the user is looking at.
    if (module.favoritesOnly() && item.favorite) module.setFavoritesOnly(false);
    runNavigatorAction(m_shell, this, [&] { m_shell.workspaceController().navigator().toggleFavorite(item.id); });
}

void NavigatorPage::copyLink(const NavItem& item) {
    QApplication::clipboard()->setText(item.url);
    m_shell.showPlanMessage(this, QStringLiteral("链接已复制。"));
}

void NavigatorPage::showItemMenu(const QString& categoryId, const NavItem& item, const QPoint& anchor) {
    // Moves follow the stored order, whatever the filters hide.
    const CardEntry entry = m_cardCache.value(categoryId);
    // The model's full list, not the proxy's: of five stored links the fourth has position 3 and
    // both moves enabled, even when it is the one tile the filters leave.
    const QList<NavItem> items = entry.links ? entry.links->items() : QList<NavItem>();
    qsizetype position = -1;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items[i].id == item.id) position = i;
    }
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("navItemMenu"));
    QAction* up = menu.addAction(QStringLiteral("上移"));
    up->setEnabled(position > 0);
    QAction* down = menu.addAction(QStringLiteral("下移"));
    down->setEnabled(position >= 0 && position < items.size() - 1);
    QAction* open = menu.addAction(QStringLiteral("打开链接"));
    QAction* reveal = menu.addAction(QStringLiteral("定位文件"));
    QAction* duplicate = menu.addAction(QStringLiteral("复制一份"));
    QAction* copy = menu.addAction(QStringLiteral("复制链接"));
    QAction* edit = menu.addAction(QStringLiteral("编辑"));
    QAction* remove = menu.addAction(QStringLiteral("删除"));
    // `item` is the caller's copy and lives through the menu's event loop, even if a refresh
    // replaces the model's links meanwhile.
    QAction* chosen = menu.exec(anchor);
    auto& nav = m_shell.workspaceController().navigator();
    if (chosen == up || chosen == down) {
        runNavigatorAction(m_shell, this, [&] {
            nav.moveItem(categoryId, chosen == up ? -1 : 1, item.id);
            NavigatorModule::of(m_shell).scrollToCategory(categoryId);
        });
    } else if (chosen == open) {
        openNavItem(m_shell, this, item);
    } else if (chosen == reveal) {
        const QString path = m_shell.workspaceState().storage.path + u'/' + item.id;
        if (!QFileInfo(path).isFile()) {
            m_shell.showPlanMessage(this, QStringLiteral("这个链接文件在磁盘上不存在。"));
        } else {
            runNavigatorAction(m_shell, this, [&] { m_shell.revealPathInSystem(path); });
        }
    } else if (chosen == duplicate) {
        runNavigatorAction(m_shell, this, [&] {
            if (nav.duplicateItem(item.id)) {
                NavigatorModule::of(m_shell).scrollToCategory(categoryId);
                m_shell.showPlanMessage(this, QStringLiteral("已复制链接。"));
            }
        });
    } else if (chosen == copy) {
        copyLink(item);
    } else if (chosen == edit) {
        promptEditNavItem(m_shell, this, categoryId, item);
    } else if (chosen == remove) {
        promptDeleteNavItem(m_shell, this, item);
    }
}

// ---- pane ----

NavigatorPane::NavigatorPane(DesktopShellState& shell, QWidget* parent) : QWidget(parent), m_shell(shell) {
    setObjectName(QStringLiteral("navigatorPane"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(themespacing::kPaneEdge, themespacing::kPageEdge, themespacing::kPaneEdge, 0);
    column->setSpacing(themespacing::kLabelGap);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("导航空间"), this);
    QFont titleFont = themeFont(TextStyle::titleMedium);
    titleFont.setWeight(QFont::Bold);
    title->setFont(titleFont);
    header->addWidget(title, 1);
    auto* create = toolbarButton(QStringLiteral("新建空间"), QStringLiteral("navCreateSpace"), "outlined", this);
    create->setIcon(materialIcon(QStringLiteral("add"), QColor(themecolor::kAccent)));
    connect(create, &QPushButton::clicked, this, [this] { promptCreateNavSpace(m_shell, this); });
    header->addWidget(create);
    column->addLayout(header);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("navSpaceCount"));
    setStyleProperty(m_count, "muted", true);
    column->addWidget(m_count);
    column->addSpacing(themespacing::kControlGap);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("navSpaceList"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    m_listHost = new QWidget(scroll);
    m_listHost->setObjectName(QStringLiteral("navSpaceListHost"));
    m_listHost->setAutoFillBackground(false);
    m_list = new QVBoxLayout(m_listHost);
    m_list->setContentsMargins(0, 0, 0, themespacing::kSectionGap);
    m_list->setSpacing(themespacing::kControlGap);
    // The stretch stays last and pushes the tiles to the top; rebuildTiles inserts in front of it.
    m_list->addStretch(1);
    scroll->setWidget(m_listHost);
    column->addWidget(scroll, 1);

    // A child of the list but not in its layout, so showGap can place the line freely between
    // tiles without moving them.
    m_gapIndicator = new QWidget(m_listHost);
    m_gapIndicator->setObjectName(QStringLiteral("navSpaceDropGap"));
    m_gapIndicator->setAutoFillBackground(true);
    QPalette gapPalette = m_gapIndicator->palette();
    gapPalette.setColor(QPalette::Window, QColor(themecolor::kAccent));
    m_gapIndicator->setPalette(gapPalette);
    m_gapIndicator->hide();

    // Drags without a space's id are not taken, so the drop handler below can read that format
    // from the data.
    auto* target =
        new DropTarget(m_listHost, [](const QMimeData* data) { return data->hasFormat(spaceMimeType()); });
    connect(target, &DropTarget::hovered, this,
            [this](const QMimeData*, const QPoint& pos) { showGap(gapAt(pos.y())); });
    connect(target, &DropTarget::left, m_gapIndicator, &QWidget::hide);
    connect(target, &DropTarget::dropped, this, [this](const QMimeData* data, const QPoint& pos) {
        m_gapIndicator->hide();
        const QString id = QString::fromUtf8(data->data(spaceMimeType()));
        const QList<NavSpace>& spaces = m_shell.workspaceState().navSpaces;
        // A space that is gone by the time of the drop leaves `from` at -1, and nothing is moved.
        int from = -1;
        for (int i = 0; i < spaces.size(); ++i) {
            if (spaces[i].id == id) from = i;
        }
        const int to = gapAt(pos.y());
        // Gaps are counted with the dragged tile still in place: space 1 dropped in gap 1 or 2
        // stays where it is, and space 0 dropped after the third tile gives from = 0, to = 3.
        if (from < 0 || to == from || to == from + 1) return;
        runNavigatorAction(m_shell, this, [&] { m_shell.workspaceController().navigator().reorderSpaces(from, to); });
    });
}

namespace {

// A space's description goes on its name's line, in small grey text, cut on its own.
void addDescriptionBesideTitle(SelectionTile& tile) {
    ElidedLabel* title = tile.titleLabel();
    QBoxLayout* texts = nullptr;
    // Searches the nested layouts of the tile for the one that holds the title. Items that are
    // widgets have no layout, so the recursion ends there with null; a title held by something
    // other than a box layout also gives null, and the tile is then left as it was.
    const std::function<QBoxLayout*(QLayout*)> find = [&](QLayout* layout) -> QBoxLayout* {
        for (int i = 0; layout && i < layout->count(); ++i) {
            QLayoutItem* item = layout->itemAt(i);
            if (item->widget() == title) return qobject_cast<QBoxLayout*>(layout);
            if (QBoxLayout* found = find(item->layout())) return found;
        }
        return nullptr;
    };
    texts = find(tile.layout());
    if (!texts) return;
    // The index is taken before the title leaves, so the new line with title and description lands
    // in the title's old place.
    const int at = texts->indexOf(title);
    texts->removeWidget(title);
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(themespacing::kCardItemGap);
    line->addWidget(title);
    auto* about = new ElidedLabel(QString(), &tile);
    about->setObjectName(QStringLiteral("navSpaceDescription"));
    about->setFont(tile.subtitleLabel()->font());
    about->setTextColor(QColor(themecolor::kMutedText));
    about->hide();
    line->addWidget(about, 1);
    texts->insertLayout(at, line);
}

}  // namespace

QString NavigatorPane::spaceMimeType() { return QStringLiteral("application/x-vantory-nav-space"); }

void NavigatorPane::refresh(const WorkspaceState& state) {
    m_count->setText(QStringLiteral("%1 个空间").arg(state.navSpaces.size()));
    // Goes first: the loop below pairs m_tiles[i] with navSpaces[i], which holds only once the
    // tiles match the ids and their order.
    rebuildTiles(state);
    const QString current = navigatorCurrentSpace(state).id;
    for (int i = 0; i < m_tiles.size(); ++i) {
        const NavSpace& space = state.navSpaces[i];
        int links = 0;
        for (const NavCategory& category : navCategoriesForSpace(state.navCategories, space)) {
            links += int(category.items.size());
        }
        WorkspaceSelectionTile* tile = m_tiles[i];
        tile->setTitle(space.name);
        // The counts have a line of their own, so a long description never cuts them.
        tile->setSubtitle(QStringLiteral("%1 个分组 / %2 个链接").arg(space.categoryIds.size()).arg(links));
        if (auto* about = tile->findChild<ElidedLabel*>(QStringLiteral("navSpaceDescription"))) {
            about->setText(space.description.trimmed());
            about->setVisible(!space.description.trimmed().isEmpty());
        }
        tile->setSelected(space.id == current);
        tile->dragHandle()->setProperty("current", space.id == current);
        tile->dragHandle()->update();
    }
}

void NavigatorPane::rebuildTiles(const WorkspaceState& state) {
    QStringList ids;
    for (const NavSpace& space : state.navSpaces) ids.append(space.id);
    // The same ids in the same order keep their tiles, and refresh writes a new name or
    // description into them; an added, removed or moved space replaces them all.
    if (ids == m_tileIds) return;
    // Tiles hold no input; a changed list gets fresh ones.
    for (WorkspaceSelectionTile* tile : m_tiles) {
        m_list->removeWidget(tile);
        tile->hide();
        tile->deleteLater();
    }
    m_tiles.clear();
    m_tileIds = ids;
    for (const QString& id : ids) {
        auto* handle = new NavSpaceDragHandle(m_listHost);
        auto* tile = new WorkspaceSelectionTile(QString(), QString(), false, handle, m_listHost);
        tile->setObjectName(QStringLiteral("navSpaceTile"));
        tile->setProperty("spaceId", id);
        addDescriptionBesideTitle(*tile);
        tile->menuButton()->setToolTip(QStringLiteral("导航空间操作"));
        connect(new DragSource(handle), &DragSource::dragStarted, this, [this, id, handle] { startDrag(id, handle); });
        connect(tile, &WorkspaceSelectionTile::tapped, this,
                [this, id] { m_shell.workspaceController().navigator().selectSpace(id); });
        connect(tile, &WorkspaceSelectionTile::menuActionChosen, this, [this, id](WorkspaceMenuAction action) {
            // The space is looked up when the menu is used, so the prompt gets its present name
            // and description, and for a space gone by then nothing happens. Actions other than
            // rename are taken as delete.
            for (const NavSpace& space : m_shell.workspaceState().navSpaces) {
                if (space.id != id) continue;
                if (action == WorkspaceMenuAction::rename) {
                    promptEditNavSpace(m_shell, this, space);
                } else {
                    promptDeleteNavSpace(m_shell, this, space);
                }
                return;
            }
        });
        m_list->insertWidget(int(m_tiles.size()), tile);
        m_tiles.append(tile);
    }
}

void NavigatorPane::startDrag(const QString& spaceId, QWidget* handle) {
    auto* data = new QMimeData;
    data->setData(spaceMimeType(), spaceId.toUtf8());
    auto* drag = new QDrag(handle);
    drag->setMimeData(data);
    for (WorkspaceSelectionTile* tile : m_tiles) {
        if (tile->dragHandle() == handle) {
            // The whole tile is the drag picture, and the hot spot is the handle's middle in tile
            // coordinates, so the tile hangs under the pointer as it was gripped: the 26 px handle
            // has its centre at (12, 12), and at (8, 10) in the tile that makes (20, 22).
            drag->setPixmap(tile->grab());
            drag->setHotSpot(handle->mapTo(tile, handle->rect().center()));
        }
    }
    // The shell holds its widgets still while the drag runs, so the handle outlives it.
    m_shell.beginDrag();
    runDrag(drag);
    // Covers drags that end without a drop, where the drop handler does not hide the line.
    m_gapIndicator->hide();
    // Pairs with beginDrag above; a return between the two would leave the shell holding its
    // widgets still.
    m_shell.endDrag();
}

int NavigatorPane::gapAt(int y) const {
    // Counts the tiles whose middle lies above y: with middles at 30, 90 and 150, y = 100 gives
    // gap 2, and the answer ranges from 0 to the number of tiles. Hovering and dropping use the
    // same count, so the space lands where the line showed.
    int gap = 0;
    for (const WorkspaceSelectionTile* tile : m_tiles) {
        if (tile->geometry().center().y() < y) ++gap;
    }
    return gap;
}

void NavigatorPane::showGap(int gap) {
    if (m_tiles.isEmpty()) return;
    // The line sits 5 px above the tile after the gap, or 3 px below the last tile for the gap at
    // the end. Gap 0 would fall at -5 for a tile at the very top, so it is held at 0.
    const int y = gap < m_tiles.size() ? m_tiles[gap]->geometry().top() - 5 : m_tiles.last()->geometry().bottom() + 3;
    m_gapIndicator->setGeometry(4, std::max(0, y), m_listHost->width() - 8, 2);
    m_gapIndicator->show();
    // Tiles created after the line lie above it in the stacking order and could cover it
    // otherwise.
    m_gapIndicator->raise();
}

}  // namespace vantory

#include "navigator_page.moc"
