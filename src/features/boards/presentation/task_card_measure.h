#pragma once

#include "core/records/task_models.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QMargins>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QStringList>

#include <memory>
#include <optional>

class QWidget;

namespace vantory {

class BoardStatusPill;
class TaskCardSamples;
class TaskCardShapes;

// The widths of single characters in one font, kept: their sum is a text's width without shaping
// it, give or take the pair kerning of its font, which is a small part of a pixel a pair.
class CharWidths {
public:
    void reset(const QFont& font);
    // The text's width; none when a character is not one code unit (shaped only).
    std::optional<qreal> of(const QString& text);

private:
    std::optional<QFontMetricsF> m_metrics;
    QHash<char16_t, qreal> m_widths;
};

// Lines of `text` wrapped as ClampedTextLabel wraps it in `font` at `width`, at most `maxLines`;
// `em` is the width of a CJK ideograph in `font`. With `widths` (of `font`) a text far enough
// from the width either way is told by its characters' widths, unshaped.
int clampedTextLineCount(const QString& text, const QFont& font, qreal em, int width, int maxLines,
                         CharWidths* widths = nullptr);

// What lanes task cards share: their measures, read off one hidden probe card laid out with
// widgets under `host` (so that it is styled as the cards are), and the images of the check box
// and the menu button that the cards draw until they make their own (TaskCardSamples, painted
// off the probe's).
class TaskCardMeasure {
public:
    explicit TaskCardMeasure(QWidget* host);
    ~TaskCardMeasure();

    // The places of a card's parts at `width`, its tags left out.
    struct Places {
        QRect check;
        QRect title;
        QRect pill;
        QRect menu;
        int rowBottom = 0;  // below the row of check box, title, pill and menu
    };
    Places placesFor(const QString& pillText, qsizetype titleLines, int width);
    // The width of the card's parts beside the title, with that pill.
    int besideTitle(const QString& pillText);
    // The title's width on a card of `width` with that pill.
    int titleWidthFor(const QString& pillText, int width);
    // The title's lines at `titleWidth`, as a ClampedTextLabel of two lines wraps them; one that
    // fits is not laid out.
    QStringList titleLinesFor(const QString& title, int titleWidth);
    // The height of the task's card (in its drop frame) at `width`.
    int heightFor(const TaskItem& task, int width);
    const QFont& titleFont(bool struckOut);
    int lineSpacing();
    QMargins margins();
    int tagGap();
    // The check box and the menu button as the widgets draw themselves, at the pixel ratio.
    QPixmap checkImage(bool checked, qreal pixelRatio);
    QPixmap menuImage(bool tinted, qreal pixelRatio);
    // The size of the status pill that shows `text`, read off one hidden pill, which also gives
    // the margins and the font the pills are drawn with.
    QSize pillSize(const QString& text);
    BoardStatusPill& pillProbe();
    // The cards' box and pill shapes, drawn once each.
    TaskCardShapes& shapes() { return *m_shapes; }

private:
    class Probe;
    void calibrate();

    QPointer<Probe> m_probe;
    std::unique_ptr<TaskCardSamples> m_samples;
    std::unique_ptr<TaskCardShapes> m_shapes;
    bool m_calibrated = false;
    QMargins m_margins;
    int m_rowGap = 0;
    int m_tagGap = 0;
    QRect m_check;            // from the card's top left
    QRect m_menuFromRight;    // x counted from the card's right edge
    int m_pillRightInset = 0; // from the pill's right end to the card's
    int m_pillTop = 0;
    int m_titleLeft = 0;
    int m_titleRightInset = 0;  // from the title's right end to the pill's left
    int m_rowMinimum = 0;
    int m_lineSpacing = 0;
    qreal m_em = 0;
    QFont m_titleFont;
    QFont m_struckTitleFont;
    CharWidths m_titleWidths;
    QHash<QString, int> m_tagHeights;  // by tags, state and width
    std::unique_ptr<BoardStatusPill> m_pillProbe;
    QHash<QString, QSize> m_pillSizes;  // by text
};

}  // namespace vantory
