#include "app/shell/shared_cards.h"

#include "app/theme.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace vantory {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QWidget(parent), m_text(text) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text) {
    if (text == m_text) {
        return;
    }
    m_text = text;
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
    return fontMetrics().elidedText(line, Qt::ElideRight, contentsRect().width());
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    return {metrics.horizontalAdvance(m_text), metrics.height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    return {metrics.horizontalAdvance(QStringLiteral("…")), metrics.height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(m_color.isValid() ? m_color : palette().color(QPalette::WindowText));
    painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter, displayedText());
}

SectionCard::SectionCard(const QString& title, QWidget* child, bool expand, QWidget* parent)
    : QFrame(parent), m_title(new QLabel(this)), m_child(child), m_expand(expand) {
    markAsCard(this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setText(title);
    QFont titleFont = themeFont(TextStyle::titleMedium);
    titleFont.setWeight(QFont::Bold);
    m_title->setFont(titleFont);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(0);
    layout->addWidget(m_title);
    layout->addSpacing(10);
    if (m_child) {
        layout->addWidget(m_child, expand ? 1 : 0);
    }
    setSizePolicy(QSizePolicy::Preferred, expand ? QSizePolicy::Expanding : QSizePolicy::Maximum);
}

QString SectionCard::title() const { return m_title->text(); }

void SectionCard::setTitle(const QString& title) { m_title->setText(title); }

}  // namespace vantory
