/*
 * Builds the side pane that lists the schedule categories, with the dialogs to create, edit and
 * delete them. refresh() derives one tile per category plus one for all events, counts the visible
 * events for each, and reuses tiles whose key is unchanged. A tapped tile sets the filter in
 * ScheduleModule, the checkboxes write preferences, and a tile's menu leads to a dialog. Dialog
 * answers arrive later through callbacks, which hold guarded pointers and call the workspace
 * controller. The filter is stored as a category name, so renaming or deleting the filtered
 * category has to move the filter as well.
 */
#include "features/schedule/presentation/schedule_pane.h"

#include "shell/kit/dialog_service.h"
#include "shell/kit/mini_tag.h"
#include "shell/kit/prompt_dialog.h"
#include "workspace/workspace_controller.h"
#include "workspace/workspace_state.h"
#include "features/schedule/infrastructure/schedule_storage.h"
#include "shell/kit/theme.h"
#include "features/schedule/presentation/schedule_palette.h"
#include "features/schedule/domain/schedule_rules.h"
#include "features/schedule/presentation/schedule_module.h"
#include "features/schedule/actions/workspace_controller_schedule.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QPainter>
#include <QCheckBox>
#include <QHash>
#include <QCursor>
#include <QScrollArea>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantory {

namespace {

// Category names come from the user, so labels take them as plain text and show markup literally.
// Mouse events pass through to the widget behind, which lets a click on a tile's label count as a
// click on the tile. A null `toneName` leaves the default colour.
QLabel* text(const QString& value, TextStyle style, QWidget* parent, const char* toneName = nullptr) {
    auto* label = new QLabel(value, parent);
    label->setFont(themeFont(style));
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (toneName) {
        setTone(label, toneName);
    }
    return label;
}

// A round colour swatch, 28 px across: a 2 px dark ring when chosen, a 1 px light one otherwise.
class SwatchButton : public QAbstractButton {
public:
    SwatchButton(const QColor& fill, QWidget* parent) : QAbstractButton(parent), m_fill(fill) {
        setCheckable(true);
        setFixedSize(28, 28);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // QAbstractButton draws nothing itself, so the whole look is made here.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal ring = isChecked() ? 2.0 : 1.0;
        painter.setPen(QPen(QColor(isChecked() ? themecolor::kSwatchRing : themecolor::kDivider), ring));
        painter.setBrush(m_fill);
        // A pen is centred on its path, so the ellipse moves in by half the ring's width or the
        // edge would be cut off. With the 2 px ring the path runs from 1 to 27 and the stroke
        // covers 0 to 28.
        painter.drawEllipse(QRectF(rect()).adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));
        // The focus ring lies inside the fill, 4 px from the edge and 20 px across, so it stays
        // distinct from the outer ring that marks the choice.
        if (hasFocus()) {
            painter.setPen(QPen(QColor(themecolor::kFocusRing), 1.5, Qt::DotLine));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(QRectF(rect()).adjusted(4, 4, -4, -4));
        }
    }

private:
    QColor m_fill;
};

}  // namespace

// Serves both creating and editing: an empty `entry` means a new category and starts with the
// first palette colour. `done` gets the trimmed name and the colour, and runs only when the dialog
// is accepted with a name that is not blank. Checks for duplicates are left to the callers.
void showScheduleCategoryDialog(QWidget* context, const QString& title, const QString& confirmLabel,
                                const QString& entry, std::function<void(const QString&, const QString&)> done) {
    PromptDialog prompt = makePromptDialog(context, QStringLiteral("scheduleCategoryDialog"), title, confirmLabel);
    prompt.dialog->setMinimumWidth(360 + 48);
    auto* name = new QLineEdit(scheduleCategoryEntryName(entry), prompt.dialog);
    name->setObjectName(QStringLiteral("scheduleCategoryName"));
    name->setPlaceholderText(QStringLiteral("例如：会议 / 运营 / 学习"));
    prompt.content->addWidget(text(QStringLiteral("分类名称"), TextStyle::labelMedium, prompt.dialog, tone::kMuted));
    prompt.content->addWidget(name);
    prompt.content->addWidget(text(QStringLiteral("分类颜色"), TextStyle::labelMedium, prompt.dialog, tone::kMuted));
    name->setFocus();
    auto* row = new QHBoxLayout;
    auto* swatches = new QButtonGroup(prompt.dialog);
    // A colour outside the palette is kept while no swatch is clicked.
    const auto swatchHex = [](QRgb swatch) { return QColor::fromRgb(swatch).name().toUpper(); };
    // Shared ownership, because the swatch handlers write this value and the result handler reads
    // it after the function has returned.
    auto color = std::make_shared<QString>(entry.isEmpty() ? swatchHex(themecolor::kScheduleCategorySwatches[0])
                                                           : scheduleCategoryEntryColorHex(entry));
    for (const QRgb swatchColor : themecolor::kScheduleCategorySwatches) {
        const QString hex = swatchHex(swatchColor);
        auto* swatch = new SwatchButton(QColor(hex), prompt.dialog);
        swatch->setObjectName(QStringLiteral("scheduleCategorySwatch"));
        swatch->setProperty("swatch", hex);
        swatch->setToolTip(hex);
        swatch->setChecked(hex == *color);
        swatches->addButton(swatch);
        row->addWidget(swatch);
        QObject::connect(swatch, &QAbstractButton::clicked, prompt.dialog, [color, hex] { *color = hex; });
    }
    // An exclusive group may still start with nothing checked, which is how a stored colour
    // outside the palette appears. Once a swatch is clicked, one stays checked.
    swatches->setExclusive(true);
    row->addStretch();
    prompt.content->addLayout(row);
    QDialog* dialog = prompt.dialog;
    // `name` is a child of the dialog, so the dialog must still exist when this callback runs.
    dialogService().showDialog(dialog, [name, color, done](int result) {
        const QString chosen = name->text().trimmed();
        if (result == QDialog::Accepted && !chosen.isEmpty()) {
            done(chosen, *color);
        }
    });
}

// The key is fixed for the tile's lifetime; label, colour, count and menu come from setContent().
// Dot, label and count let mouse events through to the tile, while the menu button takes its own
// clicks.
ScheduleCategoryTile::ScheduleCategoryTile(const QString& key, QWidget* parent)
    : SelectableTile(false, Shadow::none, parent), m_key(key) {
    setObjectName(QStringLiteral("scheduleCategoryTile"));
    setProperty("categoryKey", key);
    setMinimumHeight(40);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(themespacing::kBlockGap, themespacing::kLabelGap, themespacing::kCardItemGap, themespacing::kLabelGap);
    row->setSpacing(themespacing::kControlGap);
    m_dot = new QLabel(this);
    m_dot->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_dot);
    m_label = text(QString(), TextStyle::labelLarge, this);
    QFont bold = m_label->font();
    bold.setWeight(QFont::Bold);
    m_label->setFont(bold);
    row->addWidget(m_label, 1);
    m_count = new MiniTag(QString(), false, this);
    m_count->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_count);
    m_more = new QToolButton(this);
    m_more->setObjectName(QStringLiteral("scheduleCategoryMenu"));
    m_more->setText(QStringLiteral("···"));
    m_more->setToolTip(QStringLiteral("分类操作"));
    setKit(m_more, kit::kMenuButton);
    row->addWidget(m_more);
    // One menu is built per tile and shown again each time. It belongs to the tile, so it must not
    // be deleted on close.
    m_menu = new QMenu(this);
    m_menu->setMinimumWidth(120);
    m_menu->setMaximumWidth(140);
    // The tile reports the choice as a word and knows nothing of the entry behind it. The pane's
    // handler tests for "delete" and treats other values as an edit, so a new action needs a
    // branch there.
    connect(m_menu->addAction(QStringLiteral("编辑分类")), &QAction::triggered, this,
            [this] { emit menuChosen(QStringLiteral("edit")); });
    connect(m_menu->addAction(QStringLiteral("删除分类")), &QAction::triggered, this,
            [this] { emit menuChosen(QStringLiteral("delete")); });
    connect(m_more, &QToolButton::clicked, this, [this] {
        // At the pointer; from the keyboard, under the button.
        const QPoint at = m_more->underMouse() ? QCursor::pos() : m_more->mapToGlobal(QPoint(0, m_more->height()));
        m_menu->popup(at);
    });
}

// Can be called repeatedly, as refresh() does for kept tiles. Without a colour the dot is hidden,
// and without `hasMenu` the button is; the tile for all events uses both.
void ScheduleCategoryTile::setContent(const QString& label, const std::optional<QColor>& color, int count,
                                      bool hasMenu) {
    m_label->setText(label);
    m_count->setLabel(QString::number(count) + QStringLiteral(" 项"));
    m_dot->setVisible(color.has_value());
    if (color) {
        // The pixmap is drawn for the screen's pixel ratio, so the 8 px dot stays sharp on scaled
        // displays.
        m_dot->setPixmap(materialIconPixmap(QStringLiteral("circle"), 8, *color, devicePixelRatioF()));
    }
    m_more->setVisible(hasMenu);
}

QString ScheduleCategoryTile::label() const { return m_label->text(); }

QString ScheduleCategoryTile::countText() const { return m_count->label(); }

// Starts with no tiles and unset checkboxes; both are filled by refresh(). `shellState` is held by
// reference and must outlive the pane.
ScheduleCategoriesPane::ScheduleCategoriesPane(DesktopShellState& shellState, QWidget* parent)
    : QWidget(parent), m_shellState(shellState) {
    setObjectName(QStringLiteral("scheduleCategoriesPane"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(themespacing::inset(themespacing::kCardPadding));
    column->setSpacing(themespacing::kControlGap);
    auto* head = new QHBoxLayout;
    head->addWidget(text(QStringLiteral("日程分类"), TextStyle::titleMedium, this), 1);
    m_add = new QToolButton(this);
    m_add->setObjectName(QStringLiteral("scheduleCategoryAdd"));
    m_add->setToolTip(QStringLiteral("新建分类"));
    m_add->setIcon(materialIcon(QStringLiteral("add")));
    setKit(m_add, kit::kIconButton);
    head->addWidget(m_add);
    column->addLayout(head);
    column->addWidget(text(QStringLiteral("点击分类筛选"), TextStyle::bodySmall, this, tone::kMuted));
    m_showDue = new QCheckBox(QStringLiteral("显示任务截止项"), this);
    m_showCompleted = new QCheckBox(QStringLiteral("显示已完成日程"), this);
    column->addWidget(m_showDue);
    column->addWidget(m_showCompleted);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("scheduleCategoryList"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The list follows the viewport's width, so tiles fit themselves to the pane and no horizontal
    // scroll bar is needed.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* list = new QWidget(scroll);
    list->setAutoFillBackground(false);
    auto* listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(0, 0, 0, 0);
    // Tiles get a layout of their own inside the column, with the stretch outside it. Indexes in
    // m_tiles therefore count tiles alone, which the reordering in refresh() relies on.
    m_tiles = new QVBoxLayout;
    m_tiles->setSpacing(themespacing::kCardItemGap);
    listColumn->addLayout(m_tiles);
    listColumn->addStretch();
    scroll->setWidget(list);
    column->addWidget(scroll, 1);

    WorkspaceController& controller = shellState.workspaceController();
    connect(m_add, &QToolButton::clicked, this, &ScheduleCategoriesPane::promptCreateCategory);
    // updatePreferences() takes the completed setting first and the due setting second. Each box
    // passes nullopt for the one it does not control.
    connect(m_showDue, &QCheckBox::toggled, this,
            [&controller](bool on) { controller.schedule().updatePreferences(std::nullopt, on); });
    connect(m_showCompleted, &QCheckBox::toggled, this,
            [&controller](bool on) { controller.schedule().updatePreferences(on, std::nullopt); });
}

// Brings checkboxes and tiles in line with the state. Tiles are matched by key, then unused ones
// are dropped, then the rest are put in order, and the selection is set last.
void ScheduleCategoriesPane::refresh(const WorkspaceState& state) {
    ScheduleModule& module = ScheduleModule::of(m_shellState);
    {
        // setChecked() would emit toggled and write the value just read back as a preference. The
        // inner block ends the blocking as soon as both boxes are set.
        const QSignalBlocker a(m_showDue);
        const QSignalBlocker b(m_showCompleted);
        m_showDue->setChecked(state.preferences.scheduleShowTaskDueItems);
        m_showCompleted->setChecked(state.preferences.scheduleShowCompletedEvents);
    }
    // Starts from the filter in force and lifts just the category. Otherwise choosing one category
    // would bring the counts of the others down to zero, while the remaining conditions should
    // still shape the numbers.
    ScheduleViewFilter all = module.viewFilter(state);
    all.category = QString::fromLatin1(kAllCategoriesFilter);
    const QDateTime now = Clock::nowLocal();
    // Counted per stored type first: a calendar holds thousands of events but few types.
    QHash<QString, int> perType;
    const ScheduleListing& visible = module.visibleEvents(state, all, now);
    for (qsizetype i = 0; i < visible.size(); ++i) {
        ++perType[visible.type(i)];
    }
    const int visibleCount = static_cast<int>(visible.size());

    // An empty `entry` marks the tile for all events, which has no stored category behind it and
    // so gets no menu.
    struct TileContent {
        QString key;
        QString label;
        std::optional<QColor> color;
        int count;
        QString entry;
    };
    // The tile for all events comes first. Its count is the whole visible listing, not the sum of
    // the tiles below, so events whose type matches no category are still included.
    QList<TileContent> contents{{QString::fromLatin1(kAllCategoriesFilter), QStringLiteral("全部"), std::nullopt,
                           visibleCount, QString()}};
    QHash<QString, int> perCategory;
    for (auto it = perType.cbegin(); it != perType.cend(); ++it) {
        // Several stored types can normalise to the same category, hence the addition: 3 events of
        // one spelling and 2 of another give 5. Normalising runs once per distinct type instead of
        // once per event.
        perCategory[normalizeScheduleEventType(it.key())] += it.value();
    }
    for (const QString& entry : state.scheduleCategories) {
        const QString name = scheduleCategoryEntryName(entry);
        // value() gives 0 for a category without visible events, so its tile stays in the list.
        contents.append({name, scheduleTypeLabel(name), QColor(scheduleCategoryEntryColorHex(entry)),
                         perCategory.value(name), entry});
    }

    // Kept tiles are reused (a changed filter then animates); the rest are made or dropped.
    QList<ScheduleCategoryTile*> tiles;
    for (const TileContent& wanted : contents) {
        ScheduleCategoryTile* tile = nullptr;
        for (ScheduleCategoryTile* old : m_tileList) {
            // A tile already taken is passed over, so two entries with the same key end up with
            // two tiles instead of sharing one.
            if (old->key() == wanted.key && !tiles.contains(old)) {
                tile = old;
                break;
            }
        }
        if (!tile) {
            tile = new ScheduleCategoryTile(wanted.key, m_tiles->parentWidget());
            tile->setSelected(module.categoryFilter() == wanted.key);
            const QString key = wanted.key;
            // Connected once, with the tile itself as the receiver. The disconnect below drops
            // connections to the pane, so this one survives later refreshes.
            connect(tile, &SelectableTile::tapped, tile, [&module, key] { module.setCategoryFilter(key); });
        }
        // A kept tile can belong to a changed entry, for example after a new colour under the same
        // name, so the menu handler is bound afresh. Without the disconnect, handlers would pile
        // up and one menu choice would open several dialogs.
        tile->disconnect(this, nullptr);
        const QString entry = wanted.entry;
        connect(tile, &ScheduleCategoryTile::menuChosen, this, [this, entry](const QString& action) {
            if (action == QLatin1String("delete")) {
                confirmDeleteCategory(entry);
            } else {
                promptEditCategory(entry);
            }
        });
        tile->setContent(wanted.label, wanted.color, wanted.count, !wanted.entry.isEmpty());
        tiles.append(tile);
    }
    for (ScheduleCategoryTile* old : m_tileList) {
        if (!tiles.contains(old)) {
            m_tiles->removeWidget(old);
            // Deletion waits for the event loop because a refresh may be running inside a signal
            // sent by this very tile.
            old->deleteLater();
        }
    }
    // Puts each tile at its final index, from the top down. With All, B, A in place and All, A, B
    // wanted, step 1 takes out A and inserts it at index 1, which pushes B to index 2.
    for (int i = 0; i < tiles.size(); ++i) {
        m_tiles->removeWidget(tiles[i]);
        m_tiles->insertWidget(i, tiles[i]);
        // A child added to a parent that is already visible stays hidden until it is shown.
        tiles[i]->show();
    }
    m_tileList = tiles;
    for (ScheduleCategoryTile* tile : m_tileList) {
        tile->setSelected(module.categoryFilter() == tile->key());
    }
}

// The dialog answers later, when the shell or this pane may be gone, so the callback holds
// QPointers instead of `this`. The empty entry makes the dialog start as a new category.
void ScheduleCategoriesPane::promptCreateCategory() {
    const QPointer<DesktopShellState> shell(&m_shellState);
    const QPointer<QWidget> self(this);
    showScheduleCategoryDialog(this, QStringLiteral("新建分类"), QStringLiteral("创建"), QString(),
                               [shell, self](const QString& name, const QString& color) {
                                   // A name that normalises to nothing ("::…") is no name: ignored, silently.
                                   const QString newName = normalizeScheduleCategoryName(name);
                                   if (!shell || newName.isEmpty()) {
                                       return;
                                   }
                                   // A false result is reported as a name already in use, and the
                                   // filter stays as it was. After success the new category
                                   // becomes the filter.
                                   if (!shell->workspaceController().schedule().createCategory(name, color)) {
                                       shell->showPlanMessage(self, QStringLiteral("分类已存在"));
                                       return;
                                   }
                                   ScheduleModule::of(*shell).setCategoryFilter(newName);
                               });
}

// The old name is taken before the dialog opens, since the callback needs it to tell which
// category to change and whether the filter pointed at it.
void ScheduleCategoriesPane::promptEditCategory(const QString& entry) {
    const QPointer<DesktopShellState> shell(&m_shellState);
    const QPointer<QWidget> self(this);
    const QString previous = scheduleCategoryEntryName(entry);
    showScheduleCategoryDialog(this, QStringLiteral("编辑分类"), QStringLiteral("保存"), entry,
                               [shell, self, previous](const QString& name, const QString& color) {
                                   const QString newName = normalizeScheduleCategoryName(name);
                                   if (!shell || newName.isEmpty()) {
                                       return;
                                   }
                                   const auto clash =
                                       scheduleCategoryEntryForName(shell->workspaceState().scheduleCategories, newName);
                                   // Finding the category itself is no clash. Changing just the
                                   // colour, or "Work" to "work", gets through because the
                                   // comparison ignores case, whereas renaming it to another
                                   // existing category is refused.
                                   if (clash && scheduleCategoryEntryName(*clash).compare(previous, Qt::CaseInsensitive) != 0) {
                                       shell->showPlanMessage(self, QStringLiteral("分类已存在"));
                                       return;
                                   }
                                   ScheduleModule& module = ScheduleModule::of(*shell);
                                   // Read before the update, so the answer does not depend on what
                                   // the update does to the filter. A filter on the old name would
                                   // otherwise point at a category that no longer exists.
                                   const bool selected = module.categoryFilter() == previous;
                                   shell->workspaceController().schedule().updateCategory(color, newName, previous);
                                   if (selected) {
                                       module.setCategoryFilter(newName);
                                   }
                               });
}

// Refuses to remove the last category, and otherwise asks first because the category's events are
// deleted with it.
void ScheduleCategoriesPane::confirmDeleteCategory(const QString& entry) {
    const WorkspaceState& state = m_shellState.workspaceState();
    if (state.scheduleCategories.size() <= 1) {
        m_shellState.showPlanMessage(this, QStringLiteral("至少保留一个分类"));
        return;
    }
    const QString name = scheduleCategoryEntryName(entry);
    // Counts over all stored events, not the visible listing, because hidden ones belong to the
    // category as well. The number can therefore be higher than the one on the tile.
    const int count = scheduleCategoryEventCount(state.events, name);
    const QPointer<DesktopShellState> shell(&m_shellState);
    // arg() with two strings fills both places in one pass, so a category name that itself
    // contains "%2" is not replaced by the count.
    showConfirmationPrompt(this, QStringLiteral("deleteScheduleCategoryDialog"), QStringLiteral("删除分类"),
                           QStringLiteral("确认删除“%1”吗？这会同时删除该分类下的 %2 条日程。")
                               .arg(scheduleTypeLabel(name), QString::number(count)),
                           QStringLiteral("确认删除"), [shell, name](bool confirmed) {
                               // The name was captured by value, so nothing here depends on the
                               // pane or the entry still being there; only the shell is checked.
                               if (!confirmed || !shell) {
                                   return;
                               }
                               shell->workspaceController().schedule().deleteCategory(name);
                               ScheduleModule& module = ScheduleModule::of(*shell);
                               // A filter on the deleted name would match no tile, so it falls
                               // back to all categories. A filter on another category stays.
                               if (module.categoryFilter() == name) {
                                   module.setCategoryFilter(QString::fromLatin1(kAllCategoriesFilter));
                               }
                           });
}

}  // namespace vantory
