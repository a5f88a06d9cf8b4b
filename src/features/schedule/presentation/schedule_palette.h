#pragma once

// The schedule's own colours. They join the theme's colour roles (themecolor), so a page names
// every colour one way; the theme itself does not know them.
#include "shell/kit/theme.h"

namespace vantory::themecolor {

inline constexpr QRgb kScheduleDragOverFill = 0xFFE6F0FF;  // a day cell under a dragged event
inline constexpr QRgb kScheduleCellBorder = 0xFFD8E1EC;
inline constexpr QRgb kScheduleTodayBorder = 0xFF7EA2D8;
inline constexpr QRgb kScheduleOtherMonthText = 0xFFA8B3C0;
inline constexpr QRgb kScheduleGridLine = 0xFFE8EDF3;
inline constexpr QRgb kScheduleGridHourLine = 0xFFD3DCE7;
inline constexpr QRgb kScheduleNowLine = kBadge;
inline constexpr QRgb kScheduleDoneText = 0xFF8A95A1;
// the year view's small month calendars
inline constexpr QRgb kScheduleYearDayText = 0xFF314354;
inline constexpr QRgb kScheduleYearOtherMonthText = 0xFF9AA7B4;
inline constexpr QRgb kScheduleYearToday = 0xFFC63B3B;  // today's number and ring, and the dot of a busy day
inline constexpr QRgb kScheduleYearTodayFill = 0xFFFFF1F1;
inline constexpr QRgb kScheduleTaskDue = kToneNotes;  // task due dates among the events
// how full a day is, washed into its month cell
inline constexpr QRgb kScheduleLoadIdle = 0xFF6C7C8F;
inline constexpr QRgb kScheduleLoadLight = 0xFF1D7F88;
inline constexpr QRgb kScheduleLoadBusy = kToneSchedule;
inline constexpr QRgb kScheduleLoadFull = 0xFFC16455;
// the colours the category editor offers; a category stores the one chosen
inline constexpr QRgb kScheduleCategorySwatches[] = {kAccent,    0xFF1D7F88, kToneSchedule,
                                                     0xFFC16455, 0xFF7B61C9, 0xFF4F7A28};

}  // namespace vantory::themecolor
