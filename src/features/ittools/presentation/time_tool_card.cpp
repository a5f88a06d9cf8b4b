/*
 * Converts a time typed in any supported form into editor fields and a multi-format output, live
 * on every edit. Input text is parsed to microseconds, which fill the six fields and the output;
 * an edit in the fields goes straight to the output and leaves the input text alone. Both paths
 * run through one refresh method that writes the tab's Json state first and copies it to the
 * widgets only when that tab is shown. A flag held during those copies keeps them from counting as
 * typing. The widgets are created in buildFields, which has to run before a view update reaches
 * them.
 */
#include "shell/kit/shared_cards.h"
#include "core/support/clock.h"
#include "shell/kit/flow_layout.h"
#include "shell/kit/theme.h"
#include "features/ittools/domain/it_tool_codecs.h"
#include "features/ittools/domain/it_tool_time.h"
#include "features/ittools/presentation/it_tool_card.h"
#include "features/ittools/presentation/it_tool_text_area.h"

#include <QBoxLayout>
#include <QDateTime>
#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextCursor>

namespace vantory {

using namespace Qt::StringLiterals;
using namespace toolstate;

namespace {

// These names serve both as keys in the tab's state and as keys of the line edits. Their order
// must match the labels in buildFields, where index 0 gets the wider year box.
const char* const kTimeEditorKeys[] = {"year", "month", "day", "hour", "minute", "second"};

// The values are matched to members by position, so their order must follow the declaration of
// TimeEditorFields. Two swapped strings would still compile.
TimeEditorFields editorFieldsOf(const Json& state) {
    return {text(state, "year"), text(state, "month"), text(state, "day"),
            text(state, "hour"), text(state, "minute"), text(state, "second")};
}

void setEditorFields(Json& state, const TimeEditorFields& f) {
    setText(state, "year", f.year);
    setText(state, "month", f.month);
    setText(state, "day", f.day);
    setText(state, "hour", f.hour);
    setText(state, "minute", f.minute);
    setText(state, "second", f.second);
}


// Derives a restored tab's editor fields and output from its input.
void completeTimeState(Json& st) {
    // One filled date part is enough to leave the tab alone, so manual adjustments survive a
    // restore. A state with year "2026" and a blank month and day is kept as it is.
    if (!text(st, "year").isEmpty() || !text(st, "month").isEmpty() || !text(st, "day").isEmpty()) return;
    if (text(st, "input").trimmed().isEmpty()) return;
    try {
        // Parsing comes before the first write, so input that fails to parse leaves the state
        // untouched.
        const qint64 micros = parseTimeInputMicros(text(st, "input"));
        // Rounding down matters before 1970: -1500 microseconds become -2 milliseconds, where
        // plain division would give -1 and land in the later millisecond.
        setEditorFields(st, timeEditorFields(floorDiv(micros, 1000)));
        // Saved output wins over a fresh conversion; only a blank one is filled in.
        if (text(st, "output").trimmed().isEmpty()) setText(st, "output", formatTimeOutput(micros));
        st["error"] = nullptr;
        // The label is compared as display text, so this string must stay equal to the one stored
        // by refresh and by the clear button. Other labels, such as one from a manual adjustment,
        // are kept.
        if (text(st, "resultLabel") == u"未运行") setText(st, "resultLabel", u"已自动解析"_s);
    } catch (const ToolError&) {
        // An input that no longer reads stays as it was; the user sees it with its old output.
    }
}


// The live clock, the input read in any usual form, the six editor fields and the nine output
// lines; it converts as the user types.
class TimeToolCard : public ItToolCard {
public:
    using ItToolCard::ItToolCard;

    void prepareState(Json& st) override { completeTimeState(st); }
    // A placeholder is visible only while its box is empty, so the result label appears here just
    // when there is no output text.
    void onView(const Json& st) override { m_output->setPlaceholderText(text(st, "resultLabel")); }
    bool showsClock() const override { return true; }
    void tickClock(qint64 ms) override {
        // Until buildFields has appended its four labels there is nothing to write to, and a tick
        // is ignored.
        if (m_clockValues.size() != 4) return;
        // Without a time spec Qt gives local time; the UTC tile shows the same instant with the
        // spec passed explicitly.
        m_clockValues[0]->setText(formatTimeDateTime(QDateTime::fromMSecsSinceEpoch(ms)));
        m_clockValues[1]->setText(formatTimeDateTime(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC)));
        // Integer division drops the fraction, so 1700000000999 ms shows as 1700000000 seconds.
        m_clockValues[2]->setText(QString::number(ms / 1000));
        m_clockValues[3]->setText(QString::number(ms));
    }

protected:
    void buildFields() override {
        // The cast is unchecked and relies on the base class having installed a QVBoxLayout.
        auto* v = static_cast<QVBoxLayout*>(layout());
        const QFont mono = themeFont(FontRole::mono);
        const auto outlined = [&](const QString& label, QWidget* parent) {
            auto* b = new QPushButton(label, parent);
            b->setObjectName(u"itToolAction-"_s + label);
            setKit(b, kit::kOutlined);
            return b;
        };
        const auto note = [](const QString& message, QWidget* parent) {
            auto* l = new QLabel(message, parent);
            l->setWordWrap(true);
            setTone(l, tone::kSecondary);
            return l;
        };
        const auto applyNow = [this] {
            // The input listener converts it like a typed time.
            if (ItToolTextArea* input = texts.value(u"input"_s)) {
                input->setFullText(formatTimeDateTime(Clock::nowLocal()));
                input->moveCursor(QTextCursor::End);
            }
        };

        // Clock: four tiles and a button, redrawn every second while shown.
        auto* clock = new QWidget(this);
        clock->setObjectName(u"itToolTimeClock"_s);
        // Tiles that do not fit beside each other go on below.
        auto* clockRow = new FlowLayout(clock, themespacing::kSectionGap);
        // The order of these labels fixes the indexes that tickClock writes to; moving a tile
        // means changing both places.
        for (const QString& label : {u"本地时间"_s, u"UTC 时间"_s, u"Unix 秒"_s, u"Unix 毫秒"_s}) {
            auto* tile = new QFrame(clock);
            tile->setFrameShape(QFrame::StyledPanel);
            tile->setMinimumWidth(180);
            auto* t = new QVBoxLayout(tile);
            t->setContentsMargins(themespacing::kSectionGap, themespacing::kControlGap, themespacing::kSectionGap, themespacing::kControlGap);
            t->setSpacing(themespacing::kLabelGap);
            auto* caption = new QLabel(label, tile);
            setTone(caption, tone::kMuted);
            auto* value = new QLabel(tile);
            value->setObjectName(u"itToolClock-"_s + label);
            value->setFont(mono);
            value->setTextInteractionFlags(Qt::TextSelectableByMouse);
            t->addWidget(caption);
            t->addWidget(value);
            clockRow->addWidget(tile);
            m_clockValues.append(value);
        }
        auto* useNow = new QPushButton(u"使用当前时间"_s, clock);
        useNow->setObjectName(u"itToolAction-使用当前时间"_s);
        setTone(useNow, tone::kPrimary);
        connect(useNow, &QPushButton::clicked, this, applyNow);
        clockRow->addWidget(useNow);
        auto* clockCard = new SectionCard(u"当前时间"_s, clock, false, this);
        // Its wrapped rows are taller than its one-row size hint, which a capped height would cut.
        clockCard->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Index 0 puts the clock above whatever the card's layout already holds.
        v->insertWidget(0, clockCard);

        // Input, manual editor and output.
        auto* inputBox = new QWidget(this);
        auto* inputLayout = new QVBoxLayout(inputBox);
        inputLayout->setContentsMargins(0, 0, 0, 0);
        inputLayout->addWidget(note(u"支持 10/13 位时间戳、ISO、yyyy-MM-dd HH:mm:ss、yyyy/MM/dd、20260413153045 等常见格式。"_s, inputBox));
        auto* input = new ItToolTextArea(inputBox);
        input->setObjectName(u"itToolField-input"_s);
        input->setPlaceholderText(u"输入任意常见时间格式后会自动解析"_s);
        inputLayout->addWidget(input, 1);
        auto* inputButtons = new QHBoxLayout;
        QPushButton* fillNow = outlined(u"填入当前时间"_s, inputBox);
        QPushButton* clear = outlined(u"清空"_s, inputBox);
        inputButtons->addWidget(fillNow);
        inputButtons->addWidget(clear);
        inputButtons->addStretch(1);
        inputLayout->addLayout(inputButtons);
        // The map key equals the state key, which lets refresh and applyNow find the box by name.
        texts.insert(u"input"_s, input);
        connect(input, &QPlainTextEdit::textChanged, this, [this, input] {
            // Changes made while the host is filling fields or refresh is writing results are not
            // typing and must not start another conversion.
            if (host().filling() || m_writing) return;
            Json* st = state();
            const QString value = input->fullText();
            // QPlainTextEdit also emits textChanged for formatting changes; text that the state
            // already holds needs no new run.
            if (!st || holds(*st, "input", value)) return;
            setText(*st, "input", value);
            refresh(host().shownTabId(), false);
        });
        connect(fillNow, &QPushButton::clicked, this, applyNow);
        connect(clear, &QPushButton::clicked, this, [this] {
            Json* st = state();
            if (!st) return;
            // Input and date parts are emptied together, so completeTimeState later finds nothing
            // to derive and the tab stays in its not-run state.
            for (const char* key : {"input", "output", "year", "month", "day", "hour", "minute", "second"}) {
                setText(*st, key, QString());
            }
            (*st)["error"] = nullptr;
            setText(*st, "resultLabel", u"未运行"_s);
            host().scheduleSave();
            host().showTab(host().shownTabId());
            host().updateView();
        });

        auto* editorBox = new QWidget(this);
        auto* editorLayout = new QVBoxLayout(editorBox);
        editorLayout->setContentsMargins(0, 0, 0, 0);
        editorLayout->addWidget(note(u"自动解析后可以手动改年月日时分秒，结果区会立即更新。"_s, editorBox));
        auto* fieldRow = new QWidget(editorBox);
        auto* fields = new FlowLayout(fieldRow, themespacing::kControlGap);
        const QStringList labels = {u"年"_s, u"月"_s, u"日"_s, u"时"_s, u"分"_s, u"秒"_s};
        for (int i = 0; i < 6; ++i) {
            const QString key = QLatin1String(kTimeEditorKeys[i]);
            auto* field = new QLineEdit(fieldRow);
            field->setObjectName(u"itToolField-"_s + key);
            field->setPlaceholderText(labels[i]);
            field->setFixedWidth(i == 0 ? 96 : 72);
            // An input method hint influences the on-screen keyboard but filters nothing, so a
            // field can still hold text that is not a number.
            field->setInputMethodHints(Qt::ImhDigitsOnly);
            fields->addWidget(labelledField(labels[i], field, fieldRow));
            lines.insert(key, field);
            // One changed field triggers a conversion from all six, since a time needs them
            // together.
            connect(field, &QLineEdit::textChanged, this, [this] {
                if (!host().filling() && !m_writing) refresh(host().shownTabId(), true);
            });
        }
        editorLayout->addWidget(fieldRow);

        auto* outputBox = new QWidget(this);
        auto* outputLayout = new QVBoxLayout(outputBox);
        outputLayout->setContentsMargins(0, 0, 0, 0);
        auto* outputButtons = new QHBoxLayout;
        QPushButton* copy = outlined(u"复制输出"_s, outputBox);
        outputButtons->addWidget(copy);
        outputButtons->addStretch(1);
        outputLayout->addLayout(outputButtons);
        auto* output = new ItToolTextArea(outputBox);
        output->setObjectName(u"itToolField-output"_s);
        output->setEditable(false);
        output->setFont(mono);
        outputLayout->addWidget(output, 1);
        texts.insert(u"output"_s, output);
        connect(copy, &QPushButton::clicked, this, [this, output] { host().copyText(output->fullText()); });

        auto* column = new QWidget(this);
        auto* columnLayout = new QVBoxLayout(column);
        columnLayout->setContentsMargins(0, 0, 0, 0);
        columnLayout->setSpacing(themespacing::kSectionGap);
        columnLayout->addWidget(new SectionCard(u"自动解析输入"_s, inputBox, true, column), 4);
        auto* editorCard = new SectionCard(u"手动调整"_s, editorBox, false, column);
        // The field row wraps like the clock tiles, so this card needs the same uncapped height.
        editorCard->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        columnLayout->addWidget(editorCard);
        m_output = output;
        areas->add(column, 5, 6);
        areas->add(new SectionCard(u"多格式输出"_s, outputBox, true, this), 4, 5);
    }

private:
    // Converts the tab's input (or, from the editor, its six fields) and shows the result.
    void refresh(const QString& tabId, bool fromEditor) {
        Json* st = host().stateOf(tabId);
        if (!st) return;
        // An empty id never counts as shown, even if the host has no shown tab and returns an
        // empty id too.
        const bool shown = !tabId.isEmpty() && tabId == host().shownTabId();
        const QString input = fieldText(tabId, *st, "input").trimmed();
        // Copies the named state values into their widgets. A key is looked up among both line
        // edits and text areas, and a missing one gives a null pointer that is skipped. Equal text
        // is not set again, which keeps the cursor where the user left it.
        const auto showFields = [&](std::initializer_list<const char*> keys) {
            if (!shown) return;
            // Without the flag, going from 2025-12-31 to 2026-04-13 would fire the field listener
            // after the year was set, and it would read 2026 with the old 12 and 31 back into the
            // state.
            m_writing = true;
            for (const char* key : keys) {
                const QString value = text(*st, key);
                if (QLineEdit* line = lines.value(QLatin1String(key)); line && line->text() != value) line->setText(value);
                if (ItToolTextArea* area = texts.value(QLatin1String(key)); area && area->fullText() != value) {
                    area->setFullText(value);
                }
            }
            m_writing = false;
        };
        // The line edits belong to the shown tab. For another tab the six values already in its
        // state are used instead.
        if (fromEditor && shown) {
            for (const char* key : kTimeEditorKeys) setText(*st, key, lines.value(QLatin1String(key))->text().trimmed());
        }
        // Blank input is a reset rather than a parse error, and the editor fields keep their
        // values. From the editor a blank input is no obstacle, because the six fields supply the
        // time.
        if (!fromEditor && input.isEmpty()) {
            setText(*st, "input", QString());
            setText(*st, "output", QString());
            (*st)["error"] = nullptr;
            setText(*st, "resultLabel", u"未运行"_s);
            showFields({"output"});
            host().scheduleSave();
            if (shown) host().updateView();
            return;
        }
        try {
            qint64 micros = 0;
            if (fromEditor) {
                // The editor path yields milliseconds, scaled here to the microseconds that
                // formatTimeOutput takes from either path.
                micros = timeFromEditor(editorFieldsOf(*st)) * 1000;
            } else {
                micros = parseTimeInputMicros(input);
                // The state has to be filled first, because showFields reads its values from
                // there.
                setEditorFields(*st, timeEditorFields(floorDiv(micros, 1000)));
                showFields({"year", "month", "day", "hour", "minute", "second"});
            }
            // The state gets the trimmed text while the input box is not rewritten, so a space
            // just typed stays in place.
            setText(*st, "input", input);
            setText(*st, "output", formatTimeOutput(micros));
            (*st)["error"] = nullptr;
            setText(*st, "resultLabel", fromEditor ? u"已按调整更新"_s : u"已自动解析"_s);
            showFields({"output"});
        } catch (const ToolError& e) {
            // When parsing fails, the last good output stays in the state; only the input, error
            // and label change.
            setText(*st, "input", input);
            setText(*st, "error", errorWithPrefix(e.message()));
            setText(*st, "resultLabel", u"解析失败"_s);
        }
        // Success and failure both arrive here, so a text that could not be read is saved as well.
        host().scheduleSave();
        if (shown) host().updateView();
    }

    QList<QLabel*> m_clockValues;  // local, UTC, Unix seconds, Unix milliseconds
    ItToolTextArea* m_output = nullptr;
    bool m_writing = false;  // the card writes a result into its fields
};

}  // namespace

ItToolCard* createTimeToolCard(ItToolCardHost& host, QWidget* parent) {
    return new TimeToolCard(u"tool-time"_s, host, parent);
}

}  // namespace vantory
