#pragma once

namespace vantory {

// The first key pressed in a text field makes the toolkit read the locale's compose table, several
// milliseconds inside that key's frame. Once a single-line field has held the focus for a moment
// with no key pressed anywhere in the process yet, this hands the window a key press of a key
// code that types nothing (one without any symbol), so the table is read then. Only for the
// toolkit's own compose handling on X; a key seen first, or no free key code, leaves it undone.
// Made once per process (kept by the application object).
void installKeyInputWarmUp();

}  // namespace vantory
