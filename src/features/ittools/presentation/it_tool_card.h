#pragma once

#include "core/support/json.h"

#include <QFutureWatcher>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <utility>

class QAbstractButton;
class QBoxLayout;
class QLayout;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class QLineEdit;
class QPushButton;

namespace vantory {

class DesktopShellState;
class ItToolTextArea;

namespace toolstate {

// A text or flag field of a tab state; empty or false when it is missing or of another kind.
inline QString text(const Json& state, const char* key) {
    return state.contains(key) && state[key].is_string() ? toQString(state[key].get_ref<const std::string&>())
                                                         : QString();
}
inline void setText(Json& state, const char* key, const QString& value) { state[key] = toStdString(value); }
// Whether a text is empty or white space only, without the copy trimmed() makes of megabytes.
inline bool isBlankText(QStringView text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
}
inline bool flag(const Json& state, const char* key) {
    return state.contains(key) && state[key].is_boolean() && state[key].get<bool>();
}
// The message of a format failure, so that a user can tell a bad input from a failing call.
QString errorWithPrefix(const QString& message);

// Runs `work` on a worker thread and hands its result to `then` on the UI thread, unless
// `context` is gone by then.
template <typename Work, typename Then>
void runInBackground(QObject* context, Work work, Then then) {
    using Result = std::invoke_result_t<Work>;
    auto* watcher = new QFutureWatcher<Result>(context);
    QObject::connect(watcher, &QFutureWatcher<Result>::finished, context, [watcher, then = std::move(then)] {
        watcher->deleteLater();
        then(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(std::move(work)));
}

}  // namespace toolstate

// What a tool card needs from the page that shows it: the tabs' states and the shared view.
class ItToolCardHost {
public:
    virtual ~ItToolCardHost() = default;
    virtual Json* stateOf(const QString& tabId) = 0;
    // The id of the tab whose state `state` is; empty for another object.
    virtual QString tabOf(const Json& state) = 0;
    virtual QString shownTabId() const = 0;
    // True while the page writes a tab's state into the fields: no field reports an edit then.
    virtual bool filling() const = 0;
    // A field changed the shown tab's state: save and refresh the view.
    virtual void edited() = 0;
    // With `refill` false the fields are left as they are: the card has shown the result
    // itself, and rewriting megabytes of text into every field would stall the window.
    virtual void succeed(const QString& tabId, const QString& label, const QString& runResult, const QString& runDetail,
                         bool toast = true, bool refill = true) = 0;
    virtual void fail(const QString& tabId, const QString& error, const QString& label) = 0;
    // Copies the trimmed text and toasts `copied`, or toasts `nothing` when it is blank. A
    // secret leaves the clipboard again after 30 s.
    virtual void copyText(const QString& text, bool secret = false, const QString& copied = {},
                          const QString& nothing = {}) = 0;
    // Makes the tab the shown one and writes its state into the fields.
    virtual void showTab(const QString& tabId) = 0;
    virtual void updateView() = 0;
    virtual void scheduleSave() = 0;
    virtual void toast(const QString& message) = 0;
    // Tools whose single network or process run is in progress (their run button waits).
    virtual QSet<QString>& busyTools() = 0;
    // The catalogue's sample input of the shown tool.
    virtual QString toolTemplate() const = 0;
    virtual DesktopShellState& shell() = 0;
};

// A field with its label in front, as one widget, so that a wrapping row moves them together.
QWidget* labelledField(const QString& label, QWidget* field, QWidget* parent);

// A row of sections that stacks them once it is narrower than `breakpoint`.
class ResponsiveRow : public QWidget {
public:
    ResponsiveRow(int breakpoint, QWidget* parent);
    // `wide` and `narrow` are the stretch of the item in each arrangement.
    void add(QWidget* item, int wide, int narrow);
    bool stacked() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyWeights();
    int m_breakpoint;
    QBoxLayout* m_box;
    QList<std::pair<int, int>> m_weights;
};

// One tool's workbench: a row of controls, a row of buttons and the working sections. Its
// fields are bound to keys of the shown tab's state; the page fills them from a tab's state
// (through the maps below) and each edit goes back into that state.
class ItToolCard : public QWidget {
    Q_OBJECT

public:
    using Action = std::function<void(const QString& tabId, Json& state)>;
    using Options = QList<std::pair<QString, QString>>;  // value, label

    ItToolCard(const QString& toolId, ItToolCardHost& host, QWidget* parent);
    // Builds the fields; called once, right after construction.
    void build();

    // Makes a tab's state ready to be shown (defaults a field needs).
    virtual void prepareState(Json& state) { Q_UNUSED(state); }
    // Texts and controls that follow the shown tab's state (labels, hints, visibility).
    virtual void onView(const Json& state) { Q_UNUSED(state); }
    // A card with a live clock is ticked about every second while it is shown.
    virtual bool showsClock() const { return false; }
    virtual void tickClock(qint64 epochMillis) { Q_UNUSED(epochMillis); }

    const QString toolId;
    QHash<QString, QLineEdit*> lines;
    QHash<QString, ItToolTextArea*> texts;
    QHash<QString, QComboBox*> combos;
    QHash<QString, QAbstractButton*> checks;
    QHash<QString, QList<QPushButton*>> chips;  // key -> one checkable chip per value ("chipValue")
    QPushButton* runButton = nullptr;
    QString runLabel;
    QString busyLabel;

    // Field factories, each binding a widget to a key of the shown tab's state.
    // Into a wrapping row, the label and its field move together.
    QLineEdit* line(const char* key, const QString& label, const QString& hint, int width = 0, QLayout* into = nullptr);
    ItToolTextArea* area(const char* key, const QString& title, const QString& hint, bool readOnly);
    // The multi-line field of `key` alone, for a card that places it itself.
    ItToolTextArea* editor(const char* key, const QString& hint, bool readOnly);
    QComboBox* choice(const char* key, const Options& options);
    QAbstractButton* check(const char* key, const QString& label, QLayout* into = nullptr);
    // Exclusive chips; a chip's value is stored as text, or as a number when `numeric`.
    // Without `clearsError` a pick leaves the error box alone. Picking the chosen text chip
    // again does nothing.
    QList<QPushButton*> chipRow(const char* key, const Options& options, QLayout* into, bool numeric = false,
                                bool clearsError = true);
    QPushButton* button(const QString& label, Action action, bool primary = false, QLayout* into = nullptr);
    // A line of small grey text under the buttons.
    QLabel* note(const QString& text);
    // The button that is disabled and shows `busy` while the tool's run is in progress.
    void setRunButton(QPushButton* button, const QString& busy);
    // Shows a run's result in the area of `key` when `tabId` is the shown tab, without the
    // area reporting it as an edit (the tab's state already holds it).
    void showResult(const QString& tabId, const char* key, const QString& value);

    // The text fields of a tab's state as the cards read and write them. These hide toolstate's
    // functions of the same names in the cards on purpose. A text longer than the tab file keeps
    // is encoded to the state's UTF-8 on a worker (megabytes would pause the window); until it
    // lands the state holds what the file keeps of it, an empty text, and text() answers with the
    // text itself. Every write replaces an encode still running, so an older text never lands
    // over a newer one.
    QString text(const Json& st, const char* key) const;
    void setText(Json& st, const char* key, const QString& value);
    // Puts text already encoded (on a worker) under `key`.
    void setUtf8(Json& st, const char* key, std::string utf8);
    // Whether the state holds `value` under `key`, without decoding megabytes to tell.
    bool holds(const Json& st, const char* key, const QString& value) const;
    // The text under `key`, from the field when `tabId` is shown: the field holds it decoded.
    QString fieldText(const QString& tabId, const Json& st, const char* key) const;
    // Writes the state of `tabId` into the text fields and returns the keys whose text it
    // changed. A field that holds its text already keeps it.
    QList<QByteArray> fillTexts(const QString& tabId, const Json& st);
    // Whether a fill that changes the field of `key` clears the tab's error, as an edit does.
    bool clearsErrorWhenFilled(const char* key) const;

    // Empties `keys`, clears the error and shows "已清空".
    Action clearAction(std::initializer_list<const char*> keys);

    QHBoxLayout* controls = nullptr;
    // Wraps onto more lines where the card is too narrow for one.
    QLayout* buttons = nullptr;
    QVBoxLayout* notes = nullptr;
    ResponsiveRow* areas = nullptr;

protected:
    virtual void buildFields() = 0;
    // Rows of the card's own, placed in the order asked for, below the buttons and above the
    // notes: a wrapping one and a plain one.
    QLayout* wrapRow();
    QHBoxLayout* plainRow();
    void addRow(QWidget* row);

    ItToolCardHost& host() { return m_host; }
    Json* state() { return m_host.stateOf(m_host.shownTabId()); }
    // Whether editing `key` clears the tab's standing error.
    virtual bool clearsError(const char* key) const;

private:
    // A text of a tab's state on its way to UTF-8.
    struct PendingText {
        QString tabId;
        QByteArray key;
        QString text;
        quint64 generation;
    };
    const PendingText* pending(const Json& st, const char* key) const;
    void dropPending(const Json& st, const char* key);

    QWidget* rowWidget();

    ItToolCardHost& m_host;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_buttonRow = nullptr;
    QWidget* m_lastRow = nullptr;  // the next row of the card's own goes below it
    QList<PendingText> m_pending;
    // The long texts of the tab shown before the current one, kept decoded: going back to it
    // would decode megabytes again on the UI thread.
    QString m_filledTabId;  // the tab whose texts the fields show
    QString m_leftTabId;
    QHash<QByteArray, QString> m_leftTexts;
    quint64 m_generation = 0;
};

// The card of a workbench tool; nullptr for a tool without one.
ItToolCard* createItToolCard(const QString& toolId, ItToolCardHost& host, QWidget* parent);
// One per tool, each in the tool's own file.
ItToolCard* createBase64ToolCard(ItToolCardHost& host, QWidget* parent);
ItToolCard* createCronToolCard(ItToolCardHost& host, QWidget* parent);
ItToolCard* createDnsToolCard(ItToolCardHost& host, QWidget* parent);
ItToolCard* createHashToolCard(ItToolCardHost& host, QWidget* parent);
ItToolCard* createHttpToolCard(ItToolCardHost& host, QWidget* parent);
ItToolCard* createJsonToolCard(ItToolCardHost& host, QWidget* parent);
ItToolCard* createJwtToolCard(ItToolCardHost& host, QWidget* parent);
ItToolCard* createLocalPortToolCard(ItToolCardHost& host, QWidget* parent);
ItToolCard* createPasswordGeneratorToolCard(ItToolCardHost& host, QWidget* parent);
ItToolCard* createPortToolCard(ItToolCardHost& host, QWidget* parent);
ItToolCard* createRegexToolCard(ItToolCardHost& host, QWidget* parent);
ItToolCard* createTimeToolCard(ItToolCardHost& host, QWidget* parent);
ItToolCard* createUrlToolCard(ItToolCardHost& host, QWidget* parent);
ItToolCard* createUuidToolCard(ItToolCardHost& host, QWidget* parent);

}  // namespace vantory
