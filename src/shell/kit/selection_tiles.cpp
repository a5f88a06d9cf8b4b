/*
 * Draws the selectable cards of a list and the small controls on them. One number from 0 (plain)
 * to 1 (selected) sets the look: setSelected() moves it, at once or through the animation, and
 * setProgress() stores it, recolours the menu buttons and asks for a repaint. Clicks and keys only
 * emit `tapped`; the tile does not select itself, so the listener has to call setSelected(). The
 * derived tiles add texts, a menu and an optional drag handle, and turn menu entries into signals
 * carrying an id.
 */
#include "shell/kit/selection_tiles.h"

#include "shell/kit/shared_cards.h"
#include "shell/kit/theme.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QKeyEvent>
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

// Blends each channel in a straight line: red 200 to red 100 at t 0.25 gives 175. QColor drops the
// alpha of a QRgb, so the result is opaque whatever alpha the theme constants carry.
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
    // Replaces the tool button's own painting entirely, so no style frame or text appears. Hover
    // and press share one look, a fill about 6 % darker.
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
            // The 2 px pen is centred on its path, so a path 1 px in covers exactly the outer 2 px
            // and nothing is clipped. The radius shrinks by the same 1 px to keep the corners
            // parallel.
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), themeradius::kButton - 1,
                                    themeradius::kButton - 1);
        }
        const int iconSize = 18;
        // Centres the icon: on a 28 px button it starts at (28 - 18) / 2 = 5.
        const QRect iconRect((width() - iconSize) / 2, (height() - iconSize) / 2, iconSize, iconSize);
        icon().paint(&painter, iconRect);
    }

private:
    QColor m_fill;
};

}  // namespace

// ---- SelectableTile ----

SelectableTile::SelectableTile(bool selected, Shadow shadow, QWidget* parent)
    : QWidget(parent), m_animation(new QVariantAnimation(this)), m_shadow(shadow) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_animation->setDuration(kAnimationMs);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setProgress(value.toReal()); });
    m_selected = selected;
    // Sets the first look without animating. No menu button exists yet, so this stores the value
    // and asks for a paint.
    setProgress(selected ? 1.0 : 0.0);
}

QMargins SelectableTile::shadowMargins() { return kShadowMargins; }

void SelectableTile::setSelected(bool selected) {
    if (selected == m_selected) {
        return;
    }
    m_selected = selected;
    const qreal target = selected ? 1.0 : 0.0;
    // Stops a running animation first, or its next step would overwrite the jump below.
    m_animation->stop();
    // Also false while a parent is hidden, so tiles on a page that is not shown change at once.
    if (!isVisible()) {
        setProgress(target);
        return;
    }
    // Starts from the look drawn now, so a reversal does not flash: deselected at 0.6, the tile
    // runs from 0.6 to 0, still over the full duration.
    m_animation->setStartValue(m_progress);
    m_animation->setEndValue(target);
    m_animation->start();
}

QColor SelectableTile::fillColor() const { return mix(themecolor::kCard, themecolor::kSelectedFill, m_progress); }

QColor SelectableTile::borderColor() const { return mix(themecolor::kDivider, themecolor::kAccent, m_progress); }

QColor SelectableTile::controlFillColor() const {
    return mix(themecolor::kControlFill, themecolor::kSelectedStrongFill, m_progress);
}

// The button becomes a child of the tile, but the caller must place it in a layout. The tile does
// not take over `menu`: it has to live for as long as the button can be clicked.
QToolButton* SelectableTile::addMenuButton(QMenu* menu, const QString& toolTip) {
    auto* button = new TileMenuButton(this);
    button->setFixedSize(28, 28);
    button->setIcon(materialIcon(QStringLiteral("more_horiz"), QColor(themecolor::kIcon)));
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    button->setCursor(Qt::ArrowCursor);
    // Coloured by hand once, since setProgress() next reaches the button only when the selection
    // changes.
    button->setFill(controlFillColor());
    connect(button, &QToolButton::clicked, this, [button, menu] {
        menu->popup(button->mapToGlobal(QPoint(0, button->height())));
    });
    m_menuButtons.append(button);
    return button;
}

// The single place that changes m_progress, so the tile and its buttons cannot drift apart in
// colour.
void SelectableTile::setProgress(qreal progress) {
    m_progress = progress;
    for (const QPointer<QToolButton>& button : m_menuButtons) {
        if (button) {
            // The cast holds because addMenuButton() alone fills this list, and with
            // TileMenuButton objects only. The QPointer turns null when a button is deleted
            // elsewhere.
            static_cast<TileMenuButton*>(button.data())->setFill(controlFillColor());
        }
    }
    update();
}

void SelectableTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QMargins margins = m_shadow == Shadow::soft ? kShadowMargins : QMargins();
    // The half pixel puts the 1 px border on pixel centres, which keeps it sharp. A 200 x 60 tile
    // with the soft shadow gets its card at (2.5, 1.5), 195 x 54 in size.
    const QRectF card = QRectF(rect()).marginsRemoved(margins.toMarginsF()).adjusted(0.5, 0.5, -0.5, -0.5);

    if (m_shadow == Shadow::soft) {
        // A soft shadow, a little stronger when selected.
        const int layers = 4;
        // 0.035 for the plain look up to 0.08 for the selected one.
        const qreal strength = 0.035 + 0.045 * m_progress;
        painter.setPen(Qt::NoPen);
        // From the widest, faintest layer to the narrowest: i = 4 has a quarter of the strength, i
        // = 1 all of it. The layers overlap, so the shadow darkens towards the card.
        for (int i = layers; i >= 1; --i) {
            QColor shade(themecolor::kShadow);
            shade.setAlphaF(float(strength * (layers - i + 1) / layers));
            painter.setBrush(shade);
            // The widest layer reaches 2 px out at the sides and 2 to 4 px down at the bottom,
            // which just fits kShadowMargins; larger offsets need larger margins, or the widget
            // edge cuts the shadow.
            painter.drawRoundedRect(card.adjusted(-i * 0.5, i * 0.5, i * 0.5, i * (0.5 + m_progress * 0.5)), kRadius,
                                    kRadius);
        }
    }

    // Comes after the shadow: the opaque fill covers the layers under the card and leaves only
    // their rim visible.
    painter.setBrush(fillColor());
    painter.setPen(QPen(borderColor(), 1.0));
    painter.drawRoundedRect(card, kRadius, kRadius);
    if (hasFocus()) {
        painter.setPen(QPen(QColor(themecolor::kFocusRing), 2.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(card.adjusted(1, 1, -1, -1), kRadius - 1, kRadius - 1);
    }
}

// Only a left press arms the tap. Pressing another button while the left one is held disarms it
// again.
void SelectableTile::mousePressEvent(QMouseEvent* event) {
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void SelectableTile::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        emit tapped();
        return;
    }
    // The base class ignores other keys, so they travel on to the parent widget.
    QWidget::keyPressEvent(event);
}

// The ring in paintEvent() depends on hasFocus(), so gaining and losing the focus both repaint.
void SelectableTile::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void SelectableTile::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void SelectableTile::mouseReleaseEvent(QMouseEvent* event) {
    // The tile keeps the mouse while a button is down, so a release outside arrives here too; the
    // position check lets the user cancel by dragging off the tile.
    const bool tapped = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (tapped) {
        emit this->tapped();
    }
}

// ---- SelectionTile ----

SelectionTile::SelectionTile(const QString& title, const QString& subtitle, bool selected, QWidget* dragHandle,
                             QWidget* parent)
    : SelectableTile(selected, Shadow::soft, parent),
      m_title(new ElidedLabel(title, this)),
      m_subtitle(new ElidedLabel(subtitle, this)),
      m_menu(new QMenu(this)),
      m_dragHandle(dragHandle) {
    QFont titleFont = themeFont(FontRole::itemTitle);
    m_title->setFont(titleFont);
    m_title->setTextColor(QColor(themecolor::kText));
    QFont subtitleFont = themeFont(FontRole::caption);
    subtitleFont.setPixelSize(11);
    m_subtitle->setFont(subtitleFont);
    m_subtitle->setTextColor(QColor(themecolor::kMutedText));
    // The tool tip and the menu start empty; setMenuToolTip() and addMenuAction() fill them.
    m_menuButton = addMenuButton(m_menu, QString());

    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(themespacing::kTextLineGap);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);

    auto* row = new QHBoxLayout(this);
    // The shadow's room is added to the padding, so the content is spaced from the card's edge and
    // not from the widget's.
    row->setContentsMargins(shadowMargins() + QMargins(themespacing::kBlockGap, themespacing::kBlockGap, themespacing::kControlGap, themespacing::kBlockGap));
    row->setSpacing(0);
    if (m_dragHandle) {
        // Adding the handle to the layout makes it a child of this tile, which then deletes it
        // along with itself.
        row->addWidget(m_dragHandle);
        row->addSpacing(themespacing::kControlGap);
    }
    // The texts get all the spare width. When it runs short the labels shrink and elide, and the
    // button keeps its place.
    row->addLayout(texts, 1);
    row->addSpacing(themespacing::kControlGap);
    row->addWidget(m_menuButton, 0, Qt::AlignVCenter);
}

QString SelectionTile::title() const { return m_title->text(); }

QString SelectionTile::subtitle() const { return m_subtitle->text(); }

void SelectionTile::setTitle(const QString& title) { m_title->setText(title); }

void SelectionTile::setSubtitle(const QString& subtitle) { m_subtitle->setText(subtitle); }

// The id is captured by value and need not be unique: two entries added with the same id report
// the same number.
void SelectionTile::addMenuAction(const QString& text, int id) {
    connect(m_menu->addAction(text), &QAction::triggered, this, [this, id] { emit menuActionTriggered(id); });
}

void SelectionTile::setMenuToolTip(const QString& toolTip) {
    m_menuButton->setToolTip(toolTip);
    m_menuButton->setAccessibleName(toolTip);
}

// ---- TileDragHandle ----

TileDragHandle::TileDragHandle(QWidget* parent) : QWidget(parent) {
    // No mouse handler is overridden here, so a press that nobody intercepts passes on to the tile
    // underneath.
    setFixedSize(26, 26);
    setCursor(Qt::OpenHandCursor);
    setToolTip(QStringLiteral("拖动排序"));
}

void TileDragHandle::setCurrent(bool current) {
    if (m_current != current) {
        m_current = current;
        update();
    }
}

void TileDragHandle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // fromRgba() keeps the alpha of the theme colour, unlike the QColor(QRgb) constructor.
    painter.setBrush(QColor::fromRgba(m_current ? themecolor::kSelectedControlFill : themecolor::kPaneHandleFill));
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
    // An 18 px icon in the 26 px box leaves (26 - 18) / 2 = 4 px on each side. The pixmap is made
    // for the screen's pixel ratio but drawn at this fixed logical size.
    painter.drawPixmap(QRect(4, 4, 18, 18), materialIconPixmap(QStringLiteral("drag_indicator"), 18,
                                                               QColor::fromRgba(themecolor::kPaneHandleIcon),
                                                               devicePixelRatioF()));
}

// ---- WorkspaceSelectionTile ----

WorkspaceSelectionTile::WorkspaceSelectionTile(const QString& title, const QString& subtitle, bool selected,
                                               QWidget* dragHandle, QWidget* parent)
    : SelectionTile(title, subtitle, selected, dragHandle, parent) {
    setMenuToolTip(QStringLiteral("工作区操作"));
    addMenuAction(QStringLiteral("编辑"), int(WorkspaceMenuAction::rename));
    addMenuAction(QStringLiteral("删除"), int(WorkspaceMenuAction::delete_));
    // Turns the id back into the enum it was made from above. An entry added later with
    // addMenuAction() comes through here as well, so its id must be a WorkspaceMenuAction value.
    connect(this, &SelectionTile::menuActionTriggered, this,
            [this](int id) { emit menuActionChosen(WorkspaceMenuAction(id)); });
}

}  // namespace vantory
