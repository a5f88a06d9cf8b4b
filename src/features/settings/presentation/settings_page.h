#pragma once

#include "shell/kit/desktop_shell_state.h"
#include "features/settings/actions/app_update.h"

#include <QScrollArea>
#include <QString>

#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace vantory {

class SettingsModule;
class ToneButton;
struct WorkspaceState;

// The texts of the update card for a snapshot; the "unconfigured" body says whether the build
// brings a default address.
QString updateStatusTitle(const AppUpdateSnapshot& snapshot);
QString updateStatusBody(const AppUpdateSnapshot& snapshot, bool hasDefaultManifestUrl);
// "尚未检查", or the local time as yyyy-MM-dd HH:mm.
QString formatUpdateTimestamp(const std::optional<QDateTime>& time);

// The rows of the navigation-order card. A row is dragged by its handle only; a drop hands the
// new index (counted before the dragged row is taken out) and the old one to onReorder.
class RouteOrderList : public QWidget {
    Q_OBJECT

public:
    RouteOrderList(DesktopShellState& shell, QWidget* parent = nullptr);
    void refresh(const WorkspaceState& state);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int gapAt(int y) const;
    void finishDrag(bool drop);

    DesktopShellState& m_shell;
    QVBoxLayout* m_rows;
    QList<QWidget*> m_rowWidgets;
    QList<QWidget*> m_handles;
    QWidget* m_indicator;
    RouteList m_shownOrder;
    RouteList m_shownHidden;
    int m_dragRow = -1;
    int m_dragGap = -1;
};

// The settings route's page: the update card, the data-root card and the navigation-order card.
class SettingsPage : public QScrollArea, public ShellRouteView {
    Q_OBJECT

public:
    SettingsPage(SettingsModule& module, DesktopShellState& shell, QWidget* parent = nullptr);
    void refresh(const WorkspaceState& state) override;

private:
    QWidget* buildUpdateCard();
    QWidget* buildDataRootCard();
    QWidget* buildRouteOrderCard();
    // A rebuild puts the configured address into the field, over any unsaved text; the save's
    // own refreshes of its busy state do not.
    void refreshUpdateCard(bool syncAddress = true);
    void saveManifestUrl(const std::optional<QString>& value);
    void promptSwitchDataRoot();

    SettingsModule& m_module;
    DesktopShellState& m_shell;
    QString m_dataRootPath;

    QLabel* m_statusTitle = nullptr;
    QLabel* m_statusBody = nullptr;
    ToneButton* m_primaryButton = nullptr;
    QLabel* m_currentVersion = nullptr;
    QLabel* m_latestVersion = nullptr;
    QLabel* m_lastChecked = nullptr;
    QProgressBar* m_progress = nullptr;
    QWidget* m_notesBox = nullptr;
    QVBoxLayout* m_notesList = nullptr;
    QLabel* m_error = nullptr;
    QLabel* m_installerPath = nullptr;

    QLineEdit* m_manifestField = nullptr;
    QPushButton* m_saveButton = nullptr;
    QPushButton* m_clearButton = nullptr;
    QLabel* m_manifestError = nullptr;
    // The configured address the field was last brought in line with: the field follows only
    // when the configured address itself changes, so a typed, unsaved address survives refreshes.
    std::optional<QString> m_syncedManifestUrl;
    bool m_saving = false;

    QLabel* m_dataRootLabel = nullptr;
    RouteOrderList* m_routeOrder = nullptr;
};

}  // namespace vantory
