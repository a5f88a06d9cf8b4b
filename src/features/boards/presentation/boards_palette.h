#pragma once

// The boards page's own colours. They join the theme's colour roles (themecolor), so a page names
// every colour one way; the theme itself does not know them.
#include "shell/kit/theme.h"

namespace vantory::themecolor {

inline constexpr QRgb kDropHoverFill = 0xFFE6F0FE;  // a drop target under a dragged card
inline constexpr QRgb kDropAreaFill = 0xFFF7FAFD;
inline constexpr QRgb kDropAreaBorder = 0xFFD7DFEA;
inline constexpr QRgb kQuadrantDropAreaFill = 0xFFF1F3F6;
inline constexpr QRgb kQuadrantDropAreaBorder = 0xFFCCD5DF;
inline constexpr QRgb kQuadrantCardFill = 0xFFF8FAFD;
inline constexpr QRgb kQuadrantCardBorder = 0xFFD8E1EC;
inline constexpr QRgb kTaskTitle = 0xFF182430;
inline constexpr QRgb kTaskTitleDone = 0xFF6B7580;
inline constexpr QRgb kTaskDone = 0xFF7B8794;  // the done pill
inline constexpr QRgb kTaskDoneFill = 0xFFF1F3F6;
inline constexpr QRgb kTaskDoneFillHighlighted = 0xFFE2E7ED;
inline constexpr QRgb kTaskDoneBorder = 0xFFD2D8E0;
inline constexpr QRgb kTaskHighlightFill = 0xFFEAF2FD;
inline constexpr QRgb kPriorityHigh = 0xFFC16455;            // also the urgent quadrant
inline constexpr QRgb kPriorityMedium = kToneSchedule;       // also the urgent, not important quadrant
inline constexpr QRgb kPriorityLow = kAccent;                // also the important, not urgent quadrant
inline constexpr QRgb kQuadrantCalm = 0xFF1D7F88;            // neither important nor urgent
inline constexpr QRgb kHoverBubble = 0xE6182430;
inline constexpr QRgb kHoverBubbleShadow = 0xFF0F1720;

// The colours a task can be given with one click, after its priority's default colour. A chosen
// one is stored with the task as "#RRGGBB", so changing a value here changes what new choices store.
inline constexpr QRgb kTaskSwatchBlue = 0xFF4B7BEC;
inline constexpr QRgb kTaskSwatchGreen = 0xFF10AC84;
inline constexpr QRgb kTaskSwatchAmber = 0xFFF59E0B;
inline constexpr QRgb kTaskSwatchRed = 0xFFEF4444;
inline constexpr QRgb kTaskSwatchViolet = 0xFF8B5CF6;
inline constexpr QRgb kTaskSwatchTeal = 0xFF14B8A6;
inline constexpr QRgb kTaskSwatchInk = 0xFF111827;
inline constexpr QRgb kTaskSwatches[] = {kTaskSwatchBlue,   kTaskSwatchGreen, kTaskSwatchAmber, kTaskSwatchRed,
                                         kTaskSwatchViolet, kTaskSwatchTeal,  kTaskSwatchInk};

}  // namespace vantory::themecolor
