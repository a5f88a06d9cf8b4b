/*
 * Runs either a DNS lookup or a TCP/UDP port probe from one card class, with the tool id deciding
 * the fields, the checks and the runner. A press validates the input, marks the tool busy and
 * starts the run; both runners report through the same callback. That callback clears the busy
 * mark first, then stores the output in the tab's state or reports the failure. The state is
 * fetched again by tab id, because the tab can change or go while the run lasts.
 */
#include "features/ittools/domain/it_tool_codecs.h"
#include "features/ittools/infrastructure/it_tool_network.h"
#include "features/ittools/presentation/it_tool_card.h"
#include "features/ittools/presentation/it_tool_text_area.h"

#include <QBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include <optional>

namespace vantory {

using namespace Qt::StringLiterals;
using namespace toolstate;

namespace {

// The DNS lookup and the port probe: one host (and port) in, one run at a time.
class NetworkProbeToolCard : public ItToolCard {
public:
    using ItToolCard::ItToolCard;

protected:
    void buildFields() override {
        // Settled once while the card is built; the handlers below capture the flag by value.
        const bool port = toolId == u"tool-port";
        QLayout* portRow = port ? wrapRow() : nullptr;
        if (port) {
            chipRow("protocol", {{u"tcp"_s, u"TCP"_s}, {u"udp"_s, u"UDP"_s}}, portRow, false, false);
            line("host", u"Host（默认本机）"_s, u"127.0.0.1"_s, 240, portRow);
            line("port", u"Port"_s, u"3000"_s, 120, portRow);
        } else {
            line("host", u"Host"_s, u"localhost"_s);
        }
        setRunButton(button(u"查询"_s, [this, port, id = toolId](const QString& tabId, Json& st) {
            QString address = text(st, "host").trimmed();
            std::optional<int> number;
            if (port) {
                // An empty optional means the text is no usable port; the run then ends before the
                // busy mark is set, with the old output cleared.
                number = parsePortText(text(st, "port"));
                if (!number) {
                    setText(st, "output", QString());
                    if (host().shownTabId() == tabId) host().showTab(tabId);
                    host().fail(tabId, u"请输入有效的端口（1-65535）。"_s, u"未运行"_s);
                    return;
                }
                if (address.isEmpty()) address = u"127.0.0.1"_s;
                setText(st, "host", address);
                setText(st, "port", QString::number(*number));
            } else if (address.isEmpty()) {
                host().fail(tabId, u"请输入 Host。"_s, u"未运行"_s);
                return;
            }
            host().busyTools().insert(id);
            st["error"] = nullptr;
            // A probe starts from an empty result, so that a failure never shows the last one.
            // A lookup keeps its label and result until it ends.
            if (port) {
                setText(st, "output", QString());
                setText(st, "resultLabel", u"查询中"_s);
            }
            host().showTab(tabId);
            host().updateView();
            // Address is a copy taken at the press, so the result is stored with the host that was
            // really queried, even if the field was edited meanwhile.
            const auto done = [this, tabId, id, address, port](const NetworkOutcome& out) {
                host().busyTools().remove(id);
                Json* s = host().stateOf(tabId);
                if (out.ok && s) {
                    setText(*s, "host", address);
                    setText(*s, "output", out.output);
                    // The lookup stores the host trimmed; the field keeps it as typed.
                    QLineEdit* field = lines.value(u"host"_s);
                    // Read before succeed(), which may refill the field from the state.
                    const QString typed = field->text();
                    const bool shown = host().shownTabId() == tabId;
                    // A result that lands after its card was left is kept, not announced.
                    host().succeed(tabId, out.label, out.runResult, out.runDetail, isVisible());
                    // For example, " localhost " is looked up as "localhost"; if the field now
                    // shows the trimmed form, the typed one is put back. If another host was typed
                    // during the run, the last test fails and the field is left alone.
                    if (!port && shown && host().shownTabId() == tabId && field->text() != typed && typed.trimmed() == address) {
                        // Keeps the restored blanks from being signalled as an edit of the host.
                        const QSignalBlocker quiet(field);
                        field->setText(typed);
                    }
                } else {
                    // A failed lookup leaves its earlier output in place, unlike a probe.
                    if (s && id == u"tool-port") setText(*s, "output", QString());
                    host().fail(tabId, out.error, out.label);
                }
                host().updateView();
            };
            // Dereferencing number is valid here, since the probe path returned early without one.
            if (port) runPortProbe(this, text(st, "protocol"), address, *number, done);
            else runDnsLookup(this, address, done);
        }, true, portRow), u"查询中"_s);
        if (port) note(u"Host 为空时默认使用 127.0.0.1。UDP 为尽力探测模式，未收到响应不等于端口关闭。"_s);
        area("output", u"结果"_s, QString(), true);
    }

    void onView(const Json& st) override { texts.value(u"output"_s)->setPlaceholderText(text(st, "resultLabel")); }
};

}  // namespace

ItToolCard* createDnsToolCard(ItToolCardHost& host, QWidget* parent) {
    return new NetworkProbeToolCard(u"tool-dns"_s, host, parent);
}

// The id must match the one buildFields() compares with, or the card would be built as a lookup.
ItToolCard* createPortToolCard(ItToolCardHost& host, QWidget* parent) {
    return new NetworkProbeToolCard(u"tool-port"_s, host, parent);
}

}  // namespace vantory
