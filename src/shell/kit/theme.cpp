/*
 * Builds the look of the application and draws its icons. Colour roles reach the widgets by two
 * routes: straight into the palette, and through the token table into the one style sheet, whose
 * rule blocks are joined and resolved once. buildDesktopTheme gathers palette, font and sheet, and
 * applyDesktopTheme puts them on the application after loading the icon font. A later change of a
 * widget's look goes through setStyleProperty, which makes the sheet match again. Icons are text:
 * MaterialIconEngine draws a glyph name in the icon font, and the font's ligatures turn it into a
 * picture.
 */
#include "shell/kit/theme.h"

#include <QAction>
#include <QApplication>
#include <QFontDatabase>
#include <QIconEngine>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>
#include <QtDebug>

namespace vantory {

namespace {

const QString kIconFamily = QStringLiteral("Material Icons");

// The icon font is loaded from its TTF file by path: the system's font configuration resolves
// the family to the WOFF2 copy, which would be decompressed on every start.
bool ensureIconFontLoaded() {
    // The lambda runs on the first call only and its result is kept for the whole process, a
    // failure included, so a font installed later is not noticed until a restart.
    static const bool loaded = [] {
        // Asking for the families fills the font database first; a file added after that is the
        // one the family resolves to.
        const bool registered = QFontDatabase::families().contains(kIconFamily);
        const QStringList candidates = QStandardPaths::locateAll(
            QStandardPaths::GenericDataLocation,
            QStringLiteral("fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"));
        // Stops at the first file that loads; addApplicationFont gives -1 for one it can't use.
        // When none loads, a family the system already knows still counts as success, and the
        // warning appears only if that is missing too.
        for (const QString& file : candidates) {
            if (QFontDatabase::addApplicationFont(file) >= 0) {
                return true;
            }
        }
        if (!registered) {
            qWarning().noquote() << QStringLiteral("[theme] icon font \"%1\" not found").arg(kIconFamily);
        }
        return registered;
    }();
    return loaded;
}

// Keeps just a glyph name and a colour and draws the glyph anew for each requested size, so one
// icon stays sharp at any size instead of being a scaled picture. The painting goes through
// drawText, so the name must be a ligature of the icon font.
class MaterialIconEngine : public QIconEngine {
public:
    MaterialIconEngine(QString name, QColor color) : m_name(std::move(name)), m_color(std::move(color)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        QColor color = m_color;
        // The fade multiplies the alpha the colour already has: an opaque colour ends at 0.38, one
        // at 0.5 ends at 0.19.
        if (mode == QIcon::Disabled) {
            color.setAlphaF(color.alphaF() * 0.38f);
        }
        // The painter belongs to the caller, so the pen, font and hint set here have to be undone
        // before returning.
        painter->save();
        painter->setRenderHint(QPainter::TextAntialiasing);
        painter->setPen(color);
        // The shorter side sets the glyph size, so a 24 by 16 rectangle gets a 16 px glyph in its
        // centre and nothing is cut off.
        painter->setFont(materialIconFont(qMin(rect.width(), rect.height())));
        painter->drawText(rect, Qt::AlignCenter, m_name);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pixmap(size);
        // A new QPixmap has undefined contents; without this fill, stray pixels could show around
        // the glyph.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    // QIcon uses this when a shared icon has to be detached; the name and the colour are the whole
    // state to carry over.
    QIconEngine* clone() const override { return new MaterialIconEngine(m_name, m_color); }
    QString key() const override { return QStringLiteral("vantory-material-icon"); }

private:
    QString m_name;
    QColor m_color;
};

struct TypeScaleEntry {
    int pixelSize;
    QFont::Weight weight;
};

TypeScaleEntry typeScale(TextStyle style) {
    switch (style) {
    case TextStyle::displayLarge: return {57, QFont::Normal};
    case TextStyle::displayMedium: return {45, QFont::Normal};
    case TextStyle::displaySmall: return {36, QFont::Normal};
    case TextStyle::headlineLarge: return {32, QFont::Normal};
    case TextStyle::headlineMedium: return {28, QFont::Normal};
    case TextStyle::headlineSmall: return {24, QFont::Normal};
    case TextStyle::titleLarge: return {22, QFont::Normal};
    case TextStyle::titleMedium: return {16, QFont::Medium};
    case TextStyle::titleSmall: return {14, QFont::Medium};
    case TextStyle::bodyLarge: return {16, QFont::Normal};
    case TextStyle::bodyMedium: return {14, QFont::Normal};
    case TextStyle::bodySmall: return {12, QFont::Normal};
    case TextStyle::labelLarge: return {14, QFont::Medium};
    case TextStyle::labelMedium: return {12, QFont::Medium};
    case TextStyle::labelSmall: return {11, QFont::Medium};
    }
    // Reached only by a value outside the enumerators, and equal to bodyMedium. The switch has no
    // default on purpose of coverage: compilers can then warn about an enumerator that has no
    // case.
    return {14, QFont::Normal};
}

// One entry of the token table: the name without its "@", and the colour as 0xAARRGGBB, so a
// translucent role keeps its alpha on the way into the style sheet.
struct ColorToken {
    const char* name;
    QRgb value;
};

// The roles the style sheet can name, as "@name".
constexpr ColorToken kColorTokens[] = {
    {"accent", themecolor::kAccent},
    {"accentHover", themecolor::kAccentHover},
    {"accentDisabled", themecolor::kAccentDisabled},
    {"onAccent", themecolor::kOnAccent},
    {"surface", themecolor::kSurface},
    {"pageBackground", themecolor::kPageBackground},
    {"divider", themecolor::kDivider},
    {"card", themecolor::kCard},
    {"cardBorder", themecolor::kCardBorder},
    {"text", themecolor::kText},
    {"secondaryText", themecolor::kSecondaryText},
    {"mutedText", themecolor::kMutedText},
    {"disabledText", themecolor::kDisabledText},
    {"disabledFill", themecolor::kDisabledFill},
    {"icon", themecolor::kIcon},
    {"fieldBorder", themecolor::kFieldBorder},
    {"selectedFill", themecolor::kSelectedFill},
    {"selectedStrongFill", themecolor::kSelectedStrongFill},
    {"controlFill", themecolor::kControlFill},
    {"focusRing", themecolor::kFocusRing},
    {"danger", themecolor::kDanger},
    {"dangerHover", themecolor::kDangerHover},
    {"badge", themecolor::kBadge},
    {"warningFill", themecolor::kWarningFill},
    {"warningBorder", themecolor::kWarningBorder},
    {"warningText", themecolor::kWarningText},
    {"chipFill", themecolor::kChipFill},
    {"chipMutedFill", themecolor::kChipMutedFill},
    {"swatchRing", themecolor::kSwatchRing},
    {"shadow", themecolor::kShadow},
    {"toastFill", themecolor::kToastFill},
    {"toastBorder", themecolor::kToastBorder},
    {"toastText", themecolor::kToastText},
    {"railFill", themecolor::kRailFill},
    {"toneBoards", themecolor::kToneBoards},
    {"toneNotes", themecolor::kToneNotes},
    {"toneSchedule", themecolor::kToneSchedule},
    {"toneNavigator", themecolor::kToneNavigator},
};

// ---- The application style sheet, one block per part of the program ----
// Write colours as "@role" and radii as plain numbers from themeradius; resolveThemeTokens fills
// the colours in.

// Fields, cards and tooltips everywhere.
QString baseRules() {
    // The card selector repeats the text of kCardProperty, and a bool property that is true
    // matches "true". Renaming one without the other leaves the frames marked by markAsCard
    // unstyled.
    return QStringLiteral(R"(
QFrame[vantoryCard="true"] { background: @card; border: 1px solid @cardBorder; border-radius: 12px; margin: 0px; }
QLineEdit, QPlainTextEdit, QTextEdit, QAbstractSpinBox { background: @card; border: 1px solid @fieldBorder;
    border-radius: 8px; padding: 4px 8px; selection-background-color: @accent; selection-color: @onAccent; }
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QAbstractSpinBox:focus { border-color: @accent; }
QLineEdit:disabled, QPlainTextEdit:disabled, QTextEdit:disabled, QAbstractSpinBox:disabled {
    background: @surface; color: @disabledText; }
QToolTip { background: @card; color: @text; border: 1px solid @cardBorder; padding: 4px 6px; }
QCheckBox:focus { background: @selectedStrongFill; border-radius: 4px; }
)");
}

// The shared interface kit (app/shell) and the tones any page may give a plain Qt widget. Filled
// buttons keep a transparent 2 px border so that the focus ring changes no size.
QString kitRules() {
    // The outlined button has no spare transparent border, so its focus rule trades padding for
    // border: 1 + 6 and 2 + 5 both give 7 px vertically, 1 + 12 and 2 + 11 both give 13 px
    // horizontally. Order matters among equally specific rules, as the later one wins: a button
    // both checked and focused keeps the checked fill but takes the 2 px focus border.
    return QStringLiteral(R"(
QPushButton[tone="primary"] { background: @accent; color: @onAccent; border: 2px solid transparent;
    border-radius: 8px; padding: 4px 14px; }
QPushButton[tone="primary"]:hover { background: @accentHover; }
QPushButton[tone="primary"]:disabled { background: @accentDisabled; }
QPushButton[tone="danger"] { background: @danger; color: @onAccent; border: 2px solid transparent;
    border-radius: 8px; padding: 4px 14px; }
QPushButton[tone="danger"]:hover { background: @dangerHover; }
QPushButton[tone="danger"]:disabled { background: @disabledFill; color: @disabledText; }
QPushButton[tone="primary"]:focus, QPushButton[tone="danger"]:focus { border-color: @text; }
QLabel[tone="muted"] { color: @mutedText; }
QLabel[tone="secondary"] { color: @secondaryText; }
QLabel[tone="danger"] { color: @danger; }
QLabel[tone="warning"] { background: @warningFill; border: 1px solid @warningBorder; border-radius: 10px;
    color: @warningText; padding: 12px; }
QLabel[kit="miniTag"] { background: @chipFill; color: @text; border-radius: 6px; padding: 3px 6px; }
QLabel[kit="miniTag"][muted="true"] { background: @chipMutedFill; color: @mutedText; }
QToolButton[kit="menuButton"] { background: @controlFill; border: 2px solid transparent; border-radius: 8px; }
QToolButton[kit="menuButton"][tinted="true"] { background: @selectedStrongFill; }
QToolButton[kit="menuButton"]:focus { border-color: @focusRing; }
QToolButton[kit="menuButton"]::menu-indicator { image: none; width: 0px; }
QToolButton[kit="iconButton"]:focus { border: 2px solid @focusRing; border-radius: 6px; }
QFrame[kit="divider"] { background: @divider; border: none; min-height: 1px; max-height: 1px; }
QToolButton[kit="selectorBox"] { background: @card; border: 1px solid @fieldBorder; border-radius: 10px; }
QToolButton[kit="selectorBox"]:focus { border: 2px solid @focusRing; }
QToolButton[kit="selectorBox"]::menu-indicator { image: none; width: 0px; }
QPushButton[kit="outlined"] { padding: 6px 12px; border: 1px solid @fieldBorder; border-radius: 10px;
    background: @card; color: @text; }
QPushButton[kit="outlined"]:checked { background: @selectedFill; border-color: @accent; color: @accent; }
QPushButton[kit="outlined"]:focus { border: 2px solid @focusRing; padding: 5px 11px; }
QPushButton[kit="outlined"]:disabled { background: @surface; color: @disabledText; }
)");
}

// The start-up screens: root selection.
QString startupRules() {
    // Selecting by object name outranks the property selectors of the kit, so this padding wins
    // over that of any tone or kit rule matching the same buttons.
    return QStringLiteral(R"(
QPushButton#rootSelectionPick, QPushButton#rootSelectionSuggested { padding: 0 16px; }
QPushButton#rootSelectionConfirm { padding: 0 16px; }
)");
}

// ---- boards page rules (the boards page's own look goes here) ----
QString boardsRules() { return {}; }

// The IT tools page: plain text buttons (chosen chips and tabs take the kit's checked look).
QString itToolsRules() {
    // The page's object name limits this rule to its descendants; a button with kit "text"
    // anywhere else gets no look from this sheet.
    return QStringLiteral(R"(
#itToolsPage QPushButton[kit="text"] { background: transparent; border: none; color: @accent; padding: 6px 10px; }
)");
}

// The order of the blocks is part of the result: between equally specific rules the later block
// wins, so page rules follow the base and kit rules they may refine.
QString buildStyleSheet() { return resolveThemeTokens(baseRules() + kitRules() + startupRules() + boardsRules() + itToolsRules()); }

// Supplies the colours the drawing style uses where no style sheet rule applies. QColor(QRgb)
// ignores alpha, which loses nothing here because the roles used are all opaque; a translucent one
// such as kRailFill would have to go through themeColor.
QPalette buildPalette() {
    const QColor text(themecolor::kText);
    const QColor disabledText(themecolor::kDisabledText);
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(themecolor::kPageBackground));
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::AlternateBase, QColor(themecolor::kSurface));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::PlaceholderText, QColor(themecolor::kMutedText));
    palette.setColor(QPalette::Button, QColor(themecolor::kSurface));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Highlight, QColor(themecolor::kAccent));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, Qt::white);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::Link, QColor(themecolor::kAccent));
    // A factor of 120 divides the brightness by 1.2 and keeps the hue, so the accent's blue of 196
    // drops to about 163.
    palette.setColor(QPalette::LinkVisited, QColor(themecolor::kAccent).darker(120));
    palette.setColor(QPalette::Light, Qt::white);
    palette.setColor(QPalette::Midlight, QColor(themecolor::kSurface));
    palette.setColor(QPalette::Mid, QColor(themecolor::kDivider));
    palette.setColor(QPalette::Dark, QColor(themecolor::kPaletteDark));
    palette.setColor(QPalette::Shadow, QColor(themecolor::kPaletteShadow));
    // The calls above name no colour group and so fill every group, the disabled one included. The
    // disabled shades must therefore come after them, or they would be overwritten.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, disabledText);
    }
    palette.setColor(QPalette::Disabled, QPalette::Base, QColor(themecolor::kSurface));
    return palette;
}

}  // namespace

QStringList themeFontFamilies() {
    return {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans"),
            QStringLiteral("sans-serif")};
}

// Sizes are set in pixels rather than points, so the font DPI of the desktop does not change them.
QFont themeFont(TextStyle style) {
    const TypeScaleEntry entry = typeScale(style);
    QFont font;
    font.setFamilies(themeFontFamilies());
    font.setPixelSize(entry.pixelSize);
    font.setWeight(entry.weight);
    return font;
}

// Most roles borrow a step of the type scale and change only its weight: pageTitle takes
// headlineSmall, 24 px normal, and makes it bold. Changing a step in typeScale thus also changes
// the roles built on it.
QFont themeFont(FontRole role) {
    const auto bold = [](TextStyle style) {
        QFont font = themeFont(style);
        font.setWeight(QFont::Bold);
        return font;
    };
    switch (role) {
    case FontRole::pageTitle: return bold(TextStyle::headlineSmall);
    case FontRole::sectionTitle: return bold(TextStyle::titleMedium);
    case FontRole::itemTitle: return bold(TextStyle::bodyMedium);
    case FontRole::body: return themeFont(TextStyle::bodyMedium);
    case FontRole::caption: return themeFont(TextStyle::bodySmall);
    case FontRole::captionStrong: return bold(TextStyle::bodySmall);
    case FontRole::labelStrong: return bold(TextStyle::labelSmall);
    // The smallest step of the scale is 11 px, so the 10 px are set by hand on bodySmall, whose
    // normal weight stays.
    case FontRole::tag: {
        QFont font = themeFont(TextStyle::bodySmall);
        font.setPixelSize(10);
        return font;
    }
    // Family and size both come from the system here, so this role follows neither
    // themeFontFamilies nor the type scale.
    case FontRole::mono: return QFontDatabase::systemFont(QFontDatabase::FixedFont);
    }
    return themeFont(TextStyle::bodyMedium);
}

QString appStyleSheet() {
    // The rules and role colours are fixed at compile time, so one build serves the whole run and
    // later calls share the same string.
    static const QString sheet = buildStyleSheet();
    return sheet;
}

QString styleColor(const QColor& color) {
    if (color.alpha() == 255) {
        return color.name(QColor::HexRgb).toUpper();
    }
    // The "#RRGGBB" form has no place for alpha, so a translucent colour is written with its alpha
    // as 0 to 255: 0x28FFFFFF gives "rgba(255, 255, 255, 40)".
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alpha());
}

// Works in one pass, copying the text between matches and replacing each match. Taking the longest
// run of letters as the name keeps "@accentHover" whole, where replacing role by role could find
// "@accent" inside it. In "color: @text;" the first 7 characters are copied, the colour is added,
// and copying resumes at 12 with ";".
QString resolveThemeTokens(const QString& rules) {
    static const QRegularExpression token(QStringLiteral("@([A-Za-z]+)"));
    QString out;
    out.reserve(rules.size());
    qsizetype from = 0;
    for (QRegularExpressionMatchIterator it = token.globalMatch(rules); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(rules).mid(from, match.capturedStart() - from);
        const QString name = match.captured(1);
        const auto* found = std::find_if(std::begin(kColorTokens), std::end(kColorTokens),
                                         [&](const ColorToken& t) { return name == QLatin1String(t.name); });
        // fromRgba keeps the alpha, so "@railFill" becomes "rgba(255, 255, 255, 150)" and not
        // plain white.
        out += found != std::end(kColorTokens) ? styleColor(QColor::fromRgba(found->value)) : match.captured(0);
        from = match.capturedEnd();
    }
    out += QStringView(rules).mid(from);
    return out;
}

QColor themeWash(const QColor& color, qreal opacity) {
    QColor wash = color;
    // Scales the alpha instead of replacing it: at opacity 0.12 an opaque colour gets 0.12 and one
    // already at 0.5 gets 0.06.
    wash.setAlphaF(float(color.alphaF() * opacity));
    return wash;
}

void setStyleProperty(QWidget* widget, const char* name, const QVariant& value) {
    // Setting the same value again ends here and saves the re-polish. A property never set reads
    // as an invalid QVariant, so the first real value passes.
    if (widget->property(name) == value) {
        return;
    }
    widget->setProperty(name, value);
    // Property selectors are matched at polish time only; a widget not yet polished takes the
    // rule when it is first shown.
    if (widget->testAttribute(Qt::WA_WState_Polished)) {
        QStyle* style = widget->style();
        // Unpolishing drops what was matched for the old value, and polishing matches the
        // selectors against the new one; setting the property alone would leave the old look on
        // screen.
        style->unpolish(widget);
        style->polish(widget);
        widget->update();
    }
}

DesktopTheme buildDesktopTheme() {
    DesktopTheme theme;
    theme.palette = buildPalette();
    theme.font = themeFont(FontRole::body);
    theme.styleSheet = appStyleSheet();
    theme.primary = QColor(themecolor::kAccent);
    return theme;
}

void applyDesktopTheme(QApplication& app, const DesktopTheme& theme) {
    // Before any text is drawn: adding a font later empties the font cache, and every face
    // already opened (the CJK collections) is opened again.
    ensureIconFontLoaded();
    // One drawing style everywhere, so that the palette reads the same on every desktop.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        // The application takes ownership of the style. If Fusion can't be created, this is
        // skipped and the current style stays.
        app.setStyle(fusion);
    }
    // Follows setStyle because changing the style can reset the application's palette to a default
    // one.
    app.setPalette(theme.palette);
    app.setFont(theme.font);
    app.setStyleSheet(theme.styleSheet);
}

// Sets the property directly, without the re-polish of setStyleProperty, so call it before the
// frame is first shown. The card rule selects QFrame; another kind of widget gets no card look
// from it.
void markAsCard(QWidget* frame) {
    frame->setProperty(kCardProperty, true);
    frame->setAttribute(Qt::WA_StyledBackground);
}

QFont materialIconFont(int pixelSize) {
    // Costs nothing after the first call, and covers an icon asked for before applyDesktopTheme
    // has run.
    ensureIconFontLoaded();
    QFont font(kIconFamily);
    // Qt rejects a pixel size of zero or less, which an empty icon rectangle would otherwise ask
    // for.
    font.setPixelSize(qMax(1, pixelSize));
    // Without merging, Qt does not look in other fonts for characters the icon font lacks.
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

QPixmap materialIconPixmap(const QString& name, int size, const QColor& color, qreal devicePixelRatio) {
    // Drawn in physical pixels and then tagged with the ratio: size 18 at 1.5 gives a 27 px pixmap
    // that still takes up 18 in a layout. A size of zero gives one pixel, not a null pixmap.
    const int physical = qMax(1, qRound(size * devicePixelRatio));
    QPixmap pixmap = MaterialIconEngine(name, color).pixmap(QSize(physical, physical), QIcon::Normal, QIcon::Off);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

// QIcon takes ownership of the engine, so nothing here deletes it.
QIcon materialIcon(const QString& name, const QColor& color) { return QIcon(new MaterialIconEngine(name, color)); }

void addSearchFieldIcons(QLineEdit* field, const QString& clearObjectName) {
    field->addAction(materialIcon(QStringLiteral("search"), QColor(themecolor::kIcon)), QLineEdit::LeadingPosition);
    QAction* clear =
        field->addAction(materialIcon(QStringLiteral("close"), QColor(themecolor::kIcon)), QLineEdit::TrailingPosition);
    clear->setObjectName(clearObjectName);
    clear->setToolTip(QStringLiteral("清空"));
    // Only a later textChanged shows the button, so this expects a field that is still empty.
    clear->setVisible(false);
    // Clearing the field emits textChanged, and the connection below then hides the button again.
    QObject::connect(clear, &QAction::triggered, field, &QLineEdit::clear);
    QObject::connect(field, &QLineEdit::textChanged, clear,
                     [clear](const QString& text) { clear->setVisible(!text.trimmed().isEmpty()); });
}

}  // namespace vantory
