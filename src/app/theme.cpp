#include "app/theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QIconEngine>
#include <QPainter>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>
#include <QtDebug>

namespace vantory {

namespace {

const QString kIconFamily = QStringLiteral("Material Icons");

QString hex(QRgb rgb) { return QColor(rgb).name(QColor::HexRgb).toUpper(); }

// The icon font normally comes from the system's font configuration; a copy in the usual data
// folders is loaded when it is not registered there.
bool ensureIconFontLoaded() {
    static const bool loaded = [] {
        if (QFontDatabase::families().contains(kIconFamily)) {
            return true;
        }
        const QStringList candidates = QStandardPaths::locateAll(
            QStandardPaths::GenericDataLocation,
            QStringLiteral("fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"));
        for (const QString& file : candidates) {
            if (QFontDatabase::addApplicationFont(file) >= 0) {
                return true;
            }
        }
        qWarning().noquote() << QStringLiteral("[theme] icon font \"%1\" not found").arg(kIconFamily);
        return false;
    }();
    return loaded;
}

class MaterialIconEngine : public QIconEngine {
public:
    MaterialIconEngine(QString name, QColor color) : m_name(std::move(name)), m_color(std::move(color)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        QColor color = m_color;
        if (mode == QIcon::Disabled) {
            color.setAlphaF(color.alphaF() * 0.38f);
        }
        painter->save();
        painter->setRenderHint(QPainter::TextAntialiasing);
        painter->setPen(color);
        painter->setFont(materialIconFont(qMin(rect.width(), rect.height())));
        painter->drawText(rect, Qt::AlignCenter, m_name);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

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
    return {14, QFont::Normal};
}

QString buildStyleSheet() {
    const QString fields = QStringLiteral("QLineEdit, QPlainTextEdit, QTextEdit, QAbstractSpinBox");
    return QStringLiteral(
               "QFrame[%1=\"true\"] { background: %2; border: 1px solid %3; border-radius: 12px; margin: 0px; }\n"
               "%4 { background: #FFFFFF; border: 1px solid %5; border-radius: 8px; padding: 4px 8px;"
               " selection-background-color: %6; selection-color: #FFFFFF; }\n"
               "%7 { border-color: %6; }\n"
               "QToolTip { background: #FFFFFF; color: %8; border: 1px solid %3; padding: 4px 6px; }\n")
        .arg(QString::fromLatin1(kCardProperty), hex(themecolor::kCard), hex(themecolor::kCardBorder), fields,
             hex(themecolor::kFieldBorder), hex(themecolor::kAccent),
             QStringLiteral("QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QAbstractSpinBox:focus"),
             hex(themecolor::kText));
}

QPalette buildPalette() {
    const QColor text(themecolor::kText);
    const QColor disabledText(0xFF9AA5B1);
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
    palette.setColor(QPalette::LinkVisited, QColor(themecolor::kAccent).darker(120));
    palette.setColor(QPalette::Light, Qt::white);
    palette.setColor(QPalette::Midlight, QColor(themecolor::kSurface));
    palette.setColor(QPalette::Mid, QColor(themecolor::kDivider));
    palette.setColor(QPalette::Dark, QColor(0xFF9AA7B6));
    palette.setColor(QPalette::Shadow, QColor(0xFF5A6978));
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

QFont themeFont(TextStyle style) {
    const TypeScaleEntry entry = typeScale(style);
    QFont font;
    font.setFamilies(themeFontFamilies());
    font.setPixelSize(entry.pixelSize);
    font.setWeight(entry.weight);
    return font;
}

DesktopTheme buildDesktopTheme() {
    DesktopTheme theme;
    theme.palette = buildPalette();
    theme.font = themeFont(TextStyle::bodyMedium);
    theme.styleSheet = buildStyleSheet();
    theme.primary = QColor(themecolor::kAccent);
    return theme;
}

void applyDesktopTheme(QApplication& app, const DesktopTheme& theme) {
    // One drawing style everywhere, so that the palette reads the same on every desktop.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        app.setStyle(fusion);
    }
    app.setPalette(theme.palette);
    app.setFont(theme.font);
    app.setStyleSheet(theme.styleSheet);
}

void markAsCard(QWidget* frame) {
    frame->setProperty(kCardProperty, true);
    frame->setAttribute(Qt::WA_StyledBackground);
}

QFont materialIconFont(int pixelSize) {
    ensureIconFontLoaded();
    QFont font(kIconFamily);
    font.setPixelSize(qMax(1, pixelSize));
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

QPixmap materialIconPixmap(const QString& name, int size, const QColor& color, qreal devicePixelRatio) {
    const int physical = qMax(1, qRound(size * devicePixelRatio));
    QPixmap pixmap = MaterialIconEngine(name, color).pixmap(QSize(physical, physical), QIcon::Normal, QIcon::Off);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QIcon materialIcon(const QString& name, const QColor& color) { return QIcon(new MaterialIconEngine(name, color)); }

// boards page
QString boardsPageStyleSheet() {
    const auto hex = [](QRgb rgb) { return QColor::fromRgba(rgb).name(); };
    return QStringLiteral(
               "QPushButton#boardsViewModeLanes, QPushButton#boardsViewModeQuadrant { padding: 6px 14px; "
               "border: 1px solid %1; background: %2; color: %3; }"
               "QPushButton#boardsViewModeLanes { border-top-left-radius: 10px; border-bottom-left-radius: 10px; }"
               "QPushButton#boardsViewModeQuadrant { border-top-right-radius: 10px; border-bottom-right-radius: 10px; }"
               "QPushButton#boardsViewModeLanes:checked, QPushButton#boardsViewModeQuadrant:checked { "
               "background: %4; color: %5; border-color: %6; font-weight: bold; }"
               "QPushButton#boardsShowCompletedButton, QPushButton#boardsAllSpacesButton { padding: 6px 12px; "
               "border: 1px solid %1; border-radius: 10px; background: %2; color: %3; }"
               "QToolButton#cardMenuButton { background: %7; border: none; border-radius: 8px; }"
               "QToolButton#cardMenuButton[tinted=\"true\"] { background: %4; }"
               "QWidget#boardsDivider { background: %8; }"
               "QLabel#boardsEmptyText, QLabel#boardFocus, QLabel#boardHiddenCount { color: %9; }"
               "QScrollArea#boardsLanesView, QScrollArea#boardsQuadrantView, QWidget#boardsScrollRow, "
               "QScrollArea#boardsLanesView > QWidget, QScrollArea#boardsQuadrantView > QWidget "
               "{ background: transparent; }")
        .arg(hex(themecolor::kFieldBorder), hex(themecolor::kCard), hex(themecolor::kText),
             hex(themecolor::kSelectedControlFill), hex(themecolor::kSelectedControlText), hex(themecolor::kAccent),
             hex(themecolor::kControlFill), hex(themecolor::kDivider), hex(themecolor::kMutedText));
}

}  // namespace vantory
