#pragma once

#include "features/notes/domain/rich_text_delta.h"

#include <memory>
#include <vector>

namespace vantory {

// A content as the operations of its lines, in order, each list shared and never changed: an
// editor hands them over without copying, and they are joined wherever the whole is needed
// (on any thread).
using DeltaLines = std::vector<std::shared_ptr<const RichTextDelta>>;
RichTextDelta joinDeltaLines(const DeltaLines& lines);

}  // namespace vantory
