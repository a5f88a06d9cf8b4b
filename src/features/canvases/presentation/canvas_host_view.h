#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace vantory {

// The web view that shows the drawing editor page. The program's host provides the real one
// (a web engine view); without it the editor host says that no view is available.
//
// The page talks in JSON texts: message() carries each one it posts, plus {"type":"hostLoaded"}
// when a load succeeded and {"type":"error","message":…} when one failed.
class CanvasHostView : public QWidget {
    Q_OBJECT

public:
    // Empty on success, else the error text.
    using SceneReply = std::function<void(const std::optional<QString>& error)>;

    using QWidget::QWidget;

    // Loads the page: `html` when given (it then replaces the page for later reloads), else the
    // page it was made with. The outcome arrives as a message.
    virtual void reload(const std::optional<QString>& html = std::nullopt) = 0;
    // Hands a scene's JSON text to the page's setScene. The reply comes once, maybe later.
    virtual void setScene(const QString& sceneJson, SceneReply reply) = 0;

signals:
    void message(const QString& text);
};

// Makes a view holding `html`; it loads nothing before reload().
using CanvasHostViewFactory = std::function<CanvasHostView*(const QString& html, QWidget* parent)>;

void setCanvasHostViewFactory(CanvasHostViewFactory factory);
const CanvasHostViewFactory& canvasHostViewFactory();

}  // namespace vantory
