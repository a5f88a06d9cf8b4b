#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace vantory {

// One folder or file dialog.
struct FileDialogRequest {
    enum class Kind { directory, file };

    Kind kind = Kind::directory;
    QString prompt;                           // the confirm button's title
    std::optional<QString> initialDirectory;  // an existing folder or file to start at; none: the dialog's default
};

// The one seam through which dialogs are shown, so that tests answer them without a modal loop.
// Every dialog answers asynchronously; none blocks its caller.
class DialogService {
public:
    virtual ~DialogService() = default;

    // `done` gets the chosen path, or none when the user cancels.
    virtual void pickPath(const FileDialogRequest& request, std::function<void(const std::optional<QString>&)> done) = 0;
};

// The real dialogs, window-modal over the given parent window.
class QtDialogService : public DialogService {
public:
    explicit QtDialogService(QWidget* parentWindow = nullptr) : m_parentWindow(parentWindow) {}

    void setParentWindow(QWidget* parentWindow) { m_parentWindow = parentWindow; }
    void pickPath(const FileDialogRequest& request, std::function<void(const std::optional<QString>&)> done) override;

private:
    QPointer<QWidget> m_parentWindow;
};

}  // namespace vantory
