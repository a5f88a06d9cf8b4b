#pragma once

#include "workspace/workspace_state.h"

namespace vantory {

// The sample workspace a new controller starts from and every whole-workspace read builds on.
class WorkspaceSeed {
public:
    WorkspaceSeed() = delete;
    // Dates follow the clock's "now"; fixed sample times stay fixed.
    static WorkspaceState build();
};

// The seed's canvas spaces; also the fallback of the canvases reload. New records each call.
QList<CanvasWorkspace> buildCanvasSeedWorkspaces();

}  // namespace vantory
