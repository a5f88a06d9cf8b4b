#pragma once

#include "shell/kit/shell_module.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace vantory {

class AppUpdateController;

// The settings route: update card, data root and the rail's order and visibility. Owns the
// shell's update checker: made and started with the shell (from the AppUpdateStartup that
// start-up hands in, the build's settings without one) and stopped with it. A saved address and
// the time of each check go to the launcher configuration when start-up handed one in. An unread update
// puts a dot on the settings button.
class SettingsModule : public ShellModule {
    Q_OBJECT

public:
    explicit SettingsModule(DesktopShellState& shell);
    ~SettingsModule() override;

    static SettingsModule& of(const DesktopShellState& shell);

    RouteList routes() const override;
    QWidget* createPage(WorkspaceRoute route) override;
    bool showsBadge(WorkspaceRoute route) const override;

    AppUpdateController& updates() const { return *m_updates; }

    // The settings page is shown with an unread update: it is marked seen one turn later, once
    // the frame is on screen, unless the shell went to another page meanwhile. Also when the
    // window comes back on the settings page after it was closed (the program ran on hidden).
    void markUpdateSeenOnceShown();
    bool updateSeenPending() const { return m_updateSeenPending; }
    // The update card's button. A downloaded installer in one of this platform's package formats
    // is handed over: after a confirmation, pending edits are written and the workspace saved,
    // the installer is opened, and the program ends 400 ms later. A failure to save or to open
    // is shown and the program keeps running. Anything else is the checker's primary action.
    void runUpdateAction(QWidget* context);
    // Stores the address for this and later shells, hands it to the checker and says so in a
    // toast. Throws when the launcher configuration cannot be written (nothing changes then).
    void saveUpdateManifestUrl(QWidget* context, const std::optional<QString>& address);

signals:
    // The launcher configuration now holds this address (none: the default) or this time of the
    // last finished check, for the shells that come after this one.
    void updateManifestUrlStored(const std::optional<QString>& address);
    void updateCheckRecorded(std::int64_t epochMicros);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<AppUpdateController> m_updates;
    // Whether changes go to the launcher configuration (start-up handed in its values).
    bool m_storesUpdateValues = false;
    bool m_updateSeenPending = false;
};

}  // namespace vantory
