#include "app/shell/selection_tiles.h"

#include "app/shell/shared_cards.h"
#include "app/theme.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace vantory {

namespace {

constexpr int kAnimationMs = 140;
constexpr qreal kRadius = themeradius::kCard;
// Room around the card for its shadow.
constexpr QMargins kShadowMargins(2, 1, 2, 4);

QColor mix(QRgb from, QRgb to, qreal t) {
    const QColor a(from);
    const QColor b(to);
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t);
}

// The three-dot button, filled with a colour that follows the tile's selection.
class TileMenuButton : public QToolButton {
public:
    explicit TileMenuButton(QWidget* parent) : QToolButton(parent) { setFocusPolicy(Qt::TabFocus); }

    void setFill(const QColor& fill) {
        m_fill = fill;
        update();
    }
    QColor fill() const { return m_fill; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = m_fill;
        if (underMouse() || isDown()) {
            fill = fill.darker(106);
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), themeradius::kButton, themeradius::kButton);
        if (hasFocus()) {
            // Keyboard focus (a click does not focus this button): a ring inside the edge.
            painter.setPen(QPen(QColor(themecolor::kFocusRing), 2.0));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), themeradius::kButton - 1,
                                    themeradius::kButton - 1);
        }
        const int iconSize = 18;
        const QRect iconRect((width() - iconSize) / 2, (height() - iconSize) / 2, iconSize, iconSize);
        icon().paint(&painter, iconRect);
    }

private:
    QColor m_fill;
};

}  // namespace

WorkspaceSelectionTile::WorkspaceSelectionTile(const QString& title, const QString& subtitle, bool selected,
                                               QWidget* dragHandle, QWidget* parent)
    : QWidget(parent),
      m_title(new ElidedLabel(title, this)),
      m_subtitle(new ElidedLabel(subtitle, this)),
      m_menuButton(new TileMenuButton(this)),
      m_menu(new QMenu(this)),
      m_dragHandle(dragHandle),
      m_animation(new QVariantAnimation(this)) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    QFont titleFont = themeFont(TextStyle::bodyMedium);
    titleFont.setWeight(QFont::Bold);
    m_title->setFont(titleFont);
    m_title->setTextColor(QColor(themecolor::kText));
    QFont subtitleFont = themeFont(TextStyle::bodySmall);
    subtitleFont.setPixelSize(11);
    m_subtitle->setFont(subtitleFont);
    m_subtitle->setTextColor(QColor(themecolor::kMutedText));

    m_menuButton->setFixedSize(28, 28);
    m_menuButton->setIcon(materialIcon(QStringLiteral("more_horiz"), QColor(themecolor::kIcon)));
    m_menuButton->setToolTip(QStringLiteral("工作区操作"));
    m_menuButton->setCursor(Qt::ArrowCursor);
    connect(m_menuButton, &QToolButton::clicked, this, &WorkspaceSelectionTile::openMenu);

    const auto addAction = [this](const QString& text, WorkspaceMenuAction action) {
        connect(m_menu->addAction(text), &QAction::triggered, this, [this, action]() { emit menuActionChosen(action); });
    };
    addAction(QStringLiteral("编辑"), WorkspaceMenuAction::rename);
    addAction(QStringLiteral("删除"), WorkspaceMenuAction::delete_);

    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kShadowMargins + QMargins(10, 10, 8, 10));
    row->setSpacing(0);
    if (m_dragHandle) {
        row->addWidget(m_dragHandle);
        row->addSpacing(8);
    }
    row->addLayout(texts, 1);
    row->addSpacing(8);
    row->addWidget(m_menuButton, 0, Qt::AlignVCenter);

    m_animation->setDuration(kAnimationMs);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setProgress(value.toReal()); });

    m_selected = selected;
    setProgress(selected ? 1.0 : 0.0);
}

QString WorkspaceSelectionTile::title() const { return m_title->text(); }

QString WorkspaceSelectionTile::subtitle() const { return m_subtitle->text(); }

void WorkspaceSelectionTile::setTitle(const QString& title) { m_title->setText(title); }

void WorkspaceSelectionTile::setSubtitle(const QString& subtitle) { m_subtitle->setText(subtitle); }

void WorkspaceSelectionTile::setSelected(bool selected) {
    if (selected == m_selected) {
        return;
    }
    m_selected = selected;
    const qreal target = selected ? 1.0 : 0.0;
    m_animation->stop();
    if (!isVisible()) {
        setProgress(target);
        return;
    }
    m_animation->setStartValue(m_progress);
    m_animation->setEndValue(target);
    m_animation->start();
}

QColor WorkspaceSelectionTile::fillColor() const { return mix(themecolor::kCard, themecolor::kSelectedFill, m_progress); }

QColor WorkspaceSelectionTile::borderColor() const { return mix(themecolor::kDivider, themecolor::kAccent, m_progress); }

QColor WorkspaceSelectionTile::menuButtonColor() const { return mix(themecolor::kControlFill, themecolor::kSelectedStrongFill, m_progress); }

void WorkspaceSelectionTile::setProgress(qreal progress) {
    m_progress = progress;
    static_cast<TileMenuButton*>(m_menuButton)->setFill(menuButtonColor());
    update();
}

void WorkspaceSelectionTile::openMenu() {
    m_menu->popup(m_menuButton->mapToGlobal(QPoint(0, m_menuButton->height())));
}

void WorkspaceSelectionTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).marginsRemoved(kShadowMargins.toMarginsF()).adjusted(0.5, 0.5, -0.5, -0.5);

    // A soft shadow, a little stronger when selected.
    const int layers = 4;
    const qreal strength = 0.035 + 0.045 * m_progress;
    painter.setPen(Qt::NoPen);
    for (int i = layers; i >= 1; --i) {
        QColor shade(themecolor::kShadow);
        shade.setAlphaF(float(strength * (layers - i + 1) / layers));
        painter.setBrush(shade);
        painter.drawRoundedRect(card.adjusted(-i * 0.5, i * 0.5, i * 0.5, i * (0.5 + m_progress * 0.5)), kRadius, kRadius);
    }

    painter.setBrush(fillColor());
    painter.setPen(QPen(borderColor(), 1.0));
    painter.drawRoundedRect(card, kRadius, kRadius);
}

void WorkspaceSelectionTile::mousePressEvent(QMouseEvent* event) {
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void WorkspaceSelectionTile::mouseReleaseEvent(QMouseEvent* event) {
    const bool tapped = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (tapped) {
        emit this->tapped();
    }
}

}  // namespace vantory
