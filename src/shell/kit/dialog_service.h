#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QDialog;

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

    // Opens a dialog built by the caller without blocking (window-modal over its parent's window
    // via QDialog::open), deletes it once it is closed and hands `done` its result code. The
    // dialog is taken over. A dialog answered by a test (see DialogTestHook) goes the same way.
    virtual void showDialog(QDialog* dialog, std::function<void(int result)> done);
};

// The service the application's pages use. Without an installed one, a process-wide
// QtDialogService; the host may install its own (nullptr: back to that default).
DialogService& dialogService();
void setDialogService(DialogService* service);

// Lets tests answer the dialogs shown through showDialog, in the order they are shown. An
// answer runs on the event-loop turn after its dialog has opened; it may fill in the dialog's
// fields and close it with accept(), reject() or done(), or leave it open for the test.
class DialogTestHook {
public:
    using Answer = std::function<void(QDialog& dialog)>;

    static void answerNextDialog(Answer answer);
    static int pendingAnswers();
    static void clearAnswers();
    // The dialog shown last through showDialog while it is still open; none otherwise.
    static QDialog* currentDialog();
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
