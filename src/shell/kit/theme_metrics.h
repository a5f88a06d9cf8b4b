#pragma once

// The theme's sizes alone, for headers that lay something out and need no colour or font.
#include <QMargins>

namespace vantory {

// Corner radii in pixels.
namespace themeradius {
inline constexpr int kCard = 12;
inline constexpr int kField = 8;
inline constexpr int kButton = 8;
inline constexpr int kRow = 8;            // the highlight of a row in a list or tree
inline constexpr int kFilledButton = 16;  // ToneButton, filled
inline constexpr int kSheet = 16;         // a sheet floating over the page (quick create)
inline constexpr int kPill = 10;
inline constexpr int kChip = 6;
inline constexpr int kBadge = 10;
}  // namespace themeradius

// Gaps and paddings in pixels. Below 12 the steps are 2 px apart, because the pages use every one
// of them; a layout takes the nearest role to what it means, never a number of its own.
namespace themespacing {
inline constexpr int kHair = 2;      // the lines of one text block: a title over its subtitle
inline constexpr int kTight = 4;     // a label over its field, rows of a dense list
inline constexpr int kSnug = 6;      // items of a chip row, a card's own lines
inline constexpr int kSmall = 8;
inline constexpr int kCozy = 10;     // between the blocks of a card or a page column
inline constexpr int kMedium = 12;
inline constexpr int kRoomy = 14;
inline constexpr int kLarge = 16;    // inside a card
inline constexpr int kAiry = 18;
inline constexpr int kWide = 20;
inline constexpr int kXLarge = 24;   // inside a dialog or a card alone mid-page
inline constexpr int kXXLarge = 28;

// The same gap on all four sides, or one across and one down.
constexpr QMargins inset(int all) { return {all, all, all, all}; }
constexpr QMargins inset(int horizontal, int vertical) { return {horizontal, vertical, horizontal, vertical}; }

inline constexpr QMargins kCardInset = inset(kLarge);          // a card's content
inline constexpr QMargins kCentredCardInset = inset(kXLarge);  // a card alone mid-page: empty states, a lock gate
inline constexpr QMargins kDialogInset{kXLarge, kWide, kXLarge, kLarge};  // a dialog's content
}  // namespace themespacing

}  // namespace vantory
