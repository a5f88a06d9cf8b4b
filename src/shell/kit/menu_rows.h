#pragma once

class QMenu;

namespace vantory {

// Gives every row of `menu` the same height (text rows; separators keep theirs). Done through the
// menu's own style, so it holds with and without the application style sheet.
void setMenuRowHeight(QMenu* menu, int height);

}  // namespace vantory
