/*
 * Puts up a modal sheet of creation tiles inside a host widget, and paints the tiles, panel and
 * backdrop itself. open() dismisses any sheet already on the host and shows a new one; Escape,
 * backdrop clicks and tile clicks all end in choose(), which closes once and posts the chosen
 * creation to the event loop. Until then the focusChanged handler, focusNextPrevChild() and the
 * application-wide eventFilter() hold keyboard focus inside and follow the host's size. A free
 * function also turns a folder id into a readable path by climbing its parents.
 */
#include "shell/kit/quick_create_sheet.h"

#include "shell/kit/desktop_shell_state.h"
#include "shell/kit/flow_layout.h"
#include "workspace/workspace_state.h"
#include "shell/kit/theme.h"
#include "shell/kit/tone_button.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace vantory {

namespace {

constexpr int kTileWidth = 168;
constexpr int kTileGap = themespacing::kBlockGap;
constexpr int kIconBox = 34;
constexpr int kIconSize = 18;
constexpr int kPadding = themespacing::kSectionGap;
constexpr qreal kFocusRingWidth = 2.0;

// The subtitle cut to two lines, the second ending in an ellipsis when it does not fit.
QStringList twoLines(const QString& text, const QFont& font, int width) {
    // The layout is used for measuring only: it finds where each line starts and ends at this
    // width, and the caller paints the returned strings.
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList lines;
    while (lines.size() < 2) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        const QString part = text.mid(line.textStart(), line.textLength());
        // Only text left over after the second line needs an ellipsis. The whole remainder is
        // elided, not just the line: with 50 characters broken at 20 and 40, the second line ends
        // at 40 < 50, so everything from 20 on goes to elidedText(), which cuts it to the width.
        if (lines.size() == 1 && line.textStart() + line.textLength() < text.size()) {
            lines.append(QFontMetrics(font).elidedText(text.mid(line.textStart()), Qt::ElideRight, width));
        } else {
            lines.append(part);
        }
    }
    layout.endLayout();
    return lines;
}

}  // namespace

QuickCreateActionButton::QuickCreateActionButton(const QString& icon, const QString& title, const QString& subtitle,
                                                 QWidget* parent)
    : QAbstractButton(parent), m_icon(icon), m_subtitle(subtitle) {
    setText(title);
    setToolTip(subtitle);
    setCursor(Qt::PointingHandCursor);
    setFixedWidth(kTileWidth);
    // The height comes from the theme fonts and constants, not from the texts, so a tile with a
    // short subtitle is as tall as its neighbours.
    setFixedHeight(sizeHint().height());
}

QSize QuickCreateActionButton::sizeHint() const {
    QFont subtitleFont = themeFont(FontRole::caption);
    // The 4 here and the 10 below are the gaps paintEvent() leaves under the title and the icon
    // box; change them in both places. Two subtitle lines are reserved even when one is enough.
    const int textHeight = QFontMetrics(themeFont(TextStyle::titleSmall)).height() + 4 +
                           2 * QFontMetrics(subtitleFont).lineSpacing();
    return {kTileWidth, kPadding * 2 + kIconBox + 10 + textHeight};
}

void QuickCreateActionButton::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void QuickCreateActionButton::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void QuickCreateActionButton::keyPressEvent(QKeyEvent* event) {
    // The Enter check comes first; keys it does not take go on to QAbstractButton, which handles
    // Space.
    if (clickOnEnter(this, event)) {
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void QuickCreateActionButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent(themecolor::kAccent);
    const qreal border = hasFocus() ? kFocusRingWidth : 1.0;
    painter.setPen(QPen(QColor(hasFocus() ? themecolor::kFocusRing : themecolor::kCardBorder), border));
    painter.setBrush(QColor(m_hovered || isDown() ? themecolor::kSelectedFill : themecolor::kCard));
    // A pen is centred on its outline, so the rectangle shrinks by half the pen width: 1 px per
    // side for the focus ring, 0.5 px otherwise. Without this the outer half of the border would
    // be clipped.
    painter.drawRoundedRect(QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2),
                            themeradius::kCard, themeradius::kCard);

    QColor tint = accent;
    tint.setAlphaF(0.10);
    const QRect iconBox(kPadding, kPadding, kIconBox, kIconBox);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    painter.drawRoundedRect(iconBox, themeradius::kBadge, themeradius::kBadge);
    // For the 34 px box center() lies 16 px from its left edge, as QRect rounds down; taking off
    // 18 / 2 - 1 = 8 starts the icon 8 px in and leaves 8 px on the far side too.
    painter.drawPixmap(QRect(iconBox.center() - QPoint(kIconSize / 2 - 1, kIconSize / 2 - 1), QSize(kIconSize, kIconSize)),
                       materialIconPixmap(m_icon, kIconSize, accent, devicePixelRatioF()));

    const int textWidth = width() - 2 * kPadding;
    int y = iconBox.bottom() + 10;
    QFont titleFont = themeFont(FontRole::itemTitle);
    painter.setFont(titleFont);
    painter.setPen(QColor(themecolor::kText));
    const QFontMetrics titleMetrics(titleFont);
    painter.drawText(QRect(kPadding, y, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(text(), Qt::ElideRight, textWidth));
    y += titleMetrics.height() + 4;
    QFont subtitleFont = themeFont(FontRole::caption);
    painter.setFont(subtitleFont);
    painter.setPen(QColor(themecolor::kMutedText));
    const QFontMetrics subtitleMetrics(subtitleFont);
    for (const QString& line : twoLines(m_subtitle, subtitleFont, textWidth)) {
        painter.drawText(QRect(kPadding, y, textWidth, subtitleMetrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter,
                         line);
        y += subtitleMetrics.lineSpacing();
    }
}

// Climbs from the folder to its parents, putting each name in front. A folder "b" inside "a",
// where "a" has no parent, gathers "b", then "a", and gives "a / b". A parent id that matches no
// folder ends the climb and keeps the names found so far.
QString quickCreateFolderPathLabel(const WorkspaceState& state, const QString& folderId) {
    QStringList names;
    QStringList visited;  // a parent loop in damaged data ends at the first repeat
    QString id = folderId;
    while (id != kNotesRootId && !visited.contains(id)) {
        const auto it = std::find_if(state.folders.begin(), state.folders.end(),
                                     [&](const NoteFolder& folder) { return folder.id == id; });
        if (it == state.folders.end()) {
            break;
        }
        visited.append(id);
        names.prepend(it->name);
        if (!it->parentId) {
            break;
        }
        id = *it->parentId;
    }
    return names.isEmpty() ? QStringLiteral("笔记根目录") : names.join(QStringLiteral(" / "));
}

// --- the sheet ---------------------------------------------------------------------------------

namespace {

// The white panel with rounded upper corners and a hairline along its top edge.
class SheetPanel : public QWidget {
public:
    explicit SheetPanel(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("quickCreatePanel")); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The lower edge is pushed kRadius below the widget, so the bottom corners and bottom line
        // are clipped away and the panel meets the host's edge squarely. The half-pixel inset puts
        // the 1 px pen on whole pixels.
        const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, kRadius);
        shape.addRoundedRect(area, kRadius, kRadius);
        painter.setPen(QPen(QColor(themecolor::kCardBorder), 1));
        painter.setBrush(QColor(themecolor::kCard));
        painter.drawPath(shape);
    }

private:
    static constexpr int kRadius = themeradius::kSheet;
};

}  // namespace

QuickCreateSheet* QuickCreateSheet::open(DesktopShellState& shell, QWidget* host, QWidget* context,
                                         const QList<QuickCreateTile>& tiles) {
    // Must come before the constructor: dismissing hands the focus back, and the new sheet then
    // records that widget as the one to return to, not a tile of the old sheet. A dismissed sheet
    // remains a child of the host until its deferred deletion, but dismissing it again does
    // nothing.
    for (auto* earlier : host->findChildren<QuickCreateSheet*>(Qt::FindDirectChildrenOnly)) {
        earlier->dismiss();
    }
    auto* sheet = new QuickCreateSheet(shell, host, context, tiles);
    sheet->setGeometry(host->rect());
    sheet->show();
    sheet->raise();
    // The sheet itself takes the focus, not a tile, so the first Tab lands on the first tile and
    // Shift+Tab on the last.
    sheet->setFocus(Qt::PopupFocusReason);
    return sheet;
}

QuickCreateSheet::QuickCreateSheet(DesktopShellState& shell, QWidget* host, QWidget* context,
                                   const QList<QuickCreateTile>& tiles)
    : QWidget(host), m_shell(&shell), m_context(context), m_focusBefore(QApplication::focusWidget()) {
    setObjectName(QStringLiteral("quickCreateSheet"));
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("快速创建"));
    // Application-wide: Escape must close the sheet wherever in the window the focus is, and
    // the host's resizes come through here too.
    qApp->installEventFilter(this);
    // Modal: a widget under the backdrop that takes the focus (a page focusing its field) gives
    // it back. Other windows, such as a dialog, keep theirs.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // `now` is null when the application loses the focus. The m_closed test lets choose()
        // return the focus to the page without this handler pulling it back.
        if (!m_closed && now && now != this && !isAncestorOf(now) && now->window() == window()) {
            setFocus(Qt::OtherFocusReason);
        }
    });

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The stretch takes the spare height, which keeps the panel at the bottom.
    outer->addStretch(1);
    m_panel = new SheetPanel(this);
    outer->addWidget(m_panel);

    auto* column = new QVBoxLayout(m_panel);
    column->setContentsMargins(themespacing::kDialogPadding, themespacing::kPageEdge, themespacing::kDialogPadding, themespacing::kDialogPadding);
    column->setSpacing(themespacing::kCardItemGap);
    auto* title = new QLabel(QStringLiteral("快速创建"), m_panel);
    title->setObjectName(QStringLiteral("quickCreateTitle"));
    QFont titleFont = themeFont(TextStyle::titleLarge);
    titleFont.setWeight(QFont::Bold);
    title->setFont(titleFont);
    column->addWidget(title);
    auto* lead = new QLabel(QStringLiteral("从这里直接进入最常用的创建流程。"), m_panel);
    lead->setFont(themeFont(FontRole::body));
    QPalette leadPalette = lead->palette();
    leadPalette.setColor(QPalette::WindowText, QColor(themecolor::kMutedText));
    lead->setPalette(leadPalette);
    column->addWidget(lead);
    column->addSpacing(themespacing::kBlockGap);

    auto* tileBox = new QWidget(m_panel);
    tileBox->setObjectName(QStringLiteral("quickCreateTiles"));
    auto* flow = new FlowLayout(tileBox, kTileGap);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const QuickCreateTile& tile : tiles) {
        auto* button = new QuickCreateActionButton(tile.icon, tile.title, tile.subtitle, tileBox);
        // tile() finds buttons by this name, so icons should be unique within a sheet; with a
        // duplicate it returns just one of them.
        button->setObjectName(QStringLiteral("quickCreateTile-") + tile.icon);
        // The function is copied into the lambda because the tile list belongs to the caller and
        // may be gone by the time of the click.
        connect(button, &QAbstractButton::clicked, this, [this, create = tile.create] { choose(create); });
        flow->addWidget(button);
    }
    column->addWidget(tileBox);
}

QList<QuickCreateActionButton*> QuickCreateSheet::tiles() const {
    return m_panel->findChildren<QuickCreateActionButton*>();
}

QuickCreateActionButton* QuickCreateSheet::tile(const QString& icon) const {
    return m_panel->findChild<QuickCreateActionButton*>(QStringLiteral("quickCreateTile-") + icon);
}

// An empty function tells choose() to close and start nothing.
void QuickCreateSheet::dismiss() { choose({}); }

void QuickCreateSheet::choose(const std::function<void(QWidget*)>& create) {
    if (m_closed) {
        return;
    }
    // Set before anything that moves the focus or emits a signal, since either can lead back here;
    // a second call then returns at the top.
    m_closed = true;
    qApp->removeEventFilter(this);
    hide();
    // Null when nothing had the focus at opening or that widget has since been destroyed.
    if (QWidget* before = m_focusBefore) {
        before->setFocus(Qt::PopupFocusReason);
    }
    emit closed();
    // Deferred because the call usually comes from a tile's clicked signal or one of the sheet's
    // own event handlers, which are still on the stack.
    deleteLater();
    if (!create) {
        return;
    }
    // Pop first, then run: the creation's dialog must not stand over a sheet that is going.
    QTimer::singleShot(0, [shell = m_shell, context = m_context, create] {
        // The captures are guarded pointers copied out of the sheet, so they read null if their
        // object died in the meantime, and the sheet's own deletion does not matter.
        if (shell && shell->isMounted() && context) {
            create(context);
        }
    });
}

void QuickCreateSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor scrim(themecolor::kText);
    scrim.setAlphaF(0.32f);
    painter.fillRect(rect(), scrim);
}

void QuickCreateSheet::mousePressEvent(QMouseEvent* event) {
    // Presses on the panel's labels and gaps propagate up to here as well. They do not close the
    // sheet, but are accepted below so that they never reach the host.
    if (!m_panel->geometry().contains(event->position().toPoint())) {
        dismiss();
    }
    event->accept();
}

void QuickCreateSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// QWidget passes a child's Tab up to its parent, so this also runs when a tile has the focus.
// Returning true even without a reachable tile stops the focus from leaving the sheet.
bool QuickCreateSheet::focusNextPrevChild(bool next) {
    // Tab goes round the tiles: what lies under the backdrop is out of reach while the sheet is open.
    QList<QWidget*> reachable;
    for (QuickCreateActionButton* button : tiles()) {
        if (button->isVisibleTo(this) && button->isEnabled() && (button->focusPolicy() & Qt::TabFocus)) {
            reachable.append(button);
        }
    }
    if (reachable.isEmpty()) {
        return true;
    }
    const qsizetype at = reachable.indexOf(QApplication::focusWidget());
    const qsizetype count = reachable.size();
    // Adding count - 1 steps back without a negative remainder: with three tiles, back from 0
    // gives (0 + 2) % 3 = 2, and forward from 2 gives 3 % 3 = 0. An index of -1 means no tile has
    // the focus.
    const qsizetype target = at < 0 ? (next ? 0 : count - 1) : (at + (next ? 1 : count - 1)) % count;
    reachable[target]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

bool QuickCreateSheet::eventFilter(QObject* watched, QEvent* event) {
    // The host does not lay out the sheet, so its size is copied by hand; the event still goes on
    // to the host.
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    } else if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
               !m_closed) {
        // A key press reaches the QWindow before the widget; the cast gives null there and lets it
        // through to be caught at the widget. Escape in another window, such as a dialog, is left
        // alone.
        const auto* target = qobject_cast<QWidget*>(watched);
        if (target && target->window() == window()) {
            dismiss();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace vantory
