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
#include "support/workspace_fixture.h"

#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include <functional>
#include <memory>

namespace vantory::test {

inline TaskItem makeTask(const QString& id, const QString& title = {}) {
    TaskItem t;
    t.id = id;
    t.title = title.isEmpty() ? id : title;
    t.status = QStringLiteral("planned");
    t.priority = QStringLiteral("medium");
    t.importance = QStringLiteral("low");
    t.urgency = QStringLiteral("low");
    t.colorHex = QStringLiteral("#6F95E8");
    return t;
}

inline TaskBoard makeBoard(const QString& id, QList<TaskItem> tasks = {}) {
    TaskBoard b;
    b.id = id;
    b.name = QStringLiteral("看板 ") + id;
    b.tasks = std::move(tasks);
    return b;
}

inline TaskWorkspace makeSpace(const QString& id, QList<TaskBoard> boards) {
    TaskWorkspace s;
    s.id = id;
    s.name = QStringLiteral("空间 ") + id;
    s.description = QStringLiteral("说明 ") + id;
    QStringList ids;
    for (const TaskBoard& b : boards) {
        ids.append(b.id);
    }
    s.boards = std::move(boards);
    s.boardColumns = normalizeBoardColumns({}, ids);
    return s;
}

struct UiHarness {
    explicit UiHarness(const QList<TaskWorkspace>& spaces) {
        DialogTestHook::clearAnswers();
        fx.configureRoot();
        controller.load();
        setSpaces(spaces);
        shell = std::make_unique<DesktopShell>(DesktopShellConfig{.workspaceController = &controller});
        shell->resize(1280, 800);
        shell->show();
        QVERIFY(QTest::qWaitForWindowExposed(shell.get()));
    }
    ~UiHarness() {
        DialogTestHook::clearAnswers();
        shell.reset();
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

    DesktopShellState& state() { return shell->shellState(); }
    const WorkspaceState& data() const { return controller.state(); }
    const TaskWorkspace* space(const QString& id) const {
        for (const TaskWorkspace& s : controller.state().workspaces) {
            if (s.id == id) {
                return &s;
            }
        }
        return nullptr;
    }
    QString toast() {
        Toast* t = state().currentToast();
        return t ? t->message() : QString();
    }

    // Waits until every queued answer has run and what they started has settled.
    static void settle() {
        QTRY_COMPARE(DialogTestHook::pendingAnswers(), 0);
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
    }

    test::WorkspaceFixture fx;
    TestController controller;
    std::unique_ptr<DesktopShell> shell;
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
