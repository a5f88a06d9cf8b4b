#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPalette>
#include <QPixmap>
#include <QString>

class QApplication;
class QWidget;

namespace vantory {

// Colours of the desktop theme.
namespace themecolor {
inline constexpr QRgb kAccent = 0xFF2D68C4;      // seed and primary colour, also for selected states
inline constexpr QRgb kSurface = 0xFFF4F7FB;
inline constexpr QRgb kPageBackground = 0xFFEAF0F7;
inline constexpr QRgb kDivider = 0xFFD5DEEA;
inline constexpr QRgb kCard = 0xFFFFFFFF;
inline constexpr QRgb kCardBorder = 0xFFD9E1EB;
inline constexpr QRgb kText = 0xFF17202B;
inline constexpr QRgb kMutedText = 0xFF6F7882;
inline constexpr QRgb kFieldBorder = 0xFFC8D3E0;
inline constexpr QRgb kSelectedFill = 0xFFE8F0FC;
}  // namespace themecolor

// The standard type scale (pixel sizes and weights), in the theme's font family.
enum class TextStyle {
    displayLarge,
    displayMedium,
    displaySmall,
    headlineLarge,
    headlineMedium,
    headlineSmall,
    titleLarge,
    titleMedium,
    titleSmall,
    bodyLarge,
    bodyMedium,
    bodySmall,
    labelLarge,
    labelMedium,
    labelSmall,
};

struct DesktopTheme {
    QPalette palette;
    QFont font;
    QString styleSheet;
    QColor primary;
};

// The light theme of the whole application, generated from the seed colour #2D68C4.
DesktopTheme buildDesktopTheme();
// Puts the theme on the application: palette, default font and style sheet.
void applyDesktopTheme(QApplication& app, const DesktopTheme& theme = buildDesktopTheme());

// Font families, the CJK face first because nearly every text is Chinese.
QStringList themeFontFamilies();
QFont themeFont(TextStyle style);

// Marks a frame as a theme card: white, flat, corner radius 12, 1 px border (from the style sheet).
void markAsCard(QWidget* frame);
inline constexpr auto kCardProperty = "vantoryCard";

// Icons are Material Icons glyphs, named by their ligature ("folder", "more_horiz", "add").
QFont materialIconFont(int pixelSize);
QPixmap materialIconPixmap(const QString& name, int size, const QColor& color, qreal devicePixelRatio = 1.0);
// An icon drawn at whatever size it is asked for; disabled states are drawn faded.
QIcon materialIcon(const QString& name, const QColor& color = QColor(themecolor::kText));

// boards page
namespace themecolor {
inline constexpr QRgb kControlFill = 0xFFF2F5F9;        // resting fill of small card buttons
inline constexpr QRgb kSelectedControlFill = 0xFFDCE8FB; // tinted card buttons, checked segments
inline constexpr QRgb kSelectedControlText = 0xFF1F4E96;
inline constexpr QRgb kIconMuted = 0xFF4A5563;
inline constexpr QRgb kDropHoverFill = 0xFFE6F0FE;       // a drop target under a dragged card
inline constexpr QRgb kDropAreaFill = 0xFFF7FAFD;
inline constexpr QRgb kDropAreaBorder = 0xFFD7DFEA;
inline constexpr QRgb kQuadrantDropAreaFill = 0xFFF1F3F6;
inline constexpr QRgb kQuadrantDropAreaBorder = 0xFFCCD5DF;
inline constexpr QRgb kQuadrantCardFill = 0xFFF8FAFD;
inline constexpr QRgb kQuadrantCardBorder = 0xFFD8E1EC;
inline constexpr QRgb kTaskTitle = 0xFF182430;
inline constexpr QRgb kTaskTitleDone = 0xFF6B7580;
inline constexpr QRgb kTaskDone = 0xFF7B8794;            // the done pill
inline constexpr QRgb kTaskDoneFill = 0xFFF1F3F6;
inline constexpr QRgb kTaskDoneFillHighlighted = 0xFFE2E7ED;
inline constexpr QRgb kTaskDoneBorder = 0xFFD2D8E0;
inline constexpr QRgb kTaskHighlightFill = 0xFFEAF2FD;
inline constexpr QRgb kPriorityHigh = 0xFFC16455;        // also the urgent quadrant
inline constexpr QRgb kPriorityMedium = 0xFFC48A2D;      // also the urgent, not important quadrant
inline constexpr QRgb kPriorityLow = 0xFF2D68C4;         // also the important, not urgent quadrant
inline constexpr QRgb kQuadrantCalm = 0xFF1D7F88;        // neither important nor urgent
inline constexpr QRgb kHoverBubble = 0xE6182430;
inline constexpr QRgb kHoverBubbleShadow = 0xFF0F1720;
inline constexpr QRgb kPaneHandleFill = 0xFFF1F5FA;
inline constexpr QRgb kPaneHandleIcon = 0xFF708193;
}  // namespace themecolor

// The boards page's one style sheet: toolbar segments and buttons, card menu buttons (tinted by
// their "tinted" property), the scrolled rows and the divider, by object name.
QString boardsPageStyleSheet();

}  // namespace vantory
