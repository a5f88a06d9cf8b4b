#pragma once

// The shared kit of the interface tests: a shell over a scratch data root with known task
// spaces, and helpers that answer the dialogs shown through the DialogService seam.

#include "shell/frame/desktop_shell.h"
#include "shell/kit/desktop_shell_state.h"
#include "shell/kit/dialog_service.h"
#include "workspace/workspace_controller.h"
#include "features/boards/actions/workspace_controller_boards.h"
#include "workspace/workspace_state.h"
#include "shell/kit/toast.h"
#include "support/task_builders.h"
#include "support/workspace_fixture.h"

#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include <functional>
#include <memory>

namespace vantory::test {

// Waits until every dialog answer queued through the seam has run, then turns the event loop a
// few times so that what they started (queued refreshes, layout requests, deferred calls) has
// run as well.
inline void settle(int turns = 5) {
    QTRY_COMPARE(DialogTestHook::pendingAnswers(), 0);
    for (int i = 0; i < turns; ++i) {
        QCoreApplication::processEvents();
    }
}

// A shell over a scratch data root, the base of every page's harness: the harness fills the root
// and the state, then shows the shell.
struct ShellHarness {
    ShellHarness() { DialogTestHook::clearAnswers(); }
    ~ShellHarness() {
        DialogTestHook::clearAnswers();
        shell.reset();
    }
    ShellHarness(const ShellHarness&) = delete;
    ShellHarness& operator=(const ShellHarness&) = delete;

    // Builds the shell over `controller` with `config`'s handlers and start-up values, and shows it.
    void showShell(int width = 1280, int height = 800, DesktopShellConfig config = {}) {
        config.workspaceController = &controller;
        shell = std::make_unique<DesktopShell>(std::move(config));
        shell->resize(width, height);
        shell->show();
    }

    DesktopShellState& state() { return shell->shellState(); }
    const WorkspaceState& data() const { return controller.state(); }
    QString toast() {
        Toast* t = state().currentToast();
        return t ? t->message() : QString();
    }
    static void settle() { test::settle(); }

    WorkspaceFixture fx;
    TestController controller;
    std::unique_ptr<DesktopShell> shell;
};

// A shell on the overview over the given task spaces; the first space and its first board are
// the active ones.
struct UiHarness : ShellHarness {
    explicit UiHarness(const QList<TaskWorkspace>& spaces) {
        fx.configureRoot();
        controller.load();
        setSpaces(spaces);
        showShell();
        QVERIFY(QTest::qWaitForWindowExposed(shell.get()));
    }

    void setSpaces(const QList<TaskWorkspace>& spaces) {
        controller.setState(controller.state().copyWith({
            .route = WorkspaceRoute::overview,
            .activeWorkspaceId = spaces.isEmpty() ? QString() : spaces.first().id,
            .activeBoardId = spaces.isEmpty() || spaces.first().boards.isEmpty() ? QString()
                                                                                  : spaces.first().boards.first().id,
            .workspaces = spaces,
        }));
    }

    const TaskWorkspace* space(const QString& id) const {
        for (const TaskWorkspace& s : controller.state().workspaces) {
            if (s.id == id) {
                return &s;
            }
        }
        return nullptr;
    }
};

// Answers the next dialog with a typed handler (the dialog must be of that type).
template <typename D = QDialog>
void answerNext(std::function<void(D&)> answer) {
    DialogTestHook::answerNextDialog([answer](QDialog& dialog) {
        auto* typed = qobject_cast<D*>(&dialog);
        QVERIFY2(typed, qPrintable(QStringLiteral("unexpected dialog ") + dialog.objectName()));
        answer(*typed);
    });
}

inline void setLine(QDialog& dialog, const char* name, const QString& text) {
    auto* field = dialog.findChild<QLineEdit*>(QString::fromLatin1(name));
    QVERIFY2(field, name);
    field->setText(text);
}

inline void setPlain(QDialog& dialog, const char* name, const QString& text) {
    auto* field = dialog.findChild<QPlainTextEdit*>(QString::fromLatin1(name));
    QVERIFY2(field, name);
    field->setPlainText(text);
}

inline void click(QDialog& dialog, const char* buttonName) {
    auto* button = dialog.findChild<QPushButton*>(QString::fromLatin1(buttonName));
    QVERIFY2(button, buttonName);
    button->click();
}

}  // namespace vantory::test
