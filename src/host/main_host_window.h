#pragma once

#include <QMainWindow>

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
    void requestQuit();

    QAction* quitAction() const { return m_quitAction; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* m_quitAction = nullptr;
    bool m_quitting = false;
};

}  // namespace vantory
