/*
 * Shows the settings page as three stacked cards: update status with its address editor, data
 * root, and navigation order. The constructor builds the widgets once, and refresh() fills them
 * from the workspace state and the checker's snapshot. Input travels the other way: buttons call
 * the module or the shell, while a drag or a visibility switch calls the workspace controller. Two
 * pieces of state hold updates back: m_dragRow stops the route list from rebuilding its rows
 * during a drag, and m_saving locks the address editor during a save.
 */
#include "features/settings/presentation/settings_page.h"

#include "features/settings/presentation/settings_module.h"
#include "shell/kit/dialog_service.h"
#include "shell/kit/route_meta.h"
#include "shell/kit/prompt_dialog.h"
#include "shell/kit/tone_button.h"
#include "workspace/workspace_controller.h"
#include "workspace/workspace_state.h"
#include "workspace/workspace_store.h"
#include "shell/kit/system_open.h"
#include "shell/kit/theme.h"

#include <QCheckBox>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace vantory {

namespace {

// Upper limit of release notes on the card: with six notes the first four appear and the rest are
// left out.
constexpr int kMaxShownNotes = 4;

// Object name and tone are optional; null skips them. Labels made here wrap, so a caller that
// needs a single line has to turn that off again, as the visibility text in the route rows does.
QLabel* makeLabel(const QString& text, QWidget* parent, const char* objectName = nullptr, const char* tone = nullptr) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    if (objectName) {
        label->setObjectName(QString::fromLatin1(objectName));
    }
    if (tone) {
        setTone(label, tone);
    }
    return label;
}

// Takes the theme font of the given style but forces its weight to semi-bold. Unlike makeLabel(),
// the text does not wrap.
QLabel* makeTitle(const QString& text, QWidget* parent, TextStyle style = TextStyle::titleMedium) {
    auto* label = new QLabel(text, parent);
    QFont font = themeFont(style);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

QPushButton* makeOutlinedButton(const QString& icon, const QString& text, const char* objectName, QWidget* parent) {
    auto* button = new QPushButton(materialIcon(icon), text, parent);
    button->setObjectName(QString::fromLatin1(objectName));
    setKit(button, "outlined");
    return button;
}

// A titled card; the content goes into the returned column.
QVBoxLayout* makeCard(QWidget* card, const QString& title) {
    markAsCard(card);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(themespacing::inset(themespacing::kPageEdge, themespacing::kPageEdge));
    column->setSpacing(themespacing::kBlockGap);
    // An empty title adds no heading. The update card uses this because its title shares a row
    // with the primary button.
    if (!title.isEmpty()) {
        column->addWidget(makeTitle(title, card));
    }
    return column;
}

// A small labelled value.
QLabel* addChip(QHBoxLayout* row, const QString& label, const char* objectName, QWidget* parent) {
    auto* chip = new QWidget(parent);
    auto* column = new QVBoxLayout(chip);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(themespacing::kTextLineGap);
    column->addWidget(makeLabel(label, chip, nullptr, "muted"));
    // Starts empty and is returned so that the caller can keep it; refreshUpdateCard() writes the
    // value on each refresh.
    auto* value = new QLabel(chip);
    value->setObjectName(QString::fromLatin1(objectName));
    setKit(value, "miniTag");
    column->addWidget(value);
    row->addWidget(chip);
    return value;
}

// An available update without a package for this platform gets the "open" icon instead of the
// download one. Statuses other than available and downloaded, failed and idle among them, fall
// through to the refresh icon.
QString primaryActionIcon(const AppUpdateSnapshot& snapshot) {
    if (snapshot.status == AppUpdateStatus::available) {
        return snapshot.package ? QStringLiteral("download") : QStringLiteral("open_in_new");
    }
    return snapshot.status == AppUpdateStatus::downloaded ? QStringLiteral("install_desktop") : QStringLiteral("refresh");
}

// The statuses in which an action is already running. refreshUpdateCard() disables the primary
// button for them, so a second click cannot start another one.
bool isBusy(AppUpdateStatus status) {
    return status == AppUpdateStatus::checking || status == AppUpdateStatus::downloading ||
           status == AppUpdateStatus::openingInstaller;
}

}  // namespace

QString updateStatusTitle(const AppUpdateSnapshot& snapshot) {
    switch (snapshot.status) {
    case AppUpdateStatus::idle:
        return QStringLiteral("应用升级");
    case AppUpdateStatus::unconfigured:
        return QStringLiteral("升级源尚未配置");
    case AppUpdateStatus::checking:
        return QStringLiteral("正在检查新版本");
    case AppUpdateStatus::upToDate:
        return QStringLiteral("当前已是最新版本");
    case AppUpdateStatus::available: {
        // A missing or blank version gives the plain title, without a trailing space. A version
        // such as " 1.2.0 " is trimmed and appended as "1.2.0".
        const QString version = snapshot.latestVersion.value_or(QString()).trimmed();
        return version.isEmpty() ? QStringLiteral("发现新版本") : QStringLiteral("发现新版本 ") + version;
    }
    case AppUpdateStatus::downloading:
        return QStringLiteral("正在下载安装包");
    case AppUpdateStatus::downloaded:
        return QStringLiteral("安装包已准备完成");
    case AppUpdateStatus::openingInstaller:
        return QStringLiteral("正在打开安装包");
    case AppUpdateStatus::failed:
        return QStringLiteral("升级检查失败");
    }
    // Reached when the status matches none of the cases; the title is then empty.
    return {};
}

// The flag matters only for the unconfigured status, where it selects between falling back to the
// built-in address and having no address at all.
QString updateStatusBody(const AppUpdateSnapshot& snapshot, bool hasDefaultManifestUrl) {
    switch (snapshot.status) {
    case AppUpdateStatus::idle:
        return QStringLiteral("应用启动后会自动检查更新，常驻运行时也会按固定间隔继续检查。");
    case AppUpdateStatus::unconfigured:
        return hasDefaultManifestUrl
                   ? QStringLiteral("当前已经接入升级入口，但还没有保存本机覆盖地址，应用会回退到打包时内置的默认升级清单地址。")
                   : QStringLiteral("当前包没有内置升级清单地址，也没有在本机保存覆盖地址，所以暂时无法自动检查。");
    case AppUpdateStatus::checking:
        return QStringLiteral("应用正在拉取远端升级清单，检查是否有更高版本可下载。");
    case AppUpdateStatus::upToDate:
        return QStringLiteral("已经完成最近一次检查，没有发现比当前版本更高的新版本。");
    case AppUpdateStatus::available:
        // The order sets the priority: a package wins over a release page, and a release page
        // counts only when its address is not blank. With neither, the text says that no installer
        // information exists yet.
        if (snapshot.package) {
            return QStringLiteral("检测到新版本后，这里会提供下载安装包入口。下载完成后可以直接打开安装包继续升级。");
        }
        if (snapshot.releasePageUrl && !snapshot.releasePageUrl->trimmed().isEmpty()) {
            return QStringLiteral("检测到新版本，但当前平台没有直链安装包，先通过发布页继续完成升级。");
        }
        return QStringLiteral("检测到新版本，但当前平台还没有可用的安装包信息。");
    case AppUpdateStatus::downloading:
        return QStringLiteral("安装包正在下载到本机临时目录，下载完成后这里会变成打开安装包。");
    case AppUpdateStatus::downloaded:
        return QStringLiteral("安装包已经下载完成。打开后请按安装器提示继续升级，必要时先关闭当前应用。");
    case AppUpdateStatus::openingInstaller:
        return QStringLiteral("系统正在尝试打开安装包或发布页，请按照系统提示继续操作。");
    case AppUpdateStatus::failed:
        return QStringLiteral("最近一次检查或下载没有成功，你可以直接在这里重新尝试。");
    }
    return {};
}

QString formatUpdateTimestamp(const std::optional<QDateTime>& time) {
    if (!time) {
        return QStringLiteral("尚未检查");
    }
    // Shown in the user's time zone: a check at 23:30 UTC reads 07:30 of the next day at UTC+8.
    return time->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// --- navigation order ----------------------------------------------------------------------

RouteOrderList::RouteOrderList(DesktopShellState& shell, QWidget* parent)
    : QWidget(parent), m_shell(shell), m_rows(new QVBoxLayout(this)), m_indicator(new QWidget(this)) {
    setObjectName(QStringLiteral("settings-route-order-list"));
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(themespacing::kControlGap);
    // The indicator is a child of the list but not part of its layout. That lets the drag code
    // place it freely with setGeometry() without moving the rows.
    m_indicator->setObjectName(QStringLiteral("settings-route-drop-indicator"));
    m_indicator->setFixedHeight(2);
    m_indicator->setStyleSheet(resolveThemeTokens(QStringLiteral("background: @accent;")));
    m_indicator->hide();
}

void RouteOrderList::refresh(const WorkspaceState& state) {
    // A rebuild during a drag would delete the handle that is receiving the mouse events. Skipping
    // leaves m_shownOrder and m_shownHidden as they were, so a change that arrives meanwhile still
    // differs at the next refresh after the drop and is applied then.
    if (m_dragRow >= 0 || (state.routeOrder == m_shownOrder && state.hiddenPrimaryRoutes == m_shownHidden)) {
        return;
    }
    m_shownOrder = state.routeOrder;
    m_shownHidden = state.hiddenPrimaryRoutes;
    // The rows are rebuilt whole; the focus goes back to the same route's control, so a switch
    // toggled with the keyboard does not send the user tabbing back from the top of the page.
    QWidget* focused = window()->focusWidget();
    // The name is kept rather than the pointer, because the widget is deleted just below. Names
    // are built from the route, so the new row's control carries the same one.
    const QString refocus = focused && isAncestorOf(focused) ? focused->objectName() : QString();
    // Deletes the rows at once together with their children. Both lists must be emptied with them,
    // as eventFilter() and gapAt() would otherwise reach deleted widgets.
    qDeleteAll(m_rowWidgets);
    m_rowWidgets.clear();
    m_handles.clear();
    const RouteList visible = buildVisiblePrimaryRoutes(state.routeOrder, state.hiddenPrimaryRoutes);
    // Each route in the order gets a row, hidden ones included, so that a hidden entry can be
    // moved and switched on again.
    for (const WorkspaceRoute route : state.routeOrder) {
        const RouteMeta& meta = routeMetaFor(route);
        const QString name = routeName(route);
        // Taken from the computed visible list, not from hiddenPrimaryRoutes directly, so the
        // switch agrees with what the helper reports as visible even if it keeps a hidden route
        // shown.
        const bool shown = visible.contains(route);
        auto* row = new QFrame(this);
        row->setObjectName(QStringLiteral("route-order-row-") + name);
        markAsCard(row);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(themespacing::kBlockGap, themespacing::kControlGap, themespacing::kSectionGap, themespacing::kControlGap);
        line->setSpacing(themespacing::kBlockGap);
        auto* handle = new QLabel(row);
        handle->setObjectName(QStringLiteral("route-order-handle-") + name);
        handle->setPixmap(materialIconPixmap(QStringLiteral("drag_indicator"), 20, themeColor(themecolor::kIcon),
                                             devicePixelRatioF()));
        handle->setCursor(Qt::OpenHandCursor);
        // Only the handle is filtered, so a press elsewhere in the row starts no drag and the
        // checkbox keeps its normal behaviour.
        handle->installEventFilter(this);
        line->addWidget(handle);
        auto* icon = new QLabel(row);
        icon->setPixmap(materialIconPixmap(meta.icon, 20, themeColor(shown ? themecolor::kText : themecolor::kMutedText),
                                           devicePixelRatioF()));
        line->addWidget(icon);
        auto* label = new QLabel(meta.railLabel, row);
        label->setObjectName(QStringLiteral("route-order-label-") + name);
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
        if (!shown) {
            setTone(label, "muted");
        }
        line->addWidget(label, 1);
        auto* stateText = makeLabel(shown ? QStringLiteral("显示") : QStringLiteral("隐藏"), row, nullptr, "muted");
        stateText->setObjectName(QStringLiteral("route-visibility-text-") + name);
        stateText->setWordWrap(false);
        line->addWidget(stateText);
        auto* toggle = new QCheckBox(row);
        toggle->setObjectName(QStringLiteral("route-visibility-") + name);
        // Set before the signal is connected; otherwise building the rows would itself call the
        // controller.
        toggle->setChecked(shown);
        toggle->setToolTip(shown ? QStringLiteral("隐藏该入口") : QStringLiteral("显示该入口"));
        // The route is captured by value because the loop variable is gone by the time the switch
        // is used.
        connect(toggle, &QCheckBox::toggled, this, [this, route, toggle](bool checked) {
            WorkspaceController& controller = m_shell.workspaceController();
            controller.setPrimaryRouteVisibility(route, checked);
            // The controller may keep a route shown (one must stay); the switch then shows that.
            const WorkspaceState& now = controller.state();
            const bool shownNow = buildVisiblePrimaryRoutes(now.routeOrder, now.hiddenPrimaryRoutes).contains(route);
            if (shownNow != checked) {
                // Without the blocker, putting the switch back would emit toggled again and send a
                // second change to the controller.
                const QSignalBlocker quiet(toggle);
                toggle->setChecked(shownNow);
            }
        });
        line->addWidget(toggle);
        m_rows->addWidget(row);
        // The two lists run in parallel: index i is the same row in both. The drag code finds the
        // row by its handle's index and depends on this.
        m_rowWidgets.append(row);
        m_handles.append(handle);
    }
    // When the route no longer has a row, findChild() gives null and the focus is left alone.
    if (QWidget* again = refocus.isEmpty() ? nullptr : findChild<QWidget*>(refocus)) {
        again->setFocus(Qt::OtherFocusReason);
    }
}

// Turns a height in the list into a gap number: gap i lies before row i, and the row count means
// after the last row. With row centres at 20, 60 and 100, y = 50 gives 1, y = 60 gives 2 because
// the comparison is strict, and y = 100 gives 3.
int RouteOrderList::gapAt(int y) const {
    for (int i = 0; i < m_rowWidgets.size(); ++i) {
        if (y < m_rowWidgets[i]->geometry().center().y()) {
            return i;
        }
    }
    return int(m_rowWidgets.size());
}

bool RouteOrderList::eventFilter(QObject* watched, QEvent* event) {
    auto* handle = qobject_cast<QWidget*>(watched);
    // Anything that is not a handle has index -1 and is passed on to the base class.
    const int row = int(m_handles.indexOf(handle));
    if (row < 0) {
        return QWidget::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* press = static_cast<QMouseEvent*>(event);
        // A press during a running drag is ignored, so beginDrag() is called once for each drag.
        if (press->button() == Qt::LeftButton && m_dragRow < 0) {
            m_dragRow = row;
            // Starting with the row's own gap makes a click without movement a drop in place,
            // which finishDrag() does not report as a reorder.
            m_dragGap = row;
            m_shell.beginDrag();
            m_rowWidgets[row]->setProperty("lifted", true);
            handle->setCursor(Qt::ClosedHandCursor);
            return true;
        }
        break;
    }
    case QEvent::MouseMove: {
        if (m_dragRow < 0) {
            break;
        }
        // Mouse positions are relative to the handle, while gapAt() compares with row geometry in
        // the list's coordinates. Qt keeps sending moves to the pressed widget until release, even
        // when the pointer is far outside it.
        const QPoint at = handle->mapTo(this, static_cast<QMouseEvent*>(event)->position().toPoint());
        m_dragGap = gapAt(at.y());
        // The line sits 5 pixels above the row that follows the gap, or just below the last row
        // when the gap is at the end. A last row with top 80 and height 40 has bottom() 119, so
        // the line goes to 122. Before a first row at top 0 the result is -5, which is clamped to
        // 0 below.
        const int y = m_dragGap < m_rowWidgets.size() ? m_rowWidgets[m_dragGap]->geometry().top() - 5
                                                     : m_rowWidgets.last()->geometry().bottom() + 3;
        m_indicator->setGeometry(0, std::max(0, y), width(), 2);
        // The gaps on both sides of the dragged row leave the order unchanged, so no line is shown
        // there: for row 2 these are gaps 2 and 3.
        m_indicator->setVisible(m_dragGap != m_dragRow && m_dragGap != m_dragRow + 1);
        // The rows are created after the indicator and therefore stack above it; raising it keeps
        // the line visible.
        m_indicator->raise();
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (m_dragRow >= 0) {
            finishDrag(true);
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// Ends the drag that eventFilter() started: restores the row's look, clears the drag state,
// reports a real move and closes the shell's drag. With drop false the order is left as it is.
void RouteOrderList::finishDrag(bool drop) {
    const int from = m_dragRow;
    const int gap = m_dragGap;
    if (from >= 0 && from < m_handles.size()) {
        m_handles[from]->setCursor(Qt::OpenHandCursor);
        m_rowWidgets[from]->setProperty("lifted", false);
    }
    // Cleared before the controller is called, so that a refresh set off by the reorder is not
    // turned away by the drag check in refresh().
    m_dragRow = -1;
    m_dragGap = -1;
    m_indicator->hide();
    if (drop && gap >= 0 && gap != from && gap != from + 1) {
        // The gap is counted with the dragged row still in the list. Moving the first of three
        // rows to the end passes gap 3 and row 0, not index 2.
        m_shell.workspaceController().reorderPrimaryRoutes(gap, from);
    }
    // Balances beginDrag() from the press, and so also runs when nothing was moved.
    m_shell.endDrag();
}

// --- page ------------------------------------------------------------------------------------

SettingsPage::SettingsPage(SettingsModule& module, DesktopShellState& shell, QWidget* parent)
    : QScrollArea(parent), m_module(module), m_shell(shell) {
    setObjectName(QStringLiteral("settings-page"));
    // Lets the content follow the width of the viewport, so the wrapped labels reflow instead of
    // being cut off.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("settings-page-content"));
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(themespacing::kDialogPadding, themespacing::kPageEdge, themespacing::kDialogPadding, themespacing::kDialogPadding);
    column->setSpacing(themespacing::kCardPadding);
    column->addWidget(buildUpdateCard());
    column->addWidget(buildDataRootCard());
    column->addWidget(buildRouteOrderCard());
    // Takes up the spare height, so the cards keep their own height at the top of a tall window.
    column->addStretch(1);
    setWidget(content);
    viewport()->setAutoFillBackground(false);
    // Done after setWidget(), which switches the content's background filling on. The rules name
    // the object by id so that the transparency does not spread to the cards and controls inside.
    content->setStyleSheet(QStringLiteral("QWidget#settings-page-content { background: transparent; }"));
    setStyleSheet(QStringLiteral("QScrollArea#settings-page { background: transparent; }"));
}

// Builds the card with empty status labels and keeps the changing ones in members;
// refreshUpdateCard() fills them. The address field is the exception and gets its text here.
QWidget* SettingsPage::buildUpdateCard() {
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("settings-update-card"));
    QVBoxLayout* column = makeCard(card, QString());

    auto* top = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    texts->setSpacing(themespacing::kLabelGap);
    texts->addWidget(makeTitle(QStringLiteral("版本更新"), card));
    m_statusTitle = makeTitle(QString(), card, TextStyle::titleSmall);
    m_statusTitle->setObjectName(QStringLiteral("settings-update-status-title"));
    texts->addWidget(m_statusTitle);
    m_statusBody = makeLabel(QString(), card, "settings-update-status-body", "secondary");
    texts->addWidget(m_statusBody);
    top->addLayout(texts, 1);
    m_primaryButton = new ToneButton(QStringLiteral("refresh"), QString(), themeColor(themecolor::kAccent),
                                     ToneButton::Kind::filled, card);
    m_primaryButton->setObjectName(QStringLiteral("settings-update-primary-button"));
    // The module decides what the click does, depending on the checker's state; the page only
    // lends itself as the parent for a dialog or message.
    connect(m_primaryButton, &QAbstractButton::clicked, this, [this] { m_module.runUpdateAction(this); });
    top->addWidget(m_primaryButton, 0, Qt::AlignTop);
    column->addLayout(top);

    auto* chips = new QHBoxLayout;
    chips->setSpacing(themespacing::kCardPadding);
    m_currentVersion = addChip(chips, QStringLiteral("当前版本"), "settings-update-current-version", card);
    m_latestVersion = addChip(chips, QStringLiteral("最新版本"), "settings-update-latest-version", card);
    m_lastChecked = addChip(chips, QStringLiteral("上次检查"), "settings-update-last-checked", card);
    chips->addStretch(1);
    column->addLayout(chips);

    m_progress = new QProgressBar(card);
    m_progress->setObjectName(QStringLiteral("settings-update-progress"));
    // The bar takes whole numbers, so a fraction from 0 to 1 is shown in thousandths, finer than
    // whole percents.
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(6);
    column->addWidget(m_progress);

    m_notesBox = new QWidget(card);
    m_notesBox->setObjectName(QStringLiteral("settings-update-notes"));
    auto* notesColumn = new QVBoxLayout(m_notesBox);
    notesColumn->setContentsMargins(0, 0, 0, 0);
    notesColumn->setSpacing(themespacing::kLabelGap);
    auto* notesHeading = makeTitle(QStringLiteral("本次更新"), m_notesBox, TextStyle::titleSmall);
    notesColumn->addWidget(notesHeading);
    // The notes have a layout of their own, so a refresh can empty it without touching the heading
    // above.
    m_notesList = new QVBoxLayout;
    m_notesList->setSpacing(themespacing::kTextLineGap);
    notesColumn->addLayout(m_notesList);
    column->addWidget(m_notesBox);

    m_error = makeLabel(QString(), card, "settings-update-error", "danger");
    column->addWidget(m_error);
    m_installerPath = makeLabel(QString(), card, "settings-update-installer-path", "muted");
    m_installerPath->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_installerPath);

    // The address editor.
    column->addSpacing(themespacing::kCardItemGap);
    column->addWidget(makeTitle(QStringLiteral("升级检测地址"), card, TextStyle::titleSmall));
    column->addWidget(makeLabel(QStringLiteral("这里可以覆盖打包时内置的升级清单地址。launcher.json 中的值优先级最高。"), card,
                                nullptr, "secondary"));
    const AppUpdateController& updates = m_module.updates();
    const QString defaultUrl = updates.defaultManifestUrl();
    column->addWidget(makeLabel(QStringLiteral("Update Manifest URL"), card, nullptr, "muted"));
    m_manifestField = new QLineEdit(card);
    m_manifestField->setObjectName(QStringLiteral("settings-update-manifest-url-field"));
    // The built-in address appears only as a placeholder. The field stays empty unless an address
    // has been configured, so the user can tell the two apart.
    m_manifestField->setPlaceholderText(defaultUrl.isEmpty() ? QStringLiteral("当前包未内置默认升级地址") : defaultUrl);
    m_syncedManifestUrl = updates.configuredManifestUrl();
    m_manifestField->setText(m_syncedManifestUrl.value_or(QString()));
    connect(m_manifestField, &QLineEdit::returnPressed, this, [this] {
        // Enter takes the same route as the save button: blank text is passed on as nullopt and so
        // clears the stored address.
        const QString text = m_manifestField->text().trimmed();
        saveManifestUrl(text.isEmpty() ? std::nullopt : std::optional<QString>(text));
    });
    column->addWidget(m_manifestField);
    auto* buttons = new QHBoxLayout;
    m_saveButton = makeOutlinedButton(QStringLiteral("save"), QStringLiteral("保存地址"),
                                      "settings-update-manifest-url-save", card);
    connect(m_saveButton, &QPushButton::clicked, this, [this] {
        const QString text = m_manifestField->text().trimmed();
        saveManifestUrl(text.isEmpty() ? std::nullopt : std::optional<QString>(text));
    });
    m_clearButton = makeOutlinedButton(QStringLiteral("restart_alt"), QStringLiteral("清空并恢复默认"),
                                       "settings-update-manifest-url-clear", card);
    connect(m_clearButton, &QPushButton::clicked, this, [this] {
        // Checked before the field is cleared, since saveManifestUrl() would refuse the call but
        // the text would already be gone.
        if (m_saving) {
            return;
        }
        m_manifestField->clear();
        saveManifestUrl(std::nullopt);
    });
    buttons->addWidget(m_saveButton);
    buttons->addWidget(m_clearButton);
    buttons->addStretch(1);
    column->addLayout(buttons);
    m_manifestError = makeLabel(QString(), card, "settings-update-manifest-url-error", "danger");
    // Shown only after a failed save, and hidden again by the next one that succeeds.
    m_manifestError->hide();
    column->addWidget(m_manifestError);
    return card;
}

QWidget* SettingsPage::buildDataRootCard() {
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("settings-data-root-card"));
    QVBoxLayout* column = makeCard(card, QStringLiteral("数据根目录"));
    column->addWidget(makeLabel(
        QStringLiteral("当前工作区使用一个本地数据根目录。切换后会直接打开另一份数据，不会自动迁移或合并现有内容。"), card,
        nullptr, "secondary"));
    m_dataRootLabel = new QLabel(card);
    m_dataRootLabel->setObjectName(QStringLiteral("settings-data-root-path"));
    m_dataRootLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_dataRootLabel->setWordWrap(true);
    QFont semiBold = m_dataRootLabel->font();
    semiBold.setWeight(QFont::DemiBold);
    m_dataRootLabel->setFont(semiBold);
    column->addWidget(m_dataRootLabel);
    auto* buttons = new QHBoxLayout;
    auto* open = makeOutlinedButton(QStringLiteral("folder"), QStringLiteral("打开目录"),
                                    "settings-data-root-open-button", card);
    connect(open, &QPushButton::clicked, this, [this] {
        try {
            // The path is read at the click, so it is the one from the latest refresh and not from
            // when the card was built. A failure is shown as a message and does not leave the slot
            // as an exception.
            m_shell.openDataRootInExplorer(m_dataRootPath);
        } catch (const std::exception& error) {
            m_shell.showPlanMessage(this, QString::fromUtf8(error.what()));
        }
    });
    auto* change = makeOutlinedButton(QStringLiteral("folder_open"), QStringLiteral("设置数据根目录"),
                                      "settings-data-root-button", card);
    connect(change, &QPushButton::clicked, this, &SettingsPage::promptSwitchDataRoot);
    buttons->addWidget(open);
    buttons->addWidget(change);
    buttons->addStretch(1);
    column->addLayout(buttons);
    return card;
}

QWidget* SettingsPage::buildRouteOrderCard() {
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("settings-route-order-card"));
    QVBoxLayout* column = makeCard(card, QStringLiteral("导航入口顺序"));
    column->addWidget(makeLabel(QStringLiteral("拖动调整左侧导航入口顺序，也可以按需隐藏入口。设置固定在底部，不参与排序。"),
                                card, nullptr, "secondary"));
    // The list has no rows yet; they appear with the first refresh that brings a route order.
    m_routeOrder = new RouteOrderList(m_shell, card);
    column->addWidget(m_routeOrder);
    return card;
}

void SettingsPage::refresh(const WorkspaceState& state) {
    // Kept as a member because the open button and the switch dialog read it later, outside a
    // refresh.
    m_dataRootPath = state.storage.path;
    m_dataRootLabel->setText(m_dataRootPath);
    m_routeOrder->refresh(state);
    refreshUpdateCard();
    // Comes last, when the card already shows the update. The module waits a further turn and
    // checks that the page is really visible before marking it.
    m_module.markUpdateSeenOnceShown();
}

// Copies the checker's snapshot into the card. With syncAddress false the text in the address
// field is left untouched; saveManifestUrl() relies on that to keep a typed address through a
// failed save.
void SettingsPage::refreshUpdateCard(bool syncAddress) {
    const AppUpdateController* updates = &m_module.updates();
    const AppUpdateSnapshot& snapshot = updates->snapshot();
    m_statusTitle->setText(updateStatusTitle(snapshot));
    m_statusBody->setText(updateStatusBody(snapshot, !updates->defaultManifestUrl().isEmpty()));
    m_primaryButton->setText(updates->primaryActionLabel());
    m_primaryButton->setIconName(primaryActionIcon(snapshot));
    m_primaryButton->setEnabled(!isBusy(snapshot.status));
    m_currentVersion->setText(snapshot.currentVersion);
    const QString latest = snapshot.latestVersion.value_or(QString()).trimmed();
    m_latestVersion->setText(latest.isEmpty() ? QStringLiteral("尚未获取") : latest);
    m_lastChecked->setText(formatUpdateTimestamp(snapshot.lastCheckedAt));

    // Both parts are needed: a download whose progress is unknown shows no bar, and the
    // dereference below is guarded by this test.
    const bool downloading = snapshot.status == AppUpdateStatus::downloading && snapshot.downloadProgress;
    m_progress->setVisible(downloading);
    if (downloading) {
        // The fraction is cut to a whole number, not rounded: 0.4567 gives 456 of 1000.
        m_progress->setValue(static_cast<int>(*snapshot.downloadProgress * 1000));
    }

    // takeAt() hands over the layout item, and deleting the item does not delete its widget, so
    // both have to go. Otherwise old notes would stay on the card as children of m_notesBox.
    while (QLayoutItem* item = m_notesList->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString& note : snapshot.releaseNotes.mid(0, kMaxShownNotes)) {
        auto* line = makeLabel(QStringLiteral("• ") + note, m_notesBox);
        line->setObjectName(QStringLiteral("settings-update-note"));
        m_notesList->addWidget(line);
    }
    m_notesBox->setVisible(!snapshot.releaseNotes.isEmpty());

    const QString error = snapshot.errorMessage.value_or(QString()).trimmed();
    m_error->setText(error);
    m_error->setVisible(!error.isEmpty());
    // The path is dereferenced below only when this holds, so hasDownloadedInstaller() must imply
    // that a path is set.
    const bool downloaded = snapshot.status == AppUpdateStatus::downloaded && snapshot.hasDownloadedInstaller();
    m_installerPath->setText(downloaded ? QStringLiteral("安装包位置：") + *snapshot.downloadedInstallerPath : QString());
    m_installerPath->setVisible(downloaded);

    const std::optional<QString> configured = updates->configuredManifestUrl();
    m_syncedManifestUrl = configured;
    // Text that already matches is not set again, because this runs on every refresh and setText()
    // would drop the cursor position and selection.
    if (syncAddress && !m_saving && m_manifestField->text() != configured.value_or(QString())) {
        m_manifestField->setText(configured.value_or(QString()));
        m_manifestField->setCursorPosition(int(m_manifestField->text().size()));
    }
    m_manifestField->setEnabled(!m_saving);
    m_saveButton->setEnabled(!m_saving);
    m_clearButton->setEnabled(!m_saving);
    m_saveButton->setText(m_saving ? QStringLiteral("保存中...") : QStringLiteral("保存地址"));
}

void SettingsPage::saveManifestUrl(const std::optional<QString>& value) {
    // One save at a time: a call made while another is in progress is dropped.
    if (m_saving) {
        return;
    }
    m_saving = true;
    // With m_saving set, this pass disables the field and both buttons and changes the button's
    // text; the pass at the end undoes it.
    refreshUpdateCard(false);
    try {
        m_module.saveUpdateManifestUrl(this, value);
        m_manifestError->hide();
        // What was saved is what the checker uses now; the field shows it (the default after a clear).
        m_syncedManifestUrl = m_module.updates().configuredManifestUrl();
        m_manifestField->setText(m_syncedManifestUrl.value_or(QString()));
        m_manifestField->setCursorPosition(int(m_manifestField->text().size()));
    } catch (const std::exception& error) {
        // The typed address stays in the field so that it can be saved again.
        m_manifestError->setText(QStringLiteral("升级检测地址保存失败：") + QString::fromUtf8(error.what()));
        m_manifestError->show();
    }
    // Reached after success and after a caught failure alike. It has to precede the refresh, which
    // reads the flag to enable the editor again.
    m_saving = false;
    refreshUpdateCard(false);
}

// Builds the dialog and returns without waiting for a decision in this function's own code; the
// switch happens in the callback given to showDialog(). The buttons inside only fill the field, so
// nothing changes until the dialog is accepted.
void SettingsPage::promptSwitchDataRoot() {
    PromptDialog prompt = makePromptDialog(this, QStringLiteral("data-root-switch-dialog"), QStringLiteral("设置数据根目录"),
                                           QStringLiteral("确认"));
    QDialog* dialog = prompt.dialog;
    dialog->setMinimumWidth(520);
    prompt.content->addWidget(promptText(
        QStringLiteral("切换数据根目录会让整个工作区切换到另一份本地数据集，现有数据不会被自动迁移或合并。"), dialog));
    auto* notice = new QLabel(QStringLiteral("切换后，应用会打开另一份本地数据集。\n这不会自动迁移或合并当前数据。\n"
                                             "如果你选择空文件夹，应用可能会在那里初始化新的数据集。\n"
                                             "旧数据仍保留在磁盘上，但不再是当前活动数据集。"),
                              dialog);
    notice->setWordWrap(true);
    setTone(notice, "warning");
    prompt.content->addWidget(notice);
    prompt.content->addWidget(makeLabel(QStringLiteral("数据根目录"), dialog, nullptr, "muted"));
    // Starts with the current root, so accepting without an edit passes that same path on.
    auto* field = new QLineEdit(m_dataRootPath, dialog);
    field->setObjectName(QStringLiteral("data-root-switch-field"));
    field->setPlaceholderText(QStringLiteral("请选择本地数据存储根目录"));
    connect(field, &QLineEdit::returnPressed, dialog, &QDialog::accept);
    prompt.content->addWidget(field);
    auto* row = new QHBoxLayout;
    auto* pick = makeOutlinedButton(QStringLiteral("folder_open"), QStringLiteral("选择文件夹"), "data-root-switch-pick",
                                    dialog);
    auto* suggested = makeOutlinedButton(QStringLiteral("auto_fix_high"), QStringLiteral("使用推荐路径"),
                                         "data-root-switch-suggested", dialog);
    row->addWidget(pick);
    row->addWidget(suggested);
    row->addStretch(1);
    prompt.content->addLayout(row);
    // Shared by the folder picker and the suggestion. The cursor goes to the end so that the last
    // part of a long path is in view.
    const auto put = [field](const QString& path) {
        field->setText(path);
        field->setCursorPosition(int(path.size()));
    };
    connect(pick, &QPushButton::clicked, dialog, [dialog, field, put] {
        FileDialogRequest request;
        request.kind = FileDialogRequest::Kind::directory;
        request.prompt = QStringLiteral("选择文件夹");
        // The picker opens at the path now in the field, typed or chosen; a blank field leaves the
        // starting folder unset.
        const QString start = field->text().trimmed();
        if (!start.isEmpty()) {
            request.initialDirectory = start;
        }
        // The dialog may be closed while the picker is open. The field dies with it, so put() may
        // run only while this pointer is still set.
        const QPointer<QDialog> alive(dialog);
        dialogService().pickPath(request, [alive, put](const std::optional<QString>& path) {
            // A cancelled or blank choice keeps what the field already holds.
            if (alive && path && !path->trimmed().isEmpty()) {
                put(*path);
            }
        });
    });
    connect(suggested, &QPushButton::clicked, dialog, [put] { put(WorkspaceStore::suggestedRootPath()); });
    field->setFocus(Qt::OtherFocusReason);
    // The text is copied on acceptance into shared storage, so the result callback needs neither
    // the field nor the dialog to be alive.
    auto chosen = std::make_shared<QString>();
    connect(dialog, &QDialog::accepted, dialog, [chosen, field] { *chosen = field->text().trimmed(); });
    const QPointer<SettingsPage> self(this);
    dialogService().showDialog(dialog, [self, chosen](int result) {
        // Nothing is switched when the page is gone, the dialog was not accepted, or the path is
        // blank after trimming.
        if (!self || result != QDialog::Accepted || chosen->isEmpty()) {
            return;
        }
        try {
            // The folder picker here gives no bookmark, so none travels with the path.
            self->m_shell.switchDataRoot(*chosen, std::nullopt);
        } catch (const std::exception& error) {
            self->m_shell.showPlanMessage(self, QStringLiteral("切换失败：") + QString::fromUtf8(error.what()));
        }
    });
}

}  // namespace vantory
