/*
 * Keeps one process-wide view factory and one warmer, and supplies the default flushNow(), which
 * returns only an answer that flush() gives before it returns. A later answer goes out through
 * message() instead, so the edit it carries is still reported.
 */
#include "features/canvases/presentation/canvas_host_view.h"
#include "core/support/json.h"

#include <QPointer>

#include <memory>

namespace vantory {
namespace {

CanvasHostViewFactory& factoryStore() {
    static CanvasHostViewFactory factory;
    return factory;
}

std::function<void()>& warmerStore() {
    static std::function<void()> warmer;
    return warmer;
}

}  // namespace

QString CanvasHostView::errorMessage(const QString& text) {
    return QString::fromStdString(Json{{"type", "error"}, {"message", text.toStdString()}}.dump());
}

std::optional<QString> CanvasHostView::flushNow() {
    const auto wait = std::make_shared<FlushWait>();
    flush(wait->reply(this));
    return wait->finish();
}

CanvasHostView::FlushReply CanvasHostView::FlushWait::reply(CanvasHostView* view) {
    // The lambda owns the wait, so an answer may arrive after flushNow() has returned; the
    // QPointer drops it if the view is gone by then.
    return [self = shared_from_this(), view = QPointer<CanvasHostView>(view)](const std::optional<QString>& message) {
        if (!self->m_finished) {
            self->m_answer = message;
        } else if (view && message) {
            emit view->message(*message);
        }
    };
}

std::optional<QString> CanvasHostView::FlushWait::finish() {
    m_finished = true;
    // No answer and an answer of "nothing pending" both come out as none.
    return m_answer.value_or(std::nullopt);
}

void setCanvasHostViewWarmer(std::function<void()> warmer) { warmerStore() = std::move(warmer); }

void warmCanvasHostView() {
    if (warmerStore()) {
        warmerStore()();
    }
}

void setCanvasHostViewFactory(CanvasHostViewFactory factory) { factoryStore() = std::move(factory); }

const CanvasHostViewFactory& canvasHostViewFactory() { return factoryStore(); }

}  // namespace vantory
