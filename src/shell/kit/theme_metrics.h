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

// Gaps and paddings in pixels, named by what they separate or pad. A layout takes the role that
// says what it lays out, never a number of its own.
namespace themespacing {
inline constexpr int kTextLineGap = 2;     // the lines of one text block: a title over its subtitle
inline constexpr int kLabelGap = 4;        // a label over its field; the rows of a dense list
inline constexpr int kCardItemGap = 6;     // the lines of a card, the items of its header row, chips
inline constexpr int kControlGap = 8;      // controls in a row or a toolbar, the items of a list
inline constexpr int kBlockGap = 10;       // the blocks of a card or of a page column
inline constexpr int kSectionGap = 12;     // cards and sections of a page; inside a small card
inline constexpr int kPaneEdge = 14;       // a side pane's or a page column's edge
inline constexpr int kCardPadding = 16;    // inside a card; a page's content edge
inline constexpr int kPageEdge = 20;       // a page's, a sheet's or a toast's edge
inline constexpr int kDialogPadding = 24;  // inside a dialog or a window, or a card alone mid-page

// The same gap on all four sides, or one across and one down.
constexpr QMargins inset(int all) { return {all, all, all, all}; }
constexpr QMargins inset(int horizontal, int vertical) { return {horizontal, vertical, horizontal, vertical}; }

inline constexpr QMargins kCardInset = inset(kCardPadding);          // a card's content
inline constexpr QMargins kCentredCardInset = inset(kDialogPadding);  // a card alone mid-page: empty states, a lock gate
inline constexpr QMargins kDialogInset{kDialogPadding, kPageEdge, kDialogPadding, kCardPadding};  // a dialog's content
}  // namespace themespacing

}  // namespace vantory
