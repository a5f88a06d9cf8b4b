#pragma once

// The notes pages' own colours: the tree, the pages and the note editor. They join the theme's
// colour roles (themecolor), so a page names every colour one way; the theme itself does not
// know them.
#include "shell/kit/theme.h"

namespace vantory::themecolor {

inline constexpr QRgb kNotesTreeGuide = 0xFFD6DFEA;
inline constexpr QRgb kNotesTreeGuideActive = 0xFFB9CAE0;
inline constexpr QRgb kNotesTreeActiveFill = 0xFFF1F6FD;
inline constexpr QRgb kNotesTreeText = 0xFF445466;
inline constexpr QRgb kNotesTreeActiveText = 0xFF1B2A3B;
inline constexpr QRgb kNotesTreeFolderIcon = 0xFF607082;
inline constexpr QRgb kNotesTreeEntryIcon = 0xFF6B7A8B;
inline constexpr QRgb kNotesNativeNoteIcon = kAccent;  // also the active folder
inline constexpr QRgb kNotesTextFileIcon = 0xFF1D7F88;
inline constexpr QRgb kNotesBinaryFileIcon = 0xFFC16455;
inline constexpr QRgb kNotesStar = kToneSchedule;
inline constexpr QRgb kNotesStarIdle = 0xFF718195;

// the note editor's enlarged image
inline constexpr QRgb kImageViewerBackdrop = 0xEB000000;    // black at 92 %
inline constexpr QRgb kImageViewerForeground = 0xFFFFFFFF;  // its close cross and the missing-image text

}  // namespace vantory::themecolor
