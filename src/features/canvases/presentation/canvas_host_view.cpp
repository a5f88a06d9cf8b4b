#include "features/canvases/presentation/canvas_host_view.h"

namespace vantory {
namespace {

CanvasHostViewFactory& factoryStore() {
    static CanvasHostViewFactory factory;
    return factory;
}

}  // namespace

void setCanvasHostViewFactory(CanvasHostViewFactory factory) { factoryStore() = std::move(factory); }

const CanvasHostViewFactory& canvasHostViewFactory() { return factoryStore(); }

}  // namespace vantory
