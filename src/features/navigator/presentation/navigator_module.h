#pragma once

#include "shell/kit/shell_module.h"
#include "features/navigator/infrastructure/navigator_site_icons.h"

#include <QHash>
#include <QList>

#include <QSet>
#include <QString>
class QTimer;

#include <cstdint>
#include <optional>
#include <utility>

namespace vantory {

struct NavItem;

// The navigator as the shell sees it: the navigator route's page and pane, the "新建导航链接"
// tile, and the page's filters, which last as long as the shell.
class NavigatorModule : public ShellModule {
    Q_OBJECT

public:
    explicit NavigatorModule(DesktopShellState& shell);

    static NavigatorModule& of(const DesktopShellState& shell);

    // After the first frame has settled, the page's first visit is made cheaper.
    static constexpr int kWarmUpAfterFirstFrameMs = 2'000;

    RouteList routes() const override;
    void afterFirstFrame() override;
    QWidget* createPage(WorkspaceRoute route) override;
    QWidget* createPane(WorkspaceRoute route) override;
    QList<QuickCreateTile> quickCreateTiles(const WorkspaceState& state) const override;

    // Each setter that changes its value asks the shell for a refresh.
    bool favoritesOnly() const { return m_favoritesOnly; }
    void setFavoritesOnly(bool on);
    const std::optional<QString>& selectedTag() const { return m_selectedTag; }
    void setSelectedTag(const std::optional<QString>& tag);
    const std::optional<QString>& selectedCategoryId() const { return m_selectedCategoryId; }
    void setSelectedCategoryId(const std::optional<QString>& id);

    bool isCategoryCollapsed(const QString& id) const { return m_collapsedCategoryIds.contains(id); }
    void toggleCategoryCollapsed(const QString& id);

    // Selects the category and asks the page to bring its card into view once it is built.
    void scrollToCategory(const QString& id);
    // The category whose card the page still has to scroll to; taking it clears it.
    std::optional<QString> takePendingScroll();

    // Keeps the view state in step with the workspace, before the page is built: the selected
    // category stays one of the current space (else its first), collapsed ids of categories
    // that are gone are dropped, and the tag filter goes when the space has no such tag among
    // `spaceTags` (its available tags, as the page has them). Requests no rebuild.
    void syncWith(const WorkspaceState& state, const QStringList& spaceTags);

    // Fetches the site icon of a link without an icon file, one link at a time: once per address
    // it has (a changed address is fetched anew); a saved icon reloads the navigator so the tile
    // shows it.
    void requestSiteIcon(const NavItem& item);
    // Links whose fetch found no icon at least kSiteIconRetryMicros ago are fetched again (the
    // page calls this when it is shown).
    void retryFailedSiteIcons();
    // A site icon is being fetched, or waits for its turn.
    bool siteIconFetchPending() const { return !m_iconQueue.isEmpty(); }
    static constexpr std::int64_t kSiteIconRetryMicros = NavSiteIconFetcher::kHostBackoffMicros;
    // The icon services asked before the site itself; the build's settings until changed.
    void setSiteIconServices(const NavIconServices& services);

private:
    void fetchNextIcon();

    NavSiteIconFetcher* m_iconFetcher = nullptr;
    NavIconServices m_iconServices;
    QHash<QString, QString> m_iconsRequested;  // link id -> the address fetched for it
    QHash<QString, std::int64_t> m_iconsFailed;  // link id -> clock micros of the failure
    // (link id, target): the link's own strings, shared rather than copied, as a whole space
    // of links may wait here.
    QList<std::pair<QString, QString>> m_iconQueue;
    bool m_favoritesOnly = false;
    std::optional<QString> m_selectedTag;
    std::optional<QString> m_selectedCategoryId;
    QSet<QString> m_collapsedCategoryIds;
    std::optional<QString> m_pendingScroll;
};

}  // namespace vantory
