#include "features/canvases/presentation/canvas_editor_host.h"

#include "app/shell/tone_button.h"
#include "app/theme.h"

#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <stdexcept>

namespace vantory {
namespace {

struct PageCache {
    std::optional<QString> page;
    CanvasEditorHost::AssetLoader loader;
};

PageCache& pageCache() {
    static PageCache cache;
    return cache;
}

QString readBundledPage() {
    QFile file(QStringLiteral(":/canvas/host.html"));
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("the editor page is not part of this build (" + file.errorString().toStdString() + ")");
    }
    return QString::fromUtf8(file.readAll());
}

std::optional<Json> parseObject(const QString& text) {
    Json value = Json::parse(text.toStdString(), nullptr, false);
    if (value.is_discarded() || !value.is_object()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

QString CanvasEditorHost::loadHostPage() {
    PageCache& cache = pageCache();
    if (!cache.page) {
        cache.page = cache.loader ? cache.loader() : readBundledPage();
    }
    return *cache.page;
}

void CanvasEditorHost::setAssetLoaderForTesting(AssetLoader loader) {
    pageCache() = PageCache{std::nullopt, std::move(loader)};
}

QString CanvasEditorHost::renderPage(const QString& page, const Json& scene) {
    const QByteArray base64 = QByteArray::fromStdString(scene.dump()).toBase64();
    QString out = page;
    out.replace(QLatin1String(kSceneMarker), QLatin1Char('"') + QString::fromLatin1(base64) + QLatin1Char('"'));
    return out;
}

QString CanvasEditorHost::sceneText(const CanvasScene& scene) {
    return QString::fromStdString(scene ? scene->dump() : Json::object().dump());
}

CanvasEditorHost::CanvasEditorHost(const CanvasFile& canvas, SceneChanged onSceneChanged, QWidget* parent)
    : QWidget(parent), m_canvas(canvas), m_onSceneChanged(std::move(onSceneChanged)) {
    setObjectName(QStringLiteral("canvasEditorHost"));
    m_stack = new QStackedLayout(this);
    m_stack->setStackingMode(QStackedLayout::StackAll);

    m_viewSlot = new QWidget(this);
    auto* slotLayout = new QVBoxLayout(m_viewSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);

    m_loading = new QWidget(this);
    m_loading->setObjectName(QStringLiteral("canvasHostLoading"));
    m_loading->setAutoFillBackground(true);
    auto* loadingLayout = new QVBoxLayout(m_loading);
    loadingLayout->addStretch();
    auto* spinner = new QProgressBar(m_loading);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(160);
    loadingLayout->addWidget(spinner, 0, Qt::AlignHCenter);
    auto* loadingText = new QLabel(QStringLiteral("正在加载画布编辑器…"), m_loading);
    loadingText->setObjectName(QStringLiteral("canvasHostLoadingText"));
    loadingLayout->addWidget(loadingText, 0, Qt::AlignHCenter);
    loadingLayout->addStretch();

    m_errorPanel = new QWidget(this);
    m_errorPanel->setObjectName(QStringLiteral("canvasHostError"));
    m_errorPanel->setAutoFillBackground(true);
    auto* errorLayout = new QVBoxLayout(m_errorPanel);
    errorLayout->addStretch();
    m_errorLabel = new QLabel(m_errorPanel);
    m_errorLabel->setObjectName(QStringLiteral("canvasHostErrorText"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_errorLabel->setMaximumWidth(kErrorWidth);
    errorLayout->addWidget(m_errorLabel, 0, Qt::AlignHCenter);
    auto* reload = new ToneButton(QStringLiteral("refresh"), QStringLiteral("Reload Canvas Host"), QColor(themecolor::kAccent),
                                  ToneButton::Kind::filled, m_errorPanel);
    reload->setObjectName(QStringLiteral("canvasHostReload"));
    connect(reload, &QAbstractButton::clicked, this, &CanvasEditorHost::reloadHost);
    errorLayout->addWidget(reload, 0, Qt::AlignHCenter);
    errorLayout->addStretch();

    m_stack->addWidget(m_viewSlot);
    m_stack->addWidget(m_loading);
    m_stack->addWidget(m_errorPanel);

    m_readyTimer = new QTimer(this);
    m_readyTimer->setSingleShot(true);
    m_readyTimer->setInterval(kReadyTimeoutMs);
    connect(m_readyTimer, &QTimer::timeout, this,
            [this] { showError(QStringLiteral("The canvas host did not start. Reload it to try again.")); });

    QString page;
    try {
        page = loadHostPage();
    } catch (const std::exception& error) {
        showError(QStringLiteral("Failed to load the local canvas host: ") + QString::fromUtf8(error.what()));
        return;
    }
    buildView(renderPage(page, m_canvas.scene ? *m_canvas.scene : Json::object()));
}

CanvasEditorHost::~CanvasEditorHost() = default;

void CanvasEditorHost::buildView(const QString& html) {
    if (m_view) {
        delete m_view;
    }
    m_ready = false;
    m_lastSceneJson.clear();
    const CanvasHostViewFactory& factory = canvasHostViewFactory();
    m_view = factory ? factory(html, m_viewSlot) : nullptr;
    if (!m_view) {
        showError(QStringLiteral("Failed to load the local canvas host: no web view is available."));
        return;
    }
    m_viewSlot->layout()->addWidget(m_view);
    connect(m_view, &CanvasHostView::message, this, &CanvasEditorHost::handleMessage);
    setStatus(Status::loading);
    m_readyTimer->start();
    m_view->reload();
}

void CanvasEditorHost::reloadHost() {
    QString page;
    try {
        page = loadHostPage();
    } catch (const std::exception& error) {
        showError(QStringLiteral("Canvas host reload failed: ") + QString::fromUtf8(error.what()));
        return;
    }
    buildView(renderPage(page, m_canvas.scene ? *m_canvas.scene : Json::object()));
}

void CanvasEditorHost::updateCanvas(const CanvasFile& canvas) {
    if (canvas.id != m_canvas.id) {
        return;
    }
    m_canvas = canvas;
    if (m_ready && sceneText(m_canvas.scene) != m_lastSceneJson) {
        sendScene();
    }
}

void CanvasEditorHost::handleMessage(const QString& text) {
    const std::optional<Json> message = parseObject(text);
    if (!message || !message->contains("type") || !(*message)["type"].is_string()) {
        return;
    }
    const std::string type = (*message)["type"].get<std::string>();
    // "hostLoaded" only says the page arrived; the notice stays until the editor in it is ready.
    if (type == "ready") {
        m_ready = true;
        m_readyTimer->stop();
        setStatus(Status::ready);
        sendScene();
    } else if (type == "sceneChanged") {
        Json scene = message->value("scene", Json());
        if (scene.is_string()) {
            scene = Json::parse(scene.get<std::string>(), nullptr, false);
        }
        if (!scene.is_object()) {
            return;
        }
        m_lastSceneJson = QString::fromStdString(scene.dump());
        try {
            m_onSceneChanged(scene);
        } catch (const std::exception& error) {
            emit saveFailed(QString::fromUtf8(error.what()));
        }
    } else if (type == "error") {
        const Json& text = message->value("message", Json());
        showError(text.is_string() && !text.get<std::string>().empty() ? QString::fromStdString(text.get<std::string>())
                                                                       : QStringLiteral("Unknown error"));
    }
}

void CanvasEditorHost::sendScene() {
    if (!m_view) {
        return;
    }
    m_lastSceneJson = sceneText(m_canvas.scene);
    QPointer<CanvasEditorHost> self(this);
    m_view->setScene(m_lastSceneJson, [self](const std::optional<QString>& error) {
        if (self && error) {
            self->showError(QStringLiteral("Failed to send the canvas scene into the host: ") + *error);
        }
    });
}

void CanvasEditorHost::showError(const QString& message) {
    m_readyTimer->stop();
    m_error = message;
    m_errorLabel->setText(message);
    setStatus(Status::failed);
}

void CanvasEditorHost::setStatus(Status status) {
    m_status = status;
    if (status != Status::failed) {
        m_error.clear();
    }
    m_loading->setVisible(status == Status::loading);
    m_errorPanel->setVisible(status == Status::failed);
    m_stack->setCurrentWidget(status == Status::failed ? m_errorPanel : status == Status::loading ? m_loading : m_viewSlot);
    emit statusChanged();
}

}  // namespace vantory
