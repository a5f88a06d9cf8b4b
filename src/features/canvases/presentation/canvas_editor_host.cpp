#include "features/canvases/presentation/canvas_editor_host.h"

#include "shell/kit/tone_button.h"
#include "shell/kit/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QStackedLayout>
#include <QTimer>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <stdexcept>
#include <utility>

namespace vantory {
namespace {

// Bounded like every stored drawing: the scene is copied and written back, which recurses.
std::optional<Json> parseObject(const QString& text) {
    std::optional<Json> value = tryParseJson(text.toStdString());
    if (!value || !value->is_object()) {
        return std::nullopt;
    }
    return value;
}

// The busy bar over a starting editor. The style moves it at the screen's rate, repainting it and
// what is under it in the program's window each frame, while the editor's processes want the same
// cores to start: it moves a few times a second instead. Hidden, it leaves the style's update
// untaken, so the style stops the animation (and the wakes at the screen's rate with it) until
// the bar is painted again.
class BusyBar : public QProgressBar {
public:
    explicit BusyBar(QWidget* parent) : QProgressBar(parent) {
        setObjectName(QStringLiteral("canvasHostBusyBar"));
        setRange(0, 0);
        setTextVisible(false);
        setFixedWidth(160);
    }

protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::StyleAnimationUpdate && isVisible() && !window()->isMinimized()) {
            // Taken, or the style stops the animation; it goes on counting in between.
            event->accept();
            if (!m_lastStep.isValid() || m_lastStep.elapsed() >= CanvasEditorHost::kBusyStepMs) {
                m_lastStep.start();
                update();
            }
            return true;
        }
        return QProgressBar::event(event);
    }

private:
    QElapsedTimer m_lastStep;
};

}  // namespace

QString CanvasEditorHost::bundledPage() {
    QFile file(QStringLiteral(":/canvas/host.html"));
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("the editor page is not part of this build (" + file.errorString().toStdString() + ")");
    }
    return QString::fromUtf8(file.readAll());
}

QString CanvasEditorHost::hostPage() {
    if (!m_page) {
        m_page = m_pageLoader ? m_pageLoader() : bundledPage();
    }
    return *m_page;
}

QString CanvasEditorHost::renderPage(const QString& page, const Json& scene) {
    return renderPage(page, QString::fromStdString(scene.dump()));
}

QString CanvasEditorHost::renderPage(const QString& page, const QString& sceneText) {
    const QLatin1String marker(kSceneMarker);
    qsizetype at = page.indexOf(marker);
    if (at < 0) {
        return page;
    }
    // Written once into a text of its final size: the literal is megabytes.
    const QByteArray base64 = sceneText.toUtf8().toBase64();
    QString out;
    out.reserve(page.size() + (base64.size() + 2) * page.count(marker));
    qsizetype from = 0;
    for (; at >= 0; at = page.indexOf(marker, from)) {
        out.append(QStringView(page).sliced(from, at - from));
        out.append(QLatin1Char('"'));
        out.append(QLatin1String(base64));
        out.append(QLatin1Char('"'));
        from = at + marker.size();
    }
    out.append(QStringView(page).sliced(from));
    return out;
}

QString CanvasEditorHost::sceneText(const CanvasScene& scene) {
    return QString::fromStdString(scene ? scene->dump() : Json::object().dump());
}

CanvasEditorHost::CanvasEditorHost(const CanvasFile& canvas, SceneChanged onSceneChanged, QWidget* parent,
                                   PageLoader pageLoader)
    : QWidget(parent), m_canvas(canvas), m_onSceneChanged(std::move(onSceneChanged)), m_pageLoader(std::move(pageLoader)) {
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
    loadingLayout->addWidget(new BusyBar(m_loading), 0, Qt::AlignHCenter);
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
    m_errorLabel->setAlignment(Qt::AlignHCenter);
    // In a row of its own, not aligned in the column: an aligned label gets one line's height,
    // and a wrapped message would be cut after its first line.
    auto* errorRow = new QHBoxLayout;
    errorRow->addStretch();
    errorRow->addWidget(m_errorLabel, 1);
    errorRow->addStretch();
    errorLayout->addLayout(errorRow);
    m_reload = new ToneButton(QStringLiteral("refresh"), QStringLiteral("Reload Canvas Host"), QColor(themecolor::kAccent),
                              ToneButton::Kind::filled, m_errorPanel);
    m_reload->setObjectName(QStringLiteral("canvasHostReload"));
    connect(m_reload, &QAbstractButton::clicked, this, &CanvasEditorHost::reloadHost);
    errorLayout->addWidget(m_reload, 0, Qt::AlignHCenter);
    errorLayout->addStretch();

    m_stack->addWidget(m_viewSlot);
    m_stack->addWidget(m_loading);
    m_stack->addWidget(m_errorPanel);

    m_readyTimer = new QTimer(this);
    m_readyTimer->setSingleShot(true);
    m_readyTimer->setInterval(kReadyTimeoutMs);
    connect(m_readyTimer, &QTimer::timeout, this,
            [this] { showError(QStringLiteral("The canvas host did not start. Reload it to try again.")); });
    m_discardTimer = new QTimer(this);
    m_discardTimer->setObjectName(QStringLiteral("canvasHostDiscardTimer"));
    m_discardTimer->setSingleShot(true);
    m_discardTimer->setInterval(kDiscardAfterMs);
    connect(m_discardTimer, &QTimer::timeout, this, [this] {
        if (m_view && !isVisible()) {
            m_view->setLifecycle(CanvasHostView::Lifecycle::discarded);
            m_discarded = m_view->lifecycle() == CanvasHostView::Lifecycle::discarded;
            if (m_discarded) {
                // The page starts afresh when shown again: what it read ahead went with it, and
                // the scene texts made for it are made again.
                m_prepared.clear();
                m_lastSceneJson.clear();
                m_sceneText.clear();
                m_textScene = {};
            }
        }
    });

    QString page;
    try {
        page = hostPage();
    } catch (const std::exception& error) {
        showError(QStringLiteral("Failed to load the local canvas host: ") + QString::fromUtf8(error.what()));
        return;
    }
    buildView(renderPage(page, currentSceneText()));
}

CanvasEditorHost::~CanvasEditorHost() = default;

void CanvasEditorHost::buildView(const QString& html) {
    if (m_view) {
        emit viewAboutToGo();
        delete m_view;
    }
    const CanvasHostViewFactory& factory = canvasHostViewFactory();
    m_view = factory ? factory(html, m_viewSlot) : nullptr;
    if (!m_view) {
        m_ready = false;
        showError(QStringLiteral("Failed to load the local canvas host: no web view is available."));
        return;
    }
    m_viewSlot->layout()->addWidget(m_view);
    connect(m_view, &CanvasHostView::message, this, &CanvasEditorHost::handleMessage);
    loadPage(std::nullopt);
}

void CanvasEditorHost::loadPage(const std::optional<QString>& html) {
    m_ready = false;
    m_lastSceneJson.clear();
    m_prepared.clear();
    m_pageCanvasId = m_canvas.id;
    m_htmlCanvasId = m_canvas.id;
    // Every caller made the page text from the shown drawing's text just now.
    m_htmlSceneText = currentSceneText();
    setStatus(Status::loading);
    m_readyTimer->start();
    m_view->reload(html);
}

void CanvasEditorHost::reloadHost() {
    QString page;
    try {
        page = hostPage();
    } catch (const std::exception& error) {
        showError(QStringLiteral("Canvas host reload failed: ") + QString::fromUtf8(error.what()));
        return;
    }
    buildView(renderPage(page, currentSceneText()));
}

void CanvasEditorHost::updateCanvas(const CanvasFile& canvas) {
    m_canvas = canvas;
    syncPage();
}

qsizetype CanvasEditorHost::preparedIndex(const QString& canvasId) const {
    for (qsizetype i = 0; i < m_prepared.size(); ++i) {
        if (m_prepared.at(i).id == canvasId) {
            return i;
        }
    }
    return -1;
}

bool CanvasEditorHost::isPrepared(const CanvasFile& canvas) const {
    const qsizetype at = preparedIndex(canvas.id);
    return at >= 0 && m_prepared.at(at).scene == canvas.scene;
}

int CanvasEditorHost::preparedElements() const {
    int elements = 0;
    for (const Prepared& kept : m_prepared) {
        elements += kept.elements;
    }
    return elements;
}

bool CanvasEditorHost::canPrepare() const {
    return m_ready && m_view && m_view->lifecycle() == CanvasHostView::Lifecycle::active;
}

void CanvasEditorHost::prepareCanvas(const CanvasFile& canvas) {
    if (!canPrepare() || canvas.damaged || canvas.id == m_pageCanvasId || isPrepared(canvas) ||
        canvas.elementCount > kPreparedMaxElements) {
        return;
    }
    if (const qsizetype at = preparedIndex(canvas.id); at >= 0) {
        m_prepared.removeAt(at);
    }
    m_prepared.append({canvas.id, canvas.scene, sceneText(canvas.scene), canvas.elementCount});
    int elements = preparedElements();
    while (m_prepared.size() > kPreparedMax || elements > kPreparedMaxElements) {
        elements -= m_prepared.first().elements;
        m_prepared.removeFirst();
    }
    QStringList keep;
    for (qsizetype i = 0; i + 1 < m_prepared.size(); ++i) {
        keep << m_prepared.at(i).id;
    }
    m_view->prepareScene(canvas.id, m_prepared.last().text, keep);
}

void CanvasEditorHost::syncPage() {
    // A page at rest gets the drawing when it wakes.
    if (!m_ready || !m_view || m_view->lifecycle() != CanvasHostView::Lifecycle::active) {
        return;
    }
    if (m_pageCanvasId != m_canvas.id || currentSceneText() != m_lastSceneJson) {
        sendScene();
    }
}

const QString& CanvasEditorHost::currentSceneText() {
    if (m_sceneText.isNull() || m_textScene != m_canvas.scene) {
        m_textScene = m_canvas.scene;
        m_sceneText = sceneText(m_canvas.scene);
    }
    return m_sceneText;
}

void CanvasEditorHost::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    wake();
}

void CanvasEditorHost::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    rest();
}

void CanvasEditorHost::rest() {
    if (!m_view || m_view->lifecycle() != CanvasHostView::Lifecycle::active) {
        return;
    }
    // Unsaved edits are taken before the page stops; a page that is shown again meanwhile
    // stays awake.
    QPointer<CanvasEditorHost> self(this);
    m_view->flush([self](const std::optional<QString>& message) {
        if (!self) {
            return;
        }
        if (message) {
            self->handleMessage(*message);
        }
        if (self->m_view && !self->isVisible()) {
            self->m_view->setLifecycle(CanvasHostView::Lifecycle::frozen);
            self->m_discardTimer->start();
        }
    });
}

void CanvasEditorHost::flushNow() {
    if (!m_view || m_view->lifecycle() != CanvasHostView::Lifecycle::active) {
        return;  // a page at rest handed its edits over as it stopped
    }
    if (const std::optional<QString> message = m_view->flushNow()) {
        handleMessage(*message);
    }
}

void CanvasEditorHost::flushThen(std::function<void()> done) {
    if (!m_view || m_view->lifecycle() != CanvasHostView::Lifecycle::active) {
        done();
        return;
    }
    QPointer<CanvasEditorHost> self(this);
    m_view->flush([self, done = std::move(done)](const std::optional<QString>& message) {
        if (self && message) {
            self->handleMessage(*message);
        }
        done();
    });
}

void CanvasEditorHost::wake() {
    m_discardTimer->stop();
    if (!m_view) {
        return;
    }
    // The engine may have woken a discarded page on its own as the view was shown, with the text
    // it was first given; it starts again here with the drawing shown now.
    if (std::exchange(m_discarded, false) || m_view->lifecycle() == CanvasHostView::Lifecycle::discarded) {
        try {
            loadPage(renderPage(hostPage(), currentSceneText()));
        } catch (const std::exception& error) {
            showError(QStringLiteral("Canvas host reload failed: ") + QString::fromUtf8(error.what()));
        }
        return;
    }
    if (m_view->lifecycle() == CanvasHostView::Lifecycle::frozen) {
        m_view->setLifecycle(CanvasHostView::Lifecycle::active);
    }
    syncPage();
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
        // Opened by id, so that everything the page posts from now on names its drawing.
        m_pageCanvasId.clear();
        sendScene();
    } else if (type == "sceneChanged") {
        Json scene = message->value("scene", Json());
        if (scene.is_string()) {
            scene = tryParseJson(scene.get<std::string>()).value_or(Json());
        }
        if (!scene.is_object()) {
            return;
        }
        // A message without an id comes from a page that was never handed a drawing: it shows
        // the one its text was made with.
        const Json& id = message->value("canvasId", Json());
        const QString canvasId = id.is_string() ? QString::fromStdString(id.get<std::string>()) : m_htmlCanvasId;
        if (canvasId == m_canvas.id) {
            m_lastSceneJson = QString::fromStdString(scene.dump());
        }
        try {
            m_onSceneChanged(canvasId, scene);
        } catch (const std::exception& error) {
            emit saveFailed(QString::fromUtf8(error.what()));
        }
    } else if (type == "error") {
        // Whatever the page says is shown as its text; only nothing at all is unknown.
        const Json& text = message->value("message", Json());
        const std::string said = text.is_null() ? std::string() : text.is_string() ? text.get<std::string>() : text.dump();
        showError(said.empty() ? QStringLiteral("Unknown error") : QString::fromStdString(said));
    }
}

void CanvasEditorHost::sendScene() {
    if (!m_view) {
        return;
    }
    // A drawing the page read ahead goes by its id alone; its text is the one made then.
    const qsizetype preparedAt = m_pageCanvasId != m_canvas.id ? preparedIndex(m_canvas.id) : -1;
    const bool prepared = preparedAt >= 0 && m_prepared.at(preparedAt).scene == m_canvas.scene;
    if (prepared && m_textScene != m_canvas.scene) {
        m_textScene = m_canvas.scene;
        m_sceneText = m_prepared.at(preparedAt).text;
    }
    m_lastSceneJson = currentSceneText();
    const bool pageHolds = !prepared && m_htmlCanvasId == m_canvas.id && m_htmlSceneText == m_lastSceneJson;
    m_htmlSceneText.clear();
    QPointer<CanvasEditorHost> self(this);
    const auto onReply = [self](const std::optional<QString>& error) {
        if (self && error) {
            self->showError(QStringLiteral("Failed to send the canvas scene into the host: ") + *error);
        }
    };
    if (m_pageCanvasId == m_canvas.id && !m_pageCanvasId.isEmpty()) {
        m_view->setScene(m_lastSceneJson, onReply);
    } else {
        m_pageCanvasId = m_canvas.id;
        // Opened, the page drops what it read ahead for this drawing, current or not.
        if (preparedAt >= 0) {
            m_prepared.removeAt(preparedAt);
        }
        m_view->openScene(m_canvas.id, prepared || pageHolds ? QString() : m_lastSceneJson, onReply);
    }
}

void CanvasEditorHost::showError(const QString& message) {
    m_readyTimer->stop();
    m_error = message;
    m_errorLabel->setText(message);
    setStatus(Status::failed);
}

void CanvasEditorHost::setStatus(Status status) {
    // The keyboard stays with the editor when what held it goes (the page, the loading bar, the
    // reload button), instead of passing to the next control of the window.
    QWidget* focused = QApplication::focusWidget();
    const bool heldHere = focused && isAncestorOf(focused);
    m_status = status;
    if (status != Status::failed) {
        m_error.clear();
    }
    m_loading->setVisible(status == Status::loading);
    m_errorPanel->setVisible(status == Status::failed);
    m_stack->setCurrentWidget(status == Status::failed ? m_errorPanel : status == Status::loading ? m_loading : m_viewSlot);
    if (heldHere) {
        QWidget* target = m_stack->currentWidget();
        if (status == Status::ready && m_view) {
            target = m_view;
        } else if (status == Status::failed) {
            target = m_reload;
        }
        target->setFocus(Qt::OtherFocusReason);
    }
    emit statusChanged();
}

}  // namespace vantory
