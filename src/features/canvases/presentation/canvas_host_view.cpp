#include "features/canvases/presentation/canvas_host_view.h"

namespace vantory {
namespace {

CanvasHostViewFactory& factoryStore() {
    static CanvasHostViewFactory factory;
    return factory;
}

std::function<void()>& warmerStore() {
    static std::function<void()> warmer;
    return warmer;
}

}  // namespace

void setCanvasHostViewWarmer(std::function<void()> warmer) { warmerStore() = std::move(warmer); }

void warmCanvasHostView() {
    if (warmerStore()) {
        warmerStore()();
    }
}

void setCanvasHostViewFactory(CanvasHostViewFactory factory) { factoryStore() = std::move(factory); }

const CanvasHostViewFactory& canvasHostViewFactory() { return factoryStore(); }

}  // namespace vantory
