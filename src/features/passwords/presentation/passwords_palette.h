#pragma once

// The passwords pages' own colours: the health marks and the strength meter. They join the
// theme's colour roles (themecolor), so a page names every colour one way; the theme itself
// does not know them.
#include "shell/kit/theme.h"

namespace vantory::themecolor {

inline constexpr QRgb kPasswordsGood = 0xFF2F8A57;        // "状态良好", strength "强"
inline constexpr QRgb kPasswordsCaution = kToneSchedule;  // "重复使用", strength "中"
inline constexpr QRgb kPasswordsDanger = 0xFFC16455;      // "弱密码", strength "弱"
inline constexpr QRgb kPasswordsInfo = kAccent;           // "久未更新"
inline constexpr QRgb kPasswordsNeutral = 0xFF708193;     // strength "未生成"

}  // namespace vantory::themecolor
