/*
 * Plugs the navigator into the shell and keeps what must outlast its page: the filters, the
 * selected and collapsed categories, a pending scroll and the queue of site icons. Setters change
 * a value and ask the shell to rebuild; the page's refresh then calls syncWith, reads the values
 * and takes the pending scroll. Icons are fetched one after another: the head of m_iconQueue is
 * the link being fetched and stays there until the fetcher reports finished, which removes it and
 * starts the next. A saved icon reloads the navigator from storage.
 */
#include "features/navigator/presentation/navigator_module.h"

#include "core/support/clock.h"
#include "shell/kit/desktop_shell_state.h"
#include "workspace/workspace_controller.h"
#include "workspace/workspace_state.h"
#include "features/navigator/infrastructure/navigator_site_icons.h"
#include "features/navigator/infrastructure/navigator_storage.h"
#include "features/navigator/presentation/navigator_prompts.h"
#include "features/navigator/presentation/navigator_page.h"
#include "features/navigator/actions/workspace_controller_navigator.h"

#include <QApplication>
#include <QImage>
#include <QStyle>
#include <QTimer>
#include <QPointer>

namespace vantory {

NavigatorModule::NavigatorModule(DesktopShellState& shell)
    : ShellModule(shell), m_iconServices(NavSiteIconFetcher::buildServices()) {}

NavigatorModule& NavigatorModule::of(const DesktopShellState& shell) {
    auto* module = shell.findModule<NavigatorModule>();
    if (!module) {
        qFatal("the navigator module is not plugged into this shell");
    }
    return *module;
}

RouteList NavigatorModule::routes() const { return {WorkspaceRoute::navigator}; }

void NavigatorModule::afterFirstFrame() {
    // The page's first visit would otherwise look up the icon theme for the search field's clear
    // button. (Its first site icon request also sets up TLS, about 10 ms, but made ahead that
    // keeps the TLS library's pages, some 7 MiB, for users who never open the page.)
    QTimer::singleShot(kWarmUpAfterFirstFrameMs, this,
                       [] { QApplication::style()->standardIcon(QStyle::SP_LineEditClearButton); });
}

QWidget* NavigatorModule::createPage(WorkspaceRoute) { return new NavigatorPage(shellState()); }

QWidget* NavigatorModule::createPane(WorkspaceRoute) { return new NavigatorPane(shellState()); }

QList<QuickCreateTile> NavigatorModule::quickCreateTiles(const WorkspaceState& state) const {
    const NavSpace space = navigatorCurrentSpace(state);
    const QPointer<DesktopShellState> shell(&shellState());
    // The action holds a QPointer, so it does nothing if the shell is gone by the time the tile is
    // chosen.
    return {{QStringLiteral("link"), QStringLiteral("新建导航链接"), space.name, 70, [shell](QWidget* context) {
                 if (shell) promptCreateNavItem(*shell, context, std::nullopt);
             }}};
}

void NavigatorModule::requestSiteIcon(const NavItem& item) {
    if (item.iconPath) return;
    const auto asked = m_iconsRequested.constFind(item.id);
    // The same link with the same address is asked for once, whether that fetch is waiting, done
    // or failed; retryFailedSiteIcons lifts this by removing the entry.
    if (asked != m_iconsRequested.cend() && *asked == item.url) return;
    if (!shellState().workspaceController().boundRootPath()) return;
    // A new address is worth asking its site at once, even one that failed a moment ago.
    if (asked != m_iconsRequested.cend() && m_iconFetcher) m_iconFetcher->forgetSiteFailure(item.url);
    m_iconsRequested.insert(item.id, item.url);
    m_iconsFailed.remove(item.id);
    m_iconQueue.append({item.id, item.url});
    // With more than one entry a fetch is already under way, and its finished handler will get to
    // this one.
    if (m_iconQueue.size() == 1) fetchNextIcon();
}

void NavigatorModule::retryFailedSiteIcons() {
    const std::int64_t now = Clock::nowMicros();
    QStringList due;
    for (auto it = m_iconsFailed.begin(); it != m_iconsFailed.end();) {
        if (now - it.value() >= kSiteIconRetryMicros) {
            due.append(it.key());
            it = m_iconsFailed.erase(it);
        } else {
            ++it;
        }
    }
    // A second pass, because requestSiteIcon removes from m_iconsFailed, which the loop above is
    // walking. The id leaves m_iconsRequested first, or the unchanged address would be turned away
    // there; a link that no longer exists is just forgotten.
    for (const QString& id : due) {
        m_iconsRequested.remove(id);
        if (const auto item = shellState().workspaceController().navigator().itemById(id)) requestSiteIcon(*item);
    }
}

void NavigatorModule::setSiteIconServices(const NavIconServices& services) {
    m_iconServices = services;
    // The next fetchNextIcon makes a fetcher with the new services; the queue goes too, as its
    // head belonged to the old one.
    delete std::exchange(m_iconFetcher, nullptr);
    m_iconQueue.clear();
}

void NavigatorModule::fetchNextIcon() {
    if (!m_iconFetcher) {
        m_iconFetcher = new NavSiteIconFetcher(
            m_iconServices, [](const QByteArray& bytes) { return !QImage::fromData(bytes).isNull(); }, this);
        // The head is still queued while this runs: a failure is noted under its id, and a request
        // made during the reload finds the queue occupied and waits instead of starting a second
        // fetch.
        connect(m_iconFetcher, &NavSiteIconFetcher::finished, this, [this](bool saved) {
            if (!saved && !m_iconQueue.isEmpty()) {
                m_iconsFailed.insert(m_iconQueue.first().first, Clock::nowMicros());
            }
            if (saved) {
                try {
                    shellState().workspaceController().navigator().reloadFromStorage();
                } catch (const std::exception&) {
                    // The next change reloads and reports; an icon is not worth a message.
                }
            }
            if (!m_iconQueue.isEmpty()) m_iconQueue.removeFirst();
            fetchNextIcon();
        });
    }
    const auto root = shellState().workspaceController().boundRoot();
    // Stops at the first fetch that starts; one that is refused or throws is dropped and the next
    // is tried.
    while (!m_iconQueue.isEmpty() && root) {
        const auto [id, target] = m_iconQueue.first();
        // A link deleted or renamed since it was queued is not fetched (fetch refuses it).
        try {
            if (m_iconFetcher->fetch(target, NavigationModuleStorage::itemFilePath(*root, id))) return;
        } catch (const std::exception&) {
        }
        m_iconQueue.removeFirst();
    }
}

void NavigatorModule::setFavoritesOnly(bool on) {
    if (m_favoritesOnly != on) {
        m_favoritesOnly = on;
        shellState().requestRebuild();
    }
}

void NavigatorModule::setSelectedTag(const std::optional<QString>& tag) {
    if (m_selectedTag != tag) {
        m_selectedTag = tag;
        shellState().requestRebuild();
    }
}

void NavigatorModule::setSelectedCategoryId(const std::optional<QString>& id) {
    if (m_selectedCategoryId != id) {
        m_selectedCategoryId = id;
        shellState().requestRebuild();
    }
}

void NavigatorModule::toggleCategoryCollapsed(const QString& id) {
    if (!m_collapsedCategoryIds.remove(id)) m_collapsedCategoryIds.insert(id);
    shellState().requestRebuild();
}

void NavigatorModule::scrollToCategory(const QString& id) {
    m_selectedCategoryId = id;
    // The rebuild is asked for even when this category was selected already, since the page's
    // refresh is what picks up the pending scroll.
    m_pendingScroll = id;
    shellState().requestRebuild();
}

std::optional<QString> NavigatorModule::takePendingScroll() { return std::exchange(m_pendingScroll, std::nullopt); }

void NavigatorModule::syncWith(const WorkspaceState& state, const QStringList& spaceTags) {
    QSet<QString> existing;
    for (const NavCategory& category : state.navCategories) existing.insert(category.id);
    m_collapsedCategoryIds.intersect(existing);
    const QStringList ids = navigatorCurrentSpace(state).categoryIds;
    // With categories [a, b], a selection of c or none becomes a; without categories there is
    // nothing to select.
    if (ids.isEmpty()) {
        m_selectedCategoryId.reset();
    } else if (!m_selectedCategoryId || !ids.contains(*m_selectedCategoryId)) {
        m_selectedCategoryId = ids.first();
    }
    // A tag the space no longer has is let go, not kept to come back with a later link.
    if (m_selectedTag && !spaceTags.contains(*m_selectedTag)) {
        m_selectedTag.reset();
    }
}

}  // namespace vantory
