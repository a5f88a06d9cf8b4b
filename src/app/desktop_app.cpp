#include "app/desktop_app.h"

#include "app/desktop_shell.h"
#include "app/root_selection_screen.h"
#include "app/state/workspace_controller.h"
#include "app/state/workspace_store.h"
#include "app/support/clock.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLibraryInfo>
#include <QLocale>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>

#include <stdexcept>
#include <utility>

namespace vantory {

namespace {

const QString kFirstStartMessage = QStringLiteral("首次打开需要先设置数据根目录。");
const QString kInvalidRootMessage = QStringLiteral("当前配置的数据根目录不可用，请重新选择或修复。");
const QString kReadFailurePrefix = QStringLiteral("数据根目录读取失败，请确认目录结构有效");
const QString kSetupFailurePrefix = QStringLiteral("无法初始化该数据根目录");
// The launcher configuration could not be read (or the host could not be asked about the
// stored folder access): start-up offers root selection instead of loading for ever.
const QString kConfigFailurePrefix = QStringLiteral("启动配置读取失败");
// The launcher configuration was damaged: said instead of the first-start text, with the copy.
const QString kDamagedConfigMessage = QStringLiteral("启动配置文件已损坏：原内容已保留为 %1。请重新选择数据根目录。");

QString errorText(const std::exception& error) { return QString::fromUtf8(error.what()); }

std::optional<QDateTime> dateTimeOf(const std::optional<IsoDateTime>& parsed) {
    if (!parsed) {
        return std::nullopt;
    }
    return localDateTimeFromMicros(parsed->epochMicros);
}

}  // namespace

// --- clipboard errors --------------------------------------------------------------------------

bool isIgnorableClipboardException(const ChannelFailure& failure) {
    if (failure.kind != ChannelFailure::Kind::platformError) {
        return false;
    }
    if (failure.error.code.trimmed().toLower() != u"clipboard error") {
        return false;
    }
    const QString message = failure.error.message.trimmed().toLower();
    return message.contains(u"unable to get clipboard data") || message.contains(u"unable to set clipboard data");
}

void installClipboardErrorGuard() {}

// --- language ----------------------------------------------------------------------------------

bool useChineseToolkitTexts(QTranslator& translator) {
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    QLocale::setDefault(chinese);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator.load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
        qWarning().noquote() << "[language] qtbase_zh_CN.qm not found in" << folder;
        return false;
    }
    QCoreApplication::installTranslator(&translator);
    return true;
}

// --- start-up state ----------------------------------------------------------------------------

OrvaneBootstrapState::OrvaneBootstrapState(QObject* parent)
    : QObject(parent), m_rootPath(WorkspaceStore::suggestedRootPath()) {}

OrvaneBootstrapState::~OrvaneBootstrapState() = default;

void OrvaneBootstrapState::showLoading() {
    m_stage = BootstrapStage::loading;
    m_message.reset();
    emit stageShown();
}

void OrvaneBootstrapState::showSelectRoot(const QString& rootPath, const std::optional<QString>& message) {
    m_stage = BootstrapStage::selectRoot;
    m_rootPath = rootPath;
    m_message = message;
    emit stageShown();
}

void OrvaneBootstrapState::showReady(const QString& rootPath) {
    m_stage = BootstrapStage::ready;
    m_rootPath = rootPath;
    emit stageShown();
}

void OrvaneBootstrapState::bootstrap() {
    showLoading();
    std::optional<QString> root;
    std::optional<QString> bookmark;
    try {
        root = WorkspaceStore::configuredRootPath();
        bookmark = WorkspaceStore::configuredRootBookmarkBase64();
    } catch (const std::exception& error) {
        showSelectRoot(root.value_or(WorkspaceStore::suggestedRootPath()),
                       rootFailureMessage(kConfigFailurePrefix, errorText(error)));
        return;
    }
    // The update keys only tune the update checker; a damaged one must not keep the user out
    // of the workspace, so it counts as unset.
    try {
        m_updateManifestUrl = WorkspaceStore::configuredUpdateManifestUrl();
    } catch (const std::exception& error) {
        qDebug().noquote() << "[launcher] updateManifestUrl ignored:" << errorText(error);
    }
    try {
        m_lastUpdateCheckAt = dateTimeOf(WorkspaceStore::configuredLastUpdateCheckAt());
    } catch (const std::exception& error) {
        qDebug().noquote() << "[launcher] lastUpdateCheckAt ignored:" << errorText(error);
    }
    if (!root) {
        if (const auto damage = WorkspaceStore::launcherConfigDamage()) {
            showSelectRoot(damage->recoveredRootPath.value_or(WorkspaceStore::suggestedRootPath()),
                           kDamagedConfigMessage.arg(damage->brokenCopy));
            return;
        }
        showSelectRoot(WorkspaceStore::suggestedRootPath(), kFirstStartMessage);
        return;
    }
    const QString configuredRoot = *root;
    restoreMacOSRootAccess(configuredRoot, bookmark, [this, configuredRoot, bookmark](const PickedPathOutcome& outcome) {
        if (!outcome.isOk()) {
            showSelectRoot(configuredRoot, rootFailureMessage(kConfigFailurePrefix, outcome.failure().text()));
            return;
        }
        const std::optional<PickedFileSystemPath>& picked = outcome.value();
        const QString resolvedPath = picked ? picked->path : configuredRoot;
        try {
            if (picked) {
                const std::optional<QString> resolvedBookmark = picked->bookmarkBase64 ? picked->bookmarkBase64 : bookmark;
                if (resolvedPath != configuredRoot || resolvedBookmark != bookmark) {
                    WorkspaceStore::saveConfiguredRootAccess(resolvedPath, resolvedBookmark);
                }
            }
            const std::optional<QString> valid = WorkspaceStore::validConfiguredRootPath();
            if (!valid) {
                showSelectRoot(resolvedPath, kInvalidRootMessage);
                return;
            }
            loadWhenLoadingShown([this, root = *valid] { loadWorkspaceForRoot(root); });
        } catch (const std::exception& error) {
            showSelectRoot(resolvedPath, rootFailureMessage(kConfigFailurePrefix, errorText(error)));
        }
    });
}

void OrvaneBootstrapState::restoreMacOSRootAccess(const QString& rootPath, const std::optional<QString>& bookmark,
                                                  std::function<void(const PickedPathOutcome&)> done) {
    const QString trimmed = bookmark.value_or(QString()).trimmed();
    // A blank bookmark makes no call and answers none on a later turn.
    activateMacOSDirectoryBookmark(trimmed, this, [rootPath, trimmed, done](const PickedPathOutcome& outcome) {
        if (!outcome.isOk() || !outcome.value()) {
            done(outcome);
            return;
        }
        const PickedFileSystemPath& picked = *outcome.value();
        const bool renewed = picked.bookmarkBase64 && *picked.bookmarkBase64 != trimmed;
        if (picked.path != rootPath || renewed) {
            done(outcome);
            return;
        }
        // Access is back and nothing needs saving.
        done(PickedPathOutcome::success(std::nullopt));
    });
}

void OrvaneBootstrapState::loadWorkspaceForRoot(const QString& root) {
    auto next = std::make_unique<WorkspaceController>();
    try {
        next->load();
        if (!next->boundRoot()) {
            // load() found no valid root and kept the seed; a shell on it would never save.
            throw std::runtime_error("The data root is not a valid data root: " + root.toStdString());
        }
    } catch (const std::exception& error) {
        next.reset();
        // The previous controller, if any, stays owned but is not shown.
        showSelectRoot(root, rootFailureMessage(kReadFailurePrefix, errorText(error)));
        return;
    }
    std::unique_ptr<WorkspaceController> previous = std::exchange(m_controller, std::move(next));
    // The shell that borrowed the previous controller is replaced before that one goes.
    showReady(root);
    previous.reset();
}

void OrvaneBootstrapState::configureAndLoadRoot(const QString& path, const std::optional<QString>& rootBookmarkBase64) {
    if (m_attemptRunning) {
        qDebug().noquote() << "[bootstrap] a data root is already being opened; ignored:" << path;
        return;
    }
    m_attemptRunning = true;
    showLoading();
    restoreMacOSRootAccess(path, rootBookmarkBase64, [this, path, rootBookmarkBase64](const PickedPathOutcome& outcome) {
        try {
            if (!outcome.isOk()) {
                throw std::runtime_error(outcome.failure().text().toStdString());
            }
            const std::optional<PickedFileSystemPath>& picked = outcome.value();
            const QString resolvedPath = picked ? picked->path : path;
            const std::optional<QString> resolvedBookmark =
                picked && picked->bookmarkBase64 ? picked->bookmarkBase64 : rootBookmarkBase64;
            WorkspaceStore::configureRoot(resolvedPath, resolvedBookmark);
            // The attempt runs on until the read has been done.
            loadWhenLoadingShown([this, root = WorkspaceStore::normalizeRootPath(resolvedPath)] {
                loadWorkspaceForRoot(root);
                m_attemptRunning = false;
            });
        } catch (const std::exception& error) {
            showSelectRoot(path, rootFailureMessage(kSetupFailurePrefix, errorText(error)));
            m_attemptRunning = false;
        }
    });
}

void OrvaneBootstrapState::loadWhenLoadingShown(std::function<void()> load) {
    if (m_loadGate) {
        m_loadGate(std::move(load));
    } else {
        load();
    }
}

void OrvaneBootstrapState::switchDataRoot(const QString& path, const std::optional<QString>& rootBookmarkBase64) {
    if (m_switchQueued || m_attemptRunning) {
        return;
    }
    if (m_controller) {
        m_controller->persist();
    }
    m_switchQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this, path, rootBookmarkBase64] {
            m_switchQueued = false;
            configureAndLoadRoot(path, rootBookmarkBase64);
        },
        Qt::QueuedConnection);
}

void OrvaneBootstrapState::configureUpdateManifestUrl(const std::optional<QString>& address) {
    WorkspaceStore::configureUpdateManifestUrl(address);
    const QString trimmed = address.value_or(QString()).trimmed();
    m_updateManifestUrl = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    emit updateValuesChanged();
}

void OrvaneBootstrapState::recordAppUpdateCheckAt(std::int64_t epochMicros) {
    WorkspaceStore::recordLastUpdateCheckAt(epochMicros);
    m_lastUpdateCheckAt = localDateTimeFromMicros(epochMicros);
    emit updateValuesChanged();
}

QString OrvaneBootstrapState::rootFailureMessage(const QString& prefix, const QString& errorText) {
    if (errorText.contains(u"Operation not permitted")) {
        return prefix +
               QStringLiteral("：macOS 当前没有这个目录的访问权限。请改用“选择文件夹”授权；如果这是旧版本已保存的目录，"
                              "请重新选择一次以保存持久授权。也可以先试试推荐路径：") +
               WorkspaceStore::suggestedRootPath();
    }
    return prefix + QStringLiteral("：") + errorText;
}

// --- screens -----------------------------------------------------------------------------------

BootstrapLoadingScreen::BootstrapLoadingScreen(QWidget* parent) : QWidget(parent) {
    auto* column = new QWidget(this);
    column->setFixedWidth(320);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(16);
    auto* spinner = new QProgressBar(column);
    spinner->setRange(0, 0);  // busy
    spinner->setTextVisible(false);
    spinner->setFixedHeight(6);
    columnLayout->addWidget(spinner);
    auto* text = new QLabel(QStringLiteral("正在初始化本地数据根目录..."), column);
    text->setAlignment(Qt::AlignCenter);
    columnLayout->addWidget(text);

    auto* page = new QVBoxLayout(this);
    page->addStretch(1);
    page->addWidget(column, 0, Qt::AlignHCenter);
    page->addStretch(1);
}

void BootstrapLoadingScreen::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (!m_painted) {
        m_painted = true;
        emit firstPainted();
    }
}

OrvaneBootstrap::OrvaneBootstrap(QWidget* parent)
    : QWidget(parent), m_state(std::make_unique<OrvaneBootstrapState>()) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(m_state.get(), &OrvaneBootstrapState::stageShown, this, &OrvaneBootstrap::build);
    m_state->setLoadGate([this](std::function<void()> load) { loadAfterLoadingFrame(std::move(load)); });
    m_state->bootstrap();
}

void OrvaneBootstrap::loadAfterLoadingFrame(std::function<void()> load) {
    auto* screen = qobject_cast<BootstrapLoadingScreen*>(m_content.data());
    if (!screen || !screen->isVisible() || screen->hasBeenPainted()) {
        // Not on screen (a test, or a window not shown yet): nothing to wait for.
        load();
        return;
    }
    auto once = std::make_shared<std::function<void()>>(std::move(load));
    const auto run = [once] {
        if (*once) {
            std::exchange(*once, {})();
        }
    };
    // One more turn after the paint, so that the frame reaches the screen before the read.
    connect(
        screen, &BootstrapLoadingScreen::firstPainted, m_state.get(),
        [state = m_state.get(), run] { QTimer::singleShot(0, state, run); }, Qt::SingleShotConnection);
    QTimer::singleShot(kLoadingFrameWaitMs, m_state.get(), run);
}

OrvaneBootstrap::~OrvaneBootstrap() {
    delete m_content.data();
    m_state.reset();
}

void OrvaneBootstrap::build() {
    if (QWidget* old = m_content.data()) {
        layout()->removeWidget(old);
        old->hide();
        if (qobject_cast<DesktopShell*>(old)) {
            // Now, while its controller is still there; a switch never runs inside the shell's
            // own call (switchDataRoot goes on a later turn).
            delete old;
        } else {
            // The root selection screen may be inside its own confirm call.
            old->deleteLater();
        }
    }
    OrvaneBootstrapState* state = m_state.get();
    QWidget* next = nullptr;
    switch (state->stage()) {
    case BootstrapStage::loading:
        next = new BootstrapLoadingScreen(this);
        break;
    case BootstrapStage::selectRoot:
        next = new RootSelectionScreen(state->rootPath(), state->message(), this);
        connect(static_cast<RootSelectionScreen*>(next), &RootSelectionScreen::confirmed, this,
                [state](const QString& path, const std::optional<QString>& bookmark) {
                    state->configureAndLoadRoot(path, bookmark);
                });
        break;
    case BootstrapStage::ready: {
        DesktopShellConfig config;
        config.workspaceController = state->controller();
        config.onSwitchDataRoot = [state](const QString& path, const std::optional<QString>& bookmark) {
            state->switchDataRoot(path, bookmark);
        };
        config.updateManifestUrl = state->updateManifestUrl();
        config.lastUpdateCheckAt = state->lastUpdateCheckAt();
        config.onConfigureUpdateManifestUrl = [state](const std::optional<QString>& address) {
            state->configureUpdateManifestUrl(address);
        };
        config.onRecordUpdateCheck = [state](std::int64_t epochMicros) { state->recordAppUpdateCheckAt(epochMicros); };
        next = new DesktopShell(std::move(config), this);
        break;
    }
    }
    m_content = next;
    layout()->addWidget(next);
    next->show();
}

}  // namespace vantory
