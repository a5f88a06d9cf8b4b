#include "features/navigator/presentation/navigator_page.h"

#include "app/shell/flow_layout.h"
#include "app/shell/selection_tiles.h"
#include "app/state/workspace_controller.h"
#include "app/state/workspace_state.h"
#include "app/theme.h"
#include "features/navigator/domain/navigator_filter.h"
#include "features/navigator/domain/navigator_links.h"
#include "features/navigator/presentation/navigator_dialogs.h"
#include "features/navigator/presentation/navigator_module.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantory {

namespace {

constexpr int kTileWidth = 132;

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

QString tooltipFor(const NavItem& item) {
    QStringList lines{item.url.trimmed()};
    if (!item.description.trimmed().isEmpty()) lines.append(item.description.trimmed());
    QStringList tags;
    for (const QString& tag : item.tags) {
        if (!tag.trimmed().isEmpty()) tags.append(tag.trimmed());
    }
    if (!tags.isEmpty()) lines.append(QStringLiteral("标签：") + tags.join(QStringLiteral("、")));
    lines.removeAll(QString());
    return lines.join(QLatin1Char('\n'));
}

QIcon iconFor(const NavItem& item, const QString& root) {
    if (item.iconPath) {
        const QIcon cached(*item.iconPath);
        if (!cached.isNull()) return cached;
    }
    const bool web = navigatorOpenTarget(item.url, root).startsWith(QStringLiteral("http"));
    return materialIcon(web ? QStringLiteral("public") : QStringLiteral("apps"));
}

}  // namespace

NavigatorPage::NavigatorPage(DesktopShellState& shell, QWidget* parent) : QWidget(parent), m_shell(shell) {
    setObjectName(QStringLiteral("navigatorPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 12);
    column->setSpacing(10);

    auto* toolbar = new QHBoxLayout;
    toolbar->setSpacing(12);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("navigatorSearch"));
    m_search->setPlaceholderText(QStringLiteral("搜索分组和链接"));
    m_search->setClearButtonEnabled(true);
    shell.bindGlobalSearchField(m_search);
    toolbar->addWidget(m_search, 1);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    m_favorites = toolbarButton(QStringLiteral("仅看收藏"), QStringLiteral("navFavoritesOnly"), "outlined", this);
    m_favorites->setCheckable(true);
    connect(m_favorites, &QPushButton::toggled, this,
            [this](bool on) { NavigatorModule::of(m_shell).setFavoritesOnly(on); });
    auto* create = toolbarButton(QStringLiteral("新建链接"), QStringLiteral("navCreateLink"), "primary", this);
    connect(create, &QPushButton::clicked, this, [this] { promptCreateNavItem(m_shell, this, std::nullopt); });
    auto* createCategory = toolbarButton(QStringLiteral("新建分组"), QStringLiteral("navCreateCategory"), "outlined", this);
    connect(createCategory, &QPushButton::clicked, this, [this] { promptCreateNavCategory(m_shell, this); });
    auto* import = toolbarButton(QStringLiteral("导入链接"), QStringLiteral("navImport"), "outlined", this);
    connect(import, &QPushButton::clicked, this, [this] { promptImportNavItems(m_shell, this); });
    for (QWidget* widget : {static_cast<QWidget*>(m_favorites), static_cast<QWidget*>(create),
                            static_cast<QWidget*>(createCategory), static_cast<QWidget*>(import)}) {
        actions->addWidget(widget);
    }
    toolbar->addLayout(actions);
    column->addLayout(toolbar);

    m_tagRow = new QWidget(this);
    m_tagLayout = new QHBoxLayout(m_tagRow);
    m_tagLayout->setContentsMargins(0, 0, 0, 0);
    m_tagLayout->setSpacing(6);
    column->addWidget(m_tagRow);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("navigatorScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    m_cards = new QVBoxLayout(body);
    m_cards->setContentsMargins(0, 0, 0, 0);
    m_cards->setSpacing(12);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);
}

void NavigatorPage::refresh(const WorkspaceState& state) {
    NavigatorModule& module = NavigatorModule::of(m_shell);
    {
        const QSignalBlocker block(m_favorites);
        m_favorites->setChecked(module.favoritesOnly());
    }
    const QList<NavCategory> categories = navigatorCurrentCategories(state);
    const QStringList tags = availableNavigatorTags(categories);
    std::optional<QString> tag = module.selectedTag();
    if (tag && !tags.contains(*tag)) tag.reset();

    while (QLayoutItem* item = m_tagLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_tagRow->setVisible(!tags.isEmpty());
    const auto addChip = [&](const QString& text, const std::optional<QString>& value) {
        auto* chip = toolbarButton(text, QStringLiteral("navTagChip"), "outlined", m_tagRow);
        chip->setCheckable(true);
        chip->setChecked(tag == value);
        connect(chip, &QPushButton::clicked, this, [this, value, current = tag] {
            NavigatorModule::of(m_shell).setSelectedTag(current == value ? std::nullopt : value);
        });
        m_tagLayout->addWidget(chip);
    };
    addChip(QStringLiteral("全部标签"), std::nullopt);
    for (const QString& name : tags) addChip(QStringLiteral("#") + name, name);
    m_tagLayout->addStretch(1);

    while (QLayoutItem* item = m_cards->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    if (categories.isEmpty()) {
        auto* empty = new QLabel(QStringLiteral("当前空间还没有分组"), this);
        empty->setObjectName(QStringLiteral("navEmptySpace"));
        empty->setAlignment(Qt::AlignCenter);
        m_cards->addWidget(empty);
    } else {
        const QList<NavCategory> visible =
            visibleNavigatorCategories(categories, m_shell.globalSearchText(), module.favoritesOnly(), tag);
        if (visible.isEmpty()) {
            auto* none = new QWidget(this);
            auto* row = new QHBoxLayout(none);
            row->addStretch(1);
            row->addWidget(new QLabel(QStringLiteral("没有符合筛选条件的链接。"), none));
            auto* clear = toolbarButton(QStringLiteral("清除筛选"), QStringLiteral("navClearFilters"), "outlined", none);
            connect(clear, &QPushButton::clicked, this, [this] {
                m_shell.setGlobalSearchFieldText(QString());
                NavigatorModule::of(m_shell).setFavoritesOnly(false);
            });
            row->addWidget(clear);
            row->addStretch(1);
            m_cards->addWidget(none);
        }
        for (const NavCategory& shown : visible) {
            for (const NavCategory& stored : categories) {
                if (stored.id == shown.id) m_cards->addWidget(buildCard(shown, stored));
            }
        }
    }
    m_cards->addStretch(1);
}

QWidget* NavigatorPage::buildCard(const NavCategory& shown, const NavCategory& stored) {
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("navCategoryCard"));
    card->setProperty("categoryId", shown.id);
    markAsCard(card);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 12, 16, 12);

    auto* header = new QHBoxLayout;
    auto* name = new QLabel(shown.name, card);
    name->setFont(themeFont(TextStyle::titleMedium));
    header->addWidget(name);
    const QString description = shown.description.trimmed().isEmpty()
                                    ? QStringLiteral("把相关链接集中放在同一个分组里，方便快速访问。")
                                    : shown.description.trimmed();
    auto* about = new QLabel(description, card);
    setStyleProperty(about, "muted", true);
    header->addWidget(about, 1);
    header->addWidget(badge(QStringLiteral("%1 个链接").arg(shown.items.size()), card));
    const auto favourites = std::count_if(shown.items.begin(), shown.items.end(), [](const NavItem& i) { return i.favorite; });
    if (favourites > 0) header->addWidget(badge(QStringLiteral("%1 个收藏").arg(favourites), card));
    auto* add = toolbarButton(QStringLiteral("添加链接"), QStringLiteral("navAddLink"), "outlined", card);
    connect(add, &QPushButton::clicked, this, [this, id = shown.id] { promptCreateNavItem(m_shell, this, id); });
    header->addWidget(add);
    auto* more = new QToolButton(card);
    more->setObjectName(QStringLiteral("cardMenuButton"));
    more->setIcon(materialIcon(QStringLiteral("more_horiz")));
    more->setToolTip(QStringLiteral("分组操作"));
    connect(more, &QToolButton::clicked, this, [this, more, shown] {
        const NavSpace space = navigatorCurrentSpace(m_shell.workspaceState());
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
        QAction* chosen = menu.exec(more->mapToGlobal(QPoint(0, more->height())));
        auto& nav = m_shell.workspaceController().navigator();
        if (chosen == up || chosen == down) {
            runNavigatorAction(m_shell, this, [&] { nav.moveCategory(shown.id, chosen == up ? -1 : 1); });
        } else if (chosen == folder) {
            const QString path = m_shell.workspaceState().storage.path + u'/' + shown.id;
            if (!QFileInfo(path).isDir()) {
                m_shell.showPlanMessage(this, QStringLiteral("这个分组文件夹在磁盘上不存在。"));
            } else {
                runNavigatorAction(m_shell, this, [&] { m_shell.openPathInSystem(path); });
            }
        } else if (chosen == copy) {
            runNavigatorAction(m_shell, this, [&] {
                if (nav.duplicateCategory(shown.id)) m_shell.showPlanMessage(this, QStringLiteral("已复制分组。"));
            });
        } else if (chosen == edit) {
            promptEditNavCategory(m_shell, this, shown);
        } else if (chosen == remove) {
            promptDeleteNavCategory(m_shell, this, shown);
        }
    });
    header->addWidget(more);
    column->addLayout(header);

    if (shown.items.isEmpty()) {
        auto* empty = new QLabel(QStringLiteral("这个分组里还没有链接，点击“添加链接”开始。"), card);
        setStyleProperty(empty, "muted", true);
        column->addWidget(empty);
        return card;
    }
    auto* tiles = new QListWidget(card);
    tiles->setObjectName(QStringLiteral("navLinkTiles"));
    tiles->setViewMode(QListView::IconMode);
    tiles->setMovement(QListView::Static);
    tiles->setResizeMode(QListView::Adjust);
    tiles->setWordWrap(true);
    tiles->setIconSize(QSize(36, 36));
    tiles->setGridSize(QSize(kTileWidth, 92));
    tiles->setFrameShape(QFrame::NoFrame);
    tiles->setContextMenuPolicy(Qt::CustomContextMenu);
    tiles->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (const NavItem& item : shown.items) {
        auto* row = new QListWidgetItem(iconFor(item, m_shell.workspaceState().storage.path), (item.favorite ? QStringLiteral("★ ") : QString()) + item.title);
        if (item.emoji) row->setText(*item.emoji + QLatin1Char(' ') + row->text());
        row->setToolTip(tooltipFor(item));
        row->setData(Qt::UserRole, item.id);
        NavigatorModule::of(m_shell).requestSiteIcon(item);
        tiles->addItem(row);
    }
    const int perRow = std::max(1, (width() - 64) / kTileWidth);
    tiles->setFixedHeight(92 * int((shown.items.size() + perRow - 1) / perRow) + 8);
    const auto itemOf = [shown](QListWidgetItem* row) -> std::optional<NavItem> {
        for (const NavItem& item : shown.items) {
            if (row && item.id == row->data(Qt::UserRole).toString()) return item;
        }
        return std::nullopt;
    };
    connect(tiles, &QListWidget::itemActivated, this, [this, itemOf](QListWidgetItem* row) {
        if (const auto item = itemOf(row)) openNavItem(m_shell, this, *item);
    });
    connect(tiles, &QListWidget::customContextMenuRequested, this, [this, tiles, itemOf, stored](const QPoint& at) {
        if (const auto item = itemOf(tiles->itemAt(at))) showItemMenu(stored, *item, tiles->viewport()->mapToGlobal(at));
    });
    column->addWidget(tiles);
    return card;
}

void NavigatorPage::showItemMenu(const NavCategory& stored, const NavItem& item, const QPoint& at) {
    qsizetype position = -1;
    for (qsizetype i = 0; i < stored.items.size(); ++i) {
        if (stored.items[i].id == item.id) position = i;
    }
    QMenu menu(this);
    QAction* up = menu.addAction(QStringLiteral("上移"));
    up->setEnabled(position > 0);
    QAction* down = menu.addAction(QStringLiteral("下移"));
    down->setEnabled(position >= 0 && position < stored.items.size() - 1);
    QAction* open = menu.addAction(QStringLiteral("打开链接"));
    QAction* reveal = menu.addAction(QStringLiteral("定位文件"));
    QAction* duplicate = menu.addAction(QStringLiteral("复制一份"));
    QAction* copy = menu.addAction(QStringLiteral("复制链接"));
    QAction* favourite = menu.addAction(item.favorite ? QStringLiteral("取消收藏") : QStringLiteral("收藏"));
    QAction* edit = menu.addAction(QStringLiteral("编辑"));
    QAction* remove = menu.addAction(QStringLiteral("删除"));
    QAction* chosen = menu.exec(at);
    auto& nav = m_shell.workspaceController().navigator();
    if (chosen == up || chosen == down) {
        runNavigatorAction(m_shell, this, [&] { nav.moveItem(stored.id, chosen == up ? -1 : 1, item.id); });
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
            if (nav.duplicateItem(item.id)) m_shell.showPlanMessage(this, QStringLiteral("已复制链接。"));
        });
    } else if (chosen == copy) {
        QApplication::clipboard()->setText(item.url);
        m_shell.showPlanMessage(this, QStringLiteral("链接已复制。"));
    } else if (chosen == favourite) {
        NavigatorModule& module = NavigatorModule::of(m_shell);
        // Unmarking while only favourites show would hide the link the user is looking at.
        if (module.favoritesOnly() && item.favorite) module.setFavoritesOnly(false);
        runNavigatorAction(m_shell, this, [&] { nav.toggleFavorite(item.id); });
    } else if (chosen == edit) {
        promptEditNavItem(m_shell, this, stored.id, item);
    } else if (chosen == remove) {
        promptDeleteNavItem(m_shell, this, item);
    }
}

NavigatorPane::NavigatorPane(DesktopShellState& shell, QWidget* parent) : QWidget(parent), m_shell(shell) {
    setObjectName(QStringLiteral("navigatorPane"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 18, 14, 12);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("导航空间"), this);
    title->setFont(themeFont(TextStyle::titleMedium));
    header->addWidget(title, 1);
    auto* create = toolbarButton(QStringLiteral("新建空间"), QStringLiteral("navCreateSpace"), "outlined", this);
    connect(create, &QPushButton::clicked, this, [this] { promptCreateNavSpace(m_shell, this); });
    header->addWidget(create);
    column->addLayout(header);
    m_count = new QLabel(this);
    setStyleProperty(m_count, "muted", true);
    column->addWidget(m_count);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("navSpaceList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSpacing(4);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(m_list, 1);
}

void NavigatorPane::refresh(const WorkspaceState& state) {
    m_count->setText(QStringLiteral("%1 个空间").arg(state.navSpaces.size()));
    m_list->clear();
    QSet<QString> existing;
    for (const NavCategory& category : state.navCategories) existing.insert(category.id);
    for (const NavSpace& space : state.navSpaces) {
        int links = 0;
        for (const NavCategory& category : navCategoriesForSpace(state.navCategories, space)) {
            links += int(category.items.size());
        }
        const QString counts =
            QStringLiteral("%1 个分组 / %2 个链接").arg(space.categoryIds.size()).arg(links);
        const QString subtitle = space.description.trimmed().isEmpty()
                                     ? counts
                                     : space.description.trimmed() + QStringLiteral(" · ") + counts;
        auto* tile = new WorkspaceSelectionTile(space.name, subtitle, space.id == state.activeNavSpaceId);
        tile->setObjectName(QStringLiteral("navSpaceTile"));
        auto* row = new QListWidgetItem(m_list);
        row->setSizeHint(QSize(m_list->viewport()->width() - 8, tile->sizeHint().height()));
        m_list->setItemWidget(row, tile);
        connect(tile, &WorkspaceSelectionTile::tapped, this,
                [this, id = space.id] { m_shell.workspaceController().navigator().selectSpace(id); });
        connect(tile, &WorkspaceSelectionTile::menuActionChosen, this, [this, space](WorkspaceMenuAction action) {
            if (action == WorkspaceMenuAction::rename) {
                promptEditNavSpace(m_shell, this, space);
            } else {
                promptDeleteNavSpace(m_shell, this, space);
            }
        });
    }
}

}  // namespace vantory
