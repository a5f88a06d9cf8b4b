/*
 * Builds the card that sends one HTTP request and shows the response or the failure. The base
 * class helpers keep the fields and the tab's state in step, so the actions read the state and not
 * the widgets. Sending marks the tool busy and hands over a copy of the request; the callback
 * clears the mark and finds the tab again by id. The example and clear buttons share one function
 * that replaces the request.
 */
#include "features/ittools/domain/it_tool_codecs.h"
#include "features/ittools/infrastructure/it_tool_network.h"
#include "features/ittools/presentation/it_tool_card.h"
#include "features/ittools/presentation/it_tool_text_area.h"

#include <QPushButton>

namespace vantory {

using namespace Qt::StringLiterals;
using namespace toolstate;

namespace {

// Sends one HTTP request as the user wrote it and shows the answer.
class HttpToolCard : public ItToolCard {
public:
    using ItToolCard::ItToolCard;

protected:
    void buildFields() override {
        choice("method", {{u"GET"_s, u"GET"_s}, {u"POST"_s, u"POST"_s}, {u"PUT"_s, u"PUT"_s},
                          {u"PATCH"_s, u"PATCH"_s}, {u"DELETE"_s, u"DELETE"_s}});
        line("url", u"URL"_s, u"https://example.com/api"_s);
        setRunButton(button(u"发送"_s, [this](const QString& tabId, Json& st) {
            if (text(st, "url").trimmed().isEmpty()) {
                host().fail(tabId, u"请输入请求 URL。"_s, u"未运行"_s);
                return;
            }
            // The request is a copy, so edits made while it is under way change neither what is
            // sent nor what the callback writes back.
            HttpRequestInput request{text(st, "method"), text(st, "url"), text(st, "headers"), text(st, "body")};
            host().busyTools().insert(u"tool-http"_s);
            st["error"] = nullptr;
            host().updateView();
            runHttpRequest(this, request, [this, tabId, request](const NetworkOutcome& out) {
                // This comes first so that the tool is released on success and on failure alike.
                host().busyTools().remove(u"tool-http"_s);
                Json* s = host().stateOf(tabId);
                if (out.ok && s) {
                    // The URL that was sent is stored without its outer spaces.
                    setText(*s, "url", request.url.trimmed());
                    setText(*s, "response", out.output);
                    // The answer field and its label say it; an answer is never toasted.
                    host().succeed(tabId, out.label, out.runResult, out.runDetail, false);
                } else {
                    host().fail(tabId, out.error, out.label);
                }
                host().updateView();
            });
        }, true), u"请求中"_s);
        // Both buttons rewrite the whole request, clear the answer and the error, and say so.
        const auto fill = [this](const QString& tabId, Json& st, const HttpTemplate& request, const QString& label,
                                 const QString& message) {
            // The method is optional: a template without one keeps the method already chosen.
            if (request.method) setText(st, "method", *request.method);
            setText(st, "url", request.url);
            setText(st, "headers", request.headers);
            setText(st, "body", request.body);
            setText(st, "response", QString());
            setText(st, "resultLabel", label);
            st["error"] = nullptr;
            host().scheduleSave();
            host().showTab(tabId);
            host().updateView();
            host().toast(message);
        };
        button(u"使用示例"_s, [this, fill](const QString& tabId, Json& st) {
            fill(tabId, st, parseHttpTemplate(host().toolTemplate()), u"已填入示例"_s, u"已填入示例请求。"_s);
        });
        // Only the method is named, so URL, headers and body keep their empty defaults and the
        // fields are wiped.
        button(u"清空"_s, [fill](const QString& tabId, Json& st) {
            fill(tabId, st, {.method = u"GET"_s}, u"已清空"_s, u"已清空 HTTP 工作台。"_s);
        });
        note(u"默认超时 8 秒，响应头里的敏感字段会自动隐藏。"_s);
        area("headers", u"Headers"_s, u"Header-Name: value"_s, false);
        area("body", u"Body"_s, u"{\"hello\":\"world\"}"_s, false);
        // The response area is read-only, and its key is the one onView looks up.
        area("response", u"响应"_s, QString(), true);
    }

    // The label shows only while the response is empty. The lookup needs the area made in
    // buildFields, so the card must be built first.
    void onView(const Json& st) override { texts.value(u"response"_s)->setPlaceholderText(text(st, "resultLabel")); }
};

}  // namespace

ItToolCard* createHttpToolCard(ItToolCardHost& host, QWidget* parent) {
    return new HttpToolCard(u"tool-http"_s, host, parent);
}

}  // namespace vantory
