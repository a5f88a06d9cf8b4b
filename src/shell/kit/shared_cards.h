#pragma once

#include <QColor>
#include <QFrame>
#include <QHash>
#include <QWidget>

class QLabel;

namespace vantory {

// One line of plain text, cut at the end with an ellipsis when the width is short.
class ElidedLabel : public QWidget {
    Q_OBJECT

public:
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    void setTextColor(const QColor& color);
    // The text as it is drawn at the current width.
    QString displayedText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QColor m_color;
};

// `text` wrapped on words (anywhere within a long word) in `font` at `width`, at most `maxLines`
// lines, the last one cut with an ellipsis when the text goes on.
QStringList clampedTextLines(const QString& text, const QFont& font, int width, int maxLines);

// Plain text wrapped on words and cut with an ellipsis after at most `maxLines` lines.
class ClampedTextLabel : public QWidget {
    Q_OBJECT

public:
    explicit ClampedTextLabel(int maxLines, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return m_text; }
    void setMaxLines(int lines);
    int maxLines() const { return m_maxLines; }
    void setTextColor(const QColor& color);
    QColor textColor() const { return m_color; }
    void setStrikeOut(bool strike);
    // The lines as drawn at `width` (the last one elided when cut).
    QStringList linesFor(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    int m_maxLines;
    QColor m_color;
    // The lines laid out at the last few widths: layouts ask for the same heights many times.
    mutable QFont m_linesFont;
    mutable QHash<int, QStringList> m_linesByWidth;
};

// A titled card: the title (bold), a 10 px gap and the content, 12 px padding all round. With
// `expand` the content takes the rest of the card's height (so give the card a bounded height);
// without it the card is as tall as its content.
class SectionCard : public QFrame {
    Q_OBJECT

public:
    SectionCard(const QString& title, QWidget* child, bool expand = false, QWidget* parent = nullptr);

    QString title() const;
    void setTitle(const QString& title);
    QWidget* child() const { return m_child; }
    bool expands() const { return m_expand; }

private:
    QLabel* m_title;
    QWidget* m_child;
    bool m_expand;
};

}  // namespace vantory
