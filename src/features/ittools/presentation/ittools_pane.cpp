#include "features/ittools/presentation/ittools_pane.h"

#include "workspace/workspace_controller.h"
#include "workspace/workspace_state.h"
#include "shell/kit/theme.h"
#include "features/ittools/actions/workspace_controller_ittools.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyleOptionButton>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace vantory {

using namespace Qt::StringLiterals;

namespace {

constexpr int kRowPadding = themespacing::kCozy;
constexpr int kRowRadius = themeradius::kRow;

QColor mix(QRgb from, QRgb to, qreal t) {
    const QColor a = themeColor(from);
    const QColor b = themeColor(to);
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t);
}

// The first `maxLines` lines of `text` wrapped to `width`, the last one elided.
QStringList wrappedLines(const QString& text, const QFont& font, int width, int maxLines) {
    QStringList lines;
    QTextLayout layout(text, font);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (lines.size() == maxLines - 1) {
            lines << QFontMetrics(font).elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

// A category of the menu: its border turns to the accent while it is the active category.
class CategoryCard : public QFrame {
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool selected = property("selected").toBool();
        p.setPen(QPen(themeColor(selected ? themecolor::kAccent : themecolor::kCardBorder), 1));
        p.setBrush(themeColor(themecolor::kCard));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), themeradius::kCard, themeradius::kCard);
    }
};

QFont boldOf(QFont font) {
    font.setBold(true);
    return font;
}

}  // namespace

ItToolMenuRow::ItToolMenuRow(const QString& title, const QString& summary, QWidget* parent)
    : QPushButton(parent), m_title(title), m_summary(summary) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(title);
    setToolTip(summary);
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(kHighlightMs);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_highlight = value.toReal();
        update();
    });
}

void ItToolMenuRow::setActive(bool active, bool animate) {
    setChecked(active);
    if (active == m_active) return;
    m_active = active;
    m_animation->stop();
    const qreal target = active ? 1.0 : 0.0;
    if (!animate) {
        m_highlight = target;
        update();
        return;
    }
    m_animation->setStartValue(m_highlight);
    m_animation->setEndValue(target);
    m_animation->start();
}

QSize ItToolMenuRow::sizeHint() const {
    const QFontMetrics title(boldOf(font()));
    const QFontMetrics summary(font());
    return {200, kRowPadding * 2 + title.height() + 4 + summary.lineSpacing() * 2};
}

QSize ItToolMenuRow::minimumSizeHint() const { return {80, sizeHint().height()}; }

void ItToolMenuRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(mix(themecolor::kCardBorder, themecolor::kAccent, m_highlight), 1));
    p.setBrush(mix(themecolor::kSurface, themecolor::kSelectedFill, m_highlight));
    p.drawRoundedRect(box, kRowRadius, kRowRadius);
    if (hasFocus()) {
        p.setPen(QPen(themeColor(themecolor::kFocusRing), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), kRowRadius - 1, kRowRadius - 1);
    }
    const int width = this->width() - 2 * kRowPadding;
    const QFont titleFont = boldOf(font());
    const QFontMetrics titleMetrics(titleFont);
    p.setFont(titleFont);
    p.setPen(themeColor(themecolor::kText));
    int y = kRowPadding;
    p.drawText(QRect(kRowPadding, y, width, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
               titleMetrics.elidedText(m_title, Qt::ElideRight, width));
    y += titleMetrics.height() + 4;
    p.setFont(font());
    p.setPen(themeColor(themecolor::kSecondaryText));
    const QFontMetrics metrics(font());
    for (const QString& line : wrappedLines(m_summary, font(), width, 2)) {
        p.drawText(QRect(kRowPadding, y, width, metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += metrics.lineSpacing();
    }
}

ItToolsPane::ItToolsPane(DesktopShellState& shell, QWidget* parent) : QWidget(parent), m_shell(shell) {
    setObjectName(u"itToolsPane"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(themespacing::kMedium, themespacing::kLarge, themespacing::kMedium, themespacing::kMedium);
    auto* title = new QLabel(u"工具分类"_s, this);
    QFont bold = title->font();
    bold.setBold(true);
    // The style sheet may size fonts in pixels, leaving no point size to scale.
    if (bold.pointSizeF() > 0) bold.setPointSizeF(bold.pointSizeF() * 1.2);
    else if (bold.pixelSize() > 0) bold.setPixelSize(qRound(bold.pixelSize() * 1.2));
    title->setFont(bold);
    m_count = new QLabel(this);
    m_count->setObjectName(u"itToolsCount"_s);
    setTone(m_count, tone::kMuted);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    m_list = new QVBoxLayout(content);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(themespacing::kCozy);
    scroll->setWidget(content);
    layout->addWidget(title);
    layout->addWidget(m_count);
    layout->addWidget(scroll, 1);
}

void ItToolsPane::refresh(const WorkspaceState& state) {
    int tools = 0;
    QString key;
    for (const ITToolCategory& category : state.itToolCategories) {
        tools += int(category.tools.size());
        key += u'|' + category.id + (m_collapsed.contains(category.id) ? u"-"_s : u"+"_s);
        for (const ITToolItem& tool : category.tools) key += u',' + tool.id;
    }
    m_count->setText(u"%1 个分类 / %2 个工具"_s.arg(state.itToolCategories.size()).arg(tools));
    if (key == m_shownKey) {
        // Only the selection changed: the rows stay, so their highlight can fade.
        showSelection(state, true);
        return;
    }
    m_shownKey = key;
    m_categoryCards.clear();
    m_rows.clear();
    while (QLayoutItem* item = m_list->takeAt(0)) {
        // Later: the press that changed the list may still be running inside one of its buttons.
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    if (state.itToolCategories.isEmpty()) {
        auto* none = new QLabel(u"没有匹配的分类或工具。"_s);
        none->setAlignment(Qt::AlignCenter);
        m_list->addWidget(none);
        return;
    }
    WorkspaceController& controller = m_shell.workspaceController();
    for (const ITToolCategory& category : state.itToolCategories) {
        auto* card = new CategoryCard;
        card->setObjectName(u"itToolCategory-"_s + category.id);
        m_categoryCards.insert(category.id, card);
        auto* v = new QVBoxLayout(card);
        v->setContentsMargins(themespacing::inset(themespacing::kSmall));
        v->setSpacing(themespacing::kSnug);
        auto* head = new QHBoxLayout;
        const bool collapsed = m_collapsed.contains(category.id);
        auto* chevron = new QToolButton(card);
        chevron->setObjectName(u"itToolCategoryChevron-"_s + category.id);
        chevron->setArrowType(collapsed ? Qt::RightArrow : Qt::DownArrow);
        chevron->setToolTip(collapsed ? u"展开分类"_s : u"折叠分类"_s);
        setKit(chevron, kit::kIconButton);
        connect(chevron, &QToolButton::clicked, this, [this, id = category.id] {
            if (!m_collapsed.remove(id)) m_collapsed.insert(id);
            refresh(m_shell.workspaceState());
        });
        auto* name = new QPushButton(u"%1   %2 个工具"_s.arg(category.name).arg(category.tools.size()), card);
        name->setObjectName(u"itToolCategoryTitle-"_s + category.id);
        name->setFlat(true);
        name->setStyleSheet(u"text-align: left; font-weight: bold;"_s);
        connect(name, &QPushButton::clicked, this, [this, &controller, id = category.id] {
            m_collapsed.remove(id);
            controller.itTools().selectCategory(id);
            refresh(m_shell.workspaceState());
        });
        head->addWidget(chevron);
        head->addWidget(name, 1);
        v->addLayout(head);
        auto* focus = new QLabel(category.focus.trimmed().isEmpty() ? category.description : category.focus, card);
        focus->setWordWrap(true);
        setTone(focus, tone::kSecondary);
        v->addWidget(focus);
        if (!collapsed) {
            for (const ITToolItem& tool : category.tools) {
                auto* row = new ItToolMenuRow(tool.title, tool.summary, card);
                row->setObjectName(u"itToolRow-"_s + tool.id);
                connect(row, &QPushButton::clicked, this, [this, row, &controller, id = tool.id] {
                    // A press must not untick the row: the selection decides its look.
                    row->setChecked(row->isActive());
                    controller.itTools().selectTool(id);
                });
                v->addWidget(row);
                m_rows.append({tool.id, row});
            }
        }
        m_list->addWidget(card);
    }
    m_list->addStretch(1);
    showSelection(state, false);
}

void ItToolsPane::showSelection(const WorkspaceState& state, bool animate) {
    for (auto it = m_categoryCards.cbegin(); it != m_categoryCards.cend(); ++it) {
        const bool selected = it.key() == state.activeItToolCategoryId;
        if (it.value()->property("selected").toBool() != selected) {
            it.value()->setProperty("selected", selected);
            it.value()->update();
        }
    }
    // The highlight follows the tool id only, so a tool listed twice is lit in both places.
    for (const auto& [toolId, row] : m_rows) row->setActive(toolId == state.activeItToolId, animate);
}

}  // namespace vantory
