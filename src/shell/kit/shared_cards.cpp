/*
 * Draws plain text that has to fit a limited space, and a titled card around a child widget. The
 * one-line label works out its cut text at each paint. The multi-line label wraps through
 * clampedTextLines() and keeps the result per width, so that heightForWidth() and paintEvent()
 * work from the same lines. That store is keyed by width alone: a setter that changes the wrapping
 * must clear it, while a new font is noticed in linesFor().
 */
#include "shell/kit/shared_cards.h"

#include "shell/kit/theme.h"

#include <algorithm>

#include <QLabel>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

namespace vantory {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QWidget(parent), m_text(text) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text) {
    if (text == m_text) {
        return;
    }
    m_text = text;
    // The size hint is measured from the text, so the layout has to ask for it again.
    updateGeometry();
    update();
}

void ElidedLabel::setTextColor(const QColor& color) {
    m_color = color;
    update();
}

QString ElidedLabel::displayedText() const {
    // One line: line breaks in names are shown as blanks.
    QString line = m_text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Measures against the same contentsRect() that paintEvent() draws into.
    return fontMetrics().elidedText(line, Qt::ElideRight, contentsRect().width());
}

QSize ElidedLabel::sizeHint() const {
    // Whole pixels up: a width rounded down is a fraction too short and cuts the text.
    QString line = m_text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QFontMetricsF metrics(font());
    const QMargins margins = contentsMargins();
    // An advance of 80.3 becomes 81, plus one spare pixel: 82 before the margins.
    return {int(std::ceil(metrics.horizontalAdvance(line))) + 1 + margins.left() + margins.right(),
            fontMetrics().height() + margins.top() + margins.bottom()};
}

QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    // Only the ellipsis must fit, which lets a layout squeeze the label far below its size hint.
    return {metrics.horizontalAdvance(QStringLiteral("…")), metrics.height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A colour that was never set is invalid, and the palette's text colour is used instead.
    painter.setPen(m_color.isValid() ? m_color : palette().color(QPalette::WindowText));
    painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter, displayedText());
}

ClampedTextLabel::ClampedTextLabel(int maxLines, QWidget* parent) : QWidget(parent), m_maxLines(maxLines) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Tells layouts that the height depends on the width, in step with hasHeightForWidth().
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ClampedTextLabel::setText(const QString& text) {
    if (text != m_text) {
        m_text = text;
        m_linesByWidth.clear();
        updateGeometry();
        update();
    }
}

void ClampedTextLabel::setMaxLines(int lines) {
    if (lines != m_maxLines) {
        m_maxLines = lines;
        m_linesByWidth.clear();
        updateGeometry();
        update();
    }
}

void ClampedTextLabel::setTextColor(const QColor& color) {
    if (color != m_color) {
        // The colour has no part in the wrapping, so the stored lines stay valid.
        m_color = color;
        update();
    }
}

void ClampedTextLabel::setStrikeOut(bool strike) {
    if (font().strikeOut() != strike) {
        QFont f = font();
        f.setStrikeOut(strike);
        // The stored lines need no clearing here: linesFor() drops them when it sees the changed
        // font.
        setFont(f);
    }
}

// Gives no lines for empty text or a width of 0 or less. A `maxLines` of 0 or less never matches
// the count below and so sets no limit.
QStringList clampedTextLines(const QString& text, const QFont& font, int width, int maxLines) {
    QStringList lines;
    if (text.isEmpty() || width <= 0) {
        return lines;
    }
    QString wrapped = text;
    // QTextLayout breaks at the line separator and not at a newline. The swap is one character for
    // one, so line positions index straight into `wrapped`.
    wrapped.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(wrapped, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        // True on the last allowed line when text remains. With `maxLines` 2 and 50 characters, a
        // second line starting at 20 with length 15 ends at 35, so everything from 20 on is elided
        // into it; one ending at 50 is kept whole.
        if (lines.size() + 1 == maxLines && line.textStart() + line.textLength() < wrapped.size()) {
            // The rest may run over several line breaks, which become blanks as it is now drawn on
            // one line.
            const QString rest = wrapped.mid(line.textStart()).replace(QChar::LineSeparator, QLatin1Char(' '));
            lines << QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
            break;
        }
        // Removes the blanks left at the wrap, and leading ones too. An empty line stays in the
        // list and counts towards `maxLines`.
        lines << wrapped.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

QStringList ClampedTextLabel::linesFor(int width) const {
    // Bounds the store while a window is being resized: it grows to five widths, and the next call
    // of any width starts over.
    if (font() != m_linesFont || m_linesByWidth.size() > 4) {
        m_linesFont = font();
        m_linesByWidth.clear();
    }
    if (const auto found = m_linesByWidth.constFind(width); found != m_linesByWidth.constEnd()) {
        return *found;
    }
    if (m_text.isEmpty() || width <= 0) {
        return {};
    }
    const QStringList lines = clampedTextLines(m_text, font(), width, m_maxLines);
    m_linesByWidth.insert(width, lines);
    return lines;
}

int ClampedTextLabel::heightForWidth(int width) const {
    // Empty text still takes the height of one line.
    const int count = std::max<int>(1, static_cast<int>(linesFor(width).size()));
    return count * fontMetrics().lineSpacing();
}

QSize ClampedTextLabel::sizeHint() const {
    // Long text asks for 400 px and the height it wraps to there; text 8 px wide asks for 20.
    const int width = std::min(fontMetrics().horizontalAdvance(m_text), 400);
    return {std::max(width, 20), heightForWidth(std::max(width, 20))};
}

QSize ClampedTextLabel::minimumSizeHint() const { return {20, fontMetrics().lineSpacing()}; }

void ClampedTextLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(m_color.isValid() ? m_color : palette().color(QPalette::WindowText));
    const int lineHeight = fontMetrics().lineSpacing();
    int y = 0;
    // The same lines that heightForWidth() counted for this width, so they fill the height it
    // gave.
    for (const QString& line : linesFor(width())) {
        painter.drawText(QRect(0, y, width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += lineHeight;
    }
}

SectionCard::SectionCard(const QString& title, QWidget* child, bool expand, QWidget* parent)
    : QFrame(parent), m_title(new QLabel(this)), m_child(child), m_expand(expand) {
    markAsCard(this);
    // Set before the text, so that markup in a title is shown as typed.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setText(title);
    QFont titleFont = themeFont(FontRole::sectionTitle);
    m_title->setFont(titleFont);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(themespacing::inset(themespacing::kSectionGap));
    layout->setSpacing(0);
    layout->addWidget(m_title);
    layout->addSpacing(themespacing::kBlockGap);
    // The child may be null, which leaves a card with just its title. Otherwise the layout makes
    // it a child of the card.
    if (m_child) {
        layout->addWidget(m_child, expand ? 1 : 0);
    }
    // Maximum stops the card from growing beyond its size hint when the layout has height to
    // spare.
    setSizePolicy(QSizePolicy::Preferred, expand ? QSizePolicy::Expanding : QSizePolicy::Maximum);
}

QString SectionCard::title() const { return m_title->text(); }

void SectionCard::setTitle(const QString& title) { m_title->setText(title); }

}  // namespace vantory
