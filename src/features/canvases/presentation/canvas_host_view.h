#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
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

    // What the page says when the process behind it ended while it was wanted.
    static constexpr char16_t kStoppedText[] = u"画布编辑器已停止运行，重新加载后即可继续编辑。";
    // The message text by which a view says its page failed with `text`.
    static QString errorMessage(const QString& text);

    // Loads the page: `html` when given (it then replaces the page for later reloads), else the
    // page it was made with. The outcome arrives as a message.
    virtual void reload(const std::optional<QString>& html = std::nullopt) = 0;
    // Hands a scene's JSON text to the page's setScene. The reply comes once, maybe later.
    virtual void setScene(const QString& sceneJson, SceneReply reply) = 0;
    // Makes the loaded page show another drawing; the page first posts what is pending for the
    // one it showed, and from then on tags what it posts with canvasId. An empty sceneJson opens
    // the scene last prepared for canvasId.
    virtual void openScene(const QString& canvasId, const QString& sceneJson, SceneReply reply) = 0;
    // Hands the page a drawing it is likely to open next, to read ahead. The page keeps it until
    // it is opened (by openScene, with its text or without) or left out of `keep`, the drawings
    // it still holds read ahead from earlier calls.
    virtual void prepareScene(const QString& canvasId, const QString& sceneJson, const QStringList& keep) = 0;
    // The page's pending edit as a message text, taken at once instead of after its save delay;
    // none when nothing is pending or the page cannot answer.
    using FlushReply = std::function<void(const std::optional<QString>& message)>;
    virtual void flush(FlushReply reply) = 0;
    // The same, answered before it returns, for a program about to end whose event loop turns
    // no more: what the page posts before its answer still arrives as messages first. A page
    // that has not answered within kFlushTimeoutMs counts as holding nothing here; an answer
    // that comes later still arrives, as a message. The default waits for no answer: only one
    // that flush() gives at once is returned.
    virtual std::optional<QString> flushNow();
    // A pending edit not handed over by then is taken as none.
    static constexpr int kFlushTimeoutMs = 3000;

    // How much the page may do while it is not shown: frozen stops its scripts and rendering,
    // discarded also gives back its memory (the next reload() starts it again).
    enum class Lifecycle { active, frozen, discarded };
    virtual void setLifecycle(Lifecycle state) = 0;
    virtual Lifecycle lifecycle() const = 0;

    // When the view draws in a window of its own (which covers the widgets around it), the
    // widget in that window where a control floating over the page goes, at the view's origin;
    // none when widgets over the view stay above it anyway.
    virtual QWidget* overlayParent() { return nullptr; }

signals:
    void message(const QString& text);

protected:
    // One flushNow()'s answer: taken while it is waited for, and reported as a message when it
    // comes after (the page has let go of the edit once it answers).
    class FlushWait : public std::enable_shared_from_this<FlushWait> {
    public:
        // What to hand the page's flush; it keeps this wait alive.
        FlushReply reply(CanvasHostView* view);
        bool answered() const { return m_answer.has_value(); }
        // Ends the wait: the answer when it came, else none.
        std::optional<QString> finish();

    private:
        std::optional<std::optional<QString>> m_answer;
        bool m_finished = false;
    };
};

// Makes a view holding `html`; it loads nothing before reload().
using CanvasHostViewFactory = std::function<CanvasHostView*(const QString& html, QWidget* parent)>;

void setCanvasHostViewFactory(CanvasHostViewFactory factory);
const CanvasHostViewFactory& canvasHostViewFactory();

// Begins, ahead of the factory's next view, what that view takes long to start (nothing unless a
// warmer was set). Called when a view is likely to be made in a moment.
void setCanvasHostViewWarmer(std::function<void()> warmer);
void warmCanvasHostView();

}  // namespace vantory
