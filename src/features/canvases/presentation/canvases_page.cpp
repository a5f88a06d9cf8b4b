/*
 * Builds the page and the side pane of the canvases route. Both take a workspace state in
 * refresh() and resolve the active space and drawing through the same two helpers, so that they
 * agree on what is current. User actions go the other way, to the controller's canvases actions or
 * the prompt functions, and the next refresh() sets titles and selection again. The page makes one
 * editor late, behind the card or when it must show, and keeps it from drawing to drawing.
 * CanvasesModule links the two: the pane reports the drawing pointed at, and the page has the
 * editor prepare it.
 */
#include "features/canvases/presentation/canvases_page.h"

#include "shell/kit/shared_cards.h"
#include "shell/kit/handle_reorder_list.h"
#include "shell/kit/menu_button.h"
#include "shell/kit/selection_tiles.h"
#include "shell/kit/tone_button.h"
#include "workspace/workspace_controller.h"
#include "shell/kit/system_open.h"
#include "shell/kit/theme.h"
#include "features/canvases/presentation/canvas_editor_host.h"
#include "features/canvases/presentation/canvas_host_view.h"
#include "features/canvases/presentation/canvases_module.h"
#include "features/canvases/actions/workspace_controller_canvases.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QFrame>
#include <QIcon>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>
#include <QToolButton>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace vantory {
namespace {

// Falls back to the first space when the active id matches none, so the result is null only when
// there are no spaces. The pointer leads into `state` and holds only while that state is left
// unchanged.
const CanvasWorkspace* activeSpace(const WorkspaceState& state) {
    for (const CanvasWorkspace& space : state.canvasWorkspaces) {
        if (space.id == state.activeCanvasWorkspaceId) {
            return &space;
        }
    }
    return state.canvasWorkspaces.isEmpty() ? nullptr : &state.canvasWorkspaces.first();
}

// Searches the active space alone. An active id that belongs to another space matches nothing
// here: with drawings a and b in this space and c as the active id, the result is a. Null means
// that there is no space, or that the space has no drawings.
const CanvasFile* activeCanvas(const WorkspaceState& state) {
    const CanvasWorkspace* space = activeSpace(state);
    if (!space) {
        return nullptr;
    }
    for (const CanvasFile& canvas : space->canvases) {
        if (canvas.id == state.activeCanvasId) {
            return &canvas;
        }
    }
    return space->canvases.isEmpty() ? nullptr : &space->canvases.first();
}

// Centres `widget` in `column` between stretches of a row of its own. Added with a centring
// alignment instead, a widget holding wrapped text gets the height of the column's full width
// (fewer lines) but only its own narrower width, and loses its last lines.
void addCentred(QVBoxLayout* column, QWidget* widget) {
    // The row has no parent yet; addLayout() below hands it to the column, which then owns it.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch();
    row->addWidget(widget);
    row->addStretch();
    column->addLayout(row);
}

// Makes one page of the stack: centred text and, below it, `extra` when one is given, which the
// layout makes a child of the box. The label is named after the page with "Text" added; the
// constructor relies on that name to find the damaged notice's label again.
QWidget* notice(const QString& objectName, const QString& text, QWidget* parent, QWidget* extra = nullptr) {
    auto* box = new QWidget(parent);
    box->setObjectName(objectName);
    auto* column = new QVBoxLayout(box);
    column->addStretch();
    auto* label = new QLabel(text, box);
    label->setObjectName(objectName + QStringLiteral("Text"));
    label->setAlignment(Qt::AlignCenter);
    addCentred(column, label);
    if (extra) {
        column->addWidget(extra, 0, Qt::AlignHCenter);
    }
    column->addStretch();
    return box;
}

QLabel* iconLabel(const QString& icon, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    // The pixmap is made for the pixel ratio that `parent` has at this moment, so `parent` must
    // exist before the label is filled.
    label->setPixmap(materialIconPixmap(icon, size, QColor(themecolor::kAccent), parent->devicePixelRatioF()));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// The "Hide" pill over the editor's right edge: nearly opaque white, rounded.
class HidePill : public QWidget {
public:
    explicit HidePill(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill(themecolor::kCard);
        fill.setAlphaF(0.94f);
        painter.setPen(QPen(QColor(themecolor::kCardBorder), 1));
        painter.setBrush(fill);
        // A 1 px pen is centred on its path, so the box is pulled in by half a pixel to keep the
        // whole line inside the widget. At 80 x 30 the box is 79 x 29 and the corner radius 14.5,
        // which makes both ends half circles.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    }
};

// The space menu's rows of spaces are two lines, the name over its count of drawings; each line
// is drawn by the menu's own style as a row of its own over the row's one background, so that
// the check box, the highlight and the text's place are those of the other rows. A row is a space
// when its text holds a line break (a menu row is one line otherwise).
class SpaceMenuStyle : public QProxyStyle {
public:
    // Packs both lines into the one string a menu action can hold; lineBreak() and the two line
    // functions take it apart again. A space "R&D" with 3 drawings gives "R&&D", a line break and
    // "3 个画布".
    static QString rowText(const QString& name, qsizetype canvases) {
        // Doubled, an "&" is shown as itself instead of marking a shortcut key.
        QString shown = QString(name).replace(QLatin1Char('&'), QStringLiteral("&&"));
        // A line break inside the name would be taken for the one that parts name from count, so
        // it becomes a space first.
        return shown.replace(QLatin1Char('\n'), QLatin1Char(' ')) + QLatin1Char('\n') +
               QStringLiteral("%1 个画布").arg(canvases);
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        // The null check has to come before lineBreak(), which dereferences the item. Whatever is
        // not a space's row is left to the base style, here and in drawControl() alike.
        if (type != CT_MenuItem || !item || lineBreak(*item) < 0) {
            return QProxyStyle::sizeFromContents(type, option, size, widget);
        }
        const QStyleOptionMenuItem name = nameLine(*item);
        const QStyleOptionMenuItem count = countLine(*item);
        // Measured with the mnemonic flag, a doubled "&" counts as the single one that is drawn.
        const QRect nameBox = QFontMetrics(name.font).boundingRect(QRect(), Qt::TextSingleLine | Qt::TextShowMnemonic,
                                                                    name.text);
        // The row must fit the wider of the two lines, each measured in its own font, since the
        // count uses the caption font.
        const int width = qMax(nameBox.width(), QFontMetrics(count.font).horizontalAdvance(count.text));
        // The base style adds its margins and check box space to the name's line as to an ordinary
        // row; the count then adds height only.
        const QSize top = QProxyStyle::sizeFromContents(type, &name, QSize(width, size.height()), widget);
        return {top.width(), top.height() + countHeight(count)};
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (element != CE_MenuItem || !item || lineBreak(*item) < 0) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        // The base style draws the row three times. This first pass has no text and no check box
        // and gives the background and the highlight over the full height; the two text passes go
        // on top of it.
        QStyleOptionMenuItem back(*item);
        back.text.clear();
        back.checkType = QStyleOptionMenuItem::NotCheckable;
        back.checked = false;
        QProxyStyle::drawControl(element, &back, painter, widget);

        QStyleOptionMenuItem name = nameLine(*item);
        QStyleOptionMenuItem count = countLine(*item);
        // The same height that sizeFromContents() added, so the name's line gets back the height
        // of an ordinary row.
        const int bottom = countHeight(count);
        // QRect's bottom is the last row of pixels inside it. For a row from 0 to 49 and a count
        // height of 18, the name gets 0 to 31 and the count 32 to 49, with neither gap nor
        // overlap.
        name.rect.setBottom(item->rect.bottom() - bottom);
        count.rect.setTop(name.rect.bottom() + 1);
        QProxyStyle::drawControl(element, &name, painter, widget);
        QProxyStyle::drawControl(element, &count, painter, widget);
    }

private:
    // Tells a space's row from the others: the position of the break, or -1 for a one-line row and
    // for anything that is not a normal item, such as a separator.
    static qsizetype lineBreak(const QStyleOptionMenuItem& item) {
        return item.menuItemType == QStyleOptionMenuItem::Normal ? item.text.indexOf(QLatin1Char('\n')) : -1;
    }
    // A line over the row's background: the highlight is drawn once, for the whole row.
    static QStyleOptionMenuItem line(const QStyleOptionMenuItem& item) {
        QStyleOptionMenuItem line(item);
        line.palette.setColor(QPalette::Highlight, Qt::transparent);
        return line;
    }
    // Precondition for this and countLine(): the item has a line break. The check state stays in
    // the name's copy, so the check box is drawn beside the name.
    static QStyleOptionMenuItem nameLine(const QStyleOptionMenuItem& item) {
        QStyleOptionMenuItem name = line(item);
        name.text = item.text.left(lineBreak(item));
        return name;
    }
    static QStyleOptionMenuItem countLine(const QStyleOptionMenuItem& item) {
        QStyleOptionMenuItem count = line(item);
        count.text = item.text.mid(lineBreak(item) + 1);
        // The count's line draws no second check box. The option's other fields are copied
        // unchanged, so its text is placed by the same menu measures as the name.
        count.checkType = QStyleOptionMenuItem::NotCheckable;
        count.checked = false;
        count.font = themeFont(FontRole::caption);
        // On the highlighted row the palette's own text colours are kept, since the muted one is
        // chosen for the plain background.
        if (!(item.state & State_Selected)) {
            for (const QPalette::ColorRole role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText}) {
                count.palette.setColor(role, QColor(themecolor::kMutedText));
            }
        }
        return count;
    }
    // Used for both measuring and drawing; the two must agree, or the lines would be cut or drift
    // apart.
    static int countHeight(const QStyleOptionMenuItem& count) {
        return QFontMetrics(count.font).height() + themespacing::kTextLineGap;
    }
};

}  // namespace

// ---- page ----

CanvasesPage::CanvasesPage(DesktopShellState& shell, QWidget* parent) : QWidget(parent), m_shell(shell) {
    // Builds every page of the stack up front except the editor itself, which makeEditor() adds
    // later. Which page is current is the page's whole display state: contentState(), the timers'
    // handlers and the pointer handler all ask the stack instead of keeping a flag.
    setObjectName(QStringLiteral("canvasesPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    column->addWidget(m_stack);

    m_noSpace = notice(QStringLiteral("canvasesNoSpace"), QStringLiteral("暂无画布空间"), m_stack);
    m_noCanvas = notice(QStringLiteral("canvasesNoCanvas"), QStringLiteral("请先在左侧选择一个画布。"), m_stack);

    // The drawing's card while the editor is hidden.
    m_hidden = new QWidget(m_stack);
    m_hidden->setObjectName(QStringLiteral("canvasesEditorHidden"));
    auto* hiddenColumn = new QVBoxLayout(m_hidden);
    hiddenColumn->addStretch();
    auto* card = new QFrame(m_hidden);
    card->setProperty("vantoryCard", true);
    card->setMaximumWidth(360);
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(themespacing::kCentredCardInset);
    cardColumn->setSpacing(themespacing::kSectionGap);
    cardColumn->addWidget(iconLabel(QStringLiteral("draw"), 48, card));
    m_hiddenTitle = new QLabel(card);
    m_hiddenTitle->setObjectName(QStringLiteral("canvasesCurrentName"));
    // Rich text, for the bold name; whatever is set here has to be escaped first, as refresh()
    // does.
    m_hiddenTitle->setTextFormat(Qt::RichText);
    m_hiddenTitle->setAlignment(Qt::AlignCenter);
    m_hiddenTitle->setWordWrap(true);
    cardColumn->addWidget(m_hiddenTitle);
    auto* hint = new QLabel(QStringLiteral("画布编辑器可以在这里直接打开，随时进入或隐藏。"), card);
    hint->setObjectName(QStringLiteral("canvasesEditorHint"));
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignCenter);
    setTone(hint, tone::kMuted);
    cardColumn->addWidget(hint);
    auto* open = new ToneButton(QStringLiteral("open_in_new"), QStringLiteral("打开画布编辑器"),
                                QColor(themecolor::kAccent), ToneButton::Kind::filled, card);
    open->setObjectName(QStringLiteral("canvasesOpenEditor"));
    // The button changes only the module's flag and does not touch the stack; refresh() reads the
    // flag and picks the page.
    connect(open, &QAbstractButton::clicked, this, [this] { CanvasesModule::of(m_shell).setEditorVisible(true); });
    cardColumn->addWidget(open, 0, Qt::AlignHCenter);
    addCentred(hiddenColumn, card);
    hiddenColumn->addStretch();

    m_editorPage = new QWidget(m_stack);
    auto* editorColumn = new QVBoxLayout(m_editorPage);
    editorColumn->setContentsMargins(0, 0, 0, 0);
    // The pill lies in no layout, because it floats over the editor. placeHidePill() gives it its
    // geometry and has to run again whenever the editor page changes size, which is what the event
    // filter below is for.
    m_hidePill = new HidePill(m_editorPage);
    auto* pillRow = new QHBoxLayout(m_hidePill);
    pillRow->setContentsMargins(themespacing::inset(themespacing::kLabelGap, themespacing::kTextLineGap));
    auto* hide = new QToolButton(m_hidePill);
    hide->setObjectName(QStringLiteral("canvasesHideEditor"));
    hide->setText(QStringLiteral("Hide"));
    hide->setIcon(materialIcon(QStringLiteral("visibility_off"), QColor(themecolor::kAccent)));
    hide->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    hide->setAutoRaise(true);
    setKit(hide, kit::kIconButton);
    pillRow->addWidget(hide);
    connect(hide, &QToolButton::clicked, this, [this] { CanvasesModule::of(m_shell).setEditorVisible(false); });
    m_editorPage->installEventFilter(this);

    m_dialogNotice = notice(QStringLiteral("canvasesDialogOpen"),
                            QStringLiteral("A dialog is open, so the canvas editor is hidden temporarily."), m_stack);

    // A drawing whose file cannot be read: it is left as it is until the user starts over.
    auto* startOver = new ToneButton(QStringLiteral("restart_alt"), QStringLiteral("重新开始（保留原文件副本）"),
                                     QColor(themecolor::kAccent), ToneButton::Kind::filled);
    // Made without a parent; notice() puts it into its layout, which gives it one.
    startOver->setObjectName(QStringLiteral("canvasesStartOver"));
    m_damaged = notice(QStringLiteral("canvasesDamaged"), QString(), m_stack, startOver);
    m_damagedText = m_damaged->findChild<QLabel*>(QStringLiteral("canvasesDamagedText"));
    m_damagedText->setWordWrap(true);
    m_damagedText->setMaximumWidth(520);
    m_damagedText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    connect(startOver, &QAbstractButton::clicked, this, [this] {
        // Starting over changes the workspace, which may refresh this page or even end it before
        // the call returns. So the id is copied out of m_damagedId, and m_shell, a member of the
        // page, is used afterwards only if the page is still there.
        const QPointer<CanvasesPage> self(this);
        const QString canvasId = m_damagedId;
        try {
            const QString copy = m_shell.workspaceController().canvases().startCanvasOver(canvasId);
            // An empty result means that there is no copy to name, so no message is shown.
            if (self && !copy.isEmpty()) {
                m_shell.showPlanMessage(this, QStringLiteral("已重新开始，损坏的原文件保留在：") + copy);
            }
        } catch (const std::exception& error) {
            if (self) {
                m_shell.showPlanMessage(this, QStringLiteral("重新开始失败：") + QString::fromUtf8(error.what()));
            }
        }
    });

    // The first page added becomes the current one, so the stack shows the "no space" notice until
    // the first refresh().
    for (QWidget* w : {m_noSpace, m_noCanvas, m_editorPage, m_hidden, m_dialogNotice, m_damaged}) {
        m_stack->addWidget(w);
    }

    // The editor's page takes over a second to start; begun while the card is read, opening it is
    // only a show. Not at once, so that the card paints first and passing through costs nothing.
    m_warmTimer = new QTimer(this);
    m_warmTimer->setSingleShot(true);
    m_warmTimer->setInterval(kWarmAfterMs);
    connect(m_warmTimer, &QTimer::timeout, this, &CanvasesPage::warmEditor);

    // Made before the filter is put on the application, because eventFilter() uses this timer at
    // the first key press or mouse move anywhere in the program.
    m_readAheadTimer = new QTimer(this);
    m_readAheadTimer->setObjectName(QStringLiteral("canvasesReadAheadTimer"));
    m_readAheadTimer->setSingleShot(true);
    m_readAheadTimer->setInterval(kReadAheadAfterMs);
    connect(m_readAheadTimer, &QTimer::timeout, this, &CanvasesPage::readAheadNext);
    // Drawing ahead takes the page a few hundred milliseconds it cannot give to the drawing
    // shown: it waits until the user has left the program alone for a moment.
    QCoreApplication::instance()->installEventFilter(this);

    // A drawing whose tile the pointer rests on is most likely the next one opened.
    connect(&CanvasesModule::of(m_shell), &CanvasesModule::canvasPointedAt, this, [this](const QString& canvasId) {
        // Preparing needs an editor that is there and on show; while the card or a notice is up,
        // pointing at a tile does nothing.
        if (!m_editor || !isVisible() || m_stack->currentWidget() != m_editorPage) {
            return;
        }
        // The signal carries an id only, so the drawing is looked up in the controller's present
        // state. An id that is not in the active space is ignored.
        if (const CanvasWorkspace* space = activeSpace(m_shell.workspaceController().state())) {
            for (const CanvasFile& canvas : space->canvases) {
                if (canvas.id == canvasId) {
                    m_editor->prepareCanvas(canvas);
                }
            }
        }
    });
}

void CanvasesPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // refresh() may have run while the page was out of sight, and hideEvent() stops the warm
    // timer, so the wait begins anew each time the page appears with its card and without an
    // editor.
    if (!m_editor && m_stack->currentWidget() == m_hidden) {
        startWarming();
    }
}

void CanvasesPage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Nothing is prepared for a page out of sight. The read-ahead timer starts again with the next
    // refresh() that shows the editor.
    m_warmTimer->stop();
    m_readAheadTimer->stop();
    // An editor started behind the card was never shown, so it never saw a hide of its own.
    if (m_editor) {
        m_editor->rest();
    }
}

// Called from refresh() and showEvent(), in either order and more than once; a repeated start just
// begins the wait again. From a refresh out of sight the timer runs all the same, and warmEditor()
// then does nothing.
void CanvasesPage::startWarming() {
    if (isVisible()) {
        // What the view itself takes long to start (its process) begins with the card; only the
        // editor waits.
        warmCanvasHostView();
    }
    m_warmTimer->start();
}

// Everything is checked again when the timer fires, since the page may have been hidden, moved on
// to another notice or got its editor during the wait. A damaged drawing gets no editor, as in
// refresh().
void CanvasesPage::warmEditor() {
    if (m_editor || !isVisible() || m_stack->currentWidget() != m_hidden) {
        return;
    }
    if (const CanvasFile* canvas = activeCanvas(m_shell.workspaceController().state()); canvas && !canvas->damaged) {
        makeEditor(*canvas);
    }
}

// Called by warmEditor() and refresh() once they have seen that there is no editor. Made behind
// the card, the editor is sized at the end, so that it starts at the size it will be shown in.
void CanvasesPage::makeEditor(const CanvasFile& canvas) {
    // The save callback holds guarded pointers instead of `this`, so a stroke that arrives once
    // the page has gone is still saved as long as the shell is there; `shown` is false in that
    // case.
    const QPointer<DesktopShellState> shell(&m_shell);
    const QPointer<CanvasesPage> self(this);
    m_editor = new CanvasEditorHost(canvas, [shell, self](const QString& canvasId, const Json& scene) {
        if (shell) {
            // A drawing the editor has just left is saved without taking the selection back.
            const bool shown = self && self->m_editor && self->m_editor->canvasId() == canvasId;
            shell->workspaceController().canvases().saveCanvasScene(canvasId, scene, shown);
        }
    }, m_editorPage);
    connect(m_editor, &CanvasEditorHost::saveFailed, this,
            [this](const QString& message) { m_shell.showPlanMessage(this, QStringLiteral("画布保存失败：") + message); });
    connect(m_editor, &CanvasEditorHost::statusChanged, this, &CanvasesPage::placeHidePill);
    // The pill may be sitting in the view's overlay, and a child is destroyed with its parent. It
    // is brought back to the editor page before the view goes; setParent() hides a widget, hence
    // the show().
    connect(m_editor, &CanvasEditorHost::viewAboutToGo, this, [this] {
        m_hidePill->setParent(m_editorPage);
        m_hidePill->show();
    });
    m_editorPage->layout()->addWidget(m_editor);
    // The editor was made after the pill and so lies above it among the page's children.
    m_hidePill->raise();
    sizeEditorAhead();
}

// Gives the editor page the size of the stack while another page is current. Runs when the editor
// is made and each time the stack is resized; once the editor page is current, the stack lays it
// out itself.
void CanvasesPage::sizeEditorAhead() {
    if (!m_editor || m_stack->currentWidget() == m_editorPage) {
        return;
    }
    // A page not shown is never laid out by the stack, and its editor's page would start at a
    // size of its own: shown, it would lay out and draw the whole drawing again.
    m_editorPage->setGeometry(m_stack->contentsRect());
    // Parents come first because activating a layout sets the size of its children, and their own
    // layouts then work from that size. Invalidating makes each layout compute again instead of
    // keeping an earlier result.
    QList<QWidget*> tree{m_editorPage};
    tree += m_editorPage->findChildren<QWidget*>();  // each before what it holds
    for (QWidget* widget : std::as_const(tree)) {
        if (QLayout* layout = widget->layout()) {
            layout->invalidate();
            layout->activate();
        }
    }
}

bool CanvasesPage::warmingDue() const { return m_warmTimer->isActive(); }

// Derived from the stack's current page, so it cannot differ from what is shown. The editor page
// is the case left over at the end.
QString CanvasesPage::contentState() const {
    QWidget* current = m_stack->currentWidget();
    return current == m_noSpace        ? QStringLiteral("noSpace")
           : current == m_noCanvas     ? QStringLiteral("noCanvas")
           : current == m_hidden       ? QStringLiteral("hidden")
           : current == m_dialogNotice ? QStringLiteral("dialog")
           : current == m_damaged      ? QStringLiteral("damaged")
                                       : QStringLiteral("editor");
}

// Picks the first page that applies, so the order is the rule: no space, then an open dialog, no
// drawing, a damaged drawing, the card, and last the editor. The early returns leave an existing
// editor alone with the drawing it had; it gets the current one when it is shown again.
void CanvasesPage::refresh(const WorkspaceState& state) {
    const CanvasesModule& module = CanvasesModule::of(m_shell);
    const CanvasFile* canvas = activeCanvas(state);
    if (state.canvasWorkspaces.isEmpty()) {
        m_stack->setCurrentWidget(m_noSpace);
        return;
    }
    if (module.dialogOpen()) {
        m_stack->setCurrentWidget(m_dialogNotice);
        return;
    }
    if (!canvas) {
        m_stack->setCurrentWidget(m_noCanvas);
        return;
    }
    if (canvas->damaged) {
        // Kept for the button, which starts over the drawing named in this notice.
        m_damagedId = canvas->id;
        m_damagedText->setText(
            QStringLiteral("画布文件已损坏，无法读取：\n%1\n文件保持原样，不会被覆盖。重新开始会先把它保留为同目录下的副本：\n%1.broken-<日期-时间>\n再打开一个空白画布。")
                .arg(canvas->relativePath));
        m_stack->setCurrentWidget(m_damaged);
        return;
    }
    if (!module.editorVisible()) {
        // Without escaping, a name such as "a<b" would be read as markup in this rich text label.
        m_hiddenTitle->setText(QStringLiteral("当前画布：<b>%1</b>").arg(canvas->name.toHtmlEscaped()));
        m_stack->setCurrentWidget(m_hidden);
        // With an editor already behind the card there is nothing to warm up.
        if (!m_editor) {
            startWarming();
        }
        return;
    }
    if (!m_editor) {
        makeEditor(*canvas);
    }
    // Shown first, so that a page at rest is awake when the drawing reaches it.
    m_stack->setCurrentWidget(m_editorPage);
    // Called for a new editor too, so a first drawing and a later switch take the same path.
    m_editor->updateCanvas(*canvas);
    // Placed after the page has become current, as the position is reckoned from the page's size.
    placeHidePill();
    // The interval is given anew because readAheadNext() may have left the other one in the timer.
    // Each refresh that shows the editor starts the wait again, so reading ahead follows the
    // drawing now current.
    m_readAheadTimer->start(kReadAheadAfterMs);
}

// Prepares at most one drawing each time the timer fires, then sets the timer again, so the event
// loop runs in between. The chain ends when the limits are reached or no drawing qualifies, and a
// later refresh() starts it again.
void CanvasesPage::readAheadNext() {
    if (!m_editor || !isVisible() || m_stack->currentWidget() != m_editorPage ||
        m_editor->status() == CanvasEditorHost::Status::failed) {
        return;
    }
    if (!m_editor->canPrepare()) {
        m_readAheadTimer->start(kReadAheadAfterMs);  // the page is not ready yet
        return;
    }
    if (m_editor->preparedCount() >= CanvasEditorHost::kPreparedMax) {
        return;
    }
    const WorkspaceState& state = m_shell.workspaceController().state();
    const CanvasWorkspace* space = activeSpace(state);
    const CanvasFile* current = activeCanvas(state);
    if (!space || !current) {
        return;
    }
    const qsizetype count = space->canvases.size();
    qsizetype from = 0;
    // Finds the current drawing's place in the list. It comes from the same space, so the search
    // stops before the end.
    while (from < count && space->canvases.at(from).id != current->id) {
        ++from;
    }
    // Goes on from the current drawing and wraps round the end, leaving the current one out. With
    // 4 drawings and the current one at index 2, the order is 3, 0, 1.
    for (qsizetype step = 1; step < count; ++step) {
        const CanvasFile& canvas = space->canvases.at((from + step) % count);
        // Read ahead for the list, a drawing never pushes out another one.
        if (canvas.damaged || m_editor->isPrepared(canvas) ||
            m_editor->preparedElements() + canvas.elementCount > CanvasEditorHost::kPreparedMaxElements) {
            // Passing one over does not end the search: if, say, 900 elements were prepared and
            // the limit were 1000, a drawing of 200 would be skipped and a later one of 100 still
            // taken.
            continue;
        }
        m_editor->prepareCanvas(canvas);
        // Another round is set only if the drawing now counts as prepared. If it does not, that
        // round would choose the same drawing again.
        if (m_editor->isPrepared(canvas)) {
            m_readAheadTimer->start(kReadAheadEveryMs);
        }
        return;
    }
}

// Sees the events of the whole program through the filter on the application, which is also how
// the stack's resizes get here. It only watches: each event goes on to the base class and none is
// held back.
bool CanvasesPage::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::InputMethod:
        // Input pushes back a wait that is running but does not start one that has ended. Without
        // an argument, start() uses the interval given last, so between two drawings the wait is
        // kReadAheadEveryMs.
        if (m_readAheadTimer->isActive()) {
            m_readAheadTimer->start();
        }
        break;
    case QEvent::Resize:
        if (watched == m_editorPage) {
            placeHidePill();
        } else if (watched == m_stack) {
            sizeEditorAhead();
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void CanvasesPage::placeHidePill() {
    // Over the page while it shows (the page may draw in a window of its own, which covers
    // everything else), else over the notice that stands in for it. Both start where the editor
    // does.
    CanvasHostView* view = m_editor ? m_editor->view() : nullptr;
    QWidget* over = view && m_editor->status() == CanvasEditorHost::Status::ready ? view->overlayParent() : nullptr;
    over = over ? over : m_editorPage;
    // Changing the parent hides the widget, so it is done only when the parent differs; a plain
    // resize just moves the pill.
    if (m_hidePill->parentWidget() != over) {
        m_hidePill->setParent(over);
        m_hidePill->show();
    }
    // 12 px in from the right edge, centred vertically, over the editor.
    const QSize size = m_hidePill->sizeHint();
    // Reckoned in the editor page's coordinates whichever parent the pill has. On a page of 1000 x
    // 600, a pill of 80 x 32 goes to x = 1000 - 80 - 12 = 908 and y = (600 - 32) / 2 = 284.
    m_hidePill->setGeometry(m_editorPage->width() - size.width() - 12, (m_editorPage->height() - size.height()) / 2,
                            size.width(), size.height());
    m_hidePill->raise();
}

// ---- pane ----

CanvasesPane::CanvasesPane(DesktopShellState& shell, QWidget* parent) : QWidget(parent), m_shell(shell) {
    setObjectName(QStringLiteral("canvasesPane"));
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(themespacing::inset(themespacing::kCardPadding));
    column->setSpacing(themespacing::kBlockGap);

    auto* heading = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("画布空间"), this);
    title->setObjectName(QStringLiteral("paneTitle"));
    QFont bold = themeFont(FontRole::sectionTitle);
    title->setFont(bold);
    heading->addWidget(title, 1);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("canvasesSpaceCount"));
    m_count->setFont(themeFont(FontRole::caption));
    setTone(m_count, tone::kMuted);
    heading->addWidget(m_count);
    column->addLayout(heading);

    // The space selector: the whole box opens the space menu.
    m_spaceButton = new MenuButton(QStringLiteral("画布空间"), this);
    m_spaceButton->setObjectName(QStringLiteral("canvasesSpaceMenu"));
    m_spaceButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_spaceButton->setMinimumHeight(40);
    m_spaceButton->setIcon(QIcon());  // the box shows the name and an arrow instead of "…"
    setKit(m_spaceButton, kit::kSelectorBox);
    auto* selector = new QHBoxLayout(m_spaceButton);
    selector->setContentsMargins(themespacing::kSectionGap, 0, themespacing::kControlGap, 0);
    m_spaceName = new ElidedLabel(QString(), m_spaceButton);
    m_spaceName->setObjectName(QStringLiteral("canvasesSpaceName"));
    QFont nameFont = themeFont(FontRole::itemTitle);
    m_spaceName->setFont(nameFont);
    m_spaceName->setTextColor(QColor(themecolor::kText));
    // The label and the arrow lie on top of the button; letting mouse events through is what makes
    // the whole box clickable.
    m_spaceName->setAttribute(Qt::WA_TransparentForMouseEvents);
    selector->addWidget(m_spaceName, 1);
    auto* arrow = new QLabel(m_spaceButton);
    arrow->setPixmap(materialIconPixmap(QStringLiteral("arrow_drop_down"), 20, QColor(themecolor::kIcon), devicePixelRatioF()));
    arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    selector->addWidget(arrow);
    connect(m_spaceButton, &MenuButton::menuRequested, this, &CanvasesPane::fillSpaceMenu);
    column->addWidget(m_spaceButton);

    auto* divider = new QFrame(this);
    setKit(divider, kit::kDivider);
    column->addWidget(divider);

    auto* listHeading = new QHBoxLayout;
    auto* listTitle = new QLabel(QStringLiteral("画布列表"), this);
    listTitle->setObjectName(QStringLiteral("paneSectionTitle"));
    QFont sectionFont = themeFont(FontRole::itemTitle);
    listTitle->setFont(sectionFont);
    listHeading->addWidget(listTitle, 1);
    m_newCanvas = new ToneButton(QStringLiteral("add"), QStringLiteral("新建画布"), QColor(themecolor::kAccent),
                                 ToneButton::Kind::filled, this);
    m_newCanvas->setObjectName(QStringLiteral("canvasesNewCanvas"));
    // Shared by the list heading's button and the one in the empty space's notice. The space is
    // looked up at the click, so it is the one current then and not at construction.
    const auto createInCurrent = [this] {
        if (const CanvasWorkspace* space = activeSpace(m_state)) {
            promptCreateCanvas(m_shell, this, space->id);
        }
    };
    connect(m_newCanvas, &QAbstractButton::clicked, this, createInCurrent);
    listHeading->addWidget(m_newCanvas);
    column->addLayout(listHeading);

    m_list = new HandleReorderList(this);
    m_list->setObjectName(QStringLiteral("canvasesList"));
    m_list->setSpacing(themespacing::kControlGap);
    // The shell is told when a drag begins and ends; the two calls have to stay paired.
    connect(m_list, &HandleReorderList::dragStarted, this, [this] { m_shell.beginDrag(); });
    connect(m_list, &HandleReorderList::dragFinished, this, [this] { m_shell.endDrag(); });
    // The row numbers serve as positions in the space's drawings, because refresh() fills the list
    // in that same order, one row for each drawing.
    connect(m_list, &HandleReorderList::moved, this, [this](int from, int to) {
        const CanvasWorkspace* space = activeSpace(m_state);
        if (!space) {
            return;
        }
        try {
            m_shell.workspaceController().canvases().reorderCanvases(space->id, from, to);
        } catch (const std::exception& error) {
            m_shell.showPlanMessage(this, QStringLiteral("调整画布顺序失败：") + QString::fromUtf8(error.what()));
        }
    });
    column->addWidget(m_list, 1);

    m_listEmpty = new QLabel(QStringLiteral("先创建或选择画布空间"), this);
    m_listEmpty->setObjectName(QStringLiteral("canvasesListEmpty"));
    m_listEmpty->setAlignment(Qt::AlignCenter);
    setTone(m_listEmpty, tone::kMuted);
    column->addWidget(m_listEmpty, 1);

    m_noCanvases = new QWidget(this);
    m_noCanvases->setObjectName(QStringLiteral("canvasesNoCanvases"));
    auto* emptyColumn = new QVBoxLayout(m_noCanvases);
    emptyColumn->addStretch();
    auto* emptyBox = new QWidget(m_noCanvases);
    emptyBox->setMaximumWidth(220);
    auto* emptyBoxColumn = new QVBoxLayout(emptyBox);
    emptyBoxColumn->setSpacing(themespacing::kBlockGap);
    emptyBoxColumn->addWidget(iconLabel(QStringLiteral("draw"), 36, emptyBox));
    auto* emptyText = new QLabel(QStringLiteral("当前空间还没有画布"), emptyBox);
    emptyText->setFont(sectionFont);
    emptyText->setAlignment(Qt::AlignCenter);
    emptyBoxColumn->addWidget(emptyText);
    auto* emptyCreate = new ToneButton(QStringLiteral("add"), QStringLiteral("新建画布"), QColor(themecolor::kAccent),
                                       ToneButton::Kind::filled, emptyBox);
    emptyCreate->setObjectName(QStringLiteral("canvasesNoCanvasesCreate"));
    connect(emptyCreate, &QAbstractButton::clicked, this, createInCurrent);
    emptyBoxColumn->addWidget(emptyCreate, 0, Qt::AlignHCenter);
    emptyColumn->addWidget(emptyBox, 0, Qt::AlignHCenter);
    emptyColumn->addStretch();
    column->addWidget(m_noCanvases, 1);

    // Set off again by each tile the pointer enters, so merely passing over the list reports
    // nothing; only a stay of kPointRestMs on one tile does.
    m_pointTimer = new QTimer(this);
    m_pointTimer->setSingleShot(true);
    m_pointTimer->setInterval(kPointRestMs);
    connect(m_pointTimer, &QTimer::timeout, this, [this] { CanvasesModule::of(m_shell).pointAtCanvas(m_pointedId); });
}

// Installed on each tile when refresh() makes it. The tile's "canvasId" property says which
// drawing the event is about.
bool CanvasesPane::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Enter) {
        m_pointedId = watched->property("canvasId").toString();
        m_pointTimer->start();
    } else if (event->type() == QEvent::Leave && watched->property("canvasId").toString() == m_pointedId) {
        m_pointTimer->stop();
    } else if (event->type() == QEvent::MouseButtonPress &&
               static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
               !watched->property("canvasId").toString().isEmpty()) {
        // A press is most often a click: the editor starts on the drawing while the button is
        // still down, instead of after its release.
        m_pointTimer->stop();
        m_pointedId = watched->property("canvasId").toString();
        CanvasesModule::of(m_shell).pointAtCanvas(m_pointedId);
    }
    return QWidget::eventFilter(watched, event);
}

// With 12 elements and no time of change this gives "12 elements"; with one, the time follows
// after " / ".
QString CanvasesPane::tileSubtitle(const CanvasFile& canvas) {
    const QString count = QStringLiteral("%1 elements").arg(canvas.elementCount);
    return canvas.updatedAt.isEmpty() ? count : count + QStringLiteral(" / ") + canvas.updatedAt;
}

bool CanvasesPane::pointRestDue() const { return m_pointTimer->isActive(); }

// Searches the rows of the last setRows(), so during refresh() it finds the tiles of the round
// before. The cast relies on refresh() putting nothing but SelectionTile objects in the list.
SelectionTile* CanvasesPane::tileFor(const QString& canvasId) const {
    for (QWidget* row : m_list->rows()) {
        if (row->property("canvasId").toString() == canvasId) {
            return static_cast<SelectionTile*>(row);
        }
    }
    return nullptr;
}

QList<SelectionTile*> CanvasesPane::tiles() const {
    QList<SelectionTile*> out;
    for (QWidget* row : m_list->rows()) {
        out.append(static_cast<SelectionTile*>(row));
    }
    return out;
}

void CanvasesPane::refresh(const WorkspaceState& state) {
    // The pane keeps a copy because menus, clicks and drags come later and need the state that the
    // tiles were built from.
    m_state = state;
    const CanvasWorkspace* space = activeSpace(state);
    const CanvasFile* current = activeCanvas(state);
    m_count->setText(QStringLiteral("%1 个空间").arg(state.canvasWorkspaces.size()));
    m_spaceName->setText(space ? space->name : QStringLiteral("选择画布空间"));
    m_newCanvas->setEnabled(space != nullptr);
    const bool hasCanvases = space && !space->canvases.isEmpty();
    m_list->setVisible(hasCanvases);
    m_listEmpty->setVisible(space == nullptr);
    // One of the three shows: the list when there are drawings, the "create or choose a space"
    // text without a space, and the notice with its own button for a space that is empty.
    m_noCanvases->setVisible(space && !hasCanvases);

    // Tiles are kept by drawing id, so a change of the current drawing animates.
    QList<QWidget*> rows;
    QList<QWidget*> handles;
    if (space) {
        for (const CanvasFile& canvas : space->canvases) {
            SelectionTile* tile = tileFor(canvas.id);
            // Compared with the resolved drawing, not with the raw active id, so that the tile
            // marked is the fallback one when the id matches nothing.
            const bool selected = current && current->id == canvas.id;
            // Connections and menu entries are made once, with the tile. A tile that is reused
            // must not get them again, or each click would act twice.
            if (!tile) {
                auto* handle = new TileDragHandle;
                tile = new SelectionTile(canvas.name, tileSubtitle(canvas), selected, handle, m_list->host());
                tile->setObjectName(QStringLiteral("canvasTile"));
                tile->setProperty("canvasId", canvas.id);
                tile->installEventFilter(this);
                tile->setMenuToolTip(QStringLiteral("Canvas actions"));
                tile->addMenuAction(QStringLiteral("重命名"), int(CanvasMenuAction::rename));
                tile->addMenuAction(QStringLiteral("复制"), int(CanvasMenuAction::duplicate));
                tile->addMenuAction(QStringLiteral("删除"), int(CanvasMenuAction::delete_));
                // The handlers outlive this loop and the state it walks through, so they keep a
                // copy of the id and not a reference to `canvas`.
                const QString id = canvas.id;
                connect(tile, &SelectableTile::tapped, this,
                        [this, id] { m_shell.workspaceController().canvases().selectCanvas(id); });
                connect(tile, &SelectionTile::menuActionTriggered, this, [this, id](int action) {
                    // Looked up when the entry is chosen, so the prompt gets the present name even
                    // if the drawing was renamed after its tile was made. If the drawing is no
                    // longer in the active space, nothing happens.
                    const CanvasFile* file = nullptr;
                    if (const CanvasWorkspace* owner = activeSpace(m_state)) {
                        for (const CanvasFile& candidate : owner->canvases) {
                            if (candidate.id == id) {
                                file = &candidate;
                            }
                        }
                    }
                    if (file) {
                        handleCanvasMenuAction(*file, CanvasMenuAction(action));
                    }
                });
            }
            // Set for new and kept tiles alike, since a kept one may show an old name, count or
            // selection.
            tile->setTitle(canvas.name);
            tile->setSubtitle(tileSubtitle(canvas));
            tile->setSelected(selected);
            static_cast<TileDragHandle*>(tile->dragHandle())->setCurrent(selected);
            rows.append(tile);
            handles.append(tile->dragHandle());
        }
    }
    // The two lists run in step: the handle at one index belongs to the tile at the same index.
    m_list->setRows(rows, handles);
}

void CanvasesPane::handleCanvasMenuAction(const CanvasFile& canvas, CanvasMenuAction action) {
    switch (action) {
    case CanvasMenuAction::rename: promptRenameCanvas(m_shell, this, canvas.id, canvas.name); break;
    case CanvasMenuAction::duplicate: duplicateCanvasNow(m_shell, this, canvas.id); break;
    case CanvasMenuAction::delete_: promptDeleteCanvas(m_shell, this, canvas.id, canvas.name); break;
    }
}

// Fills the menu from the pane's copy of the state each time it is asked for, so names, counts and
// the check mark are those of the last refresh().
void CanvasesPane::fillSpaceMenu(QMenu* menu) {
    const CanvasWorkspace* current = activeSpace(m_state);
    auto* style = new SpaceMenuStyle;
    style->setParent(menu);  // a widget does not own the style it is given
    menu->setStyle(style);
    for (const CanvasWorkspace& space : m_state.canvasWorkspaces) {
        QAction* action = menu->addAction(SpaceMenuStyle::rowText(space.name, space.canvases.size()));
        action->setCheckable(true);
        action->setChecked(current && current->id == space.id);
        const QString id = space.id;
        connect(action, &QAction::triggered, this,
                [this, id] { m_shell.workspaceController().canvases().selectCanvasWorkspace(id); });
    }
    if (!m_state.canvasWorkspaces.isEmpty()) {
        menu->addSeparator();
    }
    menu->addAction(QStringLiteral("新建空间"), this, [this] { promptCreateCanvasWorkspace(m_shell, this); });
    QAction* edit = menu->addAction(QStringLiteral("编辑当前空间"));
    QAction* reveal = menu->addAction(QStringLiteral("打开所在目录"), this, &CanvasesPane::openSpaceFolder);
    QAction* remove = menu->addAction(QStringLiteral("删除当前空间"));
    // These entries act on the current space and are greyed out when there is none; creating a
    // space stays possible.
    for (QAction* action : {edit, reveal, remove}) {
        action->setEnabled(current != nullptr);
    }
    if (current) {
        // Id and name are taken as the menu is filled, so renaming and deleting act on the space
        // that was current then, even if another becomes current while the menu is open.
        const QString id = current->id;
        const QString name = current->name;
        connect(edit, &QAction::triggered, this, [this, id, name] { promptRenameCanvasWorkspace(m_shell, this, id, name); });
        connect(remove, &QAction::triggered, this, [this, id, name] { promptDeleteCanvasWorkspace(m_shell, this, id, name); });
    }
}

// Looks up the space when the entry is chosen. A space without a folder, a folder missing on disk
// and a failed opening each end in a message; having no space ends silently.
void CanvasesPane::openSpaceFolder() {
    const CanvasWorkspace* space = activeSpace(m_state);
    if (!space) {
        return;
    }
    if (space->relativePath.trimmed().isEmpty()) {
        m_shell.showPlanMessage(this, QStringLiteral("当前画布空间还没有对应的本地目录。"));
        return;
    }
    // The space's path is relative to the storage folder: "/data" and "spaces/a" give
    // "/data/spaces/a".
    const QString path = QDir(m_state.storage.path).filePath(space->relativePath);
    // isDir() is also false for a plain file of that name, which gets the same message as a
    // missing folder.
    if (!QFileInfo(path).isDir()) {
        m_shell.showPlanMessage(this, QStringLiteral("这个画布空间目录在磁盘上不存在。"));
        return;
    }
    try {
        SystemOpen::openPath(path);
    } catch (const std::exception& error) {
        m_shell.showPlanMessage(this, QString::fromUtf8(error.what()));
    }
}

}  // namespace vantory
