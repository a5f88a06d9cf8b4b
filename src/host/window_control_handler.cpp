#include "host/window_control_handler.h"

#include <QPointer>
#include <QWidget>

namespace vantory {

void registerWindowControlHandler(ChannelRegistry& registry, QWidget* window) {
    const QPointer<QWidget> target(window);
    registry.host().setMethodCallHandler(QStringLiteral("orvane.windowControl"),
                                         [target](const MethodCall& call, const MethodResponder& responder) {
                                             if (call.method != u"closeMainWindow") {
                                                 responder.notImplemented();
                                                 return;
                                             }
                                             if (target) {
                                                 target->hide();
                                             }
                                             responder.success();
                                         });
}

}  // namespace vantory
