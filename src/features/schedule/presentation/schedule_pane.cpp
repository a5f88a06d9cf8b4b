#include "features/schedule/presentation/schedule_pane.h"

#include "app/dialog_service.h"
#include "app/shell/prompt_dialog.h"
#include "app/state/workspace_controller.h"
#include "app/state/workspace_state.h"
#include "app/storage/schedule_storage.h"
#include "app/theme.h"
#include "features/schedule/domain/schedule_rules.h"
#include "features/schedule/presentation/schedule_module.h"

#include <QButtonGroup>
#include <QCheckBox>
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

QLabel* dot(const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(materialIconPixmap(QStringLiteral("circle"), 12, color, parent->devicePixelRatioF()));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

}  // namespace

void showScheduleCategoryDialog(QWidget* context, const QString& title, const QString& entry,
                                std::function<void(const QString&, const QString&)> done) {
    PromptDialog prompt = makePromptDialog(context, QStringLiteral("scheduleCategoryDialog"), title,
                                           QStringLiteral("保存"));
    auto* name = new QLineEdit(scheduleCategoryEntryName(entry), prompt.dialog);
    name->setObjectName(QStringLiteral("scheduleCategoryName"));
    name->setPlaceholderText(QStringLiteral("例如：会议 / 运营 / 学习"));
    prompt.content->addWidget(text(QStringLiteral("分类名称"), TextStyle::labelMedium, prompt.dialog, tone::kMuted));
    prompt.content->addWidget(name);
    auto* row = new QHBoxLayout;
    auto* swatches = new QButtonGroup(prompt.dialog);
    // A colour outside the palette is kept while no swatch is clicked.
    const auto swatchHex = [](QRgb swatch) { return QColor::fromRgb(swatch).name().toUpper(); };
    auto color = std::make_shared<QString>(entry.isEmpty() ? swatchHex(themecolor::kScheduleCategorySwatches[0])
                                                           : scheduleCategoryEntryColorHex(entry));
    for (const QRgb swatchColor : themecolor::kScheduleCategorySwatches) {
        const QString hex = swatchHex(swatchColor);
        auto* swatch = new QToolButton(prompt.dialog);
        swatch->setObjectName(QStringLiteral("scheduleCategorySwatch"));
        swatch->setProperty("swatch", hex);
        swatch->setCheckable(true);
        swatch->setChecked(hex == *color);
        swatch->setIcon(materialIcon(QStringLiteral("circle"), QColor(hex)));
        swatch->setIconSize(QSize(22, 22));
        setKit(swatch, kit::kIconButton);
        swatches->addButton(swatch);
        row->addWidget(swatch);
        QObject::connect(swatch, &QToolButton::clicked, prompt.dialog, [color, hex] { *color = hex; });
    }
    swatches->setExclusive(true);
    row->addStretch();
    prompt.content->addLayout(row);
    QDialog* dialog = prompt.dialog;
    dialogService().showDialog(dialog, [name, color, done](int result) {
        const QString chosen = name->text().trimmed();
        if (result == QDialog::Accepted && !chosen.isEmpty()) {
            done(chosen, *color);
        }
    });
}

ScheduleCategoriesPane::ScheduleCategoriesPane(DesktopShellState& shellState, QWidget* parent)
    : QWidget(parent), m_shellState(shellState) {
    setObjectName(QStringLiteral("scheduleCategoriesPane"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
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
    m_tiles = new QVBoxLayout;
    m_tiles->setSpacing(6);
    column->addLayout(m_tiles);
    column->addStretch();

    WorkspaceController& controller = shellState.workspaceController();
    connect(m_add, &QToolButton::clicked, this, &ScheduleCategoriesPane::promptCreateCategory);
    connect(m_showDue, &QCheckBox::toggled, this,
            [&controller](bool on) { controller.schedule().updatePreferences(std::nullopt, on); });
    connect(m_showCompleted, &QCheckBox::toggled, this,
            [&controller](bool on) { controller.schedule().updatePreferences(on, std::nullopt); });
}

QList<QPushButton*> ScheduleCategoriesPane::tiles() const {
    QList<QPushButton*> out;
    for (int i = 0; i < m_tiles->count(); ++i) {
        if (auto* tile = qobject_cast<QPushButton*>(m_tiles->itemAt(i)->widget())) {
            out.append(tile);
        }
    }
    return out;
}

void ScheduleCategoriesPane::refresh(const WorkspaceState& state) {
    ScheduleModule& module = ScheduleModule::of(m_shellState);
    {
        const QSignalBlocker a(m_showDue);
        const QSignalBlocker b(m_showCompleted);
        m_showDue->setChecked(state.preferences.scheduleShowTaskDueItems);
        m_showCompleted->setChecked(state.preferences.scheduleShowCompletedEvents);
    }
    ScheduleViewFilter all = module.viewFilter(state);
    all.category = QString::fromLatin1(kAllCategoriesFilter);
    const QList<ScheduleEvent> visible = visibleScheduleEvents(state.events, state.workspaces, all, Clock::nowLocal());

    for (QPushButton* tile : tiles()) {
        m_tiles->removeWidget(tile);
        tile->deleteLater();
    }
    const auto addTile = [&](const QString& key, const QString& label, const QColor& color, int count,
                             const QString& entry) {
        auto* tile = new QPushButton(this);
        tile->setObjectName(QStringLiteral("scheduleCategoryTile"));
        tile->setProperty("categoryKey", key);
        tile->setCheckable(true);
        tile->setChecked(module.categoryFilter() == key);
        setKit(tile, kit::kOutlined);
        tile->setMinimumHeight(40);
        auto* row = new QHBoxLayout(tile);
        row->setContentsMargins(10, 4, 6, 4);
        row->addWidget(dot(color, tile));
        row->addWidget(text(label, TextStyle::labelLarge, tile), 1);
        row->addWidget(text(QString::number(count), TextStyle::labelMedium, tile, tone::kMuted));
        if (!entry.isEmpty()) {
            auto* more = new QToolButton(tile);
            more->setObjectName(QStringLiteral("scheduleCategoryMenu"));
            more->setText(QStringLiteral("···"));
            setKit(more, kit::kMenuButton);
            row->addWidget(more);
            connect(more, &QToolButton::clicked, this, [this, more, entry] {
                auto* menu = new QMenu(this);
                menu->setAttribute(Qt::WA_DeleteOnClose);
                connect(menu->addAction(QStringLiteral("编辑分类")), &QAction::triggered, this,
                        [this, entry] { promptEditCategory(entry); });
                connect(menu->addAction(QStringLiteral("删除分类")), &QAction::triggered, this,
                        [this, entry] { confirmDeleteCategory(entry); });
                menu->popup(more->mapToGlobal(QPoint(0, more->height())));
            });
        }
        connect(tile, &QPushButton::clicked, this, [&module, key] { module.setCategoryFilter(key); });
        m_tiles->addWidget(tile);
    };
    addTile(QString::fromLatin1(kAllCategoriesFilter), QStringLiteral("全部"), themeColor(themecolor::kAccent),
            int(visible.size()), QString());
    for (const QString& entry : state.scheduleCategories) {
        const QString name = scheduleCategoryEntryName(entry);
        const int count = int(std::count_if(visible.cbegin(), visible.cend(), [&](const ScheduleEvent& e) {
            return normalizeScheduleEventType(e.type) == name;
        }));
        addTile(name, scheduleTypeLabel(name), QColor(scheduleCategoryEntryColorHex(entry)), count, entry);
    }
}

void ScheduleCategoriesPane::promptCreateCategory() {
    const QPointer<DesktopShellState> shell(&m_shellState);
    const QPointer<QWidget> self(this);
    showScheduleCategoryDialog(this, QStringLiteral("新建分类"), QString(),
                               [shell, self](const QString& name, const QString& color) {
                                   if (!shell) {
                                       return;
                                   }
                                   if (!shell->workspaceController().schedule().createCategory(name, color)) {
                                       shell->showPlanMessage(self, QStringLiteral("分类已存在"));
                                       return;
                                   }
                                   ScheduleModule::of(*shell).setCategoryFilter(normalizeScheduleCategoryName(name));
                               });
}

void ScheduleCategoriesPane::promptEditCategory(const QString& entry) {
    const QPointer<DesktopShellState> shell(&m_shellState);
    const QPointer<QWidget> self(this);
    const QString previous = scheduleCategoryEntryName(entry);
    showScheduleCategoryDialog(this, QStringLiteral("编辑分类"), entry,
                               [shell, self, previous](const QString& name, const QString& color) {
                                   if (!shell) {
                                       return;
                                   }
                                   const QString newName = normalizeScheduleCategoryName(name);
                                   const auto clash =
                                       scheduleCategoryEntryForName(shell->workspaceState().scheduleCategories, newName);
                                   if (clash && scheduleCategoryEntryName(*clash).compare(previous, Qt::CaseInsensitive) != 0) {
                                       shell->showPlanMessage(self, QStringLiteral("分类已存在"));
                                       return;
                                   }
                                   ScheduleModule& module = ScheduleModule::of(*shell);
                                   const bool selected = module.categoryFilter() == previous;
                                   shell->workspaceController().schedule().updateCategory(color, newName, previous);
                                   if (selected) {
                                       module.setCategoryFilter(newName);
                                   }
                               });
}

void ScheduleCategoriesPane::confirmDeleteCategory(const QString& entry) {
    const WorkspaceState& state = m_shellState.workspaceState();
    if (state.scheduleCategories.size() <= 1) {
        m_shellState.showPlanMessage(this, QStringLiteral("至少保留一个分类"));
        return;
    }
    const QString name = scheduleCategoryEntryName(entry);
    const int count = scheduleCategoryEventCount(state.events, name);
    const QPointer<DesktopShellState> shell(&m_shellState);
    showConfirmationPrompt(this, QStringLiteral("deleteScheduleCategoryDialog"), QStringLiteral("删除分类"),
                           QStringLiteral("确认删除“%1”吗？这会同时删除该分类下的 %2 条日程。").arg(name).arg(count),
                           QStringLiteral("确认删除"), [shell, name](bool confirmed) {
                               if (!confirmed || !shell) {
                                   return;
                               }
                               shell->workspaceController().schedule().deleteCategory(name);
                               ScheduleModule& module = ScheduleModule::of(*shell);
                               if (module.categoryFilter() == name) {
                                   module.setCategoryFilter(QString::fromLatin1(kAllCategoriesFilter));
                               }
                           });
}

}  // namespace vantory
