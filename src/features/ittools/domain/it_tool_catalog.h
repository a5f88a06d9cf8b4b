#pragma once

#include "features/ittools/domain/it_tool_models.h"

#include <QList>

namespace vantory {

// The developer tools of the IT-tools page by category. Never stored: every start shows this
// list, and a state without a catalogue falls back to it. Built once; copies share it.
QList<ITToolCategory> builtInItToolCatalog();

}  // namespace vantory
