#include "features/boards/presentation/task_card_measure.h"

#include "shell/kit/flow_layout.h"
#include "shell/kit/mini_tag.h"
#include "shell/kit/shared_cards.h"
#include "shell/kit/theme.h"
#include "features/boards/presentation/task_card.h"
#include "features/boards/presentation/task_card_samples.h"
#include "features/boards/presentation/task_card_shapes.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLayoutItem>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantory {

// The place a task card keeps for its pill: laid out as a BoardStatusPill aligned to the top of
// the row would be (its size, no growth across, the row's spacing on both sides).
class TaskPillPlace : public QLayoutItem {
public:
    TaskPillPlace() : QLayoutItem(Qt::AlignTop) {}
    void setSize(const QSize& size) {
        if (size != m_size) {
            m_size = size;
            invalidate();
        }
    }
    QSize sizeHint() const override { return m_size; }
    QSize minimumSize() const override { return m_size; }
    QSize maximumSize() const override { return {m_size.width(), QLAYOUTSIZE_MAX}; }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool isEmpty() const override { return false; }
    void setGeometry(const QRect& rect) override { m_rect = rect; }
    QRect geometry() const override { return m_rect; }
    QRect pillRect() const { return {m_rect.topLeft(), m_size.boundedTo(m_rect.size())}; }

private:
    QSize m_size;
    QRect m_rect;
};

// ---- TaskCardMeasure ---------------------------------------------------------------------------

void CharWidths::reset(const QFont& font) {
    m_metrics.emplace(font);
    m_widths.clear();
}

std::optional<qreal> CharWidths::of(const QString& text) {
    if (!m_metrics) {
        return std::nullopt;
    }
    qreal sum = 0;
    for (const QChar c : text) {
        if (c.isSurrogate() || c.category() == QChar::Mark_NonSpacing) {
            return std::nullopt;  // joins its neighbour: only shaping tells
        }
        auto found = m_widths.constFind(c.unicode());
        if (found == m_widths.constEnd()) {
            found = m_widths.insert(c.unicode(), m_metrics->horizontalAdvance(c));
        }
        sum += *found;
    }
    return sum;
}

// Short texts are told by their length alone (no glyph is wider than 1.2 em), which spares
// shaping most titles; most others by their characters' widths.
int clampedTextLineCount(const QString& text, const QFont& font, qreal em, int width, int maxLines, CharWidths* widths) {
    if (text.isEmpty() || width <= 0) {
        return 1;
    }
    const bool oneLine = !text.contains(QLatin1Char('\n'));
    if (oneLine && text.size() * em * 1.2 <= width) {
        return 1;
    }
    if (oneLine && widths) {
        // Two pixels either way cover kerning and rounding; closer than that, the text is shaped.
        constexpr qreal kSlack = 2;
        if (const std::optional<qreal> sum = widths->of(text)) {
            if (*sum <= width - kSlack) {
                return 1;
            }
            if (*sum > width + kSlack && maxLines <= 2) {
                return std::max(1, maxLines);
            }
        }
    }
    if (oneLine) {
        if (QFontMetrics(font).horizontalAdvance(text) <= width) {
            return 1;
        }
        // Too wide for one line, so at least two: with at most two there is nothing to wrap.
        if (maxLines <= 2) {
            return std::max(1, maxLines);
        }
    }
    ClampedTextLabel probe(maxLines);
    probe.setFont(font);
    probe.setText(text);
    return std::max<int>(1, static_cast<int>(probe.linesFor(width).size()));
}

// A card laid out by widgets, as the cards are drawn: what they measure and draw is read off it.
class TaskCardMeasure::Probe : public QWidget {
public:
    Probe(QWidget* parent, QSize pillSize) : QWidget(parent) {
        setObjectName(QStringLiteral("taskCardProbe"));
        setAttribute(Qt::WA_DontShowOnScreen);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(themespacing::kBlockGap, themespacing::kControlGap, themespacing::kControlGap,
                                   themespacing::kControlGap);
        column->setSpacing(themespacing::kCardItemGap);
        row = new QHBoxLayout;
        row->setSpacing(themespacing::kCardItemGap);
        check = new QCheckBox(this);
        check->setObjectName(QStringLiteral("taskCompletedCheck"));
        title = new ClampedTextLabel(2, this);
        title->setObjectName(QStringLiteral("taskTitle"));
        title->setFont(themeFont(FontRole::itemTitle));
        title->setText(QStringLiteral("x"));
        pill = new TaskPillPlace;
        pill->setSize(pillSize);
        menu = makeCardMenuButton(QString(), [] { return nullptr; }, this);
        row->addWidget(check, 0, Qt::AlignTop);
        row->addWidget(title, 1);
        row->addItem(pill);
        row->addWidget(menu, 0, Qt::AlignTop);
        column->addLayout(row);
        tagBox = new QWidget(this);
        tagLayout = new FlowLayout(tagBox, 6);
        tagBox->hide();
        // Never a Tab stop: it may sit among the cards.
        for (QWidget* part : {static_cast<QWidget*>(check), static_cast<QWidget*>(menu)}) {
            part->setFocusPolicy(Qt::NoFocus);
        }
        hide();
    }

    QHBoxLayout* row;
    QCheckBox* check;
    ClampedTextLabel* title;
    TaskPillPlace* pill;
    QToolButton* menu;
    QWidget* tagBox;
    FlowLayout* tagLayout;
};

TaskCardMeasure::TaskCardMeasure(QWidget* host) {
    m_probe = new Probe(host, pillSize(taskPriorityLabel(QStringLiteral("medium"))));
    m_samples = std::make_unique<TaskCardSamples>(m_probe->check, m_probe->menu);
    m_shapes = std::make_unique<TaskCardShapes>();
}

TaskCardMeasure::~TaskCardMeasure() { delete m_probe.data(); }

BoardStatusPill& TaskCardMeasure::pillProbe() {
    if (!m_pillProbe) {
        m_pillProbe = std::make_unique<BoardStatusPill>(QString(), QColor());
    }
    return *m_pillProbe;
}

QSize TaskCardMeasure::pillSize(const QString& text) {
    auto found = m_pillSizes.constFind(text);
    if (found == m_pillSizes.constEnd()) {
        BoardStatusPill& probe = pillProbe();
        probe.setLabel(text);
        found = m_pillSizes.insert(text, probe.sizeHint());
    }
    return *found;
}

void TaskCardMeasure::calibrate() {
    if (m_calibrated || !m_probe) {
        return;
    }
    m_calibrated = true;
    Probe& probe = *m_probe;
    probe.ensurePolished();
    // Laid out at one width: the parts left of the title keep their places from the left edge,
    // those right of it from the right edge, and the title takes what is between.
    constexpr int kWidth = 320;
    QLayout* column = probe.layout();
    column->activate();
    const QRect area(0, 0, kWidth, column->totalHeightForWidth(kWidth));
    // Placed by hand: a hidden widget's resize does not lay it out again.
    probe.resize(area.size());
    column->setGeometry(area);
    m_margins = column->contentsMargins();
    m_rowGap = probe.row->spacing();
    m_tagGap = column->spacing();
    m_check = probe.check->geometry();
    const QRect menu = probe.menu->geometry();
    m_menuFromRight = QRect(kWidth - menu.x(), menu.y(), menu.width(), menu.height());
    const QRect pill = probe.pill->pillRect();
    m_pillRightInset = kWidth - (pill.x() + pill.width());
    m_pillTop = pill.y();
    const QRect title = probe.title->geometry();
    m_titleLeft = title.x();
    m_titleRightInset = kWidth - (title.x() + title.width()) - pill.width();
    m_rowMinimum = std::max({probe.check->sizeHint().height(), pill.height(), menu.height()});
    m_titleFont = probe.title->font();
    m_struckTitleFont = m_titleFont;
    m_struckTitleFont.setStrikeOut(true);
    m_titleWidths.reset(m_titleFont);
    const QFontMetrics metrics(m_titleFont);
    m_lineSpacing = metrics.lineSpacing();
    m_em = metrics.horizontalAdvance(QChar(0x4E2D));  // a CJK ideograph is one em wide
}

QMargins TaskCardMeasure::margins() {
    calibrate();
    return m_margins;
}

int TaskCardMeasure::tagGap() {
    calibrate();
    return m_tagGap;
}

int TaskCardMeasure::lineSpacing() {
    calibrate();
    return m_lineSpacing;
}

const QFont& TaskCardMeasure::titleFont(bool struckOut) {
    calibrate();
    return struckOut ? m_struckTitleFont : m_titleFont;
}

int TaskCardMeasure::besideTitle(const QString& pillText) {
    calibrate();
    return m_titleLeft + m_titleRightInset + pillSize(pillText).width();
}

int TaskCardMeasure::titleWidthFor(const QString& pillText, int width) {
    return std::max(0, width - besideTitle(pillText));
}

TaskCardMeasure::Places TaskCardMeasure::placesFor(const QString& pillText, qsizetype titleLines, int width) {
    calibrate();
    const int rowHeight = std::max(m_rowMinimum, static_cast<int>(std::max<qsizetype>(1, titleLines)) * m_lineSpacing);
    const QSize pill = pillSize(pillText);
    Places places;
    places.check = m_check;
    places.menu = QRect(width - m_menuFromRight.x(), m_menuFromRight.y(), m_menuFromRight.width(),
                        m_menuFromRight.height());
    places.pill = QRect(width - m_pillRightInset - pill.width(), m_pillTop, pill.width(), pill.height());
    places.title = QRect(m_titleLeft, m_margins.top(), titleWidthFor(pillText, width), rowHeight);
    places.rowBottom = m_margins.top() + rowHeight;
    return places;
}

QStringList TaskCardMeasure::titleLinesFor(const QString& title, int titleWidth) {
    calibrate();
    if (title.isEmpty() || titleWidth <= 0) {
        return {};
    }
    // A title that fits on one line, as the card's height is told, is not laid out to be wrapped.
    if (!title.contains(QLatin1Char('\n')) &&
        clampedTextLineCount(title, m_titleFont, m_em, titleWidth, 2, &m_titleWidths) == 1) {
        return {title.trimmed()};
    }
    return clampedTextLines(title, m_titleFont, titleWidth, 2);
}

int TaskCardMeasure::heightFor(const TaskItem& task, int width) {
    if (!m_probe) {
        return 0;
    }
    calibrate();
    const QString pillText = taskStatusPillText(task);
    const int lines =
        clampedTextLineCount(task.title, m_titleFont, m_em, titleWidthFor(pillText, width), 2, &m_titleWidths);
    int height = placesFor(pillText, lines, width).rowBottom + m_margins.bottom();
    if (task.tags.isEmpty()) {
        return height;
    }
    const QStringList tags = boardVisibleTaskTags(task);
    if (!tags.isEmpty()) {
        const bool completed = isTaskCompleted(task);
        const int tagsWidth = width - m_margins.left() - m_margins.right();
        const QString key = tags.join(QChar(0x1F)) + (completed ? u'1' : u'0') + QString::number(tagsWidth);
        auto found = m_tagHeights.constFind(key);
        if (found == m_tagHeights.constEnd()) {
            Probe& probe = *m_probe;
            while (QLayoutItem* item = probe.tagLayout->takeAt(0)) {
                delete item->widget();
                delete item;
            }
            for (const QString& tag : tags) {
                probe.tagLayout->addWidget(new MiniTag(tag, completed, probe.tagBox));
            }
            found = m_tagHeights.insert(key, probe.tagBox->heightForWidth(tagsWidth));
        }
        height += m_tagGap + *found;
    }
    return height;
}


// The probe is laid out first: the images take its parts' sizes.
QPixmap TaskCardMeasure::checkImage(bool checked, qreal pixelRatio) {
    calibrate();
    return m_samples->check(checked, pixelRatio);
}

QPixmap TaskCardMeasure::menuImage(bool tinted, qreal pixelRatio) {
    calibrate();
    return m_samples->menu(tinted, pixelRatio);
}

}  // namespace vantory
