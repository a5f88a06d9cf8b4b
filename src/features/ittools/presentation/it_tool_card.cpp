/*
 * Holds what the tool cards share: the page layout, the field builders and the exchange of text
 * between widgets and a tab's Json state. A subclass lays out its fields in buildFields; each
 * builder registers its widget by key and connects a handler that writes edits to the state unless
 * the host is filling the card. Long texts are converted to UTF-8 on a worker and wait in
 * m_pending, so they must be read through text() or fieldText(). In the other direction fillTexts
 * updates the areas whose text differs from the state. createItToolCard picks the card for a tool
 * id.
 */
#include "features/ittools/presentation/it_tool_card.h"

#include "shell/kit/flow_layout.h"
#include "shell/kit/theme.h"
#include "features/ittools/domain/it_tool_codecs.h"
#include "features/ittools/domain/it_tool_tabs.h"
#include "features/ittools/presentation/it_tool_text_area.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QAnyStringView>
#include <QUtf8StringView>

#include <algorithm>
#include <memory>

namespace vantory {

using namespace Qt::StringLiterals;
using namespace toolstate;

QString toolstate::errorWithPrefix(const QString& message) { return QString::fromUtf16(kFormatErrorPrefix) + message; }

// The layout makes the field a child of the returned pair, so hiding or deleting the pair takes
// the field along. An empty label adds no label widget.
QWidget* labelledField(const QString& label, QWidget* field, QWidget* parent) {
    auto* pair = new QWidget(parent);
    auto* layout = new QHBoxLayout(pair);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(themespacing::kLabelGap);
    if (!label.isEmpty()) layout->addWidget(new QLabel(label, pair));
    layout->addWidget(field);
    return pair;
}

// The row starts side by side and takes its real direction at the first resize. A breakpoint of 0
// never stacks, as no width is below it.
ResponsiveRow::ResponsiveRow(int breakpoint, QWidget* parent) : QWidget(parent), m_breakpoint(breakpoint) {
    m_box = new QBoxLayout(QBoxLayout::LeftToRight, this);
    m_box->setContentsMargins(0, 0, 0, 0);
    m_box->setSpacing(themespacing::kSectionGap);
}

// The n-th weight belongs to the n-th item in the box, so items have to be added through this
// method to keep the two lists in step.
void ResponsiveRow::add(QWidget* item, int wide, int narrow) {
    m_box->addWidget(item);
    m_weights.append({wide, narrow});
    applyWeights();
}

bool ResponsiveRow::stacked() const { return m_box->direction() == QBoxLayout::TopToBottom; }

// The breakpoint itself still counts as wide: at 920 a width of 920 stands side by side and 919
// stacks. Stretches are set again only when the direction flips.
void ResponsiveRow::resizeEvent(QResizeEvent* event) {
    const auto direction = event->size().width() >= m_breakpoint ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (direction != m_box->direction()) {
        m_box->setDirection(direction);
        applyWeights();
    }
    QWidget::resizeEvent(event);
}

void ResponsiveRow::applyWeights() {
    for (int i = 0; i < m_weights.size(); ++i) {
        m_box->setStretch(i, stacked() ? m_weights[i].second : m_weights[i].first);
    }
}

// Sets up the empty frame from top to bottom: controls, buttons, notes and the working areas,
// which take the spare height. The fields are left to build(), because a virtual call from here
// would not reach the subclass.
ItToolCard::ItToolCard(const QString& id, ItToolCardHost& host, QWidget* parent)
    : QWidget(parent), toolId(id), m_host(host) {
    setObjectName(u"itToolCard-"_s + toolId);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    m_column = v;
    controls = new QHBoxLayout;
    m_buttonRow = new QWidget(this);
    buttons = new FlowLayout(m_buttonRow, themespacing::kControlGap);
    // Where the working sections stack instead of standing side by side.
    static const QHash<QString, int> kBreakpoints = {{u"tool-json"_s, 920}, {u"tool-url-encode"_s, 860},
                                                     {u"tool-hash"_s, 940}, {u"tool-time"_s, 980},
                                                     {u"tool-jwt"_s, 980}};
    // A tool without an entry gets 0 and stays side by side at every width.
    areas = new ResponsiveRow(kBreakpoints.value(toolId, 0), this);
    areas->setObjectName(u"itToolAreas"_s);
    notes = new QVBoxLayout;
    notes->setSpacing(0);
    v->addLayout(controls);
    v->addWidget(m_buttonRow);
    v->addLayout(notes);
    v->addWidget(areas, 1);
    // The first added row goes below the buttons.
    m_lastRow = m_buttonRow;
}

// Must run once after construction. The stretch comes after the subclass's controls and pushes
// them to the left, and a button row left empty is hidden so that it takes no space.
void ItToolCard::build() {
    buildFields();
    controls->addStretch(1);
    m_buttonRow->setVisible(buttons->count() > 0);
}

// Moving m_lastRow along keeps the order of the calls: adding A and then B gives buttons, A, B,
// notes.
void ItToolCard::addRow(QWidget* row) {
    m_column->insertWidget(m_column->indexOf(m_lastRow) + 1, row);
    m_lastRow = row;
}

QWidget* ItToolCard::rowWidget() {
    auto* row = new QWidget(this);
    addRow(row);
    return row;
}

QLayout* ItToolCard::wrapRow() { return new FlowLayout(rowWidget(), themespacing::kControlGap); }

QHBoxLayout* ItToolCard::plainRow() {
    auto* row = new QHBoxLayout(rowWidget());
    row->setContentsMargins(0, 0, 0, 0);
    return row;
}

bool ItToolCard::clearsError(const char* key) const {
    // What a tool reads (not what it wrote, nor the HTTP and port fields).
    static const QSet<QByteArray> kInputs = {"input", "compare", "query", "host", "length", "count",
                                             "header", "payload", "secret"};
    // The port and HTTP tools share names such as "host" with other tools, so they are ruled out
    // by id and not by key.
    return kInputs.contains(QByteArray(key)) && toolId != u"tool-port" && toolId != u"tool-http";
}

bool ItToolCard::clearsErrorWhenFilled(const char* key) const {
    // The regex and time fields are filled under their tools' own guards, which hold their
    // listeners off.
    return clearsError(key) && toolId != u"tool-regex" && toolId != u"tool-time";
}

// A width of 0 lets the field stretch. The field goes into the controls row unless another layout
// is given.
QLineEdit* ItToolCard::line(const char* key, const QString& label, const QString& hint, int width, QLayout* into) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(u"itToolField-"_s + QLatin1String(key));
    edit->setPlaceholderText(hint);
    if (width) edit->setFixedWidth(width);
    QLayout* target = into ? into : controls;
    // A box layout takes the label and the field as separate items. Other layouts, such as a
    // wrapping one, get them as one widget so that they are never parted.
    if (auto* box = qobject_cast<QBoxLayout*>(target)) {
        if (!label.isEmpty()) box->addWidget(new QLabel(label, this));
        box->addWidget(edit, width ? 0 : 1);
    } else {
        target->addWidget(labelledField(label, edit, this));
    }
    lines.insert(QLatin1String(key), edit);
    // The key is copied into the lambda, so the handler does not depend on how long the caller's
    // pointer lives.
    connect(edit, &QLineEdit::textChanged, this, [this, key = QByteArray(key), clears = clearsError(key)](const QString& value) {
        // While the host fills the card, the change came from the state; storing it again would
        // count as an edit by the user.
        if (m_host.filling()) return;
        if (Json* st = state()) {
            setText(*st, key.constData(), value);
            if (clears) (*st)["error"] = nullptr;
            m_host.edited();
        }
    });
    return edit;
}

ItToolTextArea* ItToolCard::editor(const char* key, const QString& hint, bool readOnly) {
    auto* edit = new ItToolTextArea(this);
    edit->setObjectName(u"itToolField-"_s + QLatin1String(key));
    edit->setPlaceholderText(hint);
    edit->setEditable(!readOnly);
    edit->setFont(themeFont(FontRole::mono));
    texts.insert(QLatin1String(key), edit);
    // Unlike the line handler, this one compares with the state first, since textChanged also
    // fires for pure formatting changes.
    connect(edit, &QPlainTextEdit::textChanged, this, [this, edit, key = QByteArray(key), clears = clearsError(key)] {
        if (m_host.filling()) return;
        if (Json* st = state()) {
            const QString value = edit->fullText();
            if (holds(*st, key.constData(), value)) return;
            setText(*st, key.constData(), value);
            if (clears) (*st)["error"] = nullptr;
            m_host.edited();
        }
    });
    return edit;
}

// Puts a bold title above an editor and adds both to the areas as one panel, with equal weight in
// either direction.
ItToolTextArea* ItToolCard::area(const char* key, const QString& title, const QString& hint, bool readOnly) {
    auto* panel = new QWidget(this);
    panel->setObjectName(u"itToolPanel-"_s + QLatin1String(key));
    auto* box = new QVBoxLayout(panel);
    box->setContentsMargins(0, 0, 0, 0);
    auto* heading = new QLabel(title, this);
    heading->setObjectName(u"itToolPanelTitle"_s);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    ItToolTextArea* edit = editor(key, hint, readOnly);
    box->addWidget(heading);
    box->addWidget(edit, 1);
    areas->add(panel, 1, 1);
    return edit;
}

QComboBox* ItToolCard::choice(const char* key, const Options& options) {
    auto* combo = new QComboBox(this);
    combo->setObjectName(u"itToolField-"_s + QLatin1String(key));
    // The value travels as item data, so the handler stores that and not the caption the user
    // sees.
    for (const auto& [value, label] : options) combo->addItem(label, value);
    controls->addWidget(combo);
    combos.insert(QLatin1String(key), combo);
    connect(combo, &QComboBox::currentIndexChanged, this, [this, combo, key = QByteArray(key)] {
        if (m_host.filling()) return;
        // Choosing from a menu (the HTTP method) leaves the error box alone.
        if (Json* st = state()) {
            setText(*st, key.constData(), combo->currentData().toString());
            m_host.edited();
        }
    });
    return combo;
}

QAbstractButton* ItToolCard::check(const char* key, const QString& label, QLayout* into) {
    auto* box = new QPushButton(label, this);
    box->setObjectName(u"itToolField-"_s + QLatin1String(key));
    box->setCheckable(true);
    setKit(box, kit::kOutlined);
    (into ? into : controls)->addWidget(box);
    checks.insert(QLatin1String(key), box);
    // toggled fires for changes made in code too, so the filling() check is needed here.
    connect(box, &QPushButton::toggled, this, [this, key = QByteArray(key)](bool on) {
        if (m_host.filling()) return;
        if (Json* st = state()) {
            (*st)[key.constData()] = on;
            m_host.edited();
        }
    });
    return box;
}

QList<QPushButton*> ItToolCard::chipRow(const char* key, const Options& options, QLayout* into, bool numeric,
                                        bool clearsError) {
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    QList<QPushButton*> list;
    for (const auto& [value, label] : options) {
        auto* chip = new QPushButton(label, this);
        chip->setObjectName(u"itToolChip-"_s + QLatin1String(key) + u'-' + value);
        chip->setCheckable(true);
        chip->setProperty("chipValue", value);
        setKit(chip, kit::kOutlined);
        group->addButton(chip);
        into->addWidget(chip);
        list.append(chip);
        // clicked comes from a press and not from setChecked, so marking a chip in code does not
        // write to the state.
        connect(chip, &QPushButton::clicked, this, [this, key = QByteArray(key), value, numeric, clearsError] {
            if (m_host.filling()) return;
            Json* st = state();
            if (!st) return;
            // Pressing the chosen chip again is no edit. Numeric values skip this test because
            // holds() compares strings and would not recognise a stored number.
            if (!numeric && holds(*st, key.constData(), value)) return;
            // The chip "12" is stored as the number 12, the form in which the hash tool reads its
            // cost.
            if (numeric) (*st)[key.constData()] = value.toInt();
            else setText(*st, key.constData(), value);
            if (clearsError) (*st)["error"] = nullptr;
            m_host.edited();
        });
    }
    chips.insert(QLatin1String(key), list);
    return list;
}

QPushButton* ItToolCard::button(const QString& label, Action action, bool primary, QLayout* into) {
    auto* b = new QPushButton(label, this);
    b->setObjectName(u"itToolAction-"_s + label);
    if (primary) setTone(b, tone::kPrimary);
    else setKit(b, kit::kOutlined);
    (into ? into : buttons)->addWidget(b);
    // The state is looked up at the time of the click, so one button serves whichever tab is shown
    // and does nothing when there is none.
    connect(b, &QPushButton::clicked, this, [this, action = std::move(action)] {
        if (Json* st = state()) action(m_host.shownTabId(), *st);
    });
    return b;
}

QLabel* ItToolCard::note(const QString& text) {
    auto* label = new QLabel(text, this);
    label->setObjectName(u"itToolNote"_s);
    label->setWordWrap(true);
    setTone(label, tone::kMuted);
    label->setFont(themeFont(FontRole::caption));
    notes->addWidget(label);
    return label;
}

// The current caption becomes the idle label. A subclass may replace runLabel later, as the hash
// card does when the mode changes.
void ItToolCard::setRunButton(QPushButton* b, const QString& busy) {
    runButton = b;
    runLabel = b->text();
    busyLabel = busy;
}

// Updates the widget only, so the caller has to write the state as well. If another tab is shown
// nothing happens here, and that tab's text stays untouched.
void ItToolCard::showResult(const QString& tabId, const char* key, const QString& value) {
    ItToolTextArea* area = texts.value(QLatin1String(key));
    if (!area || m_host.shownTabId() != tabId) return;
    // With signals blocked, the area's own handler does not take the result for typing.
    const QSignalBlocker quiet(area);
    area->setFullText(value);
}

// A match needs the very Json object the host keeps for that tab; a copy of the state finds
// nothing. The returned pointer is good only until m_pending changes.
const ItToolCard::PendingText* ItToolCard::pending(const Json& st, const char* key) const {
    for (const PendingText& p : m_pending) {
        if (p.key == key && m_host.stateOf(p.tabId) == &st) return &p;
    }
    return nullptr;
}

void ItToolCard::dropPending(const Json& st, const char* key) {
    m_pending.removeIf([&](const PendingText& p) { return p.key == key && m_host.stateOf(p.tabId) == &st; });
}

// While a conversion runs the state holds an empty string, so the waiting text has to be asked for
// first.
QString ItToolCard::text(const Json& st, const char* key) const {
    const PendingText* p = pending(st, key);
    return p ? p->text : toolstate::text(st, key);
}

// Short texts are stored at once; longer ones are converted on a worker. The older waiting text is
// dropped first in both cases, or its late result would overwrite the newer value.
void ItToolCard::setText(Json& st, const char* key, const QString& value) {
    dropPending(st, key);
    if (value.size() <= qsizetype(kStoredTextLimitBytes)) {
        toolstate::setText(st, key, value);
        return;
    }
    // The callback can find the state again only through a tab id. A state that belongs to no tab
    // is therefore converted here, whatever its length.
    const QString tabId = m_host.tabOf(st);
    if (tabId.isEmpty()) {
        toolstate::setText(st, key, value);
        return;
    }
    // The number tells two writes to the same field apart. If write 7 is still converting when
    // write 8 arrives, entry 7 has been dropped, so its callback finds nothing and stops.
    const quint64 generation = ++m_generation;
    m_pending.append({tabId, QByteArray(key), value, generation});
    st[key] = std::string();
    // The shared pointer lets the callback move the finished string into the state without copying
    // it again.
    runInBackground(
        this, [value] { return std::make_shared<std::string>(toStdString(value)); },
        [this, generation](const std::shared_ptr<std::string>& utf8) {
            const auto it = std::find_if(m_pending.begin(), m_pending.end(),
                                         [&](const PendingText& p) { return p.generation == generation; });
            if (it == m_pending.end()) return;  // a later write took its place
            // The copy is needed because erasing the entry invalidates the iterator, while the tab
            // id and key are still used below.
            const PendingText done = *it;
            m_pending.erase(it);
            if (Json* st = m_host.stateOf(done.tabId)) (*st)[done.key.constData()] = std::move(*utf8);
        });
}

// For text that is already UTF-8: it needs no conversion, but an older waiting text must still be
// dropped so that it cannot land on top.
void ItToolCard::setUtf8(Json& st, const char* key, std::string utf8) {
    dropPending(st, key);
    st[key] = std::move(utf8);
}

// Tells whether the field already has this value without building a QString from the stored text,
// which matters for megabytes.
bool ItToolCard::holds(const Json& st, const char* key, const QString& value) const {
    if (const PendingText* p = pending(st, key)) return p->text == value;
    // A missing or non-string entry counts as empty.
    if (!st.contains(key) || !st[key].is_string()) return value.isEmpty();
    const std::string& utf8 = st[key].get_ref<const std::string&>();
    // One to three bytes of UTF-8 stand for each UTF-16 unit.
    const auto units = size_t(value.size());
    // The lengths rule out most differences cheaply: a value of 10 units needs between 10 and 30
    // bytes. A surrogate pair is 2 units and 4 bytes, so it fits the range too.
    if (utf8.size() < units || utf8.size() > 3 * units) return false;
    return QAnyStringView::equal(QUtf8StringView(utf8), QStringView(value));
}

// The shown tab is read from its area, any other tab from the state or its waiting text. A key
// without an area falls back to the state as well.
QString ItToolCard::fieldText(const QString& tabId, const Json& st, const char* key) const {
    const ItToolTextArea* area = texts.value(QLatin1String(key));
    return area && tabId == m_host.shownTabId() ? area->fullText() : text(st, key);
}

// Brings the areas in line with the given tab and returns the keys it had to change. Long texts of
// the tab being left are kept as QString, so going straight back to it saves decoding them again.
QList<QByteArray> ItToolCard::fillTexts(const QString& tabId, const Json& st) {
    const QString shownBefore = std::exchange(m_filledTabId, tabId);
    QList<QByteArray> changed;
    QHash<QByteArray, QString> left;
    for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
        const QByteArray key = it.key().toLatin1();
        const QString shown = it.value()->fullText();
        // A text that already matches is left alone, which saves setting a long document again.
        if (holds(st, key.constData(), shown)) continue;
        if (shownBefore != tabId && shown.size() > qsizetype(kStoredTextLimitBytes)) left.insert(key, shown);
        QString value;
        if (const PendingText* p = pending(st, key.constData())) {
            // A waiting text wins, since its entry in the state is still empty.
            value = p->text;
        } else if (const auto kept = m_leftTexts.constFind(key);
                   tabId == m_leftTabId && kept != m_leftTexts.cend() && holds(st, key.constData(), *kept)) {
            // The kept text is used only if the state still holds the same value; it may have
            // changed while another tab was shown.
            value = *kept;
        } else {
            value = toolstate::text(st, key.constData());
        }
        // The textChanged handlers ignore this only while the host reports filling(), so the
        // method has to be called under that guard.
        it.value()->setFullText(value);
        changed.append(key);
    }
    // The swap waits until after the loop, which still reads the texts kept for the incoming tab.
    // Going from A to B and back uses A's texts and then keeps B's.
    if (shownBefore != tabId) {
        m_leftTabId = shownBefore;
        m_leftTexts = std::move(left);
    }
    return changed;
}

// Only the pointers are stored, so the keys must be string literals or live as long as the action
// does.
ItToolCard::Action ItToolCard::clearAction(std::initializer_list<const char*> keys) {
    return [this, keys = QList<const char*>(keys)](const QString& tabId, Json& st) {
        for (const char* key : keys) setText(st, key, QString());
        st["error"] = nullptr;
        // The label is set along with the fields because some cards show it as the placeholder of
        // the emptied result.
        setText(st, "resultLabel", u"已清空"_s);
        m_host.scheduleSave();
        m_host.showTab(tabId);
        m_host.updateView();
    };
}

ItToolCard* createItToolCard(const QString& toolId, ItToolCardHost& host, QWidget* parent) {
    using Factory = ItToolCard* (*)(ItToolCardHost&, QWidget*);
    static const QHash<QString, Factory> kFactories = {
        {u"tool-base64"_s, createBase64ToolCard},  {u"tool-cron"_s, createCronToolCard},
        {u"tool-dns"_s, createDnsToolCard},        {u"tool-hash"_s, createHashToolCard},
        {u"tool-http"_s, createHttpToolCard},
        {u"tool-json"_s, createJsonToolCard},      {u"tool-jwt"_s, createJwtToolCard},
        {u"tool-local-port"_s, createLocalPortToolCard},
        {u"tool-port"_s, createPortToolCard},      {u"tool-regex"_s, createRegexToolCard},
        {u"tool-time"_s, createTimeToolCard},
        {u"tool-url-encode"_s, createUrlToolCard}, {u"tool-uuid"_s, createUuidToolCard},
        {u"tool-password-generator"_s, createPasswordGeneratorToolCard},
    };
    // An unknown id yields a null factory, and the caller gets nullptr. The hash and HTTP
    // factories only construct their cards, so build() still has to be called on the result.
    const Factory factory = kFactories.value(toolId);
    return factory ? factory(host, parent) : nullptr;
}

}  // namespace vantory
