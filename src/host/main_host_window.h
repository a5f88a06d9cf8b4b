#pragma once

#include <QMainWindow>

#include <functional>

class QAction;

namespace vantory {

// The one main window. Closing it only hides it: the program, the application state and any
// work in progress stay alive until the user quits (Ctrl+Q), and showAndRaise brings the same
// window back.
class MainHostWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainHostWindow(QWidget* parent = nullptr);

    // Shows the window again (also from minimised) and asks the window manager to activate it.
    void showAndRaise();
    // Ends the program; the window closes for real this time (as for any other quit request).
    // A step set with setBeforeQuit runs first, for at most kBeforeQuitLimitMs.
    void requestQuit();
    using BeforeQuit = std::function<void(std::function<void()> proceed)>;
    void setBeforeQuit(BeforeQuit step) { m_beforeQuit = std::move(step); }
    static constexpr int kBeforeQuitLimitMs = 4000;

    QAction* quitAction() const { return m_quitAction; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* m_quitAction = nullptr;
    bool m_quitting = false;
    bool m_quitRequested = false;
    BeforeQuit m_beforeQuit;
};

}  // namespace vantory
