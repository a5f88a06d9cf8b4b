#include "shell/frame/desktop_app.h"

#include "shell/frame/desktop_shell.h"
#include "features/settings/domain/app_update_settings.h"
#include "shell/frame/module_registry.h"
#include "shell/frame/root_selection_screen.h"
#include "workspace/workspace_controller.h"
#include "workspace/workspace_store.h"
#include "shell/kit/theme.h"
#include "core/support/clock.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFontMetrics>
#include <QFutureWatcher>
#include <QLibraryInfo>
#include <QLocale>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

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

namespace {

QLocale chineseLocale() { return QLocale(QLocale::Chinese, QLocale::China); }

}  // namespace

void useChineseLocale() { QLocale::setDefault(chineseLocale()); }

bool useChineseToolkitTexts(QTranslator& translator) {
    const QLocale chinese = chineseLocale();
    // Not set again when it already is: reads of it may be running on other threads by now.
    if (QLocale() != chinese) {
        QLocale::setDefault(chinese);
    }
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
    : QObject(parent), m_rootPath(WorkspaceStore::suggestedRootPath()) {
    m_readers.setMaxThreadCount(1);
}

OrvaneBootstrapState::~OrvaneBootstrapState() { m_readers.waitForDone(); }

namespace {

std::function<void()>& readHook() {
    static std::function<void()> hook;
    return hook;
}

}  // namespace

struct OrvaneBootstrapState::ReadOutcome {
    std::optional<WorkspaceState> state;
    std::optional<QString> error;
    // What the read left for the writes that follow; the new controller takes it.
    std::unique_ptr<WorkspaceStoreMemory> memory;
};

namespace {

OrvaneBootstrapState::ReadOutcome readOutcome(const QString& path) {
    OrvaneBootstrapState::ReadOutcome outcome;
    try {
        if (readHook()) {
            readHook()();
        }
        outcome.memory = std::make_unique<WorkspaceStoreMemory>();
        outcome.state = WorkspaceStore::readRoot(path, outcome.memory.get());
    } catch (const std::exception& error) {
        outcome.error = errorText(error);
    }
    return outcome;
}

using ReadFuture = QFuture<OrvaneBootstrapState::ReadOutcome>;

struct ReadAheadOffer {
    QString root;
    ReadFuture read;
    bool offered = true;
};

// Set while a read-ahead lives; only the UI thread touches it.
ReadAheadOffer*& readAheadOffer() {
    static ReadAheadOffer* offer = nullptr;
    return offer;
}

// The read of `root`: the read-ahead where it read that root and the first read takes it.
// Any other read waits in its thread for the read-ahead to end: two reads of one root at once
// would each finish what the other is in the middle of.
ReadFuture startRead(QThreadPool* readers, const QString& root) {
    ReadAheadOffer* const offer = readAheadOffer();
    if (offer && std::exchange(offer->offered, false) && offer->root == root) {
        return offer->read;
    }
    const ReadFuture before = offer ? offer->read : ReadFuture();
    return QtConcurrent::run(readers, [root, before] {
        ReadFuture(before).waitForFinished();
        return readOutcome(root);
    });
}

}  // namespace

struct BootstrapReadAhead::Pending {
    QThreadPool thread;
    ReadAheadOffer offer;
};

BootstrapReadAhead::BootstrapReadAhead() {
    const std::optional<QString> root = WorkspaceStore::quietlyConfiguredRootPath();
    if (!root) {
        return;
    }
    m_pending = std::make_unique<Pending>();
    m_pending->thread.setMaxThreadCount(1);
    m_pending->offer.root = *root;
    m_pending->offer.read = QtConcurrent::run(&m_pending->thread, [path = *root] { return readOutcome(path); });
    readAheadOffer() = &m_pending->offer;
}

BootstrapReadAhead::~BootstrapReadAhead() {
    if (m_pending) {
        if (readAheadOffer() == &m_pending->offer) {
            readAheadOffer() = nullptr;
        }
        m_pending->thread.waitForDone();
    }
}

bool BootstrapReadAhead::isStarted() const { return m_pending != nullptr; }

void OrvaneBootstrapState::setReadHookForTesting(std::function<void()> hook) { readHook() = std::move(hook); }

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
    const auto openRoot = [this, configuredRoot, bookmark](const PickedPathOutcome& outcome) {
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
            loadWorkspaceForRoot(*valid);
        } catch (const std::exception& error) {
            showSelectRoot(resolvedPath, rootFailureMessage(kConfigFailurePrefix, errorText(error)));
        }
    };
    if (bookmark.value_or(QString()).trimmed().isEmpty()) {
        // No access to restore, so the read starts at once rather than a turn later.
        openRoot(PickedPathOutcome::success(std::nullopt));
        return;
    }
    restoreMacOSRootAccess(configuredRoot, bookmark, openRoot);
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

void OrvaneBootstrapState::loadWorkspaceForRoot(const QString& root, std::function<void()> done) {
    std::optional<QString> valid;
    try {
        valid = WorkspaceStore::validConfiguredRootPath();
    } catch (const std::exception& error) {
        finishLoad(root, {.state = std::nullopt, .error = errorText(error)}, done);
        return;
    }
    if (!valid) {
        // A shell on the seed would never save.
        finishLoad(root, {.state = std::nullopt, .error = QStringLiteral("The data root is not a valid data root: ") + root},
                   done);
        return;
    }
    m_reading = true;
    // Handed back through a watcher owned here: a state that goes first never hears of it.
    auto* watcher = new QFutureWatcher<ReadOutcome>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, root, done = std::move(done)] {
        watcher->deleteLater();
        finishLoad(root, watcher->future().takeResult(), done);
    });
    watcher->setFuture(startRead(&m_readers, *valid));
    emit readStarted();
}

void OrvaneBootstrapState::finishLoad(const QString& root, ReadOutcome outcome, const std::function<void()>& done) {
    m_reading = false;
    auto next = std::make_unique<WorkspaceController>();
    try {
        if (outcome.error) {
            throw std::runtime_error(outcome.error->toStdString());
        }
        next->loadFrom(std::move(outcome.state), std::move(outcome.memory));
    } catch (const std::exception& error) {
        next.reset();
        // The previous controller, if any, stays owned but is not shown.
        showSelectRoot(root, rootFailureMessage(kReadFailurePrefix, errorText(error)));
        if (done) {
            done();
        }
        return;
    }
    std::unique_ptr<WorkspaceController> previous = std::exchange(m_controller, std::move(next));
    // The shell that borrowed the previous controller is replaced before that one goes.
    showReady(root);
    previous.reset();
    if (done) {
        done();
    }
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
            loadWorkspaceForRoot(WorkspaceStore::normalizeRootPath(resolvedPath), [this] { m_attemptRunning = false; });
        } catch (const std::exception& error) {
            showSelectRoot(path, rootFailureMessage(kSetupFailurePrefix, errorText(error)));
            m_attemptRunning = false;
        }
    });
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
    keepUpdateManifestUrl(address);
}

void OrvaneBootstrapState::recordAppUpdateCheckAt(std::int64_t epochMicros) {
    WorkspaceStore::recordLastUpdateCheckAt(epochMicros);
    keepAppUpdateCheckAt(epochMicros);
}

void OrvaneBootstrapState::keepUpdateManifestUrl(const std::optional<QString>& address) {
    const QString trimmed = address.value_or(QString()).trimmed();
    m_updateManifestUrl = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    emit updateValuesChanged();
}

void OrvaneBootstrapState::keepAppUpdateCheckAt(std::int64_t epochMicros) {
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
    // Nothing here takes the pointer, so taking the screen away never has to ask the display
    // where the pointer is (a round trip that waits for the display to catch up).
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void BootstrapLoadingScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (layout()) {
        return;
    }
    // Made when first on screen: a quick read replaces this screen before the window opens, and
    // the start-up then never pays for styling it.
    auto* column = new QWidget(this);
    column->setFixedWidth(320);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(themespacing::kCardPadding);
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
    column->show();
}

namespace {

// The first frame of the shell opens the CJK faces in every weight it uses and the icon font;
// done while the root is being read, that wait pays for it. It holds nothing the pages would not
// open anyway: the resident memory after every page is the same with it or without it.
void warmTextFaces() {
    static bool warmed = false;
    if (std::exchange(warmed, true)) {
        return;
    }
    const QString sample = QStringLiteral("概览看板 Aa0");
    for (const TextStyle style : {TextStyle::bodyMedium, TextStyle::titleMedium, TextStyle::headlineSmall}) {
        QFont font = themeFont(style);
        for (const QFont::Weight weight : {QFont::Normal, QFont::DemiBold}) {
            font.setWeight(weight);
            QFontMetrics(font).horizontalAdvance(sample);
        }
    }
    QFontMetrics(materialIconFont(20)).horizontalAdvance(QStringLiteral("home"));
}

}  // namespace

OrvaneBootstrap::OrvaneBootstrap(QWidget* parent)
    : QWidget(parent), m_state(std::make_unique<OrvaneBootstrapState>()) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(m_state.get(), &OrvaneBootstrapState::stageShown, this, &OrvaneBootstrap::build);
    connect(m_state.get(), &OrvaneBootstrapState::readStarted, this, &warmTextFaces);
    m_state->bootstrap();
}

void OrvaneBootstrap::showWindowWhenSettled(QWidget& window, int delayMs) {
    if (m_state->stage() != BootstrapStage::loading) {
        window.show();
        return;
    }
    const auto show = [target = QPointer<QWidget>(&window)] {
        if (target && !target->isVisible()) {
            target->show();
        }
    };
    // After build(), which was connected first: the window opens on the new screen.
    connect(m_state.get(), &OrvaneBootstrapState::stageShown, &window, show, Qt::SingleShotConnection);
    QTimer::singleShot(delayMs, &window, show);
}

OrvaneBootstrap::~OrvaneBootstrap() {
    delete m_content.data();
    m_state.reset();
}

void OrvaneBootstrap::retire(QWidget* old) {
    layout()->removeWidget(old);
    old->hide();
    if (qobject_cast<DesktopShell*>(old)) {
        // Now, while its controller is still there; a switch never runs inside the shell's own
        // call (switchDataRoot goes on a later turn).
        delete old;
    } else {
        // The root selection screen may be inside its own confirm call.
        old->deleteLater();
    }
}

void OrvaneBootstrap::build() {
    QWidget* old = m_content.data();
    if (qobject_cast<DesktopShell*>(old)) {
        // A shell goes before the next is made: the next one takes over the handlers it holds.
        retire(old);
        old = nullptr;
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
        config.moduleValues.push_back(AppUpdateStartup{
            .manifestUrl = state->updateManifestUrl(),
            .lastCheckAt = state->lastUpdateCheckAt(),
        });
        auto* shell = new DesktopShell(std::move(config), this);
        // The next shell (after a switch of data root) starts from what this one stored.
        keepStoredUpdateValues(shell->shellState(), *state);
        connect(&shell->shellState(), &DesktopShellState::exitRequested, this,
                [](int code) { QCoreApplication::exit(code); });
        // A store that could not be read is left alone, untouched; the others opened as usual.
        // So is a single space, board or task that could not be read, and a schedule file that
        // could not be taken as it is.
        const WorkspaceState& loaded = state->controller()->state();
        const QStringList unreadable = QStringList(loaded.storeLoadErrors.values()) + loaded.boardsUnreadableFiles +
                                       loaded.scheduleUnreadableFiles;
        if (!unreadable.isEmpty()) {
            // Up while the window first shows, long enough to read a path.
            constexpr int kUnreadableToastMs = 10000;
            shell->shellState().showPlanMessage(
                shell, QStringLiteral("读取失败：") + unreadable.join(QStringLiteral("；")), kUnreadableToastMs);
        }
        next = shell;
        break;
    }
    }
    // The screen on show stays up while the next one is built: hiding a widget under the pointer
    // waits on the display server, which may still be busy with that screen's frame.
    if (old) {
        retire(old);
    }
    m_content = next;
    layout()->addWidget(next);
    next->show();
}

}  // namespace vantory
