// ctest-labels: ui
#include "shell/frame/desktop_shell.h"
#include "shell/kit/desktop_shell_state.h"
#include "shell/kit/dialog_service.h"
#include "shell/kit/drag_drop.h"
#include "shell/kit/mini_tag.h"
#include "shell/kit/shared_cards.h"
#include "workspace/workspace_controller.h"
#include "shell/kit/system_notifications.h"
#include "shell/kit/theme.h"
#include "shell/kit/toast.h"
#include "features/boards/presentation/boards_module.h"
#include "features/schedule/presentation/reminder_cards.h"
#include "features/schedule/presentation/schedule_module.h"
#include "features/schedule/presentation/schedule_page.h"
#include "features/schedule/presentation/schedule_pane.h"
#include "features/schedule/presentation/schedule_prompts.h"
#include "features/schedule/presentation/schedule_views.h"
#include "features/schedule/infrastructure/schedule_storage.h"
#include "platform/method_channel.h"
#include "support/temp_root.h"
#include "support/ui_harness.h"
#include "features/schedule/actions/workspace_controller_schedule.h"
#include "support/waits.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCalendarWidget>
#include <QDateTimeEdit>
#include <QTimeEdit>
#include <QDrag>
#include <QDragEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScopeGuard>
#include <QStyleHints>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <ctime>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace vantory;

// Drives the real schedule page, its grids, popovers, editor and reminders through synthesised
// keys, clicks, drags and dialogs, then checks the controller state or emitted signals that
// result. Most tests build a shell around a temporary root with one workspace of two boards, while
// the keyboard tests stand single widgets in bare windows. Dialog answers are queued before the
// action that opens the dialog, because the action may return before the dialog has been answered.
// The clock is fixed at 2024-05-01 10:00 in Berlin, and the expected weeks, reminders and
// completed states depend on that moment. Clock, dialog hook, drag runner and channel registry are
// shared by the whole process, so what a test puts there has to be taken out again.
Q_DECLARE_METATYPE(vantory::ScheduleEvent)
Q_DECLARE_METATYPE(vantory::ScheduleViewMode)

namespace {

// One QString for the channel name, so that the fake host registers and removes its handler under
// the same key.
const QString kChannel = QString::fromLatin1(kSystemNotificationsChannel);

// Gives a one-day event that does not repeat and heads its own series. The id goes into the title,
// so "e1" yields "事件 e1", a text that the chip and notification tests compare. Passing empty times
// does not make an all-day event: the caller still has to set allDay.
ScheduleEvent makeEvent(const QString& id, const QString& date, const QString& time = QStringLiteral("09:00"),
                        const QString& endTime = QStringLiteral("10:00")) {
    ScheduleEvent e;
    e.id = id;
    e.seriesId = id;
    e.date = date;
    e.endDate = date;
    e.time = time;
    e.endTime = endTime;
    e.repeat = QStringLiteral("none");
    e.title = QStringLiteral("事件 ") + id;
    e.type = QStringLiteral("待办");
    e.owner = QStringLiteral("You");
    e.createdAt = QStringLiteral("2024-04-01 08:00");
    e.updatedAt = e.createdAt;
    return e;
}


// Answers the notifications channel the way the host would; `answer` decides each reply.
struct FakeHost {
    // Argument maps of the calls received, in order of arrival. Permission requests are left out,
    // so its size can be compared directly with the number of notifications expected.
    QList<QVariantMap> shown;
    // Accepts each notification unless a test replaces it, with an error to force the card
    // fallback or with a lambda that stores the responder to delay the reply.
    std::function<void(const MethodResponder&)> answer = [](const MethodResponder& r) { r.success(true); };
    // Responders put aside by a test that wants a delivery to stay in flight; calling one later
    // finishes that delivery.
    std::vector<MethodResponder> held;

    // The handler captures this, so the object has to stay where it was built while it is
    // registered. Tests create it ahead of the Harness: the handler is then in place for a scan
    // the shell makes on its own, and it outlives the shell on the way out.
    FakeHost() {
        ChannelRegistry::instance().host().setMethodCallHandler(kChannel, [this](const MethodCall& call,
                                                                                 const MethodResponder& responder) {
            // Permission is granted at once and not recorded, so the reply under test is the one
            // to the notification itself, even when `answer` is set to fail.
            if (call.method == u"requestPermission") {
                responder.success(true);
                return;
            }
            shown.append(call.arguments.toMap());
            answer(responder);
        });
    }
    // The registry outlives the test, so a handler left behind would run with a dangling this when
    // a later test delivers a reminder.
    ~FakeHost() { ChannelRegistry::instance().host().removeMethodCallHandler(kChannel); }
};

// Answers the next date picker (none: as it stands) and, unless `time` is skipped, the time picker.
void answerPickers(const std::optional<QDate>& date, const std::optional<QTime>& time, bool cancelTime = false) {
    // The two answers are queued in the order in which the dialogs open: the first takes the date
    // picker, the second the time picker. An empty optional accepts a picker untouched, which lets
    // a test read what it was preset to.
    DialogTestHook::answerNextDialog([date](QDialog& picker) {
        if (date) {
            picker.findChild<QCalendarWidget*>()->setSelectedDate(*date);
        }
        picker.accept();
    });
    // This answer is queued whatever `time` holds. A flow that asks for a date alone would leave
    // it pending, so the all-day case queues a single answer of its own instead of calling this
    // helper.
    DialogTestHook::answerNextDialog([time, cancelTime](QDialog& picker) {
        if (cancelTime) {
            picker.reject();
            return;
        }
        if (time) {
            picker.findChild<QTimeEdit*>()->setTime(*time);
        }
        picker.accept();
    });
}

// A full shell on the schedule page with known data. The steps in the constructor depend on their
// order: the state is seeded after load() so that loading cannot replace it, and before
// showShell() so that the shell is built from it.
struct Harness : test::ShellHarness {
    explicit Harness(const QList<ScheduleEvent>& events = {}, int width = 1400, DesktopShellConfig config = {}) {
        fx.configureRoot();
        controller.load();
        // The one task the linking, due-date and reminder tests refer to. It starts without a due
        // date, so it adds nothing to the calendar until a test sets one.
        TaskItem task;
        task.id = QStringLiteral("t1");
        task.title = QStringLiteral("发布版本");
        task.status = QStringLiteral("planned");
        task.priority = QStringLiteral("medium");
        TaskWorkspace space{QStringLiteral("s1"), QStringLiteral("工作"), QString(),
                            {TaskBoard{QStringLiteral("b1"), QStringLiteral("计划"), {}, {}, {task}},
                             TaskBoard{QStringLiteral("b2"), QStringLiteral("进行"), {}, {}, {}}},
                            {{QStringLiteral("b1")}, {QStringLiteral("b2")}}};
        // Board b2 is active while the task lies on b1. A test that expects activeBoardId to
        // become b1 therefore sees a real switch and not the starting value. The categories are
        // not set here, so the seeded three remain.
        controller.setState(controller.state().copyWith({.route = WorkspaceRoute::schedule,
                                                         .activeWorkspaceId = QStringLiteral("s1"),
                                                         .activeBoardId = QStringLiteral("b2"),
                                                         .workspaces = QList<TaskWorkspace>{space},
                                                         .events = events}));
        showShell(width, 800, std::move(config));
        settle();
        // Looked up after settling, since the page belongs to the shell that was just shown. The
        // route seeded above is what makes the schedule page the one on screen.
        page = shell->findChild<SchedulePage*>();
    }

    ScheduleModule& module() { return ScheduleModule::of(state()); }
    // Finds the first event with that id in the controller's current state. A missing id aborts
    // the whole run through qFatal, so inside a polling macro it suits just those ids that exist
    // from the start of the wait.
    const ScheduleEvent& event(const QString& id) {
        for (const ScheduleEvent& e : controller.state().events) {
            if (e.id == id) {
                return e;
            }
        }
        qFatal("no event %s", qPrintable(id));
    }

    // Owned by the shell, not by the harness; null if the shell holds no schedule page.
    SchedulePage* page = nullptr;
};

// Sends one mouse event synchronously at a widget position. `buttons` is the state after the
// event, as Qt defines it: a press and a dragging move pass LeftButton, a release passes NoButton.
void sendMouse(QWidget* widget, QEvent::Type type, QPoint pos, Qt::MouseButtons buttons) {
    // Qt reports NoButton as the cause of a move, because no button changed; the held button shows
    // up in `buttons` alone.
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

// Popups can be stacked, such as a detail opened from a day list, and closing one makes the next
// active, hence the loop.
void closePopups() {
    while (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
    }
    // Closed popups may be deleted through deleteLater, which an ordinary pass over the events
    // need not carry out here. Flushing the deferred deletes now keeps a following findChild from
    // returning a popup that was just closed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The title of the dialog a double click at `pos` opens (the dialog is dismissed), once the
// double-click interval has passed.
QString dialogTitleOnDoubleClick(QWidget* widget, QPoint pos) {
    QString title;
    // The lambda writes to the local title, so the function stays in the wait below until the
    // dialog has appeared.
    DialogTestHook::answerNextDialog([&](QDialog& dialog) {
        title = dialog.windowTitle();
        dialog.reject();
    });
    QTest::mouseDClick(widget, Qt::LeftButton, {}, pos);
    // The dialog opens from the event loop, so the wait lets events run until the title is filled.
    // On a timeout the empty string comes back and the caller's comparison fails with a readable
    // message instead of hanging.
    if (!QTest::qWaitFor([&] { return !title.isEmpty(); })) {
        return {};
    }
    // The next click must not count as the third of this double click.
    QTest::lastMouseTimestamp += QTest::mouseDoubleClickInterval;
    return title;
}

// Sends a right-click style event synchronously, with the global position worked out from the
// widget. The handler has run by the time this returns, so callers look for the menu straight away
// without waiting.
void sendContextMenu(QWidget* widget, QPoint pos) {
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, widget->mapToGlobal(pos));
    QCoreApplication::sendEvent(widget, &event);
}

// Null when the date lies outside the days the grid shows. Looking a cell up by date spares the
// tests from knowing where a month's first week begins.
ScheduleDayCell* cellOf(ScheduleDayGrid* grid, const QDate& date) {
    for (ScheduleDayCell* cell : grid->cells()) {
        if (cell->date() == date) {
            return cell;
        }
    }
    return nullptr;
}

// A month grid between two buttons in a window, as the keyboard meets it; `today` at 08:00 is now.
struct GridWindow {
    // Declared first because the three members below are created with it as parent and are deleted
    // with it.
    QWidget window;
    QPushButton* before = new QPushButton(QStringLiteral("before"), &window);
    // Six weeks of seven days. For May 2024 that runs from Monday 29 April to Sunday 9 June, the
    // two edges the arrow-key tests run into. Being created between the two buttons also places
    // the grid between them in Qt's default Tab order.
    ScheduleDayGrid* grid = new ScheduleDayGrid(42, &window);
    QPushButton* after = new QPushButton(QStringLiteral("after"), &window);

    // Fills the grid directly, without a page or a module, so focus and key handling can be tested
    // apart from the rest of the shell.
    GridWindow(const QDate& month, const QDate& selected, const QDate& today, const QList<ScheduleEvent>& events = {}) {
        auto* column = new QVBoxLayout(&window);
        column->addWidget(before);
        column->addWidget(grid, 1);
        column->addWidget(after);
        // Built from the `today` passed in and not from the fixed clock, so a data row can place
        // today inside or outside the month shown.
        const QDateTime now(today, QTime(8, 0));
        grid->setDays(scheduleCalendarDays(month), selected, today, month.month(),
                      ScheduleListing(events, {}, {}, now), now);
        window.resize(980, 760);
        window.show();
        // Activation is up to the window system and may come later. Tests therefore wait with
        // qWaitForWindowActive before pressing keys, since without an active window there is no
        // focus widget to send them to.
        window.activateWindow();
    }
    // The day of the focused cell; none while the focus is outside the grid.
    QDate focusedDay() const {
        auto* cell = qobject_cast<ScheduleDayCell*>(QApplication::focusWidget());
        // The membership test matters as well as the cast: a day cell that belongs to some other
        // grid must not count as focus inside this one.
        return cell && grid->cells().contains(cell) ? cell->date() : QDate();
    }
    // Looks the focus widget up afresh for each key, so after a Tab or an arrow the next key goes
    // to the widget that was reached, as with a real keyboard.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
    }
};

// Texts in menu order, so one comparison covers wording, order and the absence of further entries.
QStringList actionTexts(const QMenu* menu) {
    QStringList texts;
    for (const QAction* action : menu->actions()) {
        texts << action->text();
    }
    return texts;
}

}  // namespace

// QtTest runs each private slot as a test, and a slot ending in _data supplies rows to the slot of
// the same name. initTestCase runs once before them, cleanup after each test or row, and
// cleanupTestCase once at the end.
class TestScheduleModule : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Set before any date is converted, as the reminder tests rely on the zone: 06:45 UTC on 1
        // May has to read as 08:45 local time. tzset makes the C library take up the changed
        // variable.
        qputenv("TZ", "Europe/Berlin");
        tzset();
        // 2024-05-01 (a Wednesday) 10:00, Berlin summer time.
        Clock::setFixedNowMicros(QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::LocalTime).toMSecsSinceEpoch() * 1000);
    }
    // Runs after failed tests too. Queued answers and the drag runner are lambdas that capture
    // locals of the test just ended, so they must be gone before the next test opens a dialog or
    // starts a drag.
    void cleanup() {
        DialogTestHook::clearAnswers();
        setDragRunnerForTesting({});
    }
    // An empty optional takes the fixed time away again.
    void cleanupTestCase() { Clock::setFixedNowMicros(std::nullopt); }

    // Checks both sides of the limit: at 979 pixels the header is narrow, at 980 it is already
    // wide.
    void headerLayoutSwitchesAt980() {
        Harness h;
        QVERIFY(h.page);
        h.page->resize(979, 700);
        QVERIFY(!h.page->isHeaderWide());
        h.page->resize(980, 700);
        QVERIFY(h.page->isHeaderWide());
    }

    void steppingFollowsTheViewMode() {
        Harness h;
        // Chosen because the next month has no 31st. The step has to clamp to 28 February 2025 and
        // not spill over into March.
        h.module().setSelectedDate(QDate(2025, 1, 31));
        h.settle();
        QCOMPARE(h.page->rangeLabel()->text(), QStringLiteral("2025 / 01"));
        QCOMPARE(h.page->nextButton()->toolTip(), QStringLiteral("下一月"));
        h.page->nextButton()->click();
        h.settle();
        QCOMPARE(h.module().selectedDate(), QDate(2025, 2, 28));
        QCOMPARE(h.page->rangeLabel()->text(), QStringLiteral("2025 / 02"));
        // Changing the mode keeps the selected day. 28 February 2025 is a Friday, so its week runs
        // from Monday 24 February to Sunday 2 March, and the label spans two months.
        h.page->modeChip(ScheduleViewMode::week)->click();
        h.settle();
        QCOMPARE(h.page->currentView(), h.page->weekGrid());
        QCOMPARE(h.page->rangeLabel()->text(), QStringLiteral("2025 / 02 / 24 - 2025 / 03 / 02"));
        QCOMPARE(h.page->previousButton()->toolTip(), QStringLiteral("上一周"));
        // Today comes from the fixed clock, so the jump from 2025 lands on 1 May 2024.
        h.page->todayButton()->click();
        h.settle();
        QCOMPARE(h.module().selectedDate(), QDate(2024, 5, 1));
    }

    // The search's clear button stands only while there is a query: spaces alone are none.
    void searchClearButtonShowsWithAQuery() {
        Harness h;
        QLineEdit* field = h.page->searchField();
        auto* clear = field->findChild<QAction*>(QStringLiteral("scheduleSearchClear"));
        QVERIFY(clear);
        QVERIFY(!clear->isVisible());
        field->setText(QStringLiteral("   "));
        QCOMPARE(h.module().searchText(), QString());
        QVERIFY(!clear->isVisible());
        // Surrounding blanks are trimmed before the text reaches the module, so " 周会 " searches
        // for "周会". The same trimming is what turns the three blanks above into no query at all.
        field->setText(QStringLiteral(" 周会 "));
        QCOMPARE(h.module().searchText(), QStringLiteral("周会"));
        QVERIFY(clear->isVisible());
        // Clearing has to reach both ends: the field's own text and the search text held by the
        // module.
        clear->trigger();
        QCOMPARE(field->text(), QString());
        QCOMPARE(h.module().searchText(), QString());
        QVERIFY(!clear->isVisible());
    }

    void dragMovesAnEventToAnotherDay() {
        Harness h({makeEvent(QStringLiteral("e1"), QStringLiteral("2024-04-30"))});
        h.module().setViewMode(ScheduleViewMode::week);
        h.settle();
        const QList<ScheduleDayCell*> cells = h.page->weekGrid()->cells();
        // The week holding 1 May 2024 starts on Monday 29 April, so index 1 is Tuesday the 30th
        // and index 3 is Thursday 2 May.
        ScheduleDayCell* tuesday = cells.at(1);
        ScheduleDayCell* thursday = cells.at(3);
        QCOMPARE(tuesday->date(), QDate(2024, 4, 30));
        QCOMPARE(tuesday->preview().shown, 1);

        // The drag runner captures this variable by reference, so reassigning it further down
        // redirects the second drag without installing another runner.
        ScheduleDayCell* target = thursday;
        bool highlighted = false;
        // Stands in for the drag loop of the platform, which would block waiting for a real
        // pointer. It hands the enter and drop events to the target itself, with the mime data
        // that the source cell packed.
        setDragRunnerForTesting([&](QDrag* drag) {
            QDragEnterEvent enter(QPoint(20, 60), Qt::MoveAction, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(target, &enter);
            // Read between enter and drop, because the highlight belongs to the time the drag
            // hovers over the cell.
            highlighted = target->isDraggedOver();
            QDropEvent drop(QPointF(20, 60), Qt::MoveAction, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(target, &drop);
        });
        // A point inside the first preview line, 20 pixels in and 8 down from the top left of the
        // body. Pressing beside a preview would not pick up an event.
        const QPoint onPreview = tuesday->bodyRect().topLeft() + QPoint(20, 8);
        const auto drag = [&](ScheduleDayCell* from) {
            sendMouse(from, QEvent::MouseButtonPress, onPreview, Qt::LeftButton);
            // The 30 pixel move is well past Qt's default start distance of 10 pixels, so the
            // press turns into a drag and not a click.
            sendMouse(from, QEvent::MouseMove, onPreview + QPoint(0, 30), Qt::LeftButton);
            sendMouse(from, QEvent::MouseButtonRelease, onPreview + QPoint(0, 30), Qt::NoButton);
            h.settle();
        };
        drag(tuesday);
        QVERIFY(highlighted);
        QCOMPARE(h.event(QStringLiteral("e1")).date, QStringLiteral("2024-05-02"));
        QCOMPARE(h.module().selectedDate(), QDate(2024, 5, 2));

        // Dropped back on its own day: not highlighted, nothing written.
        QSignalSpy changed(&h.controller, &WorkspaceController::changed);
        target = cells.at(3);
        // `highlighted` is still true from the first drag, so finding it false afterwards also
        // shows that the runner was called again. The spy was created after the first move and
        // counts the changes of this second drag alone.
        drag(cells.at(3));
        QVERIFY(!highlighted);
        QCOMPARE(changed.count(), 0);
    }

    void eventMenuOffersOnlyWhatTakesEffect_data() {
        QTest::addColumn<bool>("done");
        QTest::addColumn<bool>("autoComplete");
        QTest::addColumn<QString>("toggle");
        QTest::newRow("open") << false << false << "标记为已完成";
        QTest::newRow("done") << true << false << "标记为未完成";
        // The event ended on 30 April and completes itself by time, so flipping its done flag
        // would change nothing the user sees. An empty text stands for no toggle entry at all.
        QTest::newRow("past its end only") << false << true << "";
    }
    void eventMenuOffersOnlyWhatTakesEffect() {
        QFETCH(bool, done);
        QFETCH(bool, autoComplete);
        QFETCH(QString, toggle);
        ScheduleEvent e = makeEvent(QStringLiteral("e1"), QStringLiteral("2024-04-30"));
        e.done = done;
        e.autoCompleteWhenPastEnd = autoComplete;
        Harness h({e});
        QMenu* menu = h.page->eventMenu(h.event(QStringLiteral("e1")));
        QStringList expected{QStringLiteral("编辑日程"), QStringLiteral("删除日程")};
        if (!toggle.isEmpty()) {
            // The toggle comes first in the menu, ahead of edit and delete, and the trigger below
            // relies on that position.
            expected.prepend(toggle);
        }
        QCOMPARE(actionTexts(menu), expected);
        if (!toggle.isEmpty()) {
            menu->actions().first()->trigger();
            QCOMPARE(h.event(QStringLiteral("e1")).done, !done);
        }
        // The menu was not popped up in this test, so there is nothing to close and the test
        // deletes it itself.
        delete menu;
    }

    void editorKeepsTitleRuleCategoryAndStoredReminder() {
        ScheduleEvent e = makeEvent(QStringLiteral("e1"), QStringLiteral("2024-05-01"));
        e.type = QStringLiteral("旧分类");  // deleted since
        // Stored in UTC, as the Z says. Berlin is two hours ahead in May, so the reminder button
        // has to show 08:45.
        e.reminderAt = QStringLiteral("2024-05-01T06:45:00.000Z");
        e.reminderNotifiedAt = QStringLiteral("2024-05-01T08:45:05.000");
        // With no end day stored, the editor has to fall back to the start day, which the check on
        // end() confirms.
        e.endDate.clear();
        Harness h({e});
        bool stayedOpen = false;
        DialogTestHook::answerNextDialog([&](QDialog& dialog) {
            auto& editor = static_cast<ScheduleEventEditor&>(dialog);
            QCOMPARE(editor.typeBox()->currentData().toString(), QStringLiteral("旧分类"));
            QCOMPARE(editor.end().date(), QDate(2024, 5, 1));
            QCOMPARE(editor.reminderButton()->text(), QStringLiteral("提醒：2024-05-01 08:45"));
            // Blanks alone are no title. The first accept() must leave the dialog open with its
            // message, and the second, with a real title, goes through. Both happen inside one
            // answer, since the hook serves a dialog once.
            editor.titleField()->setText(QStringLiteral("  "));
            editor.accept();
            // Only recorded here and verified after the save, when the test function itself is
            // running again.
            stayedOpen = editor.isVisible() && editor.errorLabel()->text() == QStringLiteral("请输入标题。");
            editor.titleField()->setText(QStringLiteral("改过的标题"));
            editor.accept();
        });
        promptEditScheduleEvent(h.state(), h.page, h.event(QStringLiteral("e1")));
        QTRY_COMPARE(h.event(QStringLiteral("e1")).title, QStringLiteral("改过的标题"));
        QVERIFY(stayedOpen);
        const ScheduleEvent& saved = h.event(QStringLiteral("e1"));
        QCOMPARE(saved.type, QStringLiteral("旧分类"));

        // Moved to another day, the calendar goes along with it.
        DialogTestHook::answerNextDialog([&](QDialog& dialog) {
            auto& editor = static_cast<ScheduleEventEditor&>(dialog);
            editor.setStart(QDateTime(QDate(2024, 6, 3), QTime(9, 0)));
            editor.accept();
        });
        promptEditScheduleEvent(h.state(), h.page, h.event(QStringLiteral("e1")));
        QTRY_COMPARE(h.event(QStringLiteral("e1")).date, QStringLiteral("2024-06-03"));
        QCOMPARE(h.module().selectedDate(), QDate(2024, 6, 3));
        QCOMPARE(saved.reminderAt, QStringLiteral("2024-05-01T06:45:00.000Z"));
        QCOMPARE(saved.reminderNotifiedAt, QStringLiteral("2024-05-01T08:45:05.000"));
    }

    // An all-day event keeps no times, so its editor reads them as an empty time reads: 09:00 to
    // 10:00. Unticking 全天 then gives a working-hours event, and a new reminder starts at 09:00.
    void editingAnAllDayEventOffersNineToTen_data() {
        QTest::addColumn<QDate>("lastDay");
        QTest::newRow("one day") << QDate(2024, 5, 1);
        QTest::newRow("three days") << QDate(2024, 5, 3);
    }
    void editingAnAllDayEventOffersNineToTen() {
        QFETCH(QDate, lastDay);
        // Empty times are what an all-day event stores, so the 09:00 and 10:00 seen in the editor
        // are its own defaults and not values of the event.
        ScheduleEvent e = makeEvent(QStringLiteral("e1"), QStringLiteral("2024-05-01"), QString(), QString());
        e.allDay = true;
        e.endDate = formatScheduleDate(lastDay);
        Harness h({e});
        QPointer<ScheduleEventEditor> editor;
        // The answer keeps a pointer and leaves the dialog open, so the test can go on working the
        // editor from outside. The QPointer turns null if the editor is deleted in the meantime.
        DialogTestHook::answerNextDialog([&](QDialog& dialog) { editor = static_cast<ScheduleEventEditor*>(&dialog); });
        promptEditScheduleEvent(h.state(), h.page, h.event(QStringLiteral("e1")));
        QTRY_VERIFY(editor);
        QCOMPARE(editor->start(), QDateTime(QDate(2024, 5, 1), QTime(9, 0)));
        QCOMPARE(editor->end(), QDateTime(lastDay, QTime(10, 0)));
        // Both pickers are accepted untouched, so the reminder text shows the values they were
        // preset to: the event's first day at 09:00.
        answerPickers(std::nullopt, std::nullopt);
        editor->reminderButton()->click();
        QTRY_COMPARE(editor->reminderButton()->text(), QStringLiteral("提醒：2024-05-01 09:00"));
        // The end keeps its own day when the times come back. For the three-day row the saved
        // event runs from 1 May 09:00 to 3 May 10:00.
        editor->allDayBox()->setChecked(false);
        QCOMPARE(editor->startButton()->text(), QStringLiteral("开始：2024-05-01 09:00"));
        editor->accept();
        QTRY_VERIFY(!h.event(QStringLiteral("e1")).allDay);
        const ScheduleEvent& saved = h.event(QStringLiteral("e1"));
        QCOMPARE(saved.time, QStringLiteral("09:00"));
        QCOMPARE(saved.endTime, QStringLiteral("10:00"));
        QCOMPARE(saved.endDate, formatScheduleDate(lastDay));
    }

    void quickAddOpensOnTheFirstFreeSlot_data() {
        QTest::addColumn<QList<ScheduleEvent>>("day");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        ScheduleEvent allDay = makeEvent(QStringLiteral("a"), QStringLiteral("2024-05-01"));
        allDay.allDay = true;
        // Slots are minutes since midnight. An empty day offers the whole span from 480, which is
        // 08:00, to 1260, which is 21:00.
        QTest::newRow("empty day") << QList<ScheduleEvent>{} << 480 << 1260;
        // With 08:00 to 12:00 taken, the first free stretch begins at 720, which is noon, and
        // lasts to the end of the span.
        QTest::newRow("morning taken") << QList<ScheduleEvent>{makeEvent("m", "2024-05-01", "08:00", "12:00")} << 720
                                       << 1260;
        // One all-day event is enough to give the fallback of 09:00 to 10:00, written as 540 and
        // 600.
        QTest::newRow("all-day") << QList<ScheduleEvent>{allDay} << 540 << 600;
        // The event fills the span from 08:00 to 21:00, so no gap is left and the same fallback is
        // used although it overlaps the event.
        QTest::newRow("no half hour") << QList<ScheduleEvent>{makeEvent("x", "2024-05-01", "08:00", "21:00")} << 540
                                      << 600;
        ScheduleEvent typedDue = makeEvent("d", "2024-05-01", "08:00", "12:00");
        typedDue.type = QStringLiteral("task_due");  // a category of that name: its time is taken
        QTest::newRow("category named task_due") << QList<ScheduleEvent>{typedDue} << 720 << 1260;
    }
    void quickAddOpensOnTheFirstFreeSlot() {
        QFETCH(QList<ScheduleEvent>, day);
        const MinuteRange slot = quickAddSlot(day);
        // QTEST compares with the data column of the given name, so the expected minutes need no
        // QFETCH.
        QTEST(slot.start, "start");
        QTEST(slot.end, "end");
    }

    void createFromThePageSelectsTheNewDay() {
        Harness h;
        QPointer<ScheduleEventEditor> editor;
        // This answer leaves the editor open. The picker answers it queues are taken by the
        // dialogs that the click on the start button opens next.
        DialogTestHook::answerNextDialog([&](QDialog& dialog) {
            editor = static_cast<ScheduleEventEditor*>(&dialog);
            QCOMPARE(editor->typeBox()->count(), 3);  // the seed categories
            QCOMPARE(editor->startButton()->text(), QStringLiteral("开始：2024-05-01 09:00"));
            editor->titleField()->setText(QStringLiteral("周会"));
            // The old end of 1 May 10:00 would lie before the new start of 7 May 09:00, so the end
            // has to move as well.
            answerPickers(QDate(2024, 5, 7), QTime(9, 0));
            editor->startButton()->click();
        });
        promptCreateScheduleEvent(h.state(), h.page, QDate(2024, 5, 1));
        QTRY_VERIFY(editor);
        QTRY_COMPARE(editor->start(), QDateTime(QDate(2024, 5, 7), QTime(9, 0)));
        QCOMPARE(editor->end(), QDateTime(QDate(2024, 5, 7), QTime(10, 0)));  // moved along, an hour later
        QCOMPARE(editor->endButton()->text(), QStringLiteral("结束：2024-05-07 10:00"));
        // Index 2 is the weekly entry, as the saved event's repeat value confirms below.
        editor->repeatBox()->setCurrentIndex(2);
        answerPickers(std::nullopt, std::nullopt);  // the reminder starts at the event's start
        editor->reminderButton()->click();
        QTRY_COMPARE(editor->reminderButton()->text(), QStringLiteral("提醒：2024-05-07 09:00"));
        QVERIFY(!editor->clearReminderButton()->isHidden());
        editor->accept();
        QTRY_COMPARE(h.module().selectedDate(), QDate(2024, 5, 7));
        // The new event comes first in the list, followed by the repeats made from it.
        const ScheduleEvent& parent = h.controller.state().events.first();
        QCOMPARE(parent.title, QStringLiteral("周会"));
        QCOMPARE(parent.repeat, QStringLiteral("weekly"));
        QCOMPARE(parent.reminderAt, QStringLiteral("2024-05-07T09:00:00.000"));
        // Repeats take the parent's id plus -r and a running number. The fourth weekly one lies 28
        // days after 7 May, which is 4 June.
        QCOMPARE(h.event(parent.id + "-r4").date, QStringLiteral("2024-06-04"));
    }

    // Without a mouse: a day cell takes Tab focus; Up/Down walk its previews (the day itself
    // above them); Enter works as a double click, Space as a click, the menu key and Shift+F10
    // as a right click, each on the day or the preview walked to.
    void dayCellAnswersKeys() {
        // A single cell without a grid around it, so the keys meet the cell's own handling and no
        // neighbour can take the focus.
        ScheduleDayCell cell(false);
        const QDate day(2024, 5, 10);
        const ScheduleEvent first = makeEvent("a", "2024-05-10");
        const ScheduleEvent second = makeEvent("b", "2024-05-10", "11:00", "12:00");
        cell.setDay(day, true, false, false, {first, second}, QDateTime(QDate(2024, 5, 1), QTime(8, 0)));
        cell.resize(180, 140);
        cell.show();
        QVERIFY(cell.focusPolicy() & Qt::TabFocus);
        QSignalSpy clicked(&cell, &ScheduleDayCell::clicked);
        QSignalSpy list(&cell, &ScheduleDayCell::dayListRequested);
        QSignalSpy doubled(&cell, &ScheduleDayCell::doubleClicked);
        QSignalSpy dayMenu(&cell, &ScheduleDayCell::contextMenuRequested);
        QSignalSpy eventClicked(&cell, &ScheduleDayCell::eventClicked);
        QSignalSpy activated(&cell, &ScheduleDayCell::eventActivated);
        QSignalSpy eventMenu(&cell, &ScheduleDayCell::eventContextMenuRequested);

        QTest::keyClick(&cell, Qt::Key_Space);
        QCOMPARE(clicked.size(), 1);
        // clicked is checked at once, while the request for the day list is waited for, since it
        // may come with a delay. Enter is pressed after the wait, so the two actions do not run
        // into each other.
        QTRY_COMPARE(list.size(), 1);
        QCOMPARE(list.at(0).at(0).toDate(), day);
        QTest::keyClick(&cell, Qt::Key_Return);
        QCOMPARE(doubled.size(), 1);
        QTest::keyClick(&cell, Qt::Key_Menu);
        QCOMPARE(dayMenu.size(), 1);
        // The second argument is a global position. A menu opened by key has no mouse position to
        // go by, so the cell must supply a point within itself.
        QVERIFY(cell.rect().contains(cell.mapFromGlobal(dayMenu.at(0).at(1).toPoint())));

        // From the day itself the first Down reaches event a and the second reaches b, so Enter
        // has to activate b.
        QTest::keyClick(&cell, Qt::Key_Down);
        QTest::keyClick(&cell, Qt::Key_Down);
        QTest::keyClick(&cell, Qt::Key_Return);
        QCOMPARE(activated.size(), 1);
        QCOMPARE(activated.at(0).at(0).value<ScheduleEvent>().id, QStringLiteral("b"));
        QTest::keyClick(&cell, Qt::Key_Up);
        QTest::keyClick(&cell, Qt::Key_Space);
        QTRY_COMPARE(eventClicked.size(), 1);
        QCOMPARE(eventClicked.at(0).at(0).value<ScheduleEvent>().id, QStringLiteral("a"));
        // The earlier Up moved back to a, and the Space in between did not change that, so the
        // event menu must be for a.
        QTest::keyClick(&cell, Qt::Key_F10, Qt::ShiftModifier);
        QCOMPARE(eventMenu.size(), 1);
        QCOMPARE(eventMenu.at(0).at(0).value<ScheduleEvent>().id, QStringLiteral("a"));
        // The totals have not moved since the first part of the test: keys pressed on a preview
        // did not also trigger the day's own menu or double click.
        QCOMPARE(dayMenu.size(), 1);
        QCOMPARE(doubled.size(), 1);
    }

    // The day grid is one Tab stop: Tab enters on the selected day (else today, else the first of
    // the month), the next Tab leaves it, and Tab comes back to where the arrows left the focus.
    void dayGridIsOneTabStop_data() {
        QTest::addColumn<QDate>("selected");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QDate>("entry");
        QTest::newRow("selected day") << QDate(2024, 5, 14) << QDate(2024, 5, 1) << QDate(2024, 5, 14);
        // Both rows with 8 August use a day outside the grid, which ends on 9 June. Here the
        // selected day cannot be entered, so the focus falls through to today.
        QTest::newRow("today") << QDate(2024, 8, 8) << QDate(2024, 5, 20) << QDate(2024, 5, 20);
        // No day is selected and today is out of the grid, which leaves the first of the month as
        // the entry.
        QTest::newRow("first of the month") << QDate() << QDate(2024, 8, 8) << QDate(2024, 5, 1);
    }
    void dayGridIsOneTabStop() {
        QFETCH(QDate, selected);
        QFETCH(QDate, today);
        QFETCH(QDate, entry);
        GridWindow w(QDate(2024, 5, 1), selected, today);
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        w.before->setFocus();
        w.press(Qt::Key_Tab);
        QCOMPARE(w.focusedDay(), entry);
        w.press(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), w.after);
        // Going back must enter on the same day as going forward, not on the grid's last cell as
        // plain child focus order would have it.
        w.press(Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(w.focusedDay(), entry);
        w.press(Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), w.before);

        w.press(Qt::Key_Tab);
        w.press(Qt::Key_Right);
        w.press(Qt::Key_Down);
        // One day to the right and one week down add up to eight: an entry on 14 May ends on the
        // 22nd.
        const QDate moved = entry.addDays(8);
        QCOMPARE(w.focusedDay(), moved);
        w.press(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), w.after);
        // The grid has to remember the day reached by arrows. Coming back on the original entry
        // day would mean the position was lost on leaving.
        w.press(Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(w.focusedDay(), moved);
        w.press(Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), w.before);
    }

    // Left/Right move the focus a day, Up/Down a week, and stop at the grid's edges without
    // leaving the month; the cell reached answers Enter, Space and the menu key as before.
    void dayGridArrowsMoveBetweenDays_data() {
        QTest::addColumn<QDate>("start");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QDate>("end");
        QTest::newRow("right a day") << QDate(2024, 5, 14) << QList<int>{Qt::Key_Right} << QDate(2024, 5, 15);
        QTest::newRow("left into the week before")
            << QDate(2024, 5, 13) << QList<int>{Qt::Key_Left} << QDate(2024, 5, 12);
        QTest::newRow("down a week") << QDate(2024, 5, 14) << QList<int>{Qt::Key_Down} << QDate(2024, 5, 21);
        QTest::newRow("up a week") << QDate(2024, 5, 14) << QList<int>{Qt::Key_Up} << QDate(2024, 5, 7);
        // 1 May is a Wednesday and the third cell, so two steps reach Monday 29 April and the
        // other two have to be ignored.
        QTest::newRow("first cell") << QDate(2024, 5, 1) << QList<int>(4, Qt::Key_Left) << QDate(2024, 4, 29);
        // A week up would be 24 April, before the first cell, so the focus stays where it is.
        QTest::newRow("top row") << QDate(2024, 5, 1) << QList<int>{Qt::Key_Up} << QDate(2024, 5, 1);
        // The first Down goes from 29 May to 5 June in the last row. The second would need 12
        // June, which the grid does not hold, so it and the third do nothing.
        QTest::newRow("bottom row") << QDate(2024, 5, 29) << QList<int>(3, Qt::Key_Down) << QDate(2024, 6, 5);
        // Nine steps lead from 31 May to the last cell, 9 June; the remaining three are surplus.
        QTest::newRow("last cell") << QDate(2024, 5, 31) << QList<int>(12, Qt::Key_Right) << QDate(2024, 6, 9);
    }
    void dayGridArrowsMoveBetweenDays() {
        QFETCH(QDate, start);
        QFETCH(QList<int>, keys);
        QFETCH(QDate, end);
        GridWindow w(QDate(2024, 5, 1), start, QDate(2024, 5, 1));
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        QSignalSpy clicked(w.grid, &ScheduleDayGrid::dayClicked);
        QSignalSpy doubled(w.grid, &ScheduleDayGrid::dayDoubleClicked);
        QSignalSpy menu(w.grid, &ScheduleDayGrid::dayContextMenuRequested);
        w.before->setFocus();
        w.press(Qt::Key_Tab);
        for (const int key : keys) {
            w.press(key);
        }
        QCOMPARE(w.focusedDay(), end);
        // The first cell still being 29 April shows that walking onto days of April or June did
        // not page the grid to another month.
        QCOMPARE(w.grid->cells().first()->date(), QDate(2024, 4, 29));
        // One press per action on the cell reached. The counts of exactly one also show that Enter
        // does not count as a click, nor Space as a double click.
        w.press(Qt::Key_Return);
        w.press(Qt::Key_Space);
        w.press(Qt::Key_Menu);
        QCOMPARE(doubled.size(), 1);
        QCOMPARE(doubled.at(0).at(0).toDate(), end);
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(clicked.at(0).at(0).toDate(), end);
        QCOMPARE(menu.size(), 1);
        QCOMPARE(menu.at(0).at(0).toDate(), end);
    }

    // A day's previews stay on the keyboard's way: Down from the day enters them, Down from the
    // last goes on a week, Up from the first returns to the day; Tab leaves from a preview too.
    void dayGridKeepsPreviewsReachable() {
        GridWindow w(QDate(2024, 5, 1), QDate(2024, 5, 14), QDate(2024, 5, 1),
                     {makeEvent("a", "2024-05-15"), makeEvent("b", "2024-05-15", "11:00", "12:00")});
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        // The walk below needs both previews on screen. If the cell had room for fewer, the second
        // Down would already leave for the next week.
        QVERIFY(cellOf(w.grid, QDate(2024, 5, 15))->preview().shown >= 2);
        QSignalSpy doubled(w.grid, &ScheduleDayGrid::dayDoubleClicked);
        QSignalSpy activated(w.grid, &ScheduleDayGrid::eventActivated);
        QSignalSpy eventMenu(w.grid, &ScheduleDayGrid::eventContextMenuRequested);
        const auto id = [](const QSignalSpy& spy, int i) { return spy.at(i).at(0).value<ScheduleEvent>().id; };
        w.before->setFocus();
        w.press(Qt::Key_Tab);
        // The path is: 14 May by Tab, 15 May by Right, then event a, then event b, which Enter
        // activates. The focus stays on the cell of the 15th throughout, because previews are
        // positions inside a cell and not widgets.
        w.press(Qt::Key_Right);
        w.press(Qt::Key_Down);
        w.press(Qt::Key_Down);
        w.press(Qt::Key_Return);
        QCOMPARE(w.focusedDay(), QDate(2024, 5, 15));
        QCOMPARE(activated.size(), 1);
        QCOMPARE(id(activated, 0), QStringLiteral("b"));
        // b is the last preview, so Down leaves the day and lands a week on, on 22 May.
        w.press(Qt::Key_Down);
        QCOMPARE(w.focusedDay(), QDate(2024, 5, 22));
        // Coming up from the 22nd lands on the day itself and not on its last preview, so Enter
        // here must report a double click on the 15th.
        w.press(Qt::Key_Up);
        w.press(Qt::Key_Return);
        QCOMPARE(w.focusedDay(), QDate(2024, 5, 15));
        QCOMPARE(doubled.size(), 1);
        QCOMPARE(doubled.at(0).at(0).toDate(), QDate(2024, 5, 15));
        w.press(Qt::Key_Down);
        w.press(Qt::Key_F10, Qt::ShiftModifier);
        QCOMPARE(eventMenu.size(), 1);
        QCOMPARE(id(eventMenu, 0), QStringLiteral("a"));
        // The first Up goes from event a back to the day, the second a week up to 8 May.
        w.press(Qt::Key_Up);
        w.press(Qt::Key_Up);
        QCOMPARE(w.focusedDay(), QDate(2024, 5, 8));
        w.press(Qt::Key_Right);
        w.press(Qt::Key_Return);
        QCOMPARE(doubled.size(), 2);
        QCOMPARE(doubled.at(1).at(0).toDate(), QDate(2024, 5, 9));
        QCOMPARE(activated.size(), 1);

        // Back to the 8th, down to the 15th, then onto its first preview, so that the Tab below
        // leaves the grid from a preview and not from the bare day.
        w.press(Qt::Key_Left);
        w.press(Qt::Key_Down);
        w.press(Qt::Key_Down);
        QCOMPARE(w.focusedDay(), QDate(2024, 5, 15));
        w.press(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), w.after);
    }

    // The year cards: Tab focus on today, the arrows walk the days, Enter or Space picks one.
    void yearViewPicksDayByKeys() {
        ScheduleYearView year;
        // The second argument is today, and it is where the walk begins. No events are needed to
        // pick a day.
        year.setYear(2024, QDate(2024, 5, 10), ScheduleListing());
        year.resize(900, 640);
        year.show();
        QVERIFY(year.focusPolicy() & Qt::TabFocus);
        QSignalSpy picked(&year, &ScheduleYearView::dayClicked);
        // Starting on 10 May, Enter picks it. Right and Down lead to the 18th, which Space picks.
        // Up returns to the 11th and two Lefts reach the 9th, picked by the keypad's Enter.
        QTest::keyClick(&year, Qt::Key_Return);
        QTest::keyClick(&year, Qt::Key_Right);
        QTest::keyClick(&year, Qt::Key_Down);
        QTest::keyClick(&year, Qt::Key_Space);
        QTest::keyClick(&year, Qt::Key_Up);
        QTest::keyClick(&year, Qt::Key_Left);
        QTest::keyClick(&year, Qt::Key_Left);
        // Qt has separate key codes for Return and for the keypad's Enter, so the view must handle
        // both.
        QTest::keyClick(&year, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(picked.size(), 3);
        QCOMPARE(picked.at(0).at(0).toDate(), QDate(2024, 5, 10));
        QCOMPARE(picked.at(1).at(0).toDate(), QDate(2024, 5, 18));
        QCOMPARE(picked.at(2).at(0).toDate(), QDate(2024, 5, 9));
    }

    // The day timeline: a current tile that Up/Down move; Enter opens it, Space shows it, the
    // menu key opens its menu; without tiles the menu key opens the free menu.
    void timelineWalksTilesByKeys() {
        ScheduleTimeline timeline;
        // The two events do not overlap, so Up and Down simply follow the order of their times.
        timeline.setDay({makeEvent("a", "2024-05-10"), makeEvent("b", "2024-05-10", "13:00", "14:00")}, false,
                        QDateTime(QDate(2024, 5, 1), QTime(8, 0)));
        timeline.resize(500, 520);
        timeline.show();
        QVERIFY(timeline.focusPolicy() & Qt::TabFocus);
        QSignalSpy activated(&timeline, &ScheduleTimeline::tileActivated);
        QSignalSpy shown(&timeline, &ScheduleTimeline::tileClicked);
        QSignalSpy menu(&timeline, &ScheduleTimeline::tileContextMenuRequested);
        QSignalSpy freeMenu(&timeline, &ScheduleTimeline::freeContextMenuRequested);
        const auto id = [](const QSignalSpy& spy, int i) { return spy.at(i).at(0).value<ScheduleEvent>().id; };
        // Enter before any arrow activates a: the first tile is current from the start.
        QTest::keyClick(&timeline, Qt::Key_Return);
        QTest::keyClick(&timeline, Qt::Key_Down);
        QTest::keyClick(&timeline, Qt::Key_Down);  // stays on the last
        QTest::keyClick(&timeline, Qt::Key_Return);
        QTest::keyClick(&timeline, Qt::Key_Menu);
        QTest::keyClick(&timeline, Qt::Key_Up);
        QTest::keyClick(&timeline, Qt::Key_Space);
        QCOMPARE(activated.size(), 2);
        QCOMPARE(id(activated, 0), QStringLiteral("a"));
        QCOMPARE(id(activated, 1), QStringLiteral("b"));
        QCOMPARE(menu.size(), 1);
        QCOMPARE(id(menu, 0), QStringLiteral("b"));
        // The click signal is waited for, as it may come with a delay, while activation and menu
        // are compared at once.
        QTRY_COMPARE(shown.size(), 1);
        QCOMPARE(id(shown, 0), QStringLiteral("a"));

        // Emptying the day must drop the current tile too; otherwise the menu key would still
        // report the tile of the day before.
        timeline.setDay({}, false, QDateTime(QDate(2024, 5, 1), QTime(8, 0)));
        QTest::keyClick(&timeline, Qt::Key_Menu);
        QCOMPARE(freeMenu.size(), 1);
        QCOMPARE(menu.size(), 1);
    }

    // An all-day chip: Enter opens, Space shows, the menu key opens the menu (none for a due date).
    void allDayChipAnswersKeys() {
        ScheduleEvent item = makeEvent("a", "2024-05-10");
        item.allDay = true;
        ScheduleAllDayChip chip(item);
        chip.show();
        QVERIFY(chip.focusPolicy() & Qt::TabFocus);
        QSignalSpy activated(&chip, &ScheduleAllDayChip::activated);
        QSignalSpy clicked(&chip, &ScheduleAllDayChip::clicked);
        QSignalSpy menu(&chip, &ScheduleAllDayChip::contextMenuRequested);
        QTest::keyClick(&chip, Qt::Key_Return);
        // The three keys are pressed in a row, and each count of one below shows that none of them
        // triggers another's action.
        QTest::keyClick(&chip, Qt::Key_Menu);
        QTest::keyClick(&chip, Qt::Key_Space);
        QCOMPARE(activated.size(), 1);
        QCOMPARE(menu.size(), 1);
        QTRY_COMPARE(clicked.size(), 1);
    }

    // The day list takes the focus when shown; Enter on an entry opens it as a click does.
    void dayListOpensEntryByKeys() {
        QWidget host;
        host.show();
        // The list gets a visible parent and two entries, with the wanted one second, so that
        // Enter without the Down would open the wrong event and fail the check.
        auto* list = new ScheduleDayList(QDate(2024, 5, 10),
                                         {makeEvent("a", "2024-05-10"), makeEvent("b", "2024-05-10", "11:00", "12:00")},
                                         QDateTime(QDate(2024, 5, 1), QTime(8, 0)), &host);
        QSignalSpy opened(list, &ScheduleDayList::itemActivated);
        showSchedulePopover(list, host.mapToGlobal(QPoint(0, 0)));
        QVERIFY(list->entries()->focusPolicy() != Qt::NoFocus);
        // Focus arrives once the popover's window is active, which may take a few passes of the
        // event loop.
        QTRY_VERIFY(list->entries()->hasFocus());
        QTest::keyClick(list->entries(), Qt::Key_Down);
        QTest::keyClick(list->entries(), Qt::Key_Return);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.at(0).at(0).value<ScheduleEvent>().id, QStringLiteral("b"));
        // Closes the popover while its parent, a local of this test, is still alive.
        closePopups();
    }

    // Enter in a field confirms; Enter on a focused button works that button, so Enter on
    // "取消" drops the edit rather than saving it; Escape cancels.
    void editorAnswersEnterAndEscape() {
        // One row per key press: whether the cancel button gets the key instead of the title
        // field, the key itself, and the dialog result expected.
        struct Case {
            const char* name;
            bool onCancel;
            Qt::Key key;
            int result;
        };
        const QList<Case> cases = {
            {"enter in title", false, Qt::Key_Return, QDialog::Accepted},
            {"enter on cancel", true, Qt::Key_Return, QDialog::Rejected},
            {"escape in title", false, Qt::Key_Escape, QDialog::Rejected},
        };
        for (const Case& c : cases) {
            ScheduleEditorSeed seed;
            seed.title = QStringLiteral("评审");
            seed.start = QDateTime(QDate(2024, 5, 1), QTime(9, 0));
            seed.end = QDateTime(QDate(2024, 5, 1), QTime(10, 0));
            ScheduleEventEditor editor(nullptr, QStringLiteral("编辑日程"), QStringLiteral("保存"), {}, seed);
            // -1 is neither Accepted nor Rejected, so a dialog that does not finish at all fails
            // the check and cannot pass as a cancel.
            int finished = -1;
            connect(&editor, &QDialog::finished, &editor, [&](int result) { finished = result; });
            editor.show();
            QWidget* target = c.onCancel ? static_cast<QWidget*>(editor.findChild<QPushButton*>("promptCancel"))
                                         : editor.titleField();
            QTest::keyClick(target, c.key);
            QVERIFY2(finished == c.result, c.name);
        }
    }

    // The start and end buttons: a date, then a time (none for all-day); a cancel at either step
    // changes nothing; a start moved earlier leaves the end alone; an end before the start is taken.
    void dateTimeButtonsAskForDateThenTime() {
        ScheduleEditorSeed seed;
        seed.title = QStringLiteral("评审");
        seed.start = QDateTime(QDate(2024, 5, 1), QTime(9, 0));
        seed.end = QDateTime(QDate(2024, 5, 1), QTime(10, 0));
        ScheduleEventEditor editor(nullptr, QStringLiteral("新建日程"), QStringLiteral("创建"), {}, seed);

        // The date is confirmed and the time cancelled, which must leave the start untouched and
        // not half changed to 3 May.
        answerPickers(QDate(2024, 5, 3), std::nullopt, /*cancelTime=*/true);
        editor.startButton()->click();
        // An unchanged start proves nothing until both pickers have come and gone, so the test
        // first waits for the answers to be used up and for the last dialog to close.
        QTRY_COMPARE(DialogTestHook::pendingAnswers(), 0);
        QTRY_VERIFY(!DialogTestHook::currentDialog());
        QCOMPARE(editor.start(), seed.start);

        // Moving the start back to 30 April 07:15 keeps the end at 1 May 10:00, since the end
        // still lies after it.
        answerPickers(QDate(2024, 4, 30), QTime(7, 15));
        editor.startButton()->click();
        QTRY_COMPARE(editor.start(), QDateTime(QDate(2024, 4, 30), QTime(7, 15)));
        QCOMPARE(editor.end(), seed.end);

        // The end now lies on 29 April, before the start on the 30th. The picker step takes it as
        // chosen, without shifting either value.
        answerPickers(QDate(2024, 4, 29), QTime(8, 0));
        editor.endButton()->click();
        QTRY_COMPARE(editor.end(), QDateTime(QDate(2024, 4, 29), QTime(8, 0)));

        editor.allDayBox()->setChecked(true);
        QCOMPARE(editor.startButton()->text(), QStringLiteral("开始：2024-04-30"));
        int shown = 0;
        // Counts the dialogs answered. With no second answer queued, a time picker opened by
        // mistake would stay up and be seen by currentDialog() below.
        DialogTestHook::answerNextDialog([&](QDialog& picker) {
            ++shown;
            picker.findChild<QCalendarWidget*>()->setSelectedDate(QDate(2024, 6, 1));
            picker.accept();
        });
        editor.startButton()->click();
        QTRY_COMPARE(editor.start().date(), QDate(2024, 6, 1));
        // Picking a day for an all-day event sets the time to midnight and drops the 07:15 picked
        // before.
        QCOMPARE(editor.start().time(), QTime(0, 0));
        vantory::test::deliverPostedEvents();  // a time picker would have opened with them
        QCOMPARE(shown, 1);  // no time asked
        QVERIFY(!DialogTestHook::currentDialog());
        const ScheduleEventInput in = editor.input();
        QCOMPARE(in.date, QStringLiteral("2024-06-01"));
        // The input holds no time for an all-day event, although the editor's own start still has
        // a time part.
        QCOMPARE(in.time, QString());
    }

    void schedulingATaskLinksIt() {
        Harness h;
        // The board id does not exist, so the call ends with a message; no dialog answer is queued
        // because no editor is expected.
        h.state().scheduleTask(h.page, QStringLiteral("s1"), QStringLiteral("gone"), QStringLiteral("t1"));
        QCOMPARE(h.toast(), QStringLiteral("当前任务所属看板不存在。"));
        DialogTestHook::answerNextDialog([](QDialog& dialog) {
            auto& editor = static_cast<ScheduleEventEditor&>(dialog);
            QCOMPARE(editor.start().date(), QDate(2024, 5, 1));
            // The title is changed to show that the message afterwards names the task and not the
            // event.
            editor.titleField()->setText(QStringLiteral("另一个标题"));
            editor.accept();
        });
        QVERIFY(h.state().scheduleTask(h.page, QStringLiteral("s1"), QStringLiteral("b1"), QStringLiteral("t1")));
        QTRY_COMPARE(h.controller.state().events.size(), 1);
        const ScheduleEvent& linked = h.controller.state().events.first();
        QCOMPARE(linked.linkedTaskId, QStringLiteral("t1"));
        // The owner is put together from the workspace and board titles, here "工作" and "计划".
        QCOMPARE(linked.owner, QStringLiteral("工作 / 计划"));
        QCOMPARE(h.toast(), QStringLiteral("已将“发布版本”排入日程。"));

        // Opening it from the calendar shows the task on its board.
        h.module().openLinkedTask(linked);
        h.settle();
        // The harness starts on board b2, so both the route and the active board have to change
        // for these checks to hold.
        QCOMPARE(h.controller.state().route, WorkspaceRoute::boards);
        QCOMPARE(h.controller.state().activeBoardId, QStringLiteral("b1"));
        QCOMPARE(BoardsModule::of(h.state()).focusedTaskId(), std::optional<QString>(QStringLiteral("t1")));
    }

    // The day a task is scheduled on is its due text read as the boards read it: a day past the
    // month's end rolls into the next month; a text with a time, or short fields, is no due date.
    void schedulingATaskOpensOnItsDueDay_data() {
        QTest::addColumn<QString>("due");
        QTest::addColumn<QDate>("day");
        QTest::newRow("a day, padded") << " 2024-05-20 " << QDate(2024, 5, 20);
        // February 2024 has 29 days, so the 30th is one day too many and becomes 1 March.
        QTest::newRow("past the month's end") << "2024-02-30" << QDate(2024, 3, 1);
        // This row and the two below are not read as due dates, so the editor falls back to today,
        // 1 May.
        QTest::newRow("with a time") << "2024-05-20T09:00" << QDate(2024, 5, 1);
        QTest::newRow("with a time after a blank") << "2024-05-20 09:00" << QDate(2024, 5, 1);
        QTest::newRow("short fields") << "2024-5-20" << QDate(2024, 5, 1);
    }
    void schedulingATaskOpensOnItsDueDay() {
        QFETCH(QString, due);
        QFETCH(QDate, day);
        Harness h;
        WorkspaceState st = h.controller.state();
        // The state is copied, the nested task changed in the copy, and the whole set again, so
        // listeners see one complete new state.
        st.workspaces[0].boards[0].tasks[0].due = due;
        h.controller.setState(st);
        QDateTime start, end;
        DialogTestHook::answerNextDialog([&](QDialog& dialog) {
            auto& editor = static_cast<ScheduleEventEditor&>(dialog);
            start = editor.start();
            end = editor.end();
            // Rejecting keeps the test to what the editor offers; no event is stored.
            dialog.reject();
        });
        QVERIFY(h.state().scheduleTask(h.page, QStringLiteral("s1"), QStringLiteral("b1"), QStringLiteral("t1")));
        // A start that is still invalid means the answer has not run yet, so this wait has to come
        // before the comparisons.
        QTRY_VERIFY(start.isValid());
        QCOMPARE(start, QDateTime(day, QTime(9, 0)));
        QCOMPARE(end, QDateTime(day, QTime(10, 0)));
    }

    // Scheduling a due task and the quick-create tile both follow the page's day: the task's
    // event lands on its due day, which the calendar then shows, as type 待办 even where that
    // is not the first category; the tile starts on the day picked on the page.
    void schedulingAndQuickCreateFollowThePageDay() {
        Harness h;
        WorkspaceState st = h.controller.state();
        st.workspaces[0].boards[0].tasks[0].due = QStringLiteral("2024-05-20");
        // "重要" is put first on purpose: an editor that simply preselected the first category would
        // offer the wrong type. Each entry is a name and a colour joined by "::".
        h.controller.setState(st.copyWith({.scheduleCategories = QStringList{QStringLiteral("重要::#C48A2D"),
                                                                             QStringLiteral("待办::#2D68C4")}}));
        h.settle();
        QString offeredType;
        DialogTestHook::answerNextDialog([&](QDialog& dialog) {
            auto& editor = static_cast<ScheduleEventEditor&>(dialog);
            offeredType = editor.typeBox()->currentData().toString();
            QCOMPARE(editor.start(), QDateTime(QDate(2024, 5, 20), QTime(9, 0)));
            editor.accept();
        });
        QVERIFY(h.state().scheduleTask(h.page, QStringLiteral("s1"), QStringLiteral("b1"), QStringLiteral("t1")));
        QTRY_COMPARE(h.controller.state().events.size(), 1);
        QCOMPARE(offeredType, QStringLiteral("待办"));
        QCOMPARE(h.controller.state().events.first().type, QStringLiteral("待办"));
        // Saving has to move the selection from 1 May to the task's due day, otherwise the new
        // event could land out of sight.
        QCOMPARE(h.module().selectedDate(), QDate(2024, 5, 20));

        // Different from both today and the due day, so the start offered by the tile can come
        // from the page's selection alone.
        h.module().setSelectedDate(QDate(2024, 5, 9));
        const QList<QuickCreateTile> tiles = h.module().quickCreateTiles(h.controller.state());
        QCOMPARE(tiles.size(), 1);
        QCOMPARE(tiles.first().subtitle, QStringLiteral("默认从今天开始"));
        QDateTime offeredStart;
        DialogTestHook::answerNextDialog([&](QDialog& dialog) {
            offeredStart = static_cast<ScheduleEventEditor&>(dialog).start();
            offeredType = static_cast<ScheduleEventEditor&>(dialog).typeBox()->currentData().toString();
            dialog.reject();
        });
        tiles.first().create(h.page);
        QTRY_COMPARE(offeredStart, QDateTime(QDate(2024, 5, 9), QTime(9, 0)));
        QCOMPARE(offeredType, QStringLiteral("待办"));
    }

    // The year view: today's number in a pale red ring (not a filled accent disc), and the days of
    // the neighbouring months that fill a card's grid answer a click with their own date.
    void yearViewMarksTodayAndTakesNeighbourDays() {
        Harness h;
        h.module().setViewMode(ScheduleViewMode::year);
        h.settle();
        auto* year = h.page->findChild<ScheduleYearView*>();
        QVERIFY(year && year->isVisible());
        // The view paints its days itself, so the look of today can be checked in a grabbed
        // picture and not through child widgets.
        const QImage shot = year->grab().toImage();
        const QRect today = year->dayRect(QDate(2024, 5, 1));
        QVERIFY(!today.isEmpty());
        int paleFill = 0;
        int redRing = 0;
        for (int y = today.top(); y <= today.bottom(); ++y) {
            for (int x = today.left(); x <= today.right(); ++x) {
                // The rectangle is in logical pixels and the picture in device pixels, hence the
                // scaling; without it a high-density screen would sample the wrong place.
                const QColor c = shot.pixelColor(QPoint(x, y) * shot.devicePixelRatio());
                paleFill += c.rgb() == QColor(0xFF, 0xF1, 0xF1).rgb();
                // The limits are loose so that pixels blended by antialiasing along the ring still
                // count, while the pale fill above must match exactly.
                redRing += c.red() > 170 && c.green() < 110 && c.blue() < 110;
            }
        }
        // Small minimum counts are enough to tell a pale ring from a solid disc; the message
        // prints both counts when the check fails.
        QVERIFY2(paleFill > 20 && redRing > 10, qPrintable(QStringLiteral("%1 %2").arg(paleFill).arg(redRing)));

        // May 2024 starts on a Wednesday: its card's first cell is Monday 29 April.
        const QRect mayFirst = year->dayRect(QDate(2024, 5, 1));
        // Two cells to the left of Wednesday, in the same row, lies Monday.
        const QPoint firstCell = mayFirst.center() - QPoint(2 * mayFirst.width(), 0);
        QCOMPARE(year->dayAt(firstCell), std::optional<QDate>(QDate(2024, 4, 29)));
    }

    // A day list opened at the window's bottom-right corner stays inside the window, and the
    // event menu's rows are the tall rows of the calendar's menus.
    void popoversStayInsideTheWindow() {
        QList<ScheduleEvent> many;
        for (int i = 0; i < 6; ++i) {
            many << makeEvent(QStringLiteral("e%1").arg(i), QStringLiteral("2024-05-01"));
        }
        Harness h(many, 1000);
        QWidget* window = h.page->window();
        window->resize(1000, 640);
        h.settle();
        // In global coordinates, like the popover's own geometry, so the two can be compared
        // directly.
        const QRect inside(window->mapToGlobal(QPoint(0, 0)), window->size());
        // Three pixels from the corner there is no room to the right or below, so the list has to
        // be moved back into the window to pass.
        h.page->showDayList(QDate(2024, 5, 1), inside.bottomRight() - QPoint(3, 3));
        auto* list = h.page->findChild<ScheduleDayList*>();
        QTRY_VERIFY(list && list->isVisible());
        QVERIFY2(inside.contains(list->frameGeometry()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4").arg(list->x()).arg(list->y()).arg(list->width()).arg(list->height())));
        closePopups();
        // The next list is looked up by type, so the old one must be deleted first or findChild
        // could return it again.
        QTRY_VERIFY(!h.page->findChild<ScheduleDayList*>());

        // An empty day keeps its count line and says so below it.
        h.page->showDayList(QDate(2024, 5, 2), inside.center());
        QTRY_VERIFY(h.page->findChild<ScheduleDayList*>());
        list = h.page->findChild<ScheduleDayList*>();
        QCOMPARE(list->heading(), QStringLiteral("共 0 条日程"));
        auto* empty = list->findChild<QLabel*>(QStringLiteral("scheduleDayListEmpty"));
        QVERIFY(empty && empty->isVisible());
        QCOMPARE(empty->text(), QStringLiteral("当天暂无日程"));
        closePopups();

        QMenu* menu = h.page->eventMenu(many.first());
        menu->popup(inside.center());
        QTRY_VERIFY(menu->isVisible());
        for (QAction* action : menu->actions()) {
            // Checked for each action while the menu is visible, as its layout is settled by then.
            QCOMPARE(menu->actionGeometry(action).height(), 48);
        }
        menu->close();
    }

    void remindersGoToTheDesktopEarliestFirst() {
        FakeHost host;
        // Due at 09:50 and listed before the 08:45 one, so the order of delivery shows sorting by
        // reminder time and not the order of the events.
        ScheduleEvent later = makeEvent(QStringLiteral("later"), QStringLiteral("2024-05-01"), "11:00", "12:00");
        later.reminderAt = QStringLiteral("2024-05-01T09:50:00.000");
        ScheduleEvent first = makeEvent(QStringLiteral("first"), QStringLiteral("2024-05-01"));
        first.reminderAt = QStringLiteral("2024-05-01T08:45:00.000");
        // Characters that mean something in markup, to show that the body reaches the host as
        // plain text without escaping.
        first.owner = QStringLiteral("Tom & <b>");
        // A linked task changes the heading: "任务提醒" for this event, "日程提醒" for the one without a
        // link.
        first.linkedTaskId = QStringLiteral("t1");
        ScheduleEvent future = makeEvent(QStringLiteral("future"), QStringLiteral("2024-05-01"), "12:00", "13:00");
        future.reminderAt = QStringLiteral("2024-05-01T11:45:00.000");
        ScheduleEvent ended = makeEvent(QStringLiteral("ended"), QStringLiteral("2024-05-01"), "08:00", "08:30");
        // Due by its time, but the event ended at 08:30 and completes itself then. Being completed
        // it is skipped and also not marked as delivered.
        ended.reminderAt = QStringLiteral("2024-05-01T08:40:00.000");  // after its own auto-complete
        ended.autoCompleteWhenPastEnd = true;
        Harness h({later, first, future, ended});
        h.module().scanReminders();
        QTRY_COMPARE(host.shown.size(), 2);
        // The id sent to the host starts with the event id, then the reminder time, joined by
        // "::". The notification click tests feed ids of the same shape back in.
        QCOMPARE(host.shown.at(0).value("id").toString(), QStringLiteral("first::2024-05-01T08:45:00.000::"));
        QCOMPARE(host.shown.at(0).value("title").toString(), QStringLiteral("任务提醒：事件 first"));
        QCOMPARE(host.shown.at(0).value("body").toString(), QStringLiteral("Tom & <b>\n2024-05-01 08:45"));
        QCOMPARE(host.shown.at(1).value("title").toString(), QStringLiteral("日程提醒：事件 later"));
        QTRY_VERIFY(!h.event(QStringLiteral("later")).reminderNotifiedAt.isEmpty());
        // The mark is the time of delivery, 10:00 by the fixed clock, and not the 08:45 the
        // reminder was set for. It is also what keeps the second scan below from sending again.
        QCOMPARE(h.event(QStringLiteral("first")).reminderNotifiedAt, QStringLiteral("2024-05-01T10:00:00.000"));
        QCOMPARE(h.event(QStringLiteral("later")).reminderNotifiedAt, h.event(QStringLiteral("first")).reminderNotifiedAt);
        QVERIFY(h.event(QStringLiteral("ended")).reminderNotifiedAt.isEmpty());
        h.module().scanReminders();
        h.settle();
        QCOMPARE(host.shown.size(), 2);
    }

    // Two events stored under one id are delivered once each: marking one as delivered must not
    // leave the other due at every scan.
    void eventsStoredUnderOneIdAreRemindedOnceEach() {
        FakeHost host;
        test::TempRoot stored;
        stored.write("schedule/events.json", R"([
            {"id": "a", "title": "甲", "date": "2024-05-01", "reminderAt": "2024-05-01T08:45:00.000"},
            {"id": "a", "title": "乙", "date": "2024-05-01", "reminderAt": "2024-05-01T09:15:00.000"}])");
        // The events are read through the storage class from real JSON, because a stored file is
        // where two events can share an id.
        Harness h(ScheduleModuleStorage::read(stored.path(), {}));
        h.module().scanReminders();
        QTRY_COMPARE(host.shown.size(), 2);
        // Both events have to carry the mark. Were it written to the first match by id alone, the
        // second would stay due and the next scan would send it again.
        QTRY_VERIFY(std::all_of(h.controller.state().events.cbegin(), h.controller.state().events.cend(),
                                [](const ScheduleEvent& e) { return !e.reminderNotifiedAt.isEmpty(); }));
        h.module().scanReminders();
        h.settle();
        QCOMPARE(host.shown.size(), 2);
    }

    void aScanWhileDeliveringDoesNotDeliverTwice() {
        FakeHost host;
        // The reply is stored and not given, which keeps the delivery open for as long as the test
        // needs.
        host.answer = [&host](const MethodResponder& r) { host.held.push_back(r); };
        ScheduleEvent e = makeEvent(QStringLiteral("e1"), QStringLiteral("2024-05-01"));
        e.reminderAt = QStringLiteral("2024-05-01T08:45:00.000");
        Harness h({e});
        h.module().scanReminders();
        QTRY_COMPARE(host.shown.size(), 1);
        // The event carries no mark yet, since the host has not answered, so the second scan can
        // tell just from its own record of running deliveries that this one must be left alone.
        h.module().scanReminders();
        h.settle();
        QCOMPARE(host.shown.size(), 1);
        // Once the host confirms, the mark is written to the event.
        host.held.front().success(true);
        QTRY_VERIFY(!h.event(QStringLiteral("e1")).reminderNotifiedAt.isEmpty());
    }

    void withoutDesktopNotificationsCardsShow() {
        FakeHost host;
        // An error reply makes the module fall back to cards inside the shell.
        host.answer = [](const MethodResponder& r) { r.error(QStringLiteral("notification_denied"), QStringLiteral("no")); };
        ScheduleEvent a = makeEvent(QStringLiteral("a"), QStringLiteral("2024-05-01"));
        a.reminderAt = QStringLiteral("2024-05-01T08:45:00.000");
        // Due a day earlier than the other event but second in the list, so its card coming first
        // shows the sorting.
        ScheduleEvent b = makeEvent(QStringLiteral("b"), QStringLiteral("2024-04-30"));
        b.reminderAt = QStringLiteral("2024-04-30T08:45:00.000");
        Harness h({a, b});
        h.module().setViewMode(ScheduleViewMode::week);
        h.module().scanReminders();
        QTRY_VERIFY(h.module().cardOverlay());
        QTRY_COMPARE(h.module().cardOverlay()->cards().size(), 2);
        ReminderCardOverlay* overlay = h.module().cardOverlay();
        QCOMPARE(overlay->cards().first().eventId, QStringLiteral("b"));
        // The overlay sits 16 pixels from the right edge and 14 from the top. QRect counts its
        // right edge as left plus width minus one, which is where the further -1 comes from.
        QCOMPARE(overlay->geometry().topRight(), QPoint(h.shell->width() - 16 - 1, 14));
        QTRY_VERIFY(!h.event(QStringLiteral("a")).reminderNotifiedAt.isEmpty());
        h.module().scanReminders();
        h.settle();
        // Cards count as a delivery as well: the events were marked, so a further scan adds no
        // second set.
        QCOMPARE(overlay->cards().size(), 2);

        // The bell and the heading in the accent colour.
        auto* heading = overlay->findChild<QLabel*>(QStringLiteral("reminderHeading"));
        QCOMPARE(heading->text(), QStringLiteral("日程提醒"));
        QCOMPARE(heading->palette().color(heading->foregroundRole()), QColor(themecolor::kAccent));
        const QImage bell = overlay->findChild<QLabel*>(QStringLiteral("reminderBell"))->pixmap().toImage();
        bool accentInk = false;
        for (int y = 0; y < bell.height() && !accentInk; ++y) {
            for (int x = 0; x < bell.width() && !accentInk; ++x) {
                const QColor ink = bell.pixelColor(x, y);
                // Only fully opaque pixels are compared, as those on the soft edges of the icon do
                // not carry the exact colour. The loops stop at the first match.
                accentInk = ink.alpha() == 255 && ink.rgb() == QColor(themecolor::kAccent).rgb();
            }
        }
        QVERIFY(accentInk);

        // "打开日程" selects the event's day; the view mode stays. The overlay shrinks to the card
        // left, so a click where the second card stood reaches the calendar under it.
        const QList<QFrame*> frames = overlay->findChildren<QFrame*>(QStringLiteral("reminderCard"));
        QCOMPARE(frames.size(), 2);
        for (QFrame* frame : frames) {  // both in view at once, not only after the window is resized
            QVERIFY(frame->isVisible());
            QVERIFY(overlay->rect().contains(QRect(frame->mapTo(overlay, QPoint(0, 0)), frame->size())));
        }
        // Taken in shell coordinates before the click, because opening the first card removes it
        // and the remaining one moves.
        const QRect secondCard(frames.last()->mapTo(h.shell.get(), QPoint(0, 0)), frames.last()->size());
        // A point in the lower half of the second card, a quarter of its height below the middle.
        // One card left must not reach that far down.
        const QPoint freed = secondCard.center() + QPoint(0, secondCard.height() / 4);
        overlay->findChildren<QPushButton*>(QStringLiteral("reminderOpenEvent")).first()->click();
        h.settle();
        QCOMPARE(h.module().selectedDate(), QDate(2024, 4, 30));
        QCOMPARE(h.module().viewMode(), ScheduleViewMode::week);
        QCOMPARE(overlay->cards().size(), 1);
        QVERIFY(!overlay->geometry().contains(freed));
        // Asks the shell which widget is topmost at the freed point. A leftover transparent part
        // of the overlay would show up here instead of a day cell.
        QWidget* under = h.shell->childAt(freed);
        auto* cell = qobject_cast<ScheduleDayCell*>(under);
        QVERIFY2(cell, under ? qPrintable(under->objectName()) : "nothing");
        QTest::mouseClick(cell, Qt::LeftButton, {}, cell->mapFrom(h.shell.get(), freed));
        h.settle();
        QCOMPARE(h.module().selectedDate(), cell->date());
        closePopups();
        // Removing the last card must delete the overlay itself, and the guarded pointer turns
        // null when that happens.
        QPointer<ReminderCardOverlay> gone(overlay);
        overlay->removeCard(overlay->cards().first().key);
        QTRY_VERIFY(!gone);
    }

    void desktopNotifyOffSkipsTheScan() {
        FakeHost host;
        ScheduleEvent e = makeEvent(QStringLiteral("e1"), QStringLiteral("2024-05-01"));
        e.reminderAt = QStringLiteral("2024-05-01T08:45:00.000");
        Harness h({e});
        PreferenceProfile off = h.controller.state().preferences;
        off.desktopNotify = false;
        // Due again (the shell's first scan delivered it), with reminders switched off.
        h.controller.setState(h.controller.state().copyWith({.preferences = off, .events = QList<ScheduleEvent>{e}}));
        // Drops what the shell delivered while starting, so the empty check below concerns the
        // scan with reminders switched off.
        host.shown.clear();
        // Besides hiding the line from the output, this fails the test if the message does not
        // appear, so it also proves that the scan took the early way out.
        QTest::ignoreMessage(QtDebugMsg, "[reminders] skipped: desktopNotify disabled");
        h.module().scanReminders();
        h.settle();
        QVERIFY(host.shown.isEmpty());
        QVERIFY(!h.module().cardOverlay());
    }

    void notificationClicks() {
        ScheduleEvent plain = makeEvent(QStringLiteral("e1"), QStringLiteral("2024-06-03"));
        ScheduleEvent orphan = makeEvent(QStringLiteral("e2"), QStringLiteral("2024-06-04"));
        orphan.linkedTaskId = QStringLiteral("deleted-task");
        Harness h({plain, orphan});
        // Starting away from the schedule makes a route change visible, and the day mode set next
        // must survive the jump.
        h.controller.setRoute(WorkspaceRoute::overview);
        h.module().setViewMode(ScheduleViewMode::day);

        // The event id is the part before the first "::"; the rest can be anything here. The event
        // exists but its task does not, so there is a message and the route stays on the overview.
        h.state().handleSystemNotificationActivated(QStringLiteral("e2::x::y"));
        h.settle();
        QCOMPARE(h.toast(), QStringLiteral("关联任务不存在。"));
        QCOMPARE(h.controller.state().route, WorkspaceRoute::overview);

        // An event without a linked task opens on the calendar, on its own day.
        h.state().handleSystemNotificationActivated(QStringLiteral("e1::x::y"));
        h.settle();
        QCOMPARE(h.controller.state().route, WorkspaceRoute::schedule);
        QCOMPARE(h.module().selectedDate(), QDate(2024, 6, 3));
        QCOMPARE(h.module().viewMode(), ScheduleViewMode::day);

        QTest::ignoreMessage(QtDebugMsg, "[system_notifications] notificationActivated missing event for id=nope::a::");
        h.state().handleSystemNotificationActivated(QStringLiteral("nope::a::"));
    }

    // A card acts on the event as it was delivered: with the event deleted since, its linked task
    // still opens on its board and its day is still the one shown; a task gone since says so.
    void reminderCardsOpenTheEventAsDelivered() {
        FakeHost host;
        host.answer = [](const MethodResponder& r) {
            r.error(QStringLiteral("notification_denied"), QStringLiteral("no"));
        };
        ScheduleEvent linked = makeEvent(QStringLiteral("linked"), QStringLiteral("2024-06-03"));
        linked.linkedTaskId = QStringLiteral("t1");
        ScheduleEvent orphan = makeEvent(QStringLiteral("orphan"), QStringLiteral("2024-06-05"));
        orphan.linkedTaskId = QStringLiteral("deleted-task");
        ScheduleEvent plain = makeEvent(QStringLiteral("plain"), QStringLiteral("2024-06-04"));
        QList<ScheduleEvent> events{linked, orphan, plain};
        // The reminders are all due at once, so one scan gives three cards. The days of the events
        // lie in June and differ, which makes the day opened by a card recognisable.
        for (ScheduleEvent& e : events) {
            e.reminderAt = QStringLiteral("2024-05-01T08:45:00.000");
        }
        Harness h(events);
        h.module().scanReminders();
        QTRY_VERIFY(h.module().cardOverlay());
        QTRY_COMPARE(h.module().cardOverlay()->cards().size(), 3);
        QPointer<ReminderCardOverlay> overlay(h.module().cardOverlay());
        // With the events gone from the state, the cards can work from the copy taken at delivery
        // and from nothing else.
        for (const ScheduleEvent& e : events) {
            h.controller.schedule().deleteEvent(e.id);
        }
        QVERIFY(h.controller.state().events.isEmpty());
        h.controller.setRoute(WorkspaceRoute::overview);
        h.settle();
        // Finds a card by the event id within its key, as the order of the cards is not certain
        // when the reminder times are equal. Null means that the card has no such button, or that
        // there is no such card.
        const auto button = [&](const QString& eventId, const QString& name) -> QPushButton* {
            for (QFrame* frame : overlay->findChildren<QFrame*>(QStringLiteral("reminderCard"))) {
                if (frame->property("reminderKey").toString().startsWith(QStringLiteral("reminder-%1-").arg(eventId))) {
                    return frame->findChild<QPushButton*>(name);
                }
            }
            return nullptr;
        };

        // The plain event has no linked task, so its card must not offer to open one.
        QVERIFY(!button(QStringLiteral("plain"), QStringLiteral("reminderOpenTask")));
        button(QStringLiteral("plain"), QStringLiteral("reminderOpenEvent"))->click();
        h.settle();
        QCOMPARE(h.controller.state().route, WorkspaceRoute::schedule);
        QCOMPARE(h.module().selectedDate(), QDate(2024, 6, 4));

        // Back to the overview, so that the failing card's effect on the route can be told from
        // the jump just made.
        h.controller.setRoute(WorkspaceRoute::overview);
        button(QStringLiteral("orphan"), QStringLiteral("reminderOpenTask"))->click();
        h.settle();
        QCOMPARE(h.toast(), QStringLiteral("关联任务不存在。"));
        QCOMPARE(h.controller.state().route, WorkspaceRoute::overview);

        button(QStringLiteral("linked"), QStringLiteral("reminderOpenTask"))->click();
        h.settle();
        QCOMPARE(h.controller.state().route, WorkspaceRoute::boards);
        QCOMPARE(h.controller.state().activeBoardId, QStringLiteral("b1"));
        QCOMPARE(BoardsModule::of(h.state()).focusedTaskId(), std::optional<QString>(QStringLiteral("t1")));
        QTRY_VERIFY(!overlay);  // each button closed its own card
    }

    // An item is a task's due date by its id, not by its type: an event stored in a category named
    // "task_due" shows its details, edits, opens its menu and moves like any event, while the
    // task's own due item beside it has no menu, cannot be dragged and opens its task.
    void aCategoryNamedTaskDueHoldsOrdinaryEvents() {
        ScheduleEvent e = makeEvent(QStringLiteral("e1"), QStringLiteral("2024-04-30"), QString(), QString());
        e.type = QStringLiteral("task_due");
        e.allDay = true;
        Harness h({e});
        WorkspaceState st = h.controller.state();
        // Gives the same day a second item: the task's own due entry, which lists beside the
        // stored event although both look alike by type.
        st.workspaces[0].boards[0].tasks[0].due = QStringLiteral("2024-04-30");
        h.controller.setState(st);
        h.module().setViewMode(ScheduleViewMode::week);
        h.settle();
        ScheduleDayCell* cell = cellOf(h.page->weekGrid(), QDate(2024, 4, 30));
        QCOMPARE(cell->preview().shown, 2);
        // Probes the middle of each preview line, 18 pixels apart, until the wanted id turns up,
        // so the test does not depend on which item is listed first. `cell` is captured by
        // reference and can be replaced later.
        const auto lineOf = [&](const QString& id) {
            for (int line = 0; line < cell->preview().shown; ++line) {
                const QPoint at = cell->bodyRect().topLeft() + QPoint(20, 8 + line * 18);
                if (const auto item = cell->eventAt(at); item && item->id == id) {
                    return at;
                }
            }
            qFatal("no line for %s", qPrintable(id));
        };
        const QPoint onEvent = lineOf(QStringLiteral("e1"));
        // The id of a due item is made of the prefix and the workspace, board and task ids. A
        // stored event of that category has an ordinary id and so is not taken for one.
        const QPoint onDue = lineOf(QStringLiteral("task_due::s1::b1::t1"));

        QTest::mouseClick(cell, Qt::LeftButton, {}, onEvent);
        QTRY_VERIFY(h.page->findChild<ScheduleEventDetail*>());
        closePopups();
        QCOMPARE(dialogTitleOnDoubleClick(cell, onEvent), QStringLiteral("编辑日程"));
        closePopups();

        sendContextMenu(cell, onEvent);
        QVERIFY(h.page->findChild<QMenu*>(QStringLiteral("scheduleEventMenu")));
        closePopups();
        // On the due item the right click falls back to the menu of the day, while the event menu
        // must not appear.
        sendContextMenu(cell, onDue);
        QVERIFY(!h.page->findChild<QMenu*>(QStringLiteral("scheduleEventMenu")));
        QVERIFY(h.page->findChild<QMenu*>(QStringLiteral("scheduleDayMenu")));
        closePopups();

        ScheduleDayCell* thursday = cellOf(h.page->weekGrid(), QDate(2024, 5, 2));
        int drags = 0;
        setDragRunnerForTesting([&](QDrag* drag) {
            ++drags;
            QDragEnterEvent enter(QPoint(20, 60), Qt::MoveAction, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(thursday, &enter);
            QDropEvent drop(QPointF(20, 60), Qt::MoveAction, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(thursday, &drop);
        });
        const auto dragFrom = [&](const QPoint& at) {
            sendMouse(cell, QEvent::MouseButtonPress, at, Qt::LeftButton);
            sendMouse(cell, QEvent::MouseMove, at + QPoint(0, 30), Qt::LeftButton);
            sendMouse(cell, QEvent::MouseButtonRelease, at + QPoint(0, 30), Qt::NoButton);
            h.settle();
        };
        // The due item must not even start a drag, so the runner is not called. The same gesture
        // on the event right after shows that the gesture itself works.
        dragFrom(onDue);
        QCOMPARE(drags, 0);
        dragFrom(onEvent);
        QCOMPARE(drags, 1);
        QCOMPARE(h.event(QStringLiteral("e1")).date, QStringLiteral("2024-05-02"));

        // The day view's chip of that event has the event's menu too.
        h.module().setViewMode(ScheduleViewMode::day);
        h.settle();
        const QList<ScheduleAllDayChip*> chips = h.page->dayView()->allDayChips();
        // Dropping the event on Thursday moved the selection there, so the day view shows 2 May
        // with that single chip; the due item stayed behind on 30 April.
        QCOMPARE(chips.size(), 1);
        sendContextMenu(chips.first(), QPoint(4, 4));
        QVERIFY(h.page->findChild<QMenu*>(QStringLiteral("scheduleEventMenu")));
        closePopups();

        h.module().setSelectedDate(QDate(2024, 4, 30));
        h.module().setViewMode(ScheduleViewMode::week);
        h.settle();
        // The selection was moved back to 30 April, and the cell is looked up again because the
        // grid has been refilled since.
        cell = cellOf(h.page->weekGrid(), QDate(2024, 4, 30));
        QTest::mouseDClick(cell, Qt::LeftButton, {}, lineOf(QStringLiteral("task_due::s1::b1::t1")));
        h.settle();
        QCOMPARE(h.controller.state().route, WorkspaceRoute::boards);
        QCOMPARE(BoardsModule::of(h.state()).focusedTaskId(), std::optional<QString>(QStringLiteral("t1")));
    }

    // Week and month previews: a click shows the event's details, a double click edits it, a
    // right click opens the event menu; beside the previews the day's own actions stay.
    void previewsActOnTheirEvent_data() {
        QTest::addColumn<ScheduleViewMode>("mode");
        QTest::newRow("week") << ScheduleViewMode::week;
        QTest::newRow("month") << ScheduleViewMode::month;
    }
    void previewsActOnTheirEvent() {
        QFETCH(ScheduleViewMode, mode);
        ScheduleEvent e = makeEvent(QStringLiteral("e1"), QStringLiteral("2024-04-30"));
        e.repeat = QStringLiteral("weekly");
        Harness h({e});
        h.module().setViewMode(mode);
        h.settle();
        ScheduleDayGrid* grid = mode == ScheduleViewMode::week ? h.page->weekGrid() : h.page->monthGrid();
        ScheduleDayCell* cell = cellOf(grid, QDate(2024, 4, 30));
        QVERIFY(cell);
        // The first preview line of the cell; the check after it makes sure that it is the event,
        // so the clicks below are known to hit it.
        const QPoint onPreview = cell->bodyRect().topLeft() + QPoint(20, 8);
        QCOMPARE(cell->eventAt(onPreview)->id, QStringLiteral("e1"));

        QTest::mouseClick(cell, Qt::LeftButton, {}, onPreview);
        QTRY_VERIFY(h.page->findChild<ScheduleEventDetail*>());
        // A click on a preview must not pass on to the cell as well, which would open the list of
        // the day.
        QVERIFY(!h.page->findChild<ScheduleDayList*>());
        const auto rows = h.page->findChild<ScheduleEventDetail*>()->rows();
        QCOMPARE(rows.at(1), qMakePair(QStringLiteral("时间"), QStringLiteral("09:00 - 10:00")));
        closePopups();

        // A double click edits, and no popover is left from its first click.
        QCOMPARE(dialogTitleOnDoubleClick(cell, onPreview), QStringLiteral("编辑日程"));
        QVERIFY(!QApplication::activePopupWidget());

        sendContextMenu(cell, onPreview);
        auto* menu = h.page->findChild<QMenu*>(QStringLiteral("scheduleEventMenu"));
        QVERIFY(menu);
        QCOMPARE(actionTexts(menu), (QStringList{"标记为已完成", "编辑日程", "删除日程"}));
        menu->actions().first()->trigger();
        QVERIFY(h.event(QStringLiteral("e1")).done);
        closePopups();

        const QPoint beside(cell->width() / 2, cell->height() - 4);
        // Close to the bottom edge, below the single preview. Confirming that there is no event
        // here is what makes the day menu the right expectation.
        QVERIFY(!cell->eventAt(beside));
        sendContextMenu(cell, beside);
        auto* dayMenu = h.page->findChild<QMenu*>(QStringLiteral("scheduleDayMenu"));
        QVERIFY(dayMenu);
        QCOMPARE(actionTexts(dayMenu), QStringList{QStringLiteral("新建日程")});
        closePopups();
    }

    // A click beside the previews selects the day and lists it; an entry opens the event's
    // details, and its summary shows in full.
    void dayListOpensTheDetails() {
        ScheduleEvent e = makeEvent(QStringLiteral("e1"), QStringLiteral("2024-05-01"), "01:00", "01:30");
        e.repeat = QStringLiteral("daily");
        e.reminderAt = QStringLiteral("2024-05-01T00:45:00.000");
        e.reminderNotifiedAt = QStringLiteral("2024-05-01T00:45:01.000");
        // Long enough to be cut in the list, for the check on the ellipsis further down.
        e.title = QStringLiteral("一个相当长的日程标题，长到一行放不下的时候应当用省略号截断");
        Harness h({e, makeEvent(QStringLiteral("e2"), QStringLiteral("2024-05-01"), "11:00", "12:00")});
        ScheduleDayCell* cell = cellOf(h.page->monthGrid(), QDate(2024, 5, 1));
        // Below the two previews, so the click belongs to the day and opens its list.
        const QPoint beside(cell->width() / 2, cell->height() - 4);
        QTest::mouseClick(cell, Qt::LeftButton, {}, beside);
        QCOMPARE(h.module().selectedDate(), QDate(2024, 5, 1));
        QTRY_VERIFY(h.page->findChild<ScheduleDayList*>());
        ScheduleDayList* list = h.page->findChild<ScheduleDayList*>();
        QCOMPARE(list->heading(), QStringLiteral("共 2 条日程"));
        QVERIFY(list->width() <= 420);
        QCOMPARE(list->entries()->model()->rowCount(), 2);
        const QModelIndex first = list->entry(0);
        // The summary joins the time, the reminder and the repeat rule with " / ".
        QCOMPARE(first.data(ScheduleDayListDelegate::SummaryRole).toString(),
                 QStringLiteral("01:00 - 01:30 / 提醒 2024-05-01 00:45 / 每天"));
        // Both entries are in view, each card holds its title, its whole summary and its pill,
        // and the summary is not cut even where it has to wrap.
        const QRect firstRect = list->entries()->visualRect(first);
        const QRect secondRect = list->entries()->visualRect(list->entry(1));
        QVERIFY(list->entries()->viewport()->rect().contains(firstRect.united(secondRect)));
        // QRect::bottom() is one less than top plus height, hence the +1: the rows follow each
        // other without a space.
        QCOMPARE(secondRect.top(), firstRect.bottom() + 1);
        const auto parts = ScheduleDayListDelegate::partsFor(firstRect, first);
        // The space seen between two cards is part of the upper row, so the card ends kGap pixels
        // before the next row starts.
        QCOMPARE(parts.card.bottom() + 1 + ScheduleDayListDelegate::kGap, secondRect.top());
        for (const QRect& part : {parts.title, parts.summary, parts.pill}) {
            QVERIFY(parts.card.contains(part));
        }
        QVERIFY(!parts.summary.intersects(parts.pill) && !parts.title.intersects(parts.pill));
        QFont summaryFont = themeFont(TextStyle::bodySmall);
        // Measures the height the text needs when wrapped at the width given to it; 1000 is simply
        // more height than it can fill.
        const QRect needed = QFontMetrics(summaryFont).boundingRect(
            QRect(0, 0, parts.summary.width(), 1000), Qt::TextWordWrap,
            first.data(ScheduleDayListDelegate::SummaryRole).toString());
        QVERIFY(parts.summary.height() >= needed.height());
        QVERIFY(parts.shownTitle.endsWith(QChar(0x2026)));
        // The same entry laid out 200 pixels narrower, to force more wrapping than the real width
        // does.
        const auto narrow = ScheduleDayListDelegate::partsFor(firstRect.adjusted(0, 0, -200, 0), first);
        QVERIFY(narrow.summary.height() > parts.summary.height());  // it wraps rather than losing its end

        QTest::mouseClick(list->entries()->viewport(), Qt::LeftButton, {}, firstRect.center());
        QTRY_VERIFY(h.page->findChild<ScheduleEventDetail*>());
        QVERIFY(!DialogTestHook::currentDialog());  // not the editor
        QCOMPARE(h.page->findChild<ScheduleEventDetail*>()->rows().at(0).second, QStringLiteral("2024-05-01"));
        closePopups();
        QTRY_VERIFY(!h.page->findChild<ScheduleDayList*>());
    }

    // Completed is one rule: what the "显示已完成日程" switch hides is what every view greys out.
    void completedLooksTheSameEverywhere_data() {
        QTest::addColumn<bool>("done");
        QTest::addColumn<bool>("autoComplete");
        QTest::addColumn<QString>("endTime");
        QTest::addColumn<bool>("completed");
        // Past its end at 10:00 but without auto-completion, so it stays open: time alone does not
        // complete an event.
        QTest::newRow("open") << false << false << "09:30" << false;
        QTest::newRow("done") << true << false << "11:00" << true;
        QTest::newRow("past its end") << false << true << "09:30" << true;
        // Auto-completion is on, but the end at 11:00 lies an hour ahead of the fixed clock.
        QTest::newRow("not yet at its end") << false << true << "11:00" << false;
    }
    void completedLooksTheSameEverywhere() {
        QFETCH(bool, done);
        QFETCH(bool, autoComplete);
        QFETCH(QString, endTime);
        QFETCH(bool, completed);
        ScheduleEvent e = makeEvent(QStringLiteral("e1"), QStringLiteral("2024-05-01"), "09:00", endTime);
        e.done = done;
        e.autoCompleteWhenPastEnd = autoComplete;
        Harness h({e});
        for (ScheduleViewMode mode : {ScheduleViewMode::week, ScheduleViewMode::month}) {
            h.module().setViewMode(mode);
            h.settle();
            ScheduleDayGrid* grid = mode == ScheduleViewMode::week ? h.page->weekGrid() : h.page->monthGrid();
            QCOMPARE(cellOf(grid, QDate(2024, 5, 1))->looksCompleted(QStringLiteral("e1")), completed);
        }
        h.module().setViewMode(ScheduleViewMode::day);
        h.settle();
        QCOMPARE(h.page->dayView()->timeline()->tiles().first().completed, completed);

        // The false switches off the display of completed events, the empty optional leaves the
        // other preference alone.
        h.controller.schedule().updatePreferences(false, std::nullopt);
        h.settle();
        // Exactly the events that were greyed out vanish, so emptiness must equal `completed`.
        QCOMPARE(h.page->dayView()->timeline()->tiles().isEmpty(), completed);
    }

    // A view change lists what was listed before, but never what has since changed: an event
    // that reaches its end while completed ones are hidden leaves at that minute, and a task
    // given a due date joins the calendar and the pane's counts.
    void listedItemsFollowTheClockAndTheData_data() {
        QTest::addColumn<QTime>("at");
        QTest::addColumn<bool>("listed");
        QTest::newRow("the last second before the end") << QTime(10, 29, 59) << true;
        QTest::newRow("at the end") << QTime(10, 30) << false;
    }
    void listedItemsFollowTheClockAndTheData() {
        QFETCH(QTime, at);
        QFETCH(bool, listed);
        // Ends half an hour after the fixed time, so it is still listed when the test begins and
        // can leave while the test runs.
        ScheduleEvent e = makeEvent(QStringLiteral("e1"), QStringLiteral("2024-05-01"), "09:00", "10:30");
        e.autoCompleteWhenPastEnd = true;
        Harness h({e});
        h.controller.schedule().updatePreferences(false, std::nullopt);
        h.settle();
        // What the week view's cell of that day lists, line by line.
        const auto shows = [&](const QString& id) {
            ScheduleDayCell* cell = cellOf(h.page->weekGrid(), QDate(2024, 5, 1));
            for (int line = 0; line < cell->preview().shown; ++line) {
                const auto item = cell->eventAt(cell->bodyRect().topLeft() + QPoint(20, 8 + line * 18));
                // Compares the end of the id, so that "t1" also finds the due item, whose id ends
                // in the task's id.
                if (item && item->id.endsWith(id)) {
                    return true;
                }
            }
            return false;
        };
        h.module().setViewMode(ScheduleViewMode::week);
        h.settle();
        QVERIFY(shows(QStringLiteral("e1")));
        // Leaves the week view before the clock is moved, so that returning to it is a view
        // change, which must not bring back an outdated list.
        h.module().setViewMode(ScheduleViewMode::month);
        h.settle();

        // Sets the clock back to 10:00 even when a failed check returns early; cleanup() does not
        // do that, and later tests would run at the wrong time.
        const auto restore = qScopeGuard([] {
            Clock::setFixedNowMicros(QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::LocalTime).toMSecsSinceEpoch() * 1000);
        });
        Clock::setFixedNowMicros(QDateTime(QDate(2024, 5, 1), at, Qt::LocalTime).toMSecsSinceEpoch() * 1000);
        h.module().setViewMode(ScheduleViewMode::week);
        h.settle();
        QCOMPARE(shows(QStringLiteral("e1")), listed);

        auto* pane = h.shell->findChild<ScheduleCategoriesPane*>();
        QVERIFY(pane);
        // Read after the clock has moved, so it already reflects the event having left or stayed.
        const QString before = pane->tiles().first()->countText();
        QList<TaskWorkspace> spaces = h.controller.state().workspaces;
        spaces[0].boards[0].tasks[0].due = QStringLiteral("2024-05-01");
        h.controller.setState(h.controller.state().copyWith({.workspaces = spaces}));
        h.state().requestRebuild();
        h.settle();
        QVERIFY(shows(QStringLiteral("t1")));
        // The due task adds one to the count: two with the event still listed, one when it has
        // gone.
        QCOMPARE(pane->tiles().first()->countText(), QStringLiteral("%1 项").arg(listed ? 2 : 1));
        QVERIFY(before != pane->tiles().first()->countText());
    }

    // Quick add finds its free slot among the events the calendar shows, not among all of them.
    void quickAddLooksAtTheListedDay_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("showCompleted");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        // The event from 08:00 to 12:00 is listed, so the slot starts at 720, which is noon. In
        // the other rows it is hidden in three different ways and the slot starts at 480, which is
        // 08:00.
        QTest::newRow("all listed") << "all" << "" << true << 720 << 1260;
        QTest::newRow("another category") << "重要" << "" << true << 480 << 1260;
        QTest::newRow("searched away") << "all" << "周会" << true << 480 << 1260;
        QTest::newRow("completed hidden") << "all" << "" << false << 480 << 1260;
    }
    void quickAddLooksAtTheListedDay() {
        QFETCH(QString, filter);
        QFETCH(QString, search);
        QFETCH(bool, showCompleted);
        ScheduleEvent morning = makeEvent(QStringLiteral("m"), QStringLiteral("2024-05-02"), "08:00", "12:00");
        // Just the row that hides completed events needs the event to be completed.
        morning.done = !showCompleted;
        Harness h({morning});
        h.module().setCategoryFilter(filter);
        h.module().setSearchText(search);
        if (!showCompleted) {
            h.controller.schedule().updatePreferences(false, std::nullopt);
        }
        h.settle();
        QDateTime from;
        QDateTime to;
        DialogTestHook::answerNextDialog([&](QDialog& dialog) {
            auto& editor = static_cast<ScheduleEventEditor&>(dialog);
            from = editor.start();
            to = editor.end();
            editor.reject();
        });
        quickAddScheduleEventForDate(h.state(), h.page, QDate(2024, 5, 2));
        QTRY_VERIFY(from.isValid());
        QFETCH(int, start);
        QFETCH(int, end);
        // Turns minutes back into a time: 720 gives 12:00 and 1260 gives 21:00.
        QCOMPARE(from, QDateTime(QDate(2024, 5, 2), QTime(start / 60, start % 60)));
        QCOMPARE(to, QDateTime(QDate(2024, 5, 2), QTime(end / 60, end % 60)));
    }

    // The day view's all-day chips act like the calendar's other previews.
    void allDayChipsActOnTheirEvent() {
        ScheduleEvent e = makeEvent(QStringLiteral("e1"), QStringLiteral("2024-05-01"));
        e.allDay = true;
        Harness h({e});
        h.module().setViewMode(ScheduleViewMode::day);
        h.settle();
        const QList<ScheduleAllDayChip*> chips = h.page->dayView()->allDayChips();
        QCOMPARE(chips.size(), 1);
        ScheduleAllDayChip* chip = chips.first();
        QCOMPARE(chip->text(), QStringLiteral("全天 · 事件 e1"));

        QTest::mouseClick(chip, Qt::LeftButton);
        QTRY_VERIFY(h.page->findChild<ScheduleEventDetail*>());
        closePopups();

        // QtTest takes a null point as the middle of the widget.
        QCOMPARE(dialogTitleOnDoubleClick(chip, QPoint()), QStringLiteral("编辑日程"));

        sendContextMenu(chip, QPoint(4, 4));
        auto* menu = h.page->findChild<QMenu*>(QStringLiteral("scheduleEventMenu"));
        QVERIFY(menu);
        QCOMPARE(actionTexts(menu).last(), QStringLiteral("删除日程"));
        closePopups();
    }

    // A task due chip belongs to its task: a right click on it opens no menu at all, not even the
    // day's, while beside it the day's menu stays.
    void aTaskDueChipOpensNoMenu() {
        Harness h;
        WorkspaceState st = h.controller.state();
        st.workspaces[0].boards[0].tasks[0].due = QStringLiteral("2024-05-01");
        h.controller.setState(st);
        h.module().setViewMode(ScheduleViewMode::day);
        h.settle();
        const QList<ScheduleAllDayChip*> chips = h.page->dayView()->allDayChips();
        QCOMPARE(chips.size(), 1);
        // Makes sure the single chip is the task's due item, so the missing menus below are not
        // those of an ordinary event.
        QVERIFY(isScheduleTaskDueEvent(chips.first()->event()));
        sendContextMenu(chips.first(), QPoint(4, 4));
        QVERIFY(!h.page->findChild<QMenu*>(QStringLiteral("scheduleDayMenu")));
        QVERIFY(!h.page->findChild<QMenu*>(QStringLiteral("scheduleEventMenu")));
        closePopups();

        ScheduleDayView* day = h.page->dayView();
        // Half way across and 8 pixels down in the day view, away from the chip.
        sendContextMenu(day, QPoint(day->width() / 2, 8));
        QVERIFY(h.page->findChild<QMenu*>(QStringLiteral("scheduleDayMenu")));
        closePopups();
    }

    // The day's timeline fits the card at any window height: 06:00 on the grid's top edge,
    // 23:00 twelve pixels above its bottom, nothing to scroll.
    void dayTimelineFitsTheCard_data() {
        QTest::addColumn<int>("windowHeight");
        QTest::newRow("800") << 800;
        QTest::newRow("620") << 620;
    }
    void dayTimelineFitsTheCard() {
        QFETCH(int, windowHeight);
        // One event starts at 06:00 and the other ends at 23:00, so their tiles mark both ends of
        // the scale that is measured.
        Harness h({makeEvent("early", "2024-05-01", "06:00", "07:00"), makeEvent("late", "2024-05-01", "21:00", "23:00")});
        h.shell->resize(1400, windowHeight);
        h.module().setViewMode(ScheduleViewMode::day);
        h.settle();
        ScheduleDayView* day = h.page->dayView();
        ScheduleTimeline* timeline = day->timeline();
        // A scroll area holds its widget inside a viewport, so it would be the grandparent of the
        // timeline. The first part rules out one inside the timeline itself.
        QVERIFY(!timeline->findChild<QScrollArea*>() && !qobject_cast<QScrollArea*>(timeline->parentWidget()->parentWidget()));
        const QRect inCard(timeline->mapTo(day, QPoint(0, 0)), timeline->size());
        QVERIFY(day->contentsRect().contains(inCard));
        QVERIFY(day->height() <= h.page->height());
        const QRectF grid = timeline->gridRect();
        const QList<ScheduleTimeline::Tile> tiles = timeline->tiles();
        QCOMPARE(tiles.first().rect.top(), grid.top());
        // Less than one pixel of tolerance, because the positions are computed as fractions of the
        // grid's height.
        QVERIFY(qAbs(tiles.last().rect.bottom() - (grid.bottom() - 12)) < 1.0);
    }

    void dayViewColumnsAndEmptyState() {
        Harness h({makeEvent("a", "2024-05-01", "09:00", "12:00"), makeEvent("b", "2024-05-01", "09:00", "10:00"),
                   makeEvent("c", "2024-05-01", "10:00", "10:10")});
        h.module().setViewMode(ScheduleViewMode::day);
        h.settle();
        ScheduleDayView* day = h.page->dayView();
        QCOMPARE(day->countTag()->text(), QStringLiteral("3 项"));
        const QList<ScheduleTimeline::Tile> tiles = day->timeline()->tiles();
        QCOMPARE(tiles.at(0).rect.top(), tiles.at(1).rect.top());
        // a and b start together, and the three-hour event gives up the left column to the shorter
        // one.
        QVERIFY(tiles.at(0).rect.left() > tiles.at(1).rect.left());  // the long one is pushed right
        // c starts at 10:00, just when b ends, so it can use the left column again.
        QCOMPARE(tiles.at(2).rect.left(), tiles.at(1).rect.left());
        // Ten minutes would be a sliver at true scale, so a tile has a minimum height of 30
        // pixels.
        QVERIFY(tiles.at(2).rect.height() >= 30);
        h.module().setSelectedDate(QDate(2024, 5, 2));
        h.settle();
        QVERIFY(day->emptyState()->isVisible());
    }

    void categoriesPane() {
        ScheduleEvent hidden = makeEvent(QStringLiteral("h"), QStringLiteral("2024-04-01"));
        hidden.type = QStringLiteral("重要");
        // Completed, and the one event in its category. Its delete question further down must
        // still count it while completed events are hidden.
        hidden.done = true;
        Harness h({hidden, makeEvent("x", "2024-05-01"), makeEvent("y", "2024-05-02")});
        auto* pane = h.shell->findChild<ScheduleCategoriesPane*>();
        QVERIFY(pane);
        QStringList keys;
        QStringList counts;
        for (ScheduleCategoryTile* tile : pane->tiles()) {
            keys << tile->key();
            counts << tile->countText();
        }
        QCOMPARE(keys, (QStringList{"all", "待办", "重要", "紧急"}));
        QCOMPARE(counts, (QStringList{"3 项", "2 项", "1 项", "0 项"}));
        QVERIFY(pane->tiles().first()->menuTrigger()->isHidden());  // "全部" has no menu

        // Choosing a tile keeps the tiles, so the selection moves over by animating.
        const QList<ScheduleCategoryTile*> before = pane->tiles();
        QVERIFY(before[0]->isSelected());
        QTest::mouseClick(before[2], Qt::LeftButton);
        h.settle();
        QCOMPARE(h.module().categoryFilter(), QStringLiteral("重要"));
        // Compares pointers: the tiles must be the same widgets, since rebuilt ones would start in
        // their final state with nothing to animate.
        QCOMPARE(pane->tiles(), before);
        QVERIFY(before[2]->isSelected() && !before[0]->isSelected());
        QTRY_COMPARE(before[2]->selectionProgress(), 1.0);
        QCOMPARE(before[2]->borderColor(), QColor(themecolor::kAccent));
        h.module().setCategoryFilter(QStringLiteral("all"));
        h.settle();

        pane->showCompletedBox()->click();
        h.settle();
        QVERIFY(!h.controller.state().preferences.scheduleShowCompletedEvents);
        QString text;
        DialogTestHook::answerNextDialog([&](QDialog& dialog) {
            for (QLabel* label : dialog.findChildren<QLabel*>()) {
                if (label->text().startsWith(u"确认删除")) {
                    text = label->text();
                }
            }
            dialog.reject();
        });
        h.module().setCategoryFilter(QStringLiteral("重要"));
        pane->confirmDeleteCategory(QStringLiteral("重要::#C48A2D"));
        // Completed events are switched off at this point, yet the question speaks of one event,
        // because deletion affects what is stored and not what is listed.
        QTRY_COMPARE(text, QStringLiteral("确认删除“重要”吗？这会同时删除该分类下的 1 条日程。"));
        QCOMPARE(h.controller.state().events.size(), 3);  // cancelled: nothing removed

        DialogTestHook::answerNextDialog([](QDialog& dialog) {
            // The blanks around the name are trimmed before it is compared, so it collides with
            // the existing category and is refused.
            dialog.findChild<QLineEdit*>(QStringLiteral("scheduleCategoryName"))->setText(QStringLiteral(" 待办 "));
            dialog.accept();
        });
        pane->promptCreateCategory();
        QTRY_COMPARE(h.toast(), QStringLiteral("分类已存在"));

        DialogTestHook::answerNextDialog([](QDialog& dialog) {
            dialog.findChild<QLineEdit*>(QStringLiteral("scheduleCategoryName"))->setText(QStringLiteral("要事"));
            dialog.accept();
        });
        // Renaming has to carry over both the active filter and the type of the events in the
        // category; otherwise the filter would point to a name that no longer exists.
        pane->promptEditCategory(QStringLiteral("重要::#C48A2D"));
        QTRY_COMPARE(h.module().categoryFilter(), QStringLiteral("要事"));
        QCOMPARE(h.event(QStringLiteral("h")).type, QStringLiteral("要事"));

        h.controller.setState(h.controller.state().copyWith({.scheduleCategories = QStringList{"待办::#2D68C4"}}));
        // With one category left the request is refused straight away, so no dialog answer is
        // queued.
        pane->confirmDeleteCategory(QStringLiteral("待办::#2D68C4"));
        QCOMPARE(h.toast(), QStringLiteral("至少保留一个分类"));
    }

    // A name that is blank once normalised (the colour part starts at "::") is ignored without a
    // word, on creating as on renaming: no toast, no change, the selected tile stays.
    void blankCategoryNamesChangeNothing_data() {
        QTest::addColumn<bool>("rename");
        QTest::newRow("create") << false;
        QTest::newRow("rename") << true;
    }
    void blankCategoryNamesChangeNothing() {
        QFETCH(bool, rename);
        Harness h;
        auto* pane = h.shell->findChild<ScheduleCategoriesPane*>();
        QVERIFY(pane);
        // Selects the category that the second row renames, so a rename that went through would
        // show in the filter as well as in the list.
        h.module().setCategoryFilter(QStringLiteral("重要"));
        h.settle();
        const QStringList before = h.controller.state().scheduleCategories;
        bool answered = false;
        DialogTestHook::answerNextDialog([&](QDialog& dialog) {
            // The name is the part before "::", which is empty here; the text behind it must not
            // be taken for the name.
            dialog.findChild<QLineEdit*>(QStringLiteral("scheduleCategoryName"))->setText(QStringLiteral("::会议"));
            dialog.accept();
            // Set after accept(), so the checks below run once the dialog has been confirmed and
            // not while it is still open.
            answered = true;
        });
        if (rename) {
            pane->promptEditCategory(QStringLiteral("重要::#C48A2D"));
        } else {
            pane->promptCreateCategory();
        }
        QTRY_VERIFY(answered);
        h.settle();
        QCOMPARE(h.toast(), QString());
        QCOMPARE(h.controller.state().scheduleCategories, before);
        QCOMPARE(h.module().categoryFilter(), QStringLiteral("重要"));
    }

    // The delete question names the category as its tile does: an older name by its label.
    void deleteQuestionNamesTheCategoryByItsLabel() {
        ScheduleEvent old = makeEvent(QStringLiteral("f"), QStringLiteral("2024-05-01"));
        // An older stored name that is shown as "专注". The question must use that label, while the
        // lookup and the deletion go by the stored name.
        old.type = QStringLiteral("focus");
        Harness h({old});
        h.controller.setState(h.controller.state().copyWith(
            {.scheduleCategories = QStringList{QStringLiteral("待办::#2D68C4"), QStringLiteral("focus::#1D7F88")}}));
        h.settle();
        auto* pane = h.shell->findChild<ScheduleCategoriesPane*>();
        QVERIFY(pane);
        QString text;
        DialogTestHook::answerNextDialog([&](QDialog& dialog) {
            for (QLabel* label : dialog.findChildren<QLabel*>()) {
                if (label->text().startsWith(u"确认删除")) {
                    text = label->text();
                }
            }
            // Accepted this time, so the category and its event are both removed, unlike the
            // cancelled question in the pane test.
            dialog.accept();
        });
        pane->confirmDeleteCategory(QStringLiteral("focus::#1D7F88"));
        QTRY_COMPARE(text, QStringLiteral("确认删除“专注”吗？这会同时删除该分类下的 1 条日程。"));
        QTRY_COMPARE(h.controller.state().scheduleCategories, QStringList{QStringLiteral("待办::#2D68C4")});
        QVERIFY(h.controller.state().events.isEmpty());
    }

    // Reminders are scanned on when start-up refuses a data-root switch (the old workspace could
    // not be saved): the shell stays, so does its scan. A switch that goes ahead stops it.
    void aRefusedRootSwitchKeepsRemindersRunning_data() {
        QTest::addColumn<bool>("refused");
        QTest::newRow("refused") << true;
        QTest::newRow("going ahead") << false;
    }
    void aRefusedRootSwitchKeepsRemindersRunning() {
        QFETCH(bool, refused);
        DesktopShellConfig config;
        // The callback takes the place of start-up and touches no files; throwing is how it
        // refuses. `refused` is captured by value because the config is moved into the shell.
        config.onSwitchDataRoot = [refused](const QString&, const std::optional<QString>&) {
            if (refused) {
                throw std::runtime_error("disk full");
            }
        };
        Harness h({}, 1400, std::move(config));
        // Scanning has to be on beforehand, or the second row would pass without the switch having
        // stopped anything.
        QVERIFY(h.module().isScanningReminders());
        bool thrown = false;
        try {
            h.state().switchDataRoot(QStringLiteral("/elsewhere"), std::nullopt);
        } catch (const std::runtime_error&) {
            thrown = true;
        }
        // The refusal must reach the caller as an exception and not be swallowed by the shell.
        QCOMPARE(thrown, refused);
        QCOMPARE(h.module().isScanningReminders(), refused);
    }
};

// Creates the QApplication that the widgets need and runs the slots. The moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestScheduleModule)
#include "test_schedule_module.moc"
