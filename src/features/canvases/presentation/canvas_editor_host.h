#pragma once

#include "features/canvases/domain/canvas_models.h"
#include "core/support/json.h"
#include "features/canvases/presentation/canvas_host_view.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QStackedLayout;
class QTimer;

namespace vantory {

// Shows drawings in one editor page that stays loaded: another drawing is handed to the page
// through the channel (openScene), not by loading the page again. The page text is the bundled
// host page with the quoted scene marker replaced by the scene of the drawing shown when it
// loads; the page answers "ready", after which the host hands it every scene that differs from
// the last one either side saw, and reports each "sceneChanged" to its owner with the drawing it
// belongs to.
//
// While hidden, the page rests: its pending edit is taken first, then it is frozen at once and
// discarded after kDiscardAfterMs; shown again, it is woken (a discarded page loads anew with
// the current drawing).
//
// Over the view it shows a loading notice until the page is ready, or an error with a
// "Reload Canvas Host" button that builds the page and its view anew.
class CanvasEditorHost : public QWidget {
    Q_OBJECT

public:
    // Stores a scene the page reported for a drawing; throws when it cannot be saved.
    using SceneChanged = std::function<void(const QString& canvasId, const Json& scene)>;
    // The host page's text; throws std::exception when it cannot be read.
    using PageLoader = std::function<QString()>;

    enum class Status { loading, ready, failed };

    static constexpr const char* kSceneMarker = "\"__ORVANE_INITIAL_SCENE_BASE64_VALUE__\"";
    static constexpr int kErrorWidth = 520;
    // How often the loading notice's busy bar moves.
    static constexpr int kBusyStepMs = 100;
    // Without "ready" by then, the page is taken as failed (the loading notice never stays).
    static constexpr int kReadyTimeoutMs = 30000;
    // How long a hidden page keeps its memory, so that coming back soon is instant.
    static constexpr int kDiscardAfterMs = 3 * 60 * 1000;

    // The page text comes from `pageLoader`, or from the bundle when none is given.
    CanvasEditorHost(const CanvasFile& canvas, SceneChanged onSceneChanged, QWidget* parent = nullptr,
                     PageLoader pageLoader = {});
    ~CanvasEditorHost() override;

    QString canvasId() const { return m_canvas.id; }
    Status status() const { return m_status; }
    QString errorText() const { return m_error; }
    CanvasHostView* view() const { return m_view; }

    // The drawing to show as the state holds it now: the page gets its scene when it differs,
    // or the whole drawing when it is another one.
    void updateCanvas(const CanvasFile& canvas);
    // A drawing likely to be shown next (the pointer rests on its tile, or the list shows it):
    // the page reads and draws it ahead, and showing it then hands over no more than its id. The
    // page holds up to kPreparedMax drawings of kPreparedMaxElements elements together; the
    // oldest goes first. Ignored until the page is ready and while it rests.
    void prepareCanvas(const CanvasFile& canvas);
    // Whether the page holds this drawing, as it is now, read ahead.
    bool isPrepared(const CanvasFile& canvas) const;
    int preparedCount() const { return int(m_prepared.size()); }
    int preparedElements() const;
    // Whether the page can take drawings to read ahead now.
    bool canPrepare() const;
    static constexpr int kPreparedMax = 3;
    static constexpr int kPreparedMaxElements = 12000;
    // One message text from the page.
    void handleMessage(const QString& text);
    // Builds the page and a new view for it.
    void reloadHost();

    // The page with every quoted marker replaced by a JSON text of Base64(UTF-8(scene JSON)).
    static QString renderPage(const QString& page, const Json& scene);
    // The same with the scene's text (sceneText()), which the page is handed again once ready.
    static QString renderPage(const QString& page, const QString& sceneText);
    // The compact JSON text the page is handed for a scene.
    static QString sceneText(const CanvasScene& scene);

    // The bundled page (":/canvas/host.html").
    static QString bundledPage();

    // Takes the page's unsaved edits, then stops its rendering (and later frees it) while the
    // editor is not shown. Showing the editor wakes it.
    void rest();
    // Takes the page's unsaved edits and reports them before it returns, for a program about to
    // end (an answer waited for through the event loop would never come).
    void flushNow();
    // Takes the page's unsaved edits through the event loop, then runs `done`.
    void flushThen(std::function<void()> done);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

signals:
    void statusChanged();
    // A scene the page reported could not be saved.
    void saveFailed(const QString& message);
    // The view is about to be replaced by a new one: what was put over it must leave it.
    void viewAboutToGo();

private:
    void buildView(const QString& html);
    // Loads the page into the view: `html` when given, else the text the view holds.
    void loadPage(const std::optional<QString>& html);
    void sendScene();
    void syncPage();
    // The shown drawing's scene as text, made once per scene (scenes are shared and never change).
    const QString& currentSceneText();
    // The page text, read once for this host; a failed read is not kept.
    QString hostPage();
    void wake();
    QTimer* m_discardTimer = nullptr;
    bool m_discarded = false;
    // The drawing the loaded page shows: the one its text was made with, then each one opened.
    QString m_pageCanvasId;
    // The drawing the page text was made with; what the page posts before it is handed one by
    // id belongs to it.
    QString m_htmlCanvasId;
    // The scene text the page text was made with, while the page holds nothing else: handed the
    // same drawing, the page is only told its id.
    QString m_htmlSceneText;
    void showError(const QString& message);
    void setStatus(Status status);

    CanvasFile m_canvas;
    SceneChanged m_onSceneChanged;
    PageLoader m_pageLoader;
    std::optional<QString> m_page;
    QPointer<CanvasHostView> m_view;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_viewSlot = nullptr;
    QWidget* m_loading = nullptr;
    QWidget* m_errorPanel = nullptr;
    QLabel* m_errorLabel = nullptr;
    QAbstractButton* m_reload = nullptr;
    QTimer* m_readyTimer = nullptr;
    Status m_status = Status::loading;
    QString m_error;
    bool m_ready = false;
    QString m_lastSceneJson;
    CanvasScene m_textScene;
    QString m_sceneText;
    // What the page holds read ahead, oldest first; a drawing leaves once it is opened.
    struct Prepared {
        QString id;
        CanvasScene scene;
        QString text;
        int elements = 0;
    };
    QList<Prepared> m_prepared;
    qsizetype preparedIndex(const QString& canvasId) const;
};

}  // namespace vantory
