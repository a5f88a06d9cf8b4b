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

}  // namespace vantory
