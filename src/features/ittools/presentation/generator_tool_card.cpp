/*
 * Builds the password generator and the UUID generator from one class that branches on the tool
 * id. A press of the generate button checks the options in the tab's state, creates the values and
 * stores them as one output string. The view then splits that string back into entries and builds
 * a row for each, so the string is the only record of the results. buildFields has to run before
 * the first onView, because it sets both the view function and the list widgets that the view
 * fills.
 */
#include "shell/kit/shared_cards.h"
#include "core/support/clock.h"
#include "shell/kit/theme.h"
#include "features/ittools/domain/it_tool_codecs.h"
#include "features/ittools/domain/it_tool_password.h"
#include "features/ittools/domain/it_tool_tabs.h"
#include "features/ittools/presentation/it_tool_card.h"
#include "features/ittools/presentation/it_tool_text_area.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QToolButton>

#include <climits>
#include <optional>

namespace vantory {

using namespace Qt::StringLiterals;
using namespace toolstate;

namespace {

// The passwords of a generator output: entries are separated by blank lines and numbered when
// there are several; a single entry is the password as it stands.
QStringList passwordEntries(const QString& output) {
    // The middle part also takes in further line breaks, so several blank lines in a row make one
    // separator.
    static const QRegularExpression kBlankLine(u"\\r?\\n\\s*\\r?\\n"_s);
    static const QRegularExpression kNumber(u"^\\d+\\.\\s*"_s);
    QStringList pieces;
    for (const QString& piece : output.trimmed().split(kBlankLine)) {
        if (!piece.trimmed().isEmpty()) pieces << piece.trimmed();
    }
    // A lone entry returns before numbers are stripped, so a password that happens to start with
    // "12." stays whole.
    if (pieces.size() <= 1) return pieces;
    QStringList entries;
    for (QString piece : pieces) {
        // The pattern is anchored to the start, so just the list number goes: "1. 12.abc" gives
        // "12.abc". From "1. ab", a blank line and "2. cd" the entries are "ab" and "cd".
        piece = piece.remove(kNumber).trimmed();
        if (!piece.isEmpty()) entries << piece;
    }
    return entries;
}

// One id per line, matching the line-break join used when the ids are generated; blank lines are
// skipped, so an empty output gives an empty list.
QStringList uuidEntries(const QString& output) {
    static const QRegularExpression kLineBreak(u"\\r?\\n"_s);
    QStringList entries;
    for (const QString& line : output.split(kLineBreak)) {
        if (!line.trimmed().isEmpty()) entries << line.trimmed();
    }
    return entries;
}

// The password generator and the UUID generator: options, then a list of results with a copy
// button each.
class GeneratorToolCard : public ItToolCard {
public:
    using ItToolCard::ItToolCard;

    void onView(const Json& st) override { m_view(st); }
    void prepareState(Json& st) override {
        // The UUID tool has no length and other count defaults, so its state passes through
        // unchanged.
        if (toolId != u"tool-password-generator") return;
        // Brings a stored state into the limits the generate button uses, 6 to 128 for the length
        // and 1 to 100 for the count, with 16 and 10 as fallbacks.
        setText(st, "length", clampStepperText(text(st, "length"), 6, 128, 16));
        setText(st, "count", clampStepperText(text(st, "count"), 1, 100, 10));
    }

protected:
    void buildFields() override {
        const bool uuid = toolId == u"tool-uuid";
        auto* v = static_cast<QVBoxLayout*>(layout());
        // Stays null for the password generator; the view function tests it before setting the
        // label.
        QAbstractButton* upper = nullptr;
        // The UUID controls wrap; the generator's stay on one row.
        QLayout* row = uuid ? wrapRow() : controls;
        if (uuid) {
            chipRow("version", {{u"v4"_s, u"UUID v4"_s}, {u"v7"_s, u"UUID v7"_s}}, row);
            upper = check("uppercase", u"小写"_s, row);
            connect(upper, &QAbstractButton::toggled, this, [this](bool on) {
                Json* st = state();
                // While the host is filling fields, a toggle must not rewrite the output or its
                // label.
                if (host().filling() || !st) return;
                const QString out = text(*st, "output");
                // Ids already generated are converted in place instead of being generated anew, so
                // the list keeps its values; hex digits lose nothing by a change of case. With no
                // output, only the error is cleared.
                if (!out.trimmed().isEmpty()) {
                    setText(*st, "output", on ? out.toUpper() : out.toLower());
                    setText(*st, "resultLabel", on ? u"已切换为大写"_s : u"已切换为小写"_s);
                    host().showTab(host().shownTabId());
                }
                (*st)["error"] = nullptr;
                host().edited();
            });
        }
        // A numeric field with step arrows. Typing is clamped once editing ends, so 10-59 can be
        // typed digit by digit; an arrow steps from `stepFrom` when the text is no number.
        const auto stepper = [&](const char* key, const QString& label, int width, int stepFrom, int min,
                                 std::optional<int> stepMax, int max, int fallback) {
            auto* box = new QWidget(this);
            box->setFixedWidth(width);
            auto* h = new QHBoxLayout(box);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(themespacing::kLabelGap);
            h->addWidget(new QLabel(label, box));
            QLineEdit* edit = line(key, QString(), QString(), 0, h);
            edit->setAlignment(Qt::AlignCenter);
            auto* arrows = new QVBoxLayout;
            arrows->setSpacing(0);
            // Up comes first, so it lands above down in the vertical layout.
            for (const int step : {1, -1}) {
                auto* arrow = new QToolButton(box);
                arrow->setObjectName(u"itToolStep-"_s + QLatin1String(key) + (step > 0 ? u"-up"_s : u"-down"_s));
                arrow->setArrowType(step > 0 ? Qt::UpArrow : Qt::DownArrow);
                arrow->setFixedSize(18, 14);
                setKit(arrow, kit::kIconButton);
                arrows->addWidget(arrow);
                connect(arrow, &QToolButton::clicked, this, [edit, step, stepFrom, min, stepMax, max, fallback] {
                    // Half the int range leaves room for the step, so adding 1 or -1 cannot
                    // overflow even after a huge typed number.
                    const QString read = clampStepperText(edit->text(), INT_MIN / 2, INT_MAX / 2, stepFrom);
                    // For the length field stepFrom is 20, so on blank text the up arrow gives 21
                    // and the down arrow 19.
                    int value = (read.isEmpty() ? stepFrom : read.toInt()) + step;
                    // At a length of 6 the down arrow makes 5, which is raised to 6 again.
                    value = std::max(value, min);
                    // The password count has no step maximum, so 101 passes here and is left to
                    // the clamp on the next line, with its maximum of 100.
                    if (stepMax) value = std::min(value, *stepMax);
                    edit->setText(clampStepperText(QString::number(value), min, max, fallback));
                    edit->setCursorPosition(int(edit->text().size()));
                });
            }
            h->addLayout(arrows);
            row->addWidget(box);
            connect(edit, &QLineEdit::editingFinished, this, [edit, min, max, fallback] {
                const QString clamped = clampStepperText(edit->text(), min, max, fallback);
                // Set only when it differs, because setText clears the selection and the undo
                // history of the field.
                if (clamped != edit->text()) edit->setText(clamped);
            });
            return edit;
        };
        if (uuid) {
            // The trailing numbers are width, starting point for arrows, minimum, maximum for
            // arrows, overall maximum and fallback. The fallback must agree with the value the
            // generate button puts into a blank field: 1 here, 16 for the length and 10 for the
            // password count.
            stepper("count", u"数量"_s, 148, 1, 1, 100, 100, 1);
        } else {
            stepper("length", u"长度"_s, 156, 20, 6, 128, 128, 16);
            stepper("count", u"数量"_s, 148, 1, 1, std::nullopt, 100, 10);
        }
        button(uuid ? u"生成 UUID"_s : u"生成密码"_s, [this, uuid](const QString& tabId, Json& st) {
            // A field left blank takes its default back and nothing is generated, so the user
            // sees the value a press would use.
            bool refilled = false;
            // Both fields are checked before returning, so with length and count blank one press
            // fills in 16 and 10, and the next one generates.
            if (!uuid && text(st, "length").trimmed().isEmpty()) {
                setText(st, "length", u"16"_s);
                refilled = true;
            }
            if (text(st, "count").trimmed().isEmpty()) {
                setText(st, "count", uuid ? u"1"_s : u"10"_s);
                refilled = true;
            }
            if (refilled) {
                st["error"] = nullptr;
                host().scheduleSave();
                host().showTab(tabId);
                host().updateView();
                return;
            }
            // Clamped again because the field does so only when editing ends; the loop below and
            // the password options rely on a count within 1 to 100.
            setText(st, "count", clampStepperText(text(st, "count"), 1, 100, uuid ? 1 : 10));
            const int n = text(st, "count").toInt();
            if (uuid) {
                QStringList ids;
                // A value other than "v7" means v4, and the hint in the view function makes the
                // same choice.
                const bool v7 = text(st, "version") == u"v7";
                for (int i = 0; i < n; ++i) {
                    // Microseconds divided by 1000 give the milliseconds a v7 id carries. The
                    // clock is read for each id, so the stamps of a large batch follow the time.
                    const QString u = v7 ? uuidV7(Clock::nowMicros() / 1000) : uuidV4();
                    ids << (flag(st, "uppercase") ? u.toUpper() : u);
                }
                setText(st, "output", ids.join(u'\n'));
                host().succeed(tabId, u"已生成 %1 个"_s.arg(n), u"generated"_s, u"%1 / count=%2"_s.arg(text(st, "version")).arg(n));
                return;
            }
            setText(st, "length", clampStepperText(text(st, "length"), 6, 128, 16));
            PasswordOptions o{.length = text(st, "length").toInt(), .count = n,
                              .lower = flag(st, "includeLowercase"), .upper = flag(st, "includeUppercase"),
                              .digits = flag(st, "includeDigits"), .symbols = flag(st, "includeSymbols"),
                              .eachCategory = flag(st, "requireEachCategory"),
                              .excludeAmbiguous = flag(st, "excludeAmbiguous")};
            try {
                // If generatePasswords throws, the assignment is skipped and the previous
                // passwords stay in the state. formatPasswords must keep to the blank-line and
                // number layout that passwordEntries takes apart.
                setText(st, "output", formatPasswords(generatePasswords(o)));
                host().succeed(tabId, u"已生成 %1 条"_s.arg(n), u"generated"_s, passwordDetail(o));
            } catch (const ToolError& e) {
                host().fail(tabId, e.message(), u"生成失败"_s);
            }
        }, true, row);
        if (uuid) {
            button(u"复制全部"_s, [this](const QString&, Json& st) {
                host().copyText(text(st, "output"), false, u"UUID 列表已复制。"_s, u"当前没有可复制的 UUID。"_s);
            }, false, row);
        } else {
            button(u"复制结果"_s, [this](const QString&, Json& st) {
                host().copyText(text(st, "output"), true, u"密码已复制。"_s, u"当前没有可复制的密码。"_s);
            }, false, row);
        }
        button(u"恢复默认"_s, [this](const QString& tabId, Json& st) {
            Json fresh = defaultToolState(toolId);
            // The run history survives the reset. It has to be copied before the next line
            // replaces the whole state, which also drops the output and any error.
            fresh["runs"] = st["runs"];
            st = fresh;
            host().scheduleSave();
            host().showTab(tabId);
            host().updateView();
        }, false, row);
        auto* hint = new QLabel(this);
        hint->setWordWrap(true);
        setTone(hint, tone::kSecondary);
        if (uuid) addRow(hint);
        else v->insertWidget(1, hint);
        if (!uuid) {
            hint->setText(u"长度支持 6 到 128，数量支持 1 到 100；输入超出范围会自动修正到边界值。"_s);
            for (const auto& [key, label] : {std::pair{"includeLowercase", u"小写"_s}, {"includeUppercase", u"大写"_s},
                                             {"includeDigits", u"数字"_s}, {"includeSymbols", u"特殊符号"_s},
                                             {"requireEachCategory", u"每类至少一个"_s},
                                             {"excludeAmbiguous", u"排除易混淆字符"_s}}) {
                // A changed option makes a standing error ("至少需要选择一种字符类别。") moot.
                connect(check(key, label, buttons), &QAbstractButton::toggled, this, [this] {
                    if (host().filling()) return;
                    // Tested for null first, so that ordinary option changes do not refresh the
                    // view.
                    if (Json* st = state(); st && !(*st)["error"].is_null()) {
                        (*st)["error"] = nullptr;
                        host().updateView();
                    }
                });
            }
            auto* policy = new QLabel(u"这个工具只负责本地生成与复制，不会自动写入密码模块。默认策略：长度 16、数量 10、四类全开，并保证每类至少一个。多条密码会按编号分隔，方便复制和查看。"_s, this);
            policy->setWordWrap(true);
            setTone(policy, tone::kSecondary);
            // Index 3 counts the hint already inserted at 1; swapping the two inserts would change
            // the order on screen.
            v->insertWidget(3, policy);
        }
        // The list of results; the output text behind it stays the tab's state.
        auto* output = new ItToolTextArea(this);
        output->setObjectName(u"itToolField-output"_s);
        output->setVisible(false);
        // Entered in the same map where the other cards find their output area, though this one
        // stays hidden and the rows below show the results.
        texts.insert(u"output"_s, output);
        auto* listScroll = new QScrollArea(this);
        listScroll->setWidgetResizable(true);
        listScroll->setFrameShape(QFrame::NoFrame);
        auto* list = new QWidget(listScroll);
        list->setObjectName(u"itToolEntries"_s);
        m_entries = new QVBoxLayout(list);
        m_entries->setContentsMargins(0, 0, 0, 0);
        m_entries->setSpacing(themespacing::kControlGap);
        listScroll->viewport()->setAutoFillBackground(false);
        list->setAutoFillBackground(false);
        listScroll->setWidget(list);
        auto* section = new QWidget(this);
        auto* sectionLayout = new QVBoxLayout(section);
        sectionLayout->setContentsMargins(0, 0, 0, 0);
        m_entriesEmpty = new QLabel(section);
        m_entriesEmpty->setObjectName(u"itToolEntriesEmpty"_s);
        setTone(m_entriesEmpty, tone::kMuted);
        sectionLayout->addWidget(m_entriesEmpty);
        sectionLayout->addWidget(listScroll, 1);
        areas->add(new SectionCard(u"生成结果"_s, section, true, this), 1, 1);
        // Kept as a closure because it needs local widgets of buildFields, such as the hint and
        // the case switch. They are captured as pointers by value, so the closure stays usable
        // after buildFields returns.
        m_view = [=, this](const Json& st) {
            if (upper) upper->setText(flag(st, "uppercase") ? u"大写"_s : u"小写"_s);
            if (uuid) {
                hint->setText(text(st, "version") == u"v7"
                                  ? u"v7 带时间有序特性，更适合日志链路和数据库主键场景；数量支持 1 到 100。"_s
                                  : u"v4 是纯随机 UUID，适合测试数据、临时 ID 和大多数联调场景；数量支持 1 到 100。"_s);
            }
            showEntries(st);
        };
    }

private:
    void showEntries(const Json& st) {
        const bool uuid = toolId == u"tool-uuid";
        const QString output = text(st, "output");
        // Set before the early return below, since the label can change while the output does not,
        // for instance after a failed run.
        m_entriesEmpty->setText(text(st, "resultLabel"));
        // Rebuilds only for a new output, which spares up to 100 rows and keeps a text selection
        // alive across view updates. The flag matters for the first call: an empty output equals
        // the initial m_entriesShown, and without it the visibility of the empty label would never
        // be decided.
        if (m_entriesBuilt && output == m_entriesShown) return;
        m_entriesBuilt = true;
        m_entriesShown = output;
        // takeAt hands over the layout item but not its widget, so both are deleted. The closing
        // stretch has no widget, and deleting null does nothing.
        while (QLayoutItem* item = m_entries->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        const QStringList entries = uuid ? uuidEntries(output) : passwordEntries(output);
        m_entriesEmpty->setVisible(entries.isEmpty());
        const QFont mono = themeFont(FontRole::mono);
        for (int i = 0; i < entries.size(); ++i) {
            const int k = i + 1;
            // Created without a parent; addWidget at the end of the loop gives it to the list
            // widget, and its labels and button go with it when it is deleted.
            auto* row = new QFrame;
            row->setObjectName(u"itToolEntry-%1"_s.arg(k));
            row->setFrameShape(QFrame::StyledPanel);
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(themespacing::kControlGap, themespacing::kLabelGap, themespacing::kControlGap, themespacing::kLabelGap);
            h->setSpacing(0);
            // passwordEntries has removed the numbers from the text, so the row draws its own, and
            // a single result shows none.
            if (entries.size() > 1) {
                auto* number = new QLabel(u"%1."_s.arg(k), row);
                number->setFixedWidth(32);
                setTone(number, tone::kMuted);
                h->addWidget(number);
            }
            auto* value = new QLabel(entries[i], row);
            value->setObjectName(u"itToolEntryText"_s);
            value->setFont(mono);
            // Without this the label would guess the format, and a password with characters like
            // "<" could be shown as markup instead of as it stands.
            value->setTextFormat(Qt::PlainText);
            value->setTextInteractionFlags(Qt::TextSelectableByMouse);
            h->addWidget(value, 1);
            h->addSpacing(themespacing::kSectionGap);
            auto* copy = new QPushButton(u"复制"_s, row);
            copy->setObjectName(u"itToolEntryCopy-%1"_s.arg(k));
            setKit(copy, kit::kOutlined);
            h->addWidget(copy);
            // The entry is copied into the handler, so the button copies exactly its row's text,
            // without the number.
            connect(copy, &QPushButton::clicked, this, [this, uuid, k, entry = entries[i]] {
                if (uuid) host().copyText(entry, false, u"第 %1 个 UUID 已复制。"_s.arg(k));
                else host().copyText(entry, true, u"第 %1 条密码已复制。"_s.arg(k));
            });
            m_entries->addWidget(row);
        }
        // Takes the spare height, so a few rows stay together at the top; the loop above removes
        // it at the next rebuild.
        m_entries->addStretch(1);
    }

    // Empty until buildFields assigns it; calling it earlier would throw std::bad_function_call.
    std::function<void(const Json&)> m_view;
    // One row per entry of the output, each with its own copy button.
    QVBoxLayout* m_entries = nullptr;
    // Shown in place of rows when the output has no entries, with the tab's result label as its
    // text.
    QLabel* m_entriesEmpty = nullptr;
    // The output the current rows were built from, compared on each view update.
    QString m_entriesShown;
    // False until the first build, to tell "nothing built yet" from "built for an empty output".
    bool m_entriesBuilt = false;
};

}  // namespace

// The id passed here picks the password branch throughout the class and also the defaults that a
// reset loads.
ItToolCard* createPasswordGeneratorToolCard(ItToolCardHost& host, QWidget* parent) {
    return new GeneratorToolCard(u"tool-password-generator"_s, host, parent);
}

ItToolCard* createUuidToolCard(ItToolCardHost& host, QWidget* parent) {
    return new GeneratorToolCard(u"tool-uuid"_s, host, parent);
}

}  // namespace vantory
