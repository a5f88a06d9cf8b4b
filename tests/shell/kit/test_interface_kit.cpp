// ctest-labels: ui
#include "shell/kit/dialog_service.h"
#include "shell/kit/menu_button.h"
#include "shell/kit/menu_rows.h"
#include "shell/kit/prompt_dialog.h"
#include "shell/kit/shared_cards.h"
#include "shell/kit/tone_button.h"
#include "shell/kit/wheel_guard.h"
#include "core/storage/shared_storage_helpers.h"
#include "shell/kit/theme.h"

#include <QtTest>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QVBoxLayout>

#include <memory>

using namespace vantory;

namespace {

// Checks the kit's prompts, buttons, menus, labels and wheel guard on real widgets, partly through
// their getters and partly by reading pixels of a grab. The theme is applied in initTestCase,
// which Qt Test runs before the other tests wherever it is declared, so fonts and colours are the
// themed ones. Prompts are answered through callbacks, and tests about focus wait for an active
// window first. Wheel turns are sent to the centre of a widget through QApplication, so that one
// the widget ignores goes on to its parents, up to the scroll area.
void sendWheel(QWidget* target, int deltaY) {
    const QPoint local = target->rect().center();
    QWheelEvent wheel(local, target->mapToGlobal(local), QPoint(), QPoint(0, deltaY), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
}

// grab() paints the widget afresh, so a state set just before is seen without waiting for a
// repaint, even on a widget that was never shown. The point counts in pixels of the image.
// Building a QColor from the raw pixel drops its alpha, so comparisons are between opaque colours.
QColor pixelAt(QWidget* widget, QPoint point) { return QColor(widget->grab().toImage().pixel(point)); }

}  // namespace

class TestInterfaceKit : public QObject {
    Q_OBJECT

private slots:
    // A long unbroken run in a prompt's text fills the first line and breaks inside itself,
    // rather than moving whole to the next line and leaving one character behind; what the label
    // says (its text) is what it was given.
    void promptTextBreaksLongRunsInPlace() {
        const int width = 300;
        // An empty prompt label, made only to learn the font such labels use; the length of the
        // run below depends on it. Without a parent the label belongs to the caller, hence the
        // unique_ptr.
        std::unique_ptr<QLabel> probe(promptText(QString(), nullptr));
        const QFontMetrics fm(probe->font());
        QString run;
        // Grows the name letter by letter until the sentence is at least 1.5 × 300 = 450 px wide:
        // too much for one line, with room to spare in two.
        while (fm.horizontalAdvance(QStringLiteral("删除“") + run + QStringLiteral("”后将无法恢复。")) < width * 1.5) {
            run += QLatin1Char('a');
        }
        const QString text = QStringLiteral("删除“") + run + QStringLiteral("”后将无法恢复。");
        std::unique_ptr<QLabel> label(promptText(text, nullptr));
        QCOMPARE(label->text(), text);
        QVERIFY(label->hasHeightForWidth());
        // 2.5 line heights let two lines through and stop three, which is what the text would take
        // if the run were moved whole to a line of its own.
        QVERIFY2(label->heightForWidth(width) < 2.5 * fm.lineSpacing(),
                 qPrintable(QStringLiteral("%1 px for lines of %2").arg(label->heightForWidth(width)).arg(fm.lineSpacing())));
        // The counterpart: a text that fits must stay on one line, so the breaking adds no height
        // where it is not needed.
        std::unique_ptr<QLabel> shortText(promptText(QStringLiteral("确认删除“写周报”吗？"), nullptr));
        QVERIFY(shortText->heightForWidth(width) < 1.5 * fm.lineSpacing());
    }

    // In a shown prompt a field's label is as tall as its text, so it stands next to its field,
    // and a long message still gets every line it needs.
    void promptLabelsAreAsTallAsTheirText() {
        QWidget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        PromptDialog prompt = makePromptDialog(&window, QStringLiteral("p"), QStringLiteral("新建分组"), QStringLiteral("保存"));
        // A fixed width makes the long message wrap, and so gives it a height that depends on its
        // width.
        prompt.dialog->setFixedWidth(440);
        QLabel* name = promptText(QStringLiteral("分组名称"), prompt.dialog);
        prompt.content->addWidget(name);
        prompt.content->addWidget(new QLineEdit(prompt.dialog));
        QLabel* message = promptText(QStringLiteral("删除后，这个分组里的全部链接都会一起移到回收站，之后可以在回收站里找回它们；"
                                                    "分组本身的说明和排序不会保留。"),
                                     prompt.dialog);
        prompt.content->addWidget(message);
        // Watches the dialog without owning it: the pointer turns null if the dialog is deleted
        // once it has closed.
        QPointer<QDialog> dialog = prompt.dialog;
        dialogService().showDialog(prompt.dialog, [](int) {});
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // The field's label must be exactly as tall as its text needs, since a layout with height
        // to spare could stretch it away from its field. The message need only be tall enough.
        QCOMPARE(name->height(), name->heightForWidth(name->width()));
        QVERIFY(message->height() >= message->heightForWidth(message->width()));
        // Guards the test itself: if the message fitted in two lines, the check above would say
        // little about long texts.
        QVERIFY(message->heightForWidth(message->width()) > 2 * QFontMetrics(message->font()).lineSpacing());
        dialog->reject();
    }

    void initTestCase() { applyDesktopTheme(*qApp); }

    void styleSheetNamesOnlyKnownRoles() {
        // An unknown role stays in the text as it was written and is not dropped. The search for a
        // leftover @ further down relies on that, and it also means the sheet may hold no @ for
        // any other purpose.
        QCOMPARE(resolveThemeTokens(QStringLiteral("a { color: @accent; b: @noSuchRole; }")),
                 QStringLiteral("a { color: #2D68C4; b: @noSuchRole; }"));
        // A role may stand for a translucent colour too, written as rgba() with an alpha from 0 to
        // 255.
        QCOMPARE(resolveThemeTokens(QStringLiteral("@toastFill")), QStringLiteral("rgba(23, 32, 43, 235)"));
        // A misspelt role would leave its token in the sheet and the rule without its colour.
        QVERIFY2(!appStyleSheet().contains(u'@'), qPrintable(appStyleSheet()));
    }

    void wheelOverAFieldScrollsTheForm_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("combo box") << "combo";
        QTest::newRow("spin box") << "spin";
        // The other rows install the guard on a form that does not have its field yet, so between
        // them the rows cover both orders.
        QTest::newRow("guard installed after the field") << "late combo";
    }
    void wheelOverAFieldScrollsTheForm() {
        QFETCH(QString, kind);
        QScrollArea area;
        area.resize(300, 200);
        area.setWidgetResizable(true);
        auto* form = new QWidget;
        auto* column = new QVBoxLayout(form);
        auto* top = new QWidget(form);
        // The heights set the scene: 120 px above leaves the field inside the 200 px viewport, and
        // the 600 px added below give the area something to scroll.
        top->setFixedHeight(120);
        column->addWidget(top);
        area.setWidget(form);
        if (kind != QLatin1String("late combo")) {
            WheelGuard::install(form);
        }
        QWidget* field = nullptr;
        if (kind == QLatin1String("spin")) {
            auto* spin = new QSpinBox(form);
            // Starts away from the ends of the range, like the middle entry of the combo box
            // below, so a wheel turn taken by the field would show as a changed value.
            spin->setValue(5);
            field = spin;
        } else {
            auto* combo = new QComboBox(form);
            combo->addItems({QStringLiteral("低"), QStringLiteral("中"), QStringLiteral("高")});
            combo->setCurrentIndex(1);
            field = combo;
        }
        column->addWidget(field);
        auto* bottom = new QWidget(form);
        bottom->setFixedHeight(600);
        column->addWidget(bottom);
        if (kind == QLatin1String("late combo")) {
            // Guarded after the fact: the guard also covers what exists when it is installed.
            WheelGuard::install(form);
        }
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        // Qt gives these fields WheelFocus by default, with which a turn of the wheel would also
        // pull the keyboard focus to them. The guard has to lower this to StrongFocus, which
        // leaves Tab and click.
        QCOMPARE(field->focusPolicy(), Qt::StrongFocus);

        // One notch towards the user, which scrolls down. The form has to move and the field has
        // to keep its value; either alone would not do.
        sendWheel(field, -120);
        QVERIFY(area.verticalScrollBar()->value() > 0);
        if (auto* spin = qobject_cast<QSpinBox*>(field)) {
            QCOMPARE(spin->value(), 5);
        } else {
            QCOMPARE(static_cast<QComboBox*>(field)->currentIndex(), 1);
        }
    }

    void wheelGuardCoversFieldsCreatedLater() {
        QScrollArea area;
        area.resize(300, 200);
        area.setWidgetResizable(true);
        auto* form = new QWidget;
        auto* column = new QVBoxLayout(form);
        area.setWidget(form);
        // The form has no fields at this point, so what is tested is whether the guard notices
        // children as they come.
        WheelGuard::install(form);
        // As the task editor rebuilds its board drop-down inside a holder.
        auto* holder = new QWidget(form);
        auto* holderLayout = new QVBoxLayout(holder);
        column->addWidget(holder);
        auto* spacer = new QWidget(form);
        spacer->setFixedHeight(600);
        column->addWidget(spacer);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        // Created after the window is shown and one level down, in the holder: a guard that
        // watched only the form's direct children would miss it.
        auto* combo = new QComboBox(holder);
        combo->addItems({QStringLiteral("看板 1"), QStringLiteral("看板 2")});
        holderLayout->addWidget(combo);
        // A child added to a parent already on screen stays hidden until it is shown. The events
        // are then worked off so that the layout has placed it before the wheel arrives.
        combo->show();
        QApplication::processEvents();
        sendWheel(combo, -120);
        // From index 0 a notch down would go to 1, so this direction does show whether the combo
        // box took the turn.
        QCOMPARE(combo->currentIndex(), 0);
        QVERIFY(area.verticalScrollBar()->value() > 0);
    }

    void toneButtonShowsDisabledAndFocus_data() {
        QTest::addColumn<ToneButton::Kind>("kind");
        QTest::newRow("filled") << ToneButton::Kind::filled;
        QTest::newRow("tonal") << ToneButton::Kind::tonal;
    }
    void toneButtonShowsDisabledAndFocus() {
        QFETCH(ToneButton::Kind, kind);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        // Created before the tone button and so ahead of it in the tab order: with the focus here,
        // one Tab lands on the button under test.
        auto* other = new QPushButton(QStringLiteral("别处"), &window);
        auto* button = new ToneButton(QStringLiteral("add_task"), QStringLiteral("新建任务"),
                                      QColor(themecolor::kAccent), kind, &window);
        layout->addWidget(other);
        layout->addWidget(button);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const QColor enabledFill = button->fillColor();
        const QColor enabledText = button->foregroundColor();

        // Disabled: grey fill and text, whatever the tone, so it no longer reads as pressable.
        button->setEnabled(false);
        QVERIFY(button->fillColor() != enabledFill);
        // The text colour is the same fixed one for both kinds, while the fill is only required to
        // differ from the enabled one.
        QCOMPARE(button->foregroundColor(), QColor(themecolor::kDisabledText));
        const QPoint middleLeft(button->height() / 2, button->height() / 2);
        QVERIFY(pixelAt(button, middleLeft) != pixelAt(other, QPoint()));  // something is drawn
        button->setEnabled(true);
        // Both colours must come back exactly, so disabling may not overwrite the tone the button
        // was made with.
        QCOMPARE(button->fillColor(), enabledFill);
        QCOMPARE(button->foregroundColor(), enabledText);

        // A ring just inside the edge with keyboard focus, none after a click.
        const QPoint ring(1, button->height() / 2);
        const QColor plain = pixelAt(button, ring);
        other->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(&window, Qt::Key_Tab);
        QVERIFY(button->hasFocus());
        QVERIFY(pixelAt(button, ring) != plain);
        // The focus has to leave the button first: a click on a button that already has it would
        // not bring a new focus with a mouse reason, and the ring from the Tab would still be the
        // one judged.
        other->setFocus(Qt::MouseFocusReason);
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(button->hasFocus());
        QCOMPARE(pixelAt(button, ring), plain);
    }

    void menuButtonBuildsItsMenuWhenOpened() {
        QWidget window;
        auto* button = new MenuButton(QStringLiteral("任务操作"), &window);
        button->resize(28, 28);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(button->toolTip(), QStringLiteral("任务操作"));

        // Nothing to offer: no menu.
        int requests = 0;
        // The connection is kept so that it can be cut below; otherwise this handler would go on
        // counting next to the one that fills the menu.
        auto fill = connect(button, &MenuButton::menuRequested, this, [&](QMenu*) { ++requests; });
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(requests, 1);
        // The menu is offered to the handlers first and looked at afterwards: the request was
        // made, but as nobody added an action, none is open.
        QVERIFY(!button->openMenu());
        disconnect(fill);

        QStringList chosen;
        connect(button, &MenuButton::menuRequested, this, [&](QMenu* menu) {
            for (const QString& text : {QStringLiteral("编辑"), QStringLiteral("删除")}) {
                // `text` is copied into the handler because the loop variable is gone by the time
                // an action is triggered; `chosen` outlives the handlers and is taken by
                // reference.
                connect(menu->addAction(text), &QAction::triggered, this, [&chosen, text] { chosen << text; });
            }
        });
        QTest::mouseClick(button, Qt::LeftButton);
        // openMenu() can be null, as checked above, so the pointer is tested before it is asked
        // whether it is visible, on every round of the wait.
        QTRY_VERIFY(button->openMenu() && button->openMenu()->isVisible());
        QCOMPARE(button->openMenu()->actions().size(), 2);
        QPointer<QMenu> menu = button->openMenu();
        // Triggering an action from code does not close its menu as a click would, so the menu is
        // hidden by hand afterwards.
        menu->actions().at(1)->trigger();
        menu->hide();
        QCOMPARE(chosen, QStringList{QStringLiteral("删除")});
        // Built anew on every opening, the closed one thrown away.
        QTRY_VERIFY(!menu);

        QVERIFY(!button->isTinted());
        button->setTinted(true);
        QVERIFY(button->isTinted());
    }

    // Rows made taller keep their whole text: the menu widens for what the taller row takes.
    void tallMenuRowsShowTheirWholeText_data() {
        QTest::addColumn<int>("height");
        // 0 means that the row height is not set at all, which keeps an untouched menu in the
        // comparison.
        QTest::newRow("default") << 0;
        QTest::newRow("48 px") << 48;
        QTest::newRow("64 px") << 64;
    }

    void tallMenuRowsShowTheirWholeText() {
        QFETCH(int, height);
        const QString text = QStringLiteral("标记为已完成");
        QMenu menu;
        if (height > 0) {
            setMenuRowHeight(&menu, height);
        }
        QAction* first = menu.addAction(text);
        menu.addAction(QStringLiteral("删除日程"));
        // The menu gets precisely the size it asks for, since a width hint that ignores the taller
        // rows is what would cut their text short.
        menu.resize(menu.sizeHint());
        menu.ensurePolished();
        const QImage image = menu.grab().toImage();
        const QRect row = menu.actionGeometry(first);
        if (height > 0) {
            QCOMPARE(row.height(), height);
        }
        // The text's ink across the row: as wide as the whole text, not a shortened one.
        const qreal ratio = image.devicePixelRatio();
        // The middle third of the row, 4 px in from either side, so that frame and neighbouring
        // rows stay out. At ratio 1 a 48 px row with its top at 0 is searched from y = 16 to 47 -
        // 16 = 31. The geometry is in widget units and the image in device pixels, hence the
        // factor.
        const QRect band(QPoint(qRound(row.left() * ratio) + 4, qRound((row.top() + row.height() / 3) * ratio)),
                         QPoint(qRound(row.right() * ratio) - 4, qRound((row.bottom() - row.height() / 3) * ratio)));
        // Taken at the far right of the band, past the end of the text, so it is the row's own
        // background whatever the theme.
        const QColor background = image.pixelColor(band.right(), band.top());
        // Start values the wrong way round: the first dark pixel sets both. If none is found the
        // width comes out negative and the check fails.
        int left = image.width();
        int right = -1;
        for (int y = band.top(); y <= band.bottom(); ++y) {
            for (int x = band.left(); x <= band.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Only pixels that differ strongly in lightness, by more than 96 of 255, count as
                // ink; the faint smoothed rims of the letters do not.
                if (qAbs(c.lightness() - background.lightness()) > 96) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        }
        const int advance = qRound(menu.fontMetrics().horizontalAdvance(text) * ratio);
        // The advance includes the blank space at both sides of the letters, which is not ink, so
        // 4 px are allowed for. A text cut short would lose far more than that.
        QVERIFY2(right - left + 1 >= advance - 4,
                 qPrintable(QStringLiteral("ink %1 px, text %2 px").arg(right - left + 1).arg(advance)));
    }

    void disabledFilledButtonsLookDisabled_data() {
        QTest::addColumn<QString>("tone");
        QTest::addColumn<QColor>("disabledFill");
        // The primary tone has a disabled fill of its own, while danger falls back to the common
        // one.
        QTest::newRow("primary") << QString::fromLatin1(tone::kPrimary) << QColor(themecolor::kAccentDisabled);
        QTest::newRow("danger") << QString::fromLatin1(tone::kDanger) << QColor(themecolor::kDisabledFill);
    }
    void disabledFilledButtonsLookDisabled() {
        QFETCH(QString, tone);
        QFETCH(QColor, disabledFill);
        QPushButton button(QStringLiteral("创建并打开"));
        // The temporary byte array lives until the end of this statement, so the pointer holds
        // during the call but may not be kept beyond it.
        setTone(&button, tone.toLatin1().constData());
        button.resize(140, 36);
        // Near the left end at half of the 36 px height, to hit the fill and not the centred
        // label.
        const QPoint inside(20, 18);
        const QColor enabled = pixelAt(&button, inside);
        button.setEnabled(false);
        QCOMPARE(pixelAt(&button, inside), disabledFill);
        QVERIFY(enabled != disabledFill);
    }

    // A name field holds what one file name can take, pasted or typed; other fields do not.
    void namePromptHoldsTheLongestName_data() {
        QTest::addColumn<bool>("namesFile");
        QTest::addColumn<int>("kept");
        // The limit counts bytes, and the character used takes three of them in UTF-8, so a third
        // as many fit, rounded down.
        QTest::newRow("name") << true << StorageFs::kMaxNameBytes / 3;
        // Nothing is cut here: all 300 characters must come back, which also shows that the limit
        // belongs to file names and not to every prompt.
        QTest::newRow("address") << false << 300;
    }

    void namePromptHoldsTheLongestName() {
        QFETCH(bool, namesFile);
        QFETCH(int, kept);
        std::optional<QString> answer;
        bool answered = false;
        // Has to be set up before the prompt is opened. insert() goes through the field's own
        // limit as typing and pasting do, so what is accepted is what the field kept.
        DialogTestHook::answerNextDialog([](QDialog& d) {
            d.findChild<QLineEdit*>(QStringLiteral("promptField"))->insert(QString(300, QChar(0x957F)));
            d.accept();
        });
        TextPromptRequest request{QStringLiteral("prompt"), QStringLiteral("t"), QStringLiteral("l"),
                                  QStringLiteral("promptField"), QStringLiteral("ok"), QString()};
        request.namesFile = namesFile;
        showTextPrompt(nullptr, request, [&](const std::optional<QString>& text) {
            answer = text;
            answered = true;
        });
        // The answer comes through the callback, maybe only after showTextPrompt has returned, so
        // it is waited for.
        QTRY_VERIFY(answered);
        QCOMPARE(answer, std::optional<QString>(QString(kept, QChar(0x957F))));
    }

    // Given the width it asks for, an elided label shows its whole text.
    void elidedLabelFitsItsSizeHint_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("pointSize");
        for (const int size : {9, 11, 13}) {
            // Narrow letters, wide letters, spaces and mixed scripts: widths that are summed or
            // rounded differently would leave some of these a pixel short. With three sizes this
            // makes 15 rows.
            for (const char* text : {"A/B:x", "Illiterate lilt", "WWW mmm", "space 2", "项目 Alpha"}) {
                QTest::addRow("%s @%d", text, size) << QString::fromUtf8(text) << size;
            }
        }
    }
    void elidedLabelFitsItsSizeHint() {
        QFETCH(QString, text);
        QFETCH(int, pointSize);
        ElidedLabel label(text);
        QFont font = label.font();
        font.setPointSize(pointSize);
        label.setFont(font);
        // The font is changed after the label was given its text, so the hint must be worked out
        // for the font now in force. If it were too narrow, the label would show a shortened text.
        label.resize(label.sizeHint());
        QCOMPARE(label.displayedText(), text);
    }

    // Enter in a one-line field answers as the confirm button would; in a field that keeps the
    // prompt open, in a multi-line field or on a focused "取消" it does not. Escape cancels.
    void promptKeys_data() {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("result");  // -1: still open
        QTest::newRow("enter in a field") << "line" << int(Qt::Key_Return) << int(QDialog::Accepted);
        QTest::newRow("keypad enter") << "line" << int(Qt::Key_Enter) << int(QDialog::Accepted);
        QTest::newRow("field that keeps it open") << "kept" << int(Qt::Key_Return) << -1;
        QTest::newRow("multi-line field") << "text" << int(Qt::Key_Return) << -1;
        // Return on the focused cancel button must not fall through to the confirm button, and is
        // not expected to press cancel either.
        QTest::newRow("focused cancel") << "promptCancel" << int(Qt::Key_Return) << -1;
        QTest::newRow("escape") << "line" << int(Qt::Key_Escape) << int(QDialog::Rejected);
    }
    void promptKeys() {
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(int, result);
        QWidget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        PromptDialog prompt = makePromptDialog(&window, QStringLiteral("p"), QStringLiteral("标题"), QStringLiteral("保存"));
        auto* line = new QLineEdit(prompt.dialog);
        line->setObjectName(QStringLiteral("line"));
        auto* kept = new QLineEdit(prompt.dialog);
        kept->setObjectName(QStringLiteral("kept"));
        // Marks this field alone; the plain one beside it still answers on Enter, so both
        // behaviours are tested in the same prompt.
        keepPromptOpenOnEnter(kept);
        auto* text = new QPlainTextEdit(prompt.dialog);
        text->setObjectName(QStringLiteral("text"));
        for (QWidget* field : std::initializer_list<QWidget*>{line, kept, text}) {
            prompt.content->addWidget(field);
        }
        // -1 is neither Accepted nor Rejected, so it stands for a prompt nobody has answered.
        int answered = -1;
        int clicks = 0;
        // Enter has to go by way of the confirm button, so that whatever hangs on its click runs
        // too. The count shows this, and that it happens once and not twice.
        connect(prompt.confirm, &QPushButton::clicked, &window, [&] { ++clicks; });
        QPointer<QDialog> dialog = prompt.dialog;
        dialogService().showDialog(prompt.dialog, [&](int code) { answered = code; });
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // Found by object name: three are set above, and "promptCancel" comes from the prompt
        // itself.
        QWidget* target = dialog->findChild<QWidget*>(focus);
        QVERIFY(target);
        target->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(target, Qt::Key(key));
        // Read straight after the key, without waiting: the answer must be given while the key is
        // handled.
        QCOMPARE(answered, result);
        QCOMPARE(clicks, result == QDialog::Accepted ? 1 : 0);
        // Rows that leave the prompt open close it here, while `answered`, which the callback
        // writes to, still exists. A dialog already deleted has turned the pointer null.
        if (dialog) {
            dialog->reject();
        }
    }

    // Makes pictures for a person to look at and compares nothing; without the directory in the
    // environment it is skipped.
    void kitScreenshot() {
        const QByteArray dir = qgetenv("VANTORY_SCREENSHOT_DIR");
        if (dir.isEmpty()) {
            QSKIP("set VANTORY_SCREENSHOT_DIR to keep a picture of the buttons' states");
        }
        QWidget window;
        window.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&window);
        const auto add = [&](ToneButton::Kind kind, bool enabled) {
            auto* button = new ToneButton(QStringLiteral("add_task"), QStringLiteral("新建任务"),
                                          QColor(themecolor::kAccent), kind, &window);
            button->setEnabled(enabled);
            layout->addWidget(button);
            return button;
        };
        add(ToneButton::Kind::filled, true);
        add(ToneButton::Kind::filled, false);
        add(ToneButton::Kind::tonal, true);
        add(ToneButton::Kind::tonal, false);
        auto* check = new QCheckBox(&window);
        layout->addWidget(check);
        auto* menu = new MenuButton(QStringLiteral("任务操作"), &window);
        menu->setFixedSize(28, 28);
        layout->addWidget(menu);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QVERIFY(window.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/kit_rest.png")));
        // Focus is given with the Tab reason, as from the keyboard, so that marks drawn only for
        // keyboard focus appear in the picture.
        check->setFocus(Qt::TabFocusReason);
        QVERIFY(window.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/kit_check_focus.png")));
        // Takes the focus away from the check box, so this picture shows the menu button's mark
        // alone.
        menu->setFocus(Qt::TabFocusReason);
        QVERIFY(window.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/kit_menu_focus.png")));
    }
};

QTEST_MAIN(TestInterfaceKit)
#include "test_interface_kit.moc"
