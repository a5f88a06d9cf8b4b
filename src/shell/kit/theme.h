#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPalette>
#include <QPixmap>
#include <QString>
#include <QVariant>

class QLineEdit;

#include "shell/kit/theme_metrics.h"

class QApplication;
class QWidget;

namespace vantory {

// ---- Named roles ----------------------------------------------------------------------------
// Widget code takes every colour, radius and gap from here and never spells one itself (a test
// fails on a colour literal in interface code outside these files). Style rules live in the one
// application style sheet (see appStyleSheet) and select on object names and the dynamic
// properties below; a widget picks its look with setTone/setKit, not with its own style sheet.
// Only roles more than one module uses live here; a module's own colours live beside it, in
// features/<module>/presentation/<module>_palette.h, built on these. A colour role that rules
// name also goes into the token table in theme.cpp. Sizes are in theme_metrics.h.

// Colours of the desktop theme.
namespace themecolor {
inline constexpr QRgb kAccent = 0xFF2D68C4;      // seed and primary colour, also for selected states
inline constexpr QRgb kAccentHover = 0xFF2A5FB3;
inline constexpr QRgb kAccentDisabled = 0xFF9DB6DE;  // an accent-filled control that is disabled
inline constexpr QRgb kOnAccent = 0xFFFFFFFF;    // text and icons on an accent or tone fill
inline constexpr QRgb kSurface = 0xFFF4F7FB;
inline constexpr QRgb kPageBackground = 0xFFEAF0F7;
inline constexpr QRgb kDivider = 0xFFD5DEEA;
inline constexpr QRgb kCard = 0xFFFFFFFF;
inline constexpr QRgb kCardBorder = 0xFFD9E1EB;
inline constexpr QRgb kText = 0xFF17202B;
inline constexpr QRgb kSecondaryText = 0xFF5A6978;  // longer explanations under a title
inline constexpr QRgb kMutedText = 0xFF6F7882;
inline constexpr QRgb kChecklistDone = 0xFF7A8794;  // the text of a ticked checklist line
inline constexpr QRgb kDisabledText = 0xFF9AA5B1;
inline constexpr QRgb kDisabledFill = 0xFFE6EAF0;   // the fill of a disabled button, whatever its tone
inline constexpr QRgb kIcon = 0xFF556375;           // idle icons (menus, rail)
inline constexpr QRgb kFieldBorder = 0xFFC8D3E0;
inline constexpr QRgb kSelectedFill = 0xFFE8F0FC;
inline constexpr QRgb kSelectedStrongFill = 0xFFDCE8FB;  // a selected control on a selected surface
inline constexpr QRgb kControlFill = 0xFFF1F5FA;          // small icon buttons at rest
inline constexpr QRgb kFocusRing = 0xFF2D68C4;            // keyboard focus, drawn 2 px
inline constexpr QRgb kDanger = 0xFFB5483A;               // destructive buttons and error texts
inline constexpr QRgb kDangerHover = 0xFFA03E32;
inline constexpr QRgb kBadge = 0xFFD94343;                // counters on the rail
inline constexpr QRgb kWarningFill = 0xFFFFF4E8;
inline constexpr QRgb kWarningBorder = 0xFFF2D4AE;
inline constexpr QRgb kWarningText = 0xFF6C4A1A;
inline constexpr QRgb kSearchHighlight = 0xFFFFF1A8;  // marks matches of a search query
inline constexpr QRgb kChipFill = 0xFFEEF3F9;
inline constexpr QRgb kChipMutedFill = 0xFFE7EAEE;
inline constexpr QRgb kSwatchRing = 0xFF1B2A3B;           // the ring of the chosen colour swatch
inline constexpr QRgb kShadow = 0xFF1E3555;               // drawn with a small alpha
inline constexpr QRgb kToastFill = 0xEB17202B;
inline constexpr QRgb kToastBorder = 0x28FFFFFF;
inline constexpr QRgb kToastShadow = 0x09000000;
inline constexpr QRgb kToastText = 0xFFFFFFFF;
inline constexpr QRgb kRailFill = 0x96FFFFFF;
inline constexpr QRgb kPaletteDark = 0xFF9AA7B6;
inline constexpr QRgb kPaletteShadow = 0xFF5A6978;
inline constexpr QRgb kSelectedControlFill = 0xFFDCE8FB;  // tinted card buttons, checked segments
inline constexpr QRgb kSelectedControlText = 0xFF1F4E96;
inline constexpr QRgb kIconMuted = 0xFF4A5563;
inline constexpr QRgb kPaneHandleFill = 0xFFF1F5FA;       // the grip that folds a side pane
inline constexpr QRgb kPaneHandleIcon = 0xFF708193;

// One tone per module: its icon badge, its open button, its headings.
inline constexpr QRgb kToneBoards = 0xFF2D68C4;
inline constexpr QRgb kToneNotes = 0xFF2F7E74;
inline constexpr QRgb kToneSchedule = 0xFFC48A2D;
inline constexpr QRgb kToneNavigator = 0xFF6A61C8;

// The colour with no opacity left, for animations that fade a fill or border in from nothing.
inline constexpr QRgb withoutAlpha(QRgb colour) { return colour & 0x00FFFFFF; }
}  // namespace themecolor

// The dynamic properties the application style sheet selects on, and their values.
namespace themeprop {
// "tone": the colour family of a button or label.
inline constexpr char kTone[] = "tone";
// "kit": which shared control a plain Qt widget acts as, for rules that no tone covers.
inline constexpr char kKit[] = "kit";
}  // namespace themeprop

namespace tone {
inline constexpr char kPrimary[] = "primary";      // QPushButton: filled with the accent
inline constexpr char kDanger[] = "danger";        // QPushButton: filled red; QLabel: error text
inline constexpr char kMuted[] = "muted";          // QLabel: muted text
inline constexpr char kSecondary[] = "secondary";  // QLabel: secondary text
inline constexpr char kWarning[] = "warning";      // QLabel: a boxed warning message
}  // namespace tone

namespace kit {
inline constexpr char kMenuButton[] = "menuButton";  // QToolButton: the "…" button; "tinted" for the blue one
inline constexpr char kOutlined[] = "outlined";      // QPushButton: white with a field border
inline constexpr char kIconButton[] = "iconButton";  // a flat QToolButton holding one icon
inline constexpr char kMiniTag[] = "miniTag";        // QLabel: a small tag chip; "muted" greys it
inline constexpr char kDivider[] = "divider";        // QFrame: a one-pixel divider line
inline constexpr char kSelectorBox[] = "selectorBox";  // QToolButton: a rounded field-like box that opens a menu
}  // namespace kit

// A role as a colour, its alpha kept (QColor(QRgb) would drop it).
inline QColor themeColor(QRgb role) { return QColor::fromRgba(role); }

// Sets a dynamic property the style sheet selects on and makes the widget take the new look.
void setStyleProperty(QWidget* widget, const char* name, const QVariant& value);
inline void setTone(QWidget* widget, const char* toneName) { setStyleProperty(widget, themeprop::kTone, QString::fromLatin1(toneName)); }
inline void setKit(QWidget* widget, const char* kitName) { setStyleProperty(widget, themeprop::kKit, QString::fromLatin1(kitName)); }

// `color` with its alpha scaled to `opacity` (0…1): the washes behind tinted text.
QColor themeWash(const QColor& color, qreal opacity);
// A colour as style sheets read it ("#RRGGBB", or "rgba(r, g, b, a)" when not opaque).
QString styleColor(const QColor& color);
// Replaces each "@role" (the role's name without its k, first letter lower: "@accent",
// "@cardBorder") by the role's colour in style sheet form. Unknown names stay as they are.
QString resolveThemeTokens(const QString& rules);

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

// The one application style sheet, roles resolved.
QString appStyleSheet();

// The light theme of the whole application, generated from the seed colour #2D68C4.
DesktopTheme buildDesktopTheme();
// Puts the theme on the application: palette, default font and style sheet.
void applyDesktopTheme(QApplication& app, const DesktopTheme& theme = buildDesktopTheme());

// What a text is. Pages take these; the type scale above is for the odd text no role covers.
enum class FontRole {
    pageTitle,      // 24 px bold: the title of a page or a dialog
    sectionTitle,   // 16 px bold: the heading of a card or a side pane
    itemTitle,      // 14 px bold: the name on a card, a tile or a row
    body,           // 14 px: running text, the application's default
    caption,        // 12 px: counts, hints, the subtitle under a title
    captionStrong,  // 12 px bold
    labelStrong,    // 11 px bold: pills and small headings
    tag,            // 10 px: mini tags
    mono,           // the system's fixed-width face: hashes, keys, generated values
};

// Font families, the CJK face first because nearly every text is Chinese.
QStringList themeFontFamilies();
QFont themeFont(TextStyle style);
QFont themeFont(FontRole role);

// Marks a frame as a theme card: white, flat, corner radius 12, 1 px border (from the style sheet).
void markAsCard(QWidget* frame);
inline constexpr auto kCardProperty = "vantoryCard";

// Icons are Material Icons glyphs, named by their ligature ("folder", "more_horiz", "add").
QFont materialIconFont(int pixelSize);
QPixmap materialIconPixmap(const QString& name, int size, const QColor& color, qreal devicePixelRatio = 1.0);
// An icon drawn at whatever size it is asked for; disabled states are drawn faded.
QIcon materialIcon(const QString& name, const QColor& color = QColor(themecolor::kText));

// A search field's icons: the search glass in front, and at the end a clear button (named
// `clearObjectName`) that stands only while there is a query: spaces alone are none.
void addSearchFieldIcons(QLineEdit* field, const QString& clearObjectName);

}  // namespace vantory
