/*
 * Builds the two widgets of the passwords route, the page and the vault pane, and redraws both
 * from the workspace state. The page keeps a spinner, a gate card and a vault page in one stack;
 * its refresh picks one from the module's status and the controller's unlocked flag, then fills
 * it. User input goes to the module or to the controller's password actions, and a later refresh
 * shows the outcome. Both widgets raise m_filling while they refill their list, so that row
 * changes made by a refresh are not taken for the user's. Dialog callbacks keep ids and a guarded
 * pointer to the widget, because the state or the widget may have changed by the time the answer
 * comes.
 */
#include "features/passwords/presentation/passwords_page.h"

#include "shell/kit/clear_button.h"
#include "shell/kit/dialog_service.h"
#include "shell/kit/secret_clipboard.h"
#include "shell/kit/flow_layout.h"
#include "shell/kit/mini_tag.h"
#include "shell/kit/prompt_dialog.h"
#include "shell/kit/status_pill.h"
#include "workspace/workspace_controller.h"
#include "workspace/workspace_state.h"
#include "core/support/clock.h"
#include "shell/kit/system_open.h"
#include "shell/kit/theme.h"
#include "features/passwords/domain/password_display.h"
#include "features/passwords/domain/password_health.h"
#include "features/passwords/presentation/password_entry_list.h"
#include "features/passwords/presentation/passwords_prompts.h"
#include "features/passwords/presentation/passwords_module.h"
#include "features/passwords/actions/workspace_controller_passwords.h"

#include <QDesktopServices>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace vantory {

namespace {

// A null toneName gives the outlined kit style; a tone replaces it, so a button carries one of the
// two and not both.
QPushButton* button(const QString& text, const char* objectName, QWidget* parent, const char* toneName = nullptr) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(objectName));
    if (toneName) {
        setTone(b, toneName);
    } else {
        setKit(b, kit::kOutlined);
    }
    return b;
}

// Wrapping is on from the start, so a caller that needs a single line, such as the entry count,
// has to turn it off again. Without a tone the label keeps the look it was created with.
QLabel* label(const QString& text, QWidget* parent, const char* toneName = nullptr) {
    auto* l = new QLabel(parent);
    // Titles, notes and names come from vault files: never read as markup.
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setWordWrap(true);
    if (toneName) setTone(l, toneName);
    return l;
}

// Enlarges whichever size the font really carries: 14 px becomes qRound(16.1) = 16 px, while a
// font sized in points reads -1 from pixelSize() and takes the other branch.
QLabel* boldLabel(const QString& text, QWidget* parent) {
    QLabel* l = label(text, parent);
    QFont f = l->font();
    f.setBold(true);
    // The theme sizes fonts in pixels; their point size reads -1.
    if (f.pixelSize() > 0) {
        f.setPixelSize(qRound(f.pixelSize() * 1.15));
    } else {
        f.setPointSizeF(f.pointSizeF() * 1.15);
    }
    l->setFont(f);
    return l;
}

// A name or title from the user may be one long word: such a run may wrap anywhere rather than
// push the card wider than its column. Shorter words are left as they are.
QString breakAnywhere(const QString& text) {
    // Length is counted in UTF-16 units. A word of 19 is copied untouched; a word of 20 gets a
    // zero-width space after each character but the last, so 19 of them, and grows to 39.
    constexpr qsizetype kLongWord = 20;
    QString out;
    // Break marks can at most double the text, so this one reservation is enough for the worst
    // case.
    out.reserve(text.size() * 2);
    qsizetype i = 0;
    while (i < text.size()) {
        qsizetype end = i;
        while (end < text.size() && !text.at(end).isSpace()) ++end;
        if (end - i >= kLongWord) {
            for (qsizetype k = i; k < end; ++k) {
                out.append(text.at(k));
                // No break goes after a high surrogate, since it would tear apart the pair that
                // forms one character, such as an emoji. None goes after the last unit either: the
                // word ends there and the line can wrap anyway.
                if (k + 1 < end && !text.at(k).isHighSurrogate()) out.append(QChar(0x200B));
            }
        } else {
            out.append(QStringView(text).mid(i, end - i));
        }
        // Whitespace is copied as it stands, so line breaks and runs of spaces survive. The loop
        // leaves i at the start of the next word or at the end of the text, which is what moves
        // the outer loop on.
        for (i = end; i < text.size() && text.at(i).isSpace(); ++i) out.append(text.at(i));
    }
    return out;
}

QFont boldTitleFont() {
    QFont f = themeFont(TextStyle::titleLarge);
    f.setBold(true);
    return f;
}

QFrame* card(const char* objectName, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QString::fromLatin1(objectName));
    markAsCard(frame);
    return frame;
}

// A record time as stored: imported ones keep the form their source gave them.
QString timeText(const QString& text) { return text.trimmed().isEmpty() ? QStringLiteral("未记录") : text; }

// Returns a pointer into the state's own list, or null when no id matches. It holds only as long
// as that list is unchanged, so callers that go on to change entries or wait for a dialog copy the
// id first.
const PasswordEntry* findEntry(const WorkspaceState& state, const QString& id) {
    for (const PasswordEntry& e : state.passwordEntries) {
        if (e.id == id) return &e;
    }
    return nullptr;
}

// As with findEntry, the pointer belongs to the state's list and must not be kept across a change
// of the vaults. Ids are compared exactly, without trimming.
const PasswordVault* findVault(const WorkspaceState& state, const QString& id) {
    for (const PasswordVault& v : state.passwordVaults) {
        if (v.id == id) return &v;
    }
    return nullptr;
}

// The page and the pane both take the current vault from this one resolver, so that the row marked
// in the pane and the entries on the page belong to the same vault.
QString currentVaultId(const WorkspaceState& state) {
    return WorkspaceControllerPasswordsActions::resolveNextActivePasswordVaultId(state.passwordVaults,
                                                                                state.activePasswordVaultId);
}

// Whether a list's last input was a key rather than a mouse press. A row the keys move to is
// selected at once; a press moves the current row too, but selecting is left to the tap, which
// knows the menu button and the drag handle (a refresh under a starting drag drops its tile).
class KeyMoves : public QObject {
public:
    // The view becomes the parent and so owns this object. Two filters are needed because key
    // events go to the view itself, while mouse presses in a scroll area go to its viewport.
    explicit KeyMoves(QAbstractItemView* view) : QObject(view) {
        view->installEventFilter(this);
        view->viewport()->installEventFilter(this);
    }
    bool byKey() const { return m_byKey; }
    // The filter runs before the view handles the event, so a row change caused by a key or a
    // press already finds the flag up to date. Returning false lets the view go on and handle the
    // event as usual.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            m_byKey = true;
        } else if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
            // The second press of a double click arrives as MouseButtonDblClick instead of
            // MouseButtonPress, so both have to clear the flag.
            m_byKey = false;
        }
        return false;
    }

private:
    // Starts as false, so a row change that comes before any input does not count as a key move.
    bool m_byKey = false;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// page

namespace {

// A turning arc: the page's loading state while the store's status is read.
class BusySpinner : public QWidget {
public:
    explicit BusySpinner(QWidget* parent) : QWidget(parent) {
        setFixedSize(36, 36);
        // With 24 degrees per tick, 15 ticks of 40 ms make a full turn in 0.6 seconds. The angle
        // runs 0, 24 and so on up to 336 and then wraps to 0.
        m_timer.setInterval(40);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 24) % 360;
            update();
        });
    }

protected:
    // Turns only while shown, so a hidden page costs nothing.
    void showEvent(QShowEvent*) override { m_timer.start(); }
    void hideEvent(QHideEvent*) override { m_timer.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The inset leaves a ring of 28 by 28 in the 36 by 36 widget. The pen is 4 wide and half
        // of it falls outside the ring, so without the inset the edge would be cut off.
        const QRectF ring = QRectF(rect()).adjusted(4, 4, -4, -4);
        painter.setPen(QPen(themeColor(themecolor::kDivider), 4));
        painter.drawEllipse(ring);
        painter.setPen(QPen(themeColor(themecolor::kAccent), 4, Qt::SolidLine, Qt::RoundCap));
        // drawArc measures in sixteenths of a degree, counter-clockwise from three o'clock. The
        // minus sign therefore makes the arc turn clockwise as m_angle grows; its length stays at
        // 100 degrees.
        painter.drawArc(ring, -m_angle * 16, 100 * 16);
    }

private:
    QTimer m_timer;
    int m_angle = 0;
};

// A detail line: the label small, bold and grey above its value.
QLabel* detailLine(const QString& name, QVBoxLayout* column, QWidget* parent, QWidget** container = nullptr) {
    // Caption and value sit in a box of their own so that a caller can hide the whole line through
    // `container`, as is done for the notes. The returned label is the value, which a refresh
    // writes to.
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(themespacing::kTextLineGap);
    QLabel* caption = label(name, box, tone::kMuted);
    QFont font = themeFont(FontRole::labelStrong);
    caption->setFont(font);
    QLabel* value = label({}, box);
    value->setObjectName(QStringLiteral("passwordsDetailLine"));
    // Every value label made here has the same object name, so the caption is stored as a property
    // to tell one line from another.
    value->setProperty("line", name);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(caption);
    layout->addWidget(value);
    column->addWidget(box);
    if (container) *container = box;
    return value;
}

// A value of spaces only counts as unfilled, but a real value is returned with its spaces
// untouched.
QString orUnfilled(const QString& value) { return value.trimmed().isEmpty() ? QStringLiteral("未填写") : value; }

// These are positions in m_stack and follow the order in which the pages are added. The vault page
// comes third and later, so a count() equal to kVaultPage, that is 2, also means that it has not
// been built yet.
constexpr int kSpinnerPage = 0;
constexpr int kGatePage = 1;
constexpr int kVaultPage = 2;

}  // namespace

PasswordsPage::PasswordsPage(DesktopShellState& shell, QWidget* parent) : QWidget(parent), m_shell(shell) {
    setObjectName(QStringLiteral("passwordsPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    auto* loading = new QWidget(m_stack);
    loading->setObjectName(QStringLiteral("passwordsLoading"));
    auto* loadingCentre = new QGridLayout(loading);
    loadingCentre->addWidget(new BusySpinner(loading), 0, 0, Qt::AlignCenter);
    m_stack->addWidget(loading);
    m_stack->addWidget(buildGate());
    // The vault page is built when a vault is first open: a locked module never pays for it.
    layout->addWidget(m_stack);
    connect(&PasswordsModule::of(shell), &PasswordsModule::viewChanged, this,
            [this] { refresh(m_shell.workspaceController().state()); });
    // Has to come last: with a known status this first refresh may switch to the gate or build the
    // vault page at once, and both need the first two pages in the stack.
    refresh(shell.workspaceController().state());
}

// One card serves all four gates. Every button and label is created here once, and refreshGate()
// then sets the texts and shows only what fits the gate at hand.
QWidget* PasswordsPage::buildGate() {
    auto* outer = new QWidget(this);
    auto* centre = new QGridLayout(outer);
    QFrame* gate = card("passwordsGate", outer);
    gate->setMaximumWidth(520);
    auto* column = new QVBoxLayout(gate);
    column->setContentsMargins(themespacing::kCentredCardInset);
    column->setSpacing(themespacing::kSectionGap);
    m_gateTitle = boldLabel({}, gate);
    m_gateTitle->setObjectName(QStringLiteral("passwordsGateTitle"));
    m_gateText = label({}, gate, tone::kSecondary);
    // Two labels receive the same message, and refreshGate() shows at most one of them: the lower
    // one on the unlock gate, the upper one on the others. They share an object name, so a lookup
    // by name may return the hidden one.
    m_messageAbove = label({}, gate, tone::kDanger);
    m_messageAbove->setObjectName(QStringLiteral("passwordsGateMessage"));
    m_messageBelow = label({}, gate, tone::kDanger);
    m_messageBelow->setObjectName(QStringLiteral("passwordsGateMessage"));
    m_setUp = button(QStringLiteral("设置主密码"), "passwordsSetUp", gate, tone::kPrimary);
    m_gateImport = button(QStringLiteral("导入 KDBX"), "passwordsGateImport", gate);
    m_unlock = button(QStringLiteral("解锁密码模块"), "passwordsUnlock", gate, tone::kPrimary);
    m_quickUnlock = button(QStringLiteral("快速解锁"), "passwordsQuickUnlock", gate);
    m_gateOpenFolder = button(QStringLiteral("打开密码目录"), "passwordsGateOpenFolder", gate);
    m_migrate = button(QStringLiteral("开始迁移"), "passwordsMigrate", gate, tone::kPrimary);
    m_recover = button(QStringLiteral("恢复密码库"), "passwordsRecover", gate, tone::kPrimary);
    auto* buttons = new QHBoxLayout;
    // This is the order on screen. Hidden buttons take no room in the layout, so the visible ones
    // close up on the left, held there by the stretch that follows.
    for (QPushButton* b : {m_gateOpenFolder, m_migrate, m_recover, m_setUp, m_gateImport, m_unlock, m_quickUnlock}) {
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    column->addWidget(m_gateTitle);
    column->addWidget(m_gateText);
    column->addWidget(m_messageAbove);
    column->addLayout(buttons);
    column->addWidget(m_messageBelow);
    centre->addWidget(gate, 0, 0, Qt::AlignCenter);

    // The handlers below keep a reference to the module, not a copy or a guarded pointer, so the
    // module has to outlive these buttons.
    PasswordsModule& module = PasswordsModule::of(m_shell);
    connect(m_setUp, &QPushButton::clicked, this, [this, &module] { module.setUp(this); });
    connect(m_gateImport, &QPushButton::clicked, this, [this, &module] { module.importKdbx(this); });
    connect(m_unlock, &QPushButton::clicked, this, [this, &module] { module.unlock(this); });
    connect(m_quickUnlock, &QPushButton::clicked, this, [this, &module] { module.quickUnlock(this); });
    connect(m_migrate, &QPushButton::clicked, this, [this, &module] { module.migrateLegacy(this); });
    connect(m_recover, &QPushButton::clicked, this, [this, &module] { module.recover(this); });
    connect(m_gateOpenFolder, &QPushButton::clicked, this, [this] { openPasswordsFolder(); });
    return outer;
}

// Runs once, at the first refresh that finds the store open; the same page is used again after
// later locks and unlocks. It only creates and connects the widgets: refresh() puts the page in
// the stack and refreshVaultPage() fills it.
QWidget* PasswordsPage::buildVaultPage() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(themespacing::inset(themespacing::kPageEdge, themespacing::kCardPadding));
    layout->setSpacing(themespacing::kSectionGap);

    auto* header = new QHBoxLayout;
    m_search = new QLineEdit(page);
    m_search->setObjectName(QStringLiteral("passwordsSearch"));
    m_search->setPlaceholderText(QStringLiteral("搜索条目、账号、网址或标签"));
    m_search->setClearButtonEnabled(true);
    showClearButtonAtOnce(m_search);
    m_newEntry = button(QStringLiteral("新建条目"), "passwordsNewEntry", page, tone::kPrimary);
    m_import = button(QStringLiteral("导入 KDBX"), "passwordsImport", page);
    m_lock = button(QStringLiteral("锁定"), "passwordsLock", page);
    QPushButton* openFolder = button(QStringLiteral("打开目录"), "passwordsOpenFolder", page);
    header->addWidget(m_search, 1);
    for (QPushButton* b : {m_newEntry, m_import, m_lock, openFolder}) header->addWidget(b);
    layout->addLayout(header);
    auto* divider = new QFrame(page);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    // A plain horizontal frame line is drawn in the palette's WindowText colour, so that is the
    // role to change.
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::WindowText, themeColor(themecolor::kDivider));
    divider->setPalette(dividerPalette);
    layout->addWidget(divider);

    // A failed action's message stays here until read; a vault that cannot be used says why.
    m_notice = new QFrame(page);
    m_notice->setObjectName(QStringLiteral("passwordsNotice"));
    auto* noticeRow = new QHBoxLayout(m_notice);
    noticeRow->setContentsMargins(0, 0, 0, 0);
    m_noticeText = label({}, m_notice, tone::kDanger);
    m_noticeText->setObjectName(QStringLiteral("passwordsNoticeText"));
    m_noticeText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPushButton* dismiss = button(QStringLiteral("知道了"), "passwordsNoticeDismiss", m_notice);
    noticeRow->addWidget(m_noticeText, 1);
    noticeRow->addWidget(dismiss, 0, Qt::AlignTop);
    m_notice->hide();
    layout->addWidget(m_notice);
    // Has no dismiss button, unlike the notice above it: its text comes from the module's status
    // and is written anew at each refresh, so it goes away when the status no longer reports a
    // problem.
    m_vaultProblem = label({}, page, tone::kDanger);
    m_vaultProblem->setObjectName(QStringLiteral("passwordsVaultProblem"));
    m_vaultProblem->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_vaultProblem->hide();
    layout->addWidget(m_vaultProblem);

    // refreshVaultPage() switches by number: 0 is the card for no vault, 1 the entry list with its
    // side column. The two addWidget calls on m_body must keep that order.
    m_body = new QStackedWidget(page);
    // No vault yet.
    auto* emptyOuter = new QWidget(m_body);
    auto* emptyCentre = new QGridLayout(emptyOuter);
    QFrame* empty = card("passwordsNoVault", emptyOuter);
    empty->setMaximumWidth(360);
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setContentsMargins(themespacing::kCentredCardInset);
    auto* emptyIcon = new QLabel(empty);
    emptyIcon->setPixmap(materialIconPixmap(QStringLiteral("lock"), 36, themeColor(themecolor::kAccent),
                                            devicePixelRatioF()));
    emptyIcon->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptyIcon);
    QLabel* emptyTitle = boldLabel(QStringLiteral("还没有可用的密码库。"), empty);
    emptyTitle->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptyTitle);
    QLabel* emptyText = label(QStringLiteral("先创建一个密码库，再开始整理账号、网址和密码条目。"), empty, tone::kSecondary);
    emptyText->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptyText);
    emptyCentre->addWidget(empty, 0, 0, Qt::AlignCenter);
    m_body->addWidget(emptyOuter);

    // Entries beside the detail of the selected one, or the vault's info.
    auto* content = new QWidget(m_body);
    m_bodyRow = new QHBoxLayout(content);
    m_bodyRow->setContentsMargins(0, 0, 0, 0);
    m_bodyRow->setSpacing(themespacing::kSectionGap);
    QFrame* listCard = card("passwordsEntryCard", content);
    auto* listColumn = new QVBoxLayout(listCard);
    listColumn->setContentsMargins(themespacing::kCardInset);
    auto* listHeader = new QHBoxLayout;
    listHeader->addWidget(boldLabel(QStringLiteral("密码条目"), listCard));
    listHeader->addStretch(1);
    m_entryCount = label({}, listCard, tone::kMuted);
    // The count shares its row with a stretch, where a wrapping label could be squeezed and
    // folded.
    m_entryCount->setWordWrap(false);
    m_entryCount->setObjectName(QStringLiteral("passwordsEntryCount"));
    listHeader->addWidget(m_entryCount);
    listColumn->addLayout(listHeader);
    m_model = new PasswordEntryListModel(this);
    m_list = new QListView(listCard);
    m_list->setObjectName(QStringLiteral("passwordsEntryList"));
    m_list->setModel(m_model);
    // Kept in a local variable because the click handler below asks it about menu clicks. The list
    // is its parent and owns it; setItemDelegate() alone would not take ownership.
    auto* delegate = new PasswordEntryDelegate(m_list);
    m_list->setItemDelegate(delegate);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Tiles take the list's width: laid out again when the window narrows, never scrolled sideways.
    m_list->setResizeMode(QListView::Adjust);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list then emits customContextMenuRequested on a right click, which is connected further
    // down to the entry menu.
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setMouseTracking(true);
    m_noMatches = label(QStringLiteral("当前密码库下还没有匹配条目。"), listCard, tone::kMuted);
    m_noMatches->setAlignment(Qt::AlignCenter);
    // Both widgets have the same stretch, but a refresh shows only one of them, so the visible one
    // fills the card.
    listColumn->addWidget(m_noMatches, 1);
    listColumn->addWidget(m_list, 1);
    // The stretch of 66 here against 34 for the side column splits the width about two to one,
    // within the side's limits of 240 and 360. At 1200 px the 34 percent would be 408, so the side
    // stops at 360 and the list takes the rest.
    m_bodyRow->addWidget(listCard, 66);

    // A long title or notes scroll inside the right card rather than being squeezed out of it.
    auto* sideScroll = new QScrollArea(content);
    sideScroll->setObjectName(QStringLiteral("passwordsSideScroll"));
    sideScroll->setWidgetResizable(true);
    sideScroll->setFrameShape(QFrame::NoFrame);
    sideScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The selectors go by object name, so only the scroll area and the stack inside it turn
    // transparent; the cards they hold keep their own background.
    sideScroll->setStyleSheet(QStringLiteral("QScrollArea#passwordsSideScroll, QWidget#passwordsSide { background: transparent; }"));
    sideScroll->setMinimumWidth(240);
    sideScroll->setMaximumWidth(360);
    // Position 0 is the selected entry and position 1 the vault's info; refreshVaultPage() picks
    // between them by number, so the order of adding matters.
    m_side = new QStackedWidget(sideScroll);
    m_side->setObjectName(QStringLiteral("passwordsSide"));

    // The selected entry. It never shows the password itself.
    auto* detailOuter = new QWidget(m_side);
    auto* detailOuterColumn = new QVBoxLayout(detailOuter);
    detailOuterColumn->setContentsMargins(0, 0, 0, 0);
    QFrame* detailCard = card("passwordsDetail", detailOuter);
    auto* detail = new QVBoxLayout(detailCard);
    detail->setContentsMargins(themespacing::kCardInset);
    detail->setSpacing(themespacing::kBlockGap);
    auto* titleRow = new QHBoxLayout;
    auto* titleColumn = new QVBoxLayout;
    m_detailTitle = label({}, detailCard);
    m_detailTitle->setFont(boldTitleFont());
    m_detailTitle->setObjectName(QStringLiteral("passwordsDetailTitle"));
    m_detailTitle->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_detailWebsite = label({}, detailCard, tone::kMuted);
    m_detailWebsite->setObjectName(QStringLiteral("passwordsDetailWebsite"));
    titleColumn->addWidget(m_detailTitle);
    titleColumn->addWidget(m_detailWebsite);
    titleRow->addLayout(titleColumn, 1);
    m_detailPill = new StatusPill({}, {}, detailCard);
    m_detailPill->setObjectName(QStringLiteral("passwordsDetailHealth"));
    titleRow->addWidget(m_detailPill, 0, Qt::AlignTop);
    detail->addLayout(titleRow);
    auto* actions = new QHBoxLayout;
    m_copy = button(QStringLiteral("复制密码"), "passwordsCopy", detailCard, tone::kPrimary);
    m_open = button(QStringLiteral("打开网址"), "passwordsOpenWebsite", detailCard);
    actions->addWidget(m_copy);
    actions->addWidget(m_open);
    actions->addStretch(1);
    detail->addLayout(actions);
    m_detailAccount = detailLine(QStringLiteral("账号"), detail, detailCard);
    m_detailPassword = detailLine(QStringLiteral("密码"), detail, detailCard);
    // Takes back the text selection that detailLine() allows: this line holds a masked text, and
    // selecting it would copy the mask. The password itself is copied through copyPassword().
    m_detailPassword->setTextInteractionFlags(Qt::NoTextInteraction);
    QFont mono(QStringLiteral("Consolas"));
    // The hint lets Qt choose another fixed-width font where Consolas is not installed.
    mono.setStyleHint(QFont::Monospace);
    mono.setBold(true);
    m_detailPassword->setFont(mono);
    m_detailTags = detailLine(QStringLiteral("标签"), detail, detailCard);
    m_detailUsed = detailLine(QStringLiteral("最近使用"), detail, detailCard);
    m_detailUpdated = detailLine(QStringLiteral("最近更新"), detail, detailCard);
    m_detailScore = detailLine(QStringLiteral("安全评分"), detail, detailCard);
    // The box is kept as well, so that blank notes hide the caption together with the value.
    m_detailNotes = detailLine(QStringLiteral("备注"), detail, detailCard, &m_detailNotesBox);
    detailOuterColumn->addWidget(detailCard);
    detailOuterColumn->addStretch(1);
    m_side->addWidget(detailOuter);

    // The current vault while no entry is selected: its counts, the health ones included.
    auto* infoOuter = new QWidget(m_side);
    auto* infoOuterColumn = new QVBoxLayout(infoOuter);
    infoOuterColumn->setContentsMargins(0, 0, 0, 0);
    QFrame* infoCard = card("passwordsVaultInfo", infoOuter);
    auto* info = new QVBoxLayout(infoCard);
    info->setContentsMargins(themespacing::kCardInset);
    info->setSpacing(themespacing::kBlockGap);
    m_vaultInfoTitle = label({}, infoCard);
    m_vaultInfoTitle->setFont(boldTitleFont());
    m_vaultInfoTitle->setObjectName(QStringLiteral("passwordsVaultInfoTitle"));
    m_vaultInfoText = label({}, infoCard, tone::kSecondary);
    info->addWidget(m_vaultInfoTitle);
    info->addWidget(m_vaultInfoText);
    auto* countsBox = new QWidget(infoCard);
    auto* counts = new FlowLayout(countsBox, 6);
    counts->setContentsMargins(0, 0, 0, 0);
    // The five tags match by position the five values and words at the end of refreshVaultPage():
    // total, favourites, weak, reused, stale. A new count needs a tag here too, or the loop there
    // would index past the end of m_vaultCounts.
    for (int i = 0; i < 5; ++i) {
        auto* tag = new MiniTag({}, false, countsBox);
        tag->setObjectName(QStringLiteral("passwordsVaultCount"));
        counts->addWidget(tag);
        m_vaultCounts.append(tag);
    }
    info->addWidget(countsBox);
    detailLine(QStringLiteral("提示"), info, infoCard)
        ->setText(QStringLiteral("当前未选中具体密码项。点击左侧某个条目后，这里会切换为条目详情。"));
    infoOuterColumn->addWidget(infoCard);
    infoOuterColumn->addStretch(1);
    m_side->addWidget(infoOuter);
    sideScroll->setWidget(m_side);
    m_bodyRow->addWidget(sideScroll, 34);
    m_body->addWidget(content);
    layout->addWidget(m_body, 1);

    PasswordsModule& module = PasswordsModule::of(m_shell);
    // The module gets the trimmed query, so a space typed at the end does not change what is
    // searched for. refreshVaultPage() trims the field's text in the same way before comparing.
    connect(m_search, &QLineEdit::textChanged, this, [&module](const QString& text) { module.setSearchQuery(text.trimmed()); });
    connect(m_newEntry, &QPushButton::clicked, this, [this] { createEntry(); });
    connect(m_import, &QPushButton::clicked, this, [this, &module] { module.importKdbx(this); });
    connect(m_lock, &QPushButton::clicked, this, [this, &module] { module.lock(this); });
    // Goes through the module because the message is kept there; hiding only the frame would last
    // until the next refresh.
    connect(dismiss, &QPushButton::clicked, this, [&module] { module.dismissMessage(); });
    connect(openFolder, &QPushButton::clicked, this, [this] { openPasswordsFolder(); });
    // A click on a tile's menu button arrives here too, as a click on its row. takeMenuClick()
    // tells the two apart; the press has already moved the current row, so the refresh sets it
    // back to the selected entry.
    connect(m_list, &QListView::clicked, this, [this, delegate](const QModelIndex& index) {
        if (delegate->takeMenuClick()) {
            refresh(m_shell.workspaceController().state());  // puts the selection back
            return;
        }
        m_shell.workspaceController().passwords().selectPasswordEntry(
            index.data(PasswordEntryListModel::IdRole).toString());
    });
    // The arrow keys move the current row without a click: the selection follows it, so the
    // detail card and 复制密码 act on the row that is highlighted.
    auto* entryKeys = new KeyMoves(m_list);
    // Connects to the selection model the list has now. setModel() installs a new one, so this
    // must come after it, and a later change of model would need a new connection.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this, entryKeys](const QModelIndex& current) {
                const QString id = current.data(PasswordEntryListModel::IdRole).toString();
                // Skips rows set by a refresh, rows reached by mouse, an emptied current row and
                // the entry already shown. Without the m_filling test, a refresh after a key press
                // would answer its own setCurrentIndex() by selecting again.
                if (m_filling || !entryKeys->byKey() || !current.isValid() || id == m_entryId) return;
                m_shell.workspaceController().passwords().selectPasswordEntry(id);
            });
    connect(delegate, &PasswordEntryDelegate::menuRequested, this, [this](const QModelIndex& index, const QPoint& at) {
        showEntryMenu(index.data(PasswordEntryListModel::IdRole).toString(), at);
    });
    // For a scroll area this point is in viewport coordinates, which suits indexAt(), but the menu
    // needs a global position and so it is mapped. A right click beside the tiles finds no valid
    // index and opens nothing.
    connect(m_list, &QListView::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = m_list->indexAt(at);
        if (index.isValid()) {
            showEntryMenu(index.data(PasswordEntryListModel::IdRole).toString(), m_list->viewport()->mapToGlobal(at));
        }
    });
    // m_entryId is read when the button is clicked, not when it is connected, so the copy acts on
    // the entry shown at that moment.
    connect(m_copy, &QPushButton::clicked, this, [this] { copyPassword(m_entryId); });
    connect(m_open, &QPushButton::clicked, this, [this] { openWebsite(); });
    return page;
}

// Resizes also arrive before the vault page is built, hence the test on m_bodyRow. A body of 760
// px or more gets the section gap between list and side column, one of 759 px the control gap.
void PasswordsPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_bodyRow) m_bodyRow->setSpacing(m_body->width() >= 760 ? themespacing::kSectionGap : themespacing::kControlGap);
}

// The first test that holds decides the page: no status, index error, migration, no vault store,
// locked, open. The order counts, because an index error must win over a pending migration, and
// the locked state only means something once a vault store exists.
void PasswordsPage::refresh(const WorkspaceState& state) {
    PasswordsModule& module = PasswordsModule::of(m_shell);
    module.ensureStatus();
    const std::optional<PasswordModuleStatus>& status = module.status();
    if (!status) {
        m_stack->setCurrentIndex(kSpinnerPage);
        return;
    }
    // Whether the store is open is asked of the controller, not taken from the last read: a
    // lock shows the gate at once, and no vault page is ever built from a locked state.
    const bool unlocked = m_shell.workspaceController().passwords().isUnlocked();
    if (!status->indexError.isEmpty()) {
        refreshGate(Gate::broken);
    } else if (status->migrationRequired) {
        refreshGate(Gate::migrate);
    } else if (status->storageMode != PasswordStorageMode::kdbxVaults) {
        refreshGate(Gate::setUp);
    } else if (!unlocked) {
        refreshGate(Gate::unlock);
    } else {
        if (m_stack->count() == kVaultPage) {
            m_stack->addWidget(buildVaultPage());
        }
        m_stack->setCurrentIndex(kVaultPage);
        refreshVaultPage(state);
        return;
    }
    // Reached from the four gate branches only. The spinner and the vault page have returned
    // before this, so they are not switched away again.
    m_stack->setCurrentIndex(kGatePage);
}

// Derives four flags from the gate, of which exactly one is true, and sets every text and
// visibility from them. Each control is set on every call, so nothing is left over from the gate
// shown before.
void PasswordsPage::refreshGate(Gate gate) {
    const PasswordsModule& module = PasswordsModule::of(m_shell);
    // refresh() comes here only with a status at hand; the default merely spares this method a
    // second test for none.
    const PasswordModuleStatus status = module.status().value_or(PasswordModuleStatus{});
    const bool busy = module.busy();
    const bool migrate = gate == Gate::migrate;
    const bool setUp = gate == Gate::setUp;
    const bool unlock = gate == Gate::unlock;
    const bool broken = gate == Gate::broken;
    // Vault files without a usable index: set-up would start beside them, so they are offered
    // back instead.
    const bool recover = (setUp || migrate) && status.vaultFilesPresent;
    m_gateTitle->setText(migrate  ? QStringLiteral("密码模块需要迁移")
                         : broken ? QStringLiteral("密码模块无法打开")
                         : setUp  ? QStringLiteral("初始化密码模块")
                                  : QStringLiteral("密码模块已锁定"));
    QString text;
    if (migrate) {
        text = QStringLiteral("检测到旧版本明文密码文件。必须先完成迁移，才能继续使用【密码】模块。迁移成功后，旧明文密码文件会被删除。\n\n"
                              "如果你需要保留旧文件，请先点击“打开密码目录”手动复制备份。");
        // Here both the migrate and the recover button are visible, so the text has to explain the
        // second one as well.
        if (recover) {
            text += QStringLiteral("\n\n密码目录中还有密码库文件：点击“恢复密码库”并输入能打开它们的主密码，会恢复这些文件，并把旧明文密码一起迁入。");
        }
    } else if (broken) {
        text = status.indexError;
    } else if (recover && setUp) {
        text = QStringLiteral("密码目录中已有密码库文件，但密码索引 passwords/secure/meta.json 缺失或已损坏。"
                              "输入能打开这些文件的主密码即可恢复它们；打不开的文件会原样保留，不会删除任何文件。");
    } else if (setUp) {
        text = QStringLiteral("当前还没有初始化 KDBX 密码库。你可以先设置主密码，再创建新的空密码库，或者导入现有的 KDBX 文件。");
    } else {
        text = QStringLiteral("输入主密码后才能查看密码库内容。切换到其他模块再回来，会保持当前密码模块的锁定/解锁状态；应用重启后默认重新锁定。");
    }
    m_gateText->setText(text);
    const QString message = module.message().trimmed();
    m_messageAbove->setText(message);
    m_messageBelow->setText(message);
    m_messageAbove->setVisible(!unlock && !message.isEmpty());
    m_messageBelow->setVisible(unlock && !message.isEmpty());
    // On the broken gate this is the only button left, as each of the others belongs to a
    // different gate.
    m_gateOpenFolder->setVisible(migrate || broken || recover);
    m_migrate->setVisible(migrate);
    m_recover->setVisible(recover);
    // The set-up gate offers either recovery or the pair of set-up and import. With vault files
    // present the pair is hidden, without them the recover button is.
    m_setUp->setVisible(setUp && !recover);
    m_gateImport->setVisible(setUp && !recover);
    m_unlock->setVisible(unlock);
    m_quickUnlock->setVisible(unlock && module.quickUnlockAvailable());
    // The captions follow the one busy flag, whichever action is running. Import and quick unlock
    // keep their text, so an import started on the set-up gate shows as 处理中... on the set-up
    // button beside it.
    m_migrate->setText(busy ? QStringLiteral("迁移中...") : QStringLiteral("开始迁移"));
    m_recover->setText(busy ? QStringLiteral("处理中...") : QStringLiteral("恢复密码库"));
    m_setUp->setText(busy ? QStringLiteral("处理中...") : QStringLiteral("设置主密码"));
    m_unlock->setText(busy ? QStringLiteral("解锁中...") : QStringLiteral("解锁密码模块"));
    // The folder button is left out on purpose of this list: opening a folder is not a module
    // action and may be used while one runs.
    for (QPushButton* b : {m_migrate, m_recover, m_setUp, m_gateImport, m_unlock, m_quickUnlock}) b->setEnabled(!busy);
}

void PasswordsPage::openPasswordsFolder() {
    // The path is built on the bound root, so without one the click does nothing.
    if (const auto root = m_shell.workspaceController().boundRoot()) {
        SystemOpen::openDataRoot(*root + QStringLiteral("/passwords"));
    }
}

// Each step reads what an earlier one has set: first m_vaultId, then the filtered rows, then
// m_entryId, then the side card. Moving a step up would make it work with values from the previous
// refresh.
void PasswordsPage::refreshVaultPage(const WorkspaceState& state) {
    const PasswordsModule& module = PasswordsModule::of(m_shell);
    const bool busy = module.busy();
    m_import->setEnabled(!busy);
    m_lock->setEnabled(!busy);
    // Writes to the field only when the query really differs. Someone typing "mail " has the query
    // "mail", and without the trim on the left each refresh would take the space away under the
    // cursor.
    if (m_search->text().trimmed() != module.searchQuery()) m_search->setText(module.searchQuery());

    const QString message = module.message().trimmed();
    m_noticeText->setText(message);
    m_notice->setVisible(!message.isEmpty());

    m_vaultId = currentVaultId(state);
    const PasswordVault* vault = findVault(state, m_vaultId);
    // An entry needs a vault to go into, so the button also stays off when no current vault is
    // found.
    m_newEntry->setEnabled(vault && !busy);
    QStringList problems;
    if (const std::optional<PasswordModuleStatus>& status = module.status()) {
        problems = status->indexProblems;
        if (vault) {
            if (const auto why = status->damagedVaults.constFind(m_vaultId); why != status->damagedVaults.cend()) {
                // The current vault's own problem is put before those of the index. Damage in
                // other vaults is not listed here; the pane marks those on their rows.
                problems.prepend(*why + QStringLiteral("这个密码库暂时无法使用，它的文件不会被改动；其他密码库不受影响。"));
            }
        }
    }
    m_vaultProblem->setText(problems.join(QLatin1Char('\n')));
    m_vaultProblem->setVisible(!problems.isEmpty());
    if (!vault) {
        m_body->setCurrentIndex(0);
        // With no vault nothing can be selected; the id is cleared so that it does not go on
        // naming an entry shown earlier.
        m_entryId.clear();
        return;
    }
    m_body->setCurrentIndex(1);

    // The time is read once, so that the tiles, the health pill and the vault counts all judge age
    // against the same moment.
    const std::int64_t now = Clock::nowMicros();
    // Reuse is judged across every vault, once per refresh.
    const QSet<QString> reused = password_health::reusedPasswordEntryIds(state.passwordEntries);
    // The model is given this same list, and the row it returns further down is used as an index
    // into it. Filtering or sorting one without the other would show the details of the wrong
    // entry.
    const QList<PasswordEntry> shown = password_display::entriesForVault(state.passwordEntries, m_vaultId, module.searchQuery());
    // From here until the flag is cleared, row changes come from this refresh and the key handler
    // ignores them. An early return in between would leave the arrow keys without effect.
    m_filling = true;
    m_model->setEntries(shown, reused, now);
    m_entryCount->setText(QString::number(shown.size()) + QStringLiteral(" 条"));
    m_noMatches->setVisible(shown.isEmpty());
    m_list->setVisible(!shown.isEmpty());

    // The selected entry, unless the search hides it: then the vault's info instead.
    const int row = state.activePasswordVaultId == m_vaultId && !state.activePasswordEntryId.trimmed().isEmpty()
                        ? m_model->rowOf(state.activePasswordEntryId)
                        : -1;
    // The row is -1 when no entry is active, when the active vault is a different one, or when the
    // active entry is not among the rows shown. The id is then empty, and the side column falls
    // back to the vault's info.
    m_entryId = row >= 0 ? shown[row].id : QString();
    if (row >= 0) {
        m_list->setCurrentIndex(m_model->index(row));
    } else {
        m_list->setCurrentIndex({});
        m_list->clearSelection();
    }
    m_filling = false;

    const PasswordEntry* entry = findEntry(state, m_entryId);
    m_side->setCurrentIndex(entry ? 0 : 1);
    if (entry) {
        const password_health::Assessment health = password_health::assess(*entry, reused, now);
        m_detailTitle->setText(breakAnywhere(entry->title));
        m_detailWebsite->setText(entry->website.trimmed().isEmpty() ? QStringLiteral("未填写网址") : entry->website.trimmed());
        m_detailPill->setLabel(password_health::label(health.health));
        m_detailPill->setTone(passwordToneColor(password_health::tone(health.health)));
        // Uses the same check as openWebsite(), so the button is enabled only when there is an
        // address to open. The copy button has no such test here: copyPassword() answers with a
        // message when there is no password.
        m_open->setEnabled(password_display::websiteToOpen(entry->website).has_value());
        m_detailAccount->setText(orUnfilled(entry->account));
        m_detailPassword->setText(password_display::maskPassword(entry->password));
        m_detailTags->setText(entry->tags.isEmpty() ? QStringLiteral("未设置标签") : entry->tags.join(QStringLiteral(" / ")));
        m_detailUsed->setText(timeText(entry->lastUsedAt));
        m_detailUpdated->setText(timeText(entry->updatedAt));
        m_detailScore->setText(QString::number(health.score) + QStringLiteral(" / 100"));
        m_detailNotes->setText(entry->notes);
        m_detailNotesBox->setVisible(!entry->notes.trimmed().isEmpty());
        // The vault's totals below are only needed for the info card, so they are not counted
        // while an entry is shown.
        return;
    }

    // Over the whole vault, whatever the search hides.
    int total = 0, favourites = 0, weak = 0, reusedCount = 0, stale = 0;
    for (const PasswordEntry& e : state.passwordEntries) {
        if (e.vaultId != m_vaultId) continue;
        const password_health::Assessment a = password_health::assess(e, reused, now);
        ++total;
        // Each flag adds 0 or 1, and one entry may add to several counts: a favourite that is both
        // weak and reused raises three of them. The numbers are therefore not parts that add up to
        // the total.
        favourites += e.favorite;
        weak += a.weak;
        reusedCount += a.reused;
        stale += a.stale;
    }
    m_vaultInfoTitle->setText(breakAnywhere(vault->name));
    m_vaultInfoText->setText(vault->description.trimmed().isEmpty()
                                 ? QStringLiteral("本地密码库条目会存放在 data root 的 passwords 目录下。")
                                 : vault->description);
    const QList<int> values = {total, favourites, weak, reusedCount, stale};
    const QStringList words = {QStringLiteral(" 条目"), QStringLiteral(" 收藏"), QStringLiteral(" 弱密码"),
                               QStringLiteral(" 重复使用"), QStringLiteral(" 久未更新")};
    for (int i = 0; i < values.size(); ++i) m_vaultCounts[i]->setLabel(QString::number(values[i]) + words[i]);
}

// The entry may have gone since the tile was drawn, so it is looked up before a menu opens. The
// actions hold the id by value and look the entry up again when chosen, as the state can change
// while the menu is open.
void PasswordsPage::showEntryMenu(const QString& entryId, const QPoint& globalPos) {
    if (!findEntry(m_shell.workspaceController().state(), entryId)) return;
    // Closes a menu that is still open, so that only one is shown at a time; the delete-on-close
    // attribute then disposes of it.
    if (m_entryMenu) m_entryMenu->close();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("passwordsEntryMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(QStringLiteral("编辑"), this, [this, entryId] { editEntry(entryId); });
    menu->addAction(QStringLiteral("复制密码"), this, [this, entryId] { copyPassword(entryId); });
    menu->addAction(QStringLiteral("删除"), this, [this, entryId] { deleteEntry(entryId); });
    m_entryMenu = menu;
    // popup() returns at once instead of waiting for a choice, which is why the menu is created on
    // the heap and deletes itself on closing.
    menu->popup(globalPos);
}

void PasswordsPage::copyPassword(const QString& entryId) {
    const PasswordEntry* entry = findEntry(m_shell.workspaceController().state(), entryId);
    // A password of spaces only is treated as none. Any other is copied exactly as stored,
    // including spaces at its ends.
    if (!entry || entry->password.trimmed().isEmpty()) {
        m_shell.showPlanMessage(this, QStringLiteral("当前没有可复制的密码。"));
        return;
    }
    // Copied before the state is touched: marking the entry as used may change the list that
    // `entry` points into.
    const QString id = entry->id;
    if (!PasswordsModule::of(m_shell).clipboard().copySecret(entry->password)) {
        m_shell.showPlanMessage(this, QStringLiteral("复制失败：剪贴板没有接收密码。"));
        return;
    }
    // Comes after the copy has succeeded, so a clipboard that refuses the password leaves the
    // entry's last use as it was.
    m_shell.workspaceController().passwords().markPasswordEntryUsed(id);
    // The 30 seconds are fixed text here and are not read from the clipboard object, so a change
    // to that delay has to be repeated in this message.
    m_shell.showPlanMessage(this, QStringLiteral("密码已复制到剪贴板，将在 30 秒后自动清空。"));
}

void PasswordsPage::openWebsite() {
    const PasswordEntry* entry = findEntry(m_shell.workspaceController().state(), m_entryId);
    if (!entry) return;
    // Only web addresses: a stored path or another scheme would start a program.
    if (const auto url = password_display::websiteToOpen(entry->website)) QDesktopServices::openUrl(*url);
}

void PasswordsPage::createEntry() {
    const WorkspaceState& state = m_shell.workspaceController().state();
    // The button is already off without a vault; this test covers a state that has changed since
    // the last refresh.
    if (state.passwordVaults.isEmpty()) {
        m_shell.showPlanMessage(this, QStringLiteral("请先创建一个密码库。"));
        return;
    }
    // Becomes null if the page is destroyed while the dialog is open, and the callback then does
    // nothing. An empty draft means that there is nothing to save.
    QPointer<PasswordsPage> self(this);
    showEntryDialog(this, state.passwordVaults, m_vaultId, std::nullopt,
                    [self](const std::optional<PasswordEntryDraft>& draft) {
                        if (!self || !draft) return;
                        const QString error = self->m_shell.workspaceController().passwords().createPasswordEntry(*draft);
                        // Returning the void call ends the callback here, so the success message
                        // is skipped. The module keeps the error, and the page shows it in its
                        // notice until the user dismisses it.
                        if (!error.isEmpty()) return PasswordsModule::of(self->m_shell).reportError(error);
                        self->m_shell.showPlanMessage(self, QStringLiteral("已创建密码条目：") + draft->title.trimmed());
                    });
}

void PasswordsPage::editEntry(const QString& entryId) {
    const WorkspaceState& state = m_shell.workspaceController().state();
    const PasswordEntry* entry = findEntry(state, entryId);
    if (!entry) return;
    QPointer<PasswordsPage> self(this);
    // Only the id goes into the callback. `entry` points into the state's list, which may have
    // changed by the time the dialog is answered.
    const QString id = entry->id;
    // The dialog starts from the entry's own vault, whereas a new entry starts from the vault the
    // page is showing.
    showEntryDialog(this, state.passwordVaults, entry->vaultId, *entry,
                    [self, id](const std::optional<PasswordEntryDraft>& draft) {
                        if (!self || !draft) return;
                        const QString error =
                            self->m_shell.workspaceController().passwords().updatePasswordEntry(id, *draft);
                        if (!error.isEmpty()) return PasswordsModule::of(self->m_shell).reportError(error);
                        self->m_shell.showPlanMessage(self, QStringLiteral("已更新密码条目：") + draft->title.trimmed());
                    });
}

void PasswordsPage::deleteEntry(const QString& entryId) {
    const PasswordEntry* entry = findEntry(m_shell.workspaceController().state(), entryId);
    if (!entry) return;
    QPointer<PasswordsPage> self(this);
    const QString id = entry->id;
    // The title is copied because the success message is put together after the entry has been
    // removed.
    const QString title = entry->title;
    showConfirmationPrompt(this, QStringLiteral("deletePasswordEntryPrompt"), QStringLiteral("删除密码条目"),
                           QStringLiteral("确认删除“") + title + QStringLiteral("”吗？这个条目会从当前密码库中移除。"),
                           QStringLiteral("删除"), [self, id, title](bool confirmed) {
                               if (!self || !confirmed) return;
                               const QString error = self->m_shell.workspaceController().passwords().deletePasswordEntry(id);
                               // Success and failure both go out as a plan message here, while a
                               // failed create or edit is kept in the page's notice.
                               self->m_shell.showPlanMessage(
                                   self, error.isEmpty() ? QStringLiteral("已删除密码条目：") + title : error);
                           });
}

// ---------------------------------------------------------------------------------------------
// pane

PasswordsPane::PasswordsPane(DesktopShellState& shell, QWidget* parent) : QWidget(parent), m_shell(shell) {
    setObjectName(QStringLiteral("passwordsPane"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(themespacing::kSectionGap, themespacing::kCardPadding, themespacing::kSectionGap, themespacing::kSectionGap);
    auto* header = new QHBoxLayout;
    header->addWidget(boldLabel(QStringLiteral("密码库"), this));
    m_count = label({}, this, tone::kMuted);
    m_count->setObjectName(QStringLiteral("passwordsVaultCountLabel"));
    header->addWidget(m_count);
    header->addStretch(1);
    column->addLayout(header);
    QPushButton* create = button(QStringLiteral("新建密码库"), "passwordsNewVault", this, tone::kPrimary);
    column->addWidget(create);
    m_empty = label(QStringLiteral("还没有密码库"), this, tone::kMuted);
    column->addWidget(m_empty);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("passwordsVaultList"));
    // Lets rows be moved within the list. Whether a given press may start a drag is decided in
    // eventFilter(), which turns dragging on or off each time.
    m_list->setDragDropMode(QAbstractItemView::InternalMove);
    m_list->setDefaultDropAction(Qt::MoveAction);
    m_list->viewport()->installEventFilter(this);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setMouseTracking(true);
    m_list->setAttribute(Qt::WA_TranslucentBackground);
    m_list->viewport()->setAutoFillBackground(false);
    auto* tiles = new PasswordVaultDelegate(m_list);
    m_list->setItemDelegate(tiles);
    column->addWidget(m_list, 1);

    connect(create, &QPushButton::clicked, this, [this] {
        QPointer<PasswordsPane> self(this);
        showVaultDialog(this, std::nullopt, [self](const std::optional<VaultDraft>& draft) {
            if (!self || !draft) return;
            const QString error =
                self->m_shell.workspaceController().passwords().createPasswordVault(draft->name, draft->description);
            // Before set-up the new vault is plain-text data that asks for the migration.
            if (error.isEmpty()) PasswordsModule::of(self->m_shell).refreshStatus();
            self->m_shell.showPlanMessage(self, error.isEmpty() ? QStringLiteral("已创建密码库：") + draft->name : error);
        });
    });
    connect(m_list, &QListWidget::itemClicked, this, [this, tiles](QListWidgetItem* item) {
        // As on the page, a click on the menu button is not a selection. The press has already
        // moved the current row, so the refresh puts it back on the current vault.
        if (tiles->takeMenuClick()) {
            refresh(m_shell.workspaceController().state());  // puts the selection back
            return;
        }
        m_shell.workspaceController().passwords().selectPasswordVault(item->data(Qt::UserRole).toString());
    });
    // Arrow keys select the vault they move to, as a tap does.
    auto* vaultKeys = new KeyMoves(m_list);
    connect(m_list, &QListWidget::currentRowChanged, this, [this, vaultKeys](int row) {
        const QListWidgetItem* item = m_list->item(row);
        // A row of -1, reported when the list has no current row, yields a null item. The other
        // two tests leave out changes made by a refresh and those made with the mouse, which
        // itemClicked deals with.
        if (m_filling || !vaultKeys->byKey() || item == nullptr) return;
        const QString id = item->data(PasswordVaultDelegate::IdRole).toString();
        // Moving onto the vault that is already current must not select it again.
        if (id == currentVaultId(m_shell.workspaceController().state())) return;
        m_shell.workspaceController().passwords().selectPasswordVault(id);
    });
    connect(tiles, &PasswordVaultDelegate::menuRequested, this, [this](const QModelIndex& index, const QPoint& at) {
        showVaultMenu(index.data(PasswordVaultDelegate::IdRole).toString(), at);
    });
    connect(m_list, &QListWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (QListWidgetItem* item = m_list->itemAt(at)) {
            showVaultMenu(item->data(PasswordVaultDelegate::IdRole).toString(), m_list->viewport()->mapToGlobal(at));
        }
    });
    // The drop row counts positions before the moved row is taken out, as the controller expects.
    connect(m_list->model(), &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex&, int start, int, const QModelIndex&, int row) {
                if (m_filling) return;
                // After the list has finished its own move: the refresh that follows refills it.
                QTimer::singleShot(0, this, [this, start, row] {
                    // With three vaults, dragging the first to the end gives start 0 and row 3,
                    // not 2, because the moved row is still counted.
                    m_shell.workspaceController().passwords().reorderPasswordVaults(start, row);
                });
            });
    refresh(shell.workspaceController().state());
}

// Rebuilds the whole list each time instead of updating rows in place, so names, order, counts and
// the marked vault come from the same state.
void PasswordsPane::refresh(const WorkspaceState& state) {
    // clear() and setCurrentItem() both raise currentRowChanged. Without the flag, a refresh after
    // a key press could select a vault from within itself.
    m_filling = true;
    m_count->setText(QString::number(state.passwordVaults.size()) + QStringLiteral(" 个密码库"));
    m_empty->setVisible(state.passwordVaults.isEmpty());
    const QString current = currentVaultId(state);
    const bool unlocked = state.passwordsUnlock != nullptr;
    const std::optional<PasswordModuleStatus>& status = PasswordsModule::of(m_shell).status();
    m_list->clear();
    for (const PasswordVault& vault : state.passwordVaults) {
        // While locked the entries are unknown: no counts rather than "0 条目".
        QString counts;
        // Tested before the unlocked case, so that a damaged vault shows this text and not a count
        // of its entries. Before a status has been read the test is skipped.
        if (status && status->damagedVaults.contains(vault.id)) {
            counts = QStringLiteral("文件无法打开");
        } else if (unlocked) {
            int entries = 0, favourites = 0;
            for (const PasswordEntry& e : state.passwordEntries) {
                if (e.vaultId != vault.id) continue;
                ++entries;
                favourites += e.favorite;
            }
            counts = QString::number(entries) + QStringLiteral(" 条目 / ") + QString::number(favourites) +
                     QStringLiteral(" 收藏");
        }
        auto* item = new QListWidgetItem(vault.name, m_list);
        item->setData(PasswordVaultDelegate::IdRole, vault.id);
        item->setData(PasswordVaultDelegate::DescriptionRole, vault.description);
        item->setData(PasswordVaultDelegate::CountsRole, counts);
        // When no vault has the current id, no row is marked. Marking happens inside the loop,
        // while m_filling still holds back the row handler.
        if (vault.id == current) m_list->setCurrentItem(item);
    }
    m_filling = false;
}

bool PasswordsPane::eventFilter(QObject* watched, QEvent* event) {
    // Only the handle starts a reorder: a press on the name that moves a little selects the vault.
    if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonPress) {
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        const QModelIndex index = m_list->indexAt(at);
        // Set anew on each press: on over a row's handle, off elsewhere on the row or below the
        // last one. The filter runs before the list sees the press, so the list already works with
        // the new setting.
        m_list->setDragEnabled(index.isValid() &&
                               PasswordVaultDelegate::handleRect(m_list->visualRect(index)).contains(at));
    }
    // The press is not swallowed: the base class returns false, and the list goes on to handle the
    // click or start the drag.
    return QWidget::eventFilter(watched, event);
}

// The id is not checked here. editVault() and deleteVault() each look it up when chosen and do
// nothing if the vault is gone.
void PasswordsPane::showVaultMenu(const QString& vaultId, const QPoint& globalPos) {
    if (m_menu) m_menu->close();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("passwordsVaultMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(QStringLiteral("编辑"), this, [this, vaultId] { editVault(vaultId); });
    menu->addAction(QStringLiteral("删除"), this, [this, vaultId] { deleteVault(vaultId); });
    m_menu = menu;
    menu->popup(globalPos);
}

void PasswordsPane::editVault(const QString& vaultId) {
    const PasswordVault* vault = findVault(m_shell.workspaceController().state(), vaultId);
    if (!vault) return;
    QPointer<PasswordsPane> self(this);
    // The dialog is given the vault's present values, but the callback keeps only the id, since
    // the vault pointer may no longer hold once the user answers.
    showVaultDialog(this, *vault, [self, vaultId](const std::optional<VaultDraft>& draft) {
        if (!self || !draft) return;
        const QString error =
            self->m_shell.workspaceController().passwords().updatePasswordVault(vaultId, draft->name, draft->description);
        self->m_shell.showPlanMessage(self, error.isEmpty() ? QStringLiteral("已更新密码库：") + draft->name : error);
    });
}

void PasswordsPane::deleteVault(const QString& vaultId) {
    const WorkspaceState& state = m_shell.workspaceController().state();
    const PasswordVault* vault = findVault(state, vaultId);
    if (!vault) return;
    int entries = 0;
    // The comparison is done before the addition, so each entry adds 1 if it belongs to this vault
    // and 0 otherwise.
    for (const PasswordEntry& e : state.passwordEntries) entries += e.vaultId == vaultId;
    // Copied for the message after the deletion, when `vault` no longer points at a record that
    // exists.
    const QString name = vault->name;
    QPointer<PasswordsPane> self(this);
    // The confirmation text receives the unlocked flag along with the count, because while the
    // store is locked the entries are unknown and a count of 0 would not mean an empty vault.
    showConfirmationPrompt(this, QStringLiteral("deletePasswordVaultPrompt"), QStringLiteral("删除密码库"),
                           password_display::deleteVaultConfirmation(name, entries, state.passwordsUnlock != nullptr),
                           QStringLiteral("删除"), [self, vaultId, name](bool confirmed) {
                               if (!self || !confirmed) return;
                               const QString error =
                                   self->m_shell.workspaceController().passwords().deletePasswordVault(vaultId);
                               // Before set-up the folder it took may have been the last plain-text data.
                               if (error.isEmpty()) PasswordsModule::of(self->m_shell).refreshStatus();
                               self->m_shell.showPlanMessage(self, error.isEmpty() ? QStringLiteral("已删除密码库：") + name : error);
                           });
}

}  // namespace vantory
