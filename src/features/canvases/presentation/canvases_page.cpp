#include "features/canvases/presentation/canvases_page.h"

#include "app/shell/menu_button.h"
#include "app/shell/tone_button.h"
#include "app/state/workspace_controller.h"
#include "app/system_open.h"
#include "app/theme.h"
#include "features/canvases/presentation/canvas_editor_host.h"
#include "features/canvases/presentation/canvases_module.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace vantory {
namespace {

const CanvasWorkspace* activeSpace(const WorkspaceState& state) {
    for (const CanvasWorkspace& space : state.canvasWorkspaces) {
        if (space.id == state.activeCanvasWorkspaceId) {
            return &space;
        }
    }
    return state.canvasWorkspaces.isEmpty() ? nullptr : &state.canvasWorkspaces.first();
}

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
    return nullptr;
}

QWidget* notice(const QString& objectName, const QString& text, QWidget* parent, QWidget* extra = nullptr) {
    auto* box = new QWidget(parent);
    box->setObjectName(objectName);
    auto* column = new QVBoxLayout(box);
    column->addStretch();
    auto* label = new QLabel(text, box);
    label->setObjectName(objectName + QStringLiteral("Text"));
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label, 0, Qt::AlignHCenter);
    if (extra) {
        column->addWidget(extra, 0, Qt::AlignHCenter);
    }
    column->addStretch();
    return box;
}

constexpr int kCanvasIdRole = Qt::UserRole + 1;

}  // namespace

// ---- page ----

CanvasesPage::CanvasesPage(DesktopShellState& shell, QWidget* parent) : QWidget(parent), m_shell(shell) {
    setObjectName(QStringLiteral("canvasesPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    column->addWidget(m_stack);

    m_noSpace = notice(QStringLiteral("canvasesNoSpace"), QStringLiteral("暂无画布空间"), m_stack);
    m_noCanvas = notice(QStringLiteral("canvasesNoCanvas"), QStringLiteral("请先在左侧选择一个画布。"), m_stack);

    auto* open = new ToneButton(QStringLiteral("draw"), QStringLiteral("打开画布编辑器"), QColor(themecolor::kAccent),
                                ToneButton::Kind::filled, this);
    open->setObjectName(QStringLiteral("canvasesOpenEditor"));
    connect(open, &QAbstractButton::clicked, this, [this] { CanvasesModule::of(m_shell).setEditorVisible(true); });
    m_hidden = notice(QStringLiteral("canvasesEditorHidden"), QStringLiteral("画布编辑器已隐藏"), m_stack, open);

    m_editorPage = new QWidget(m_stack);
    auto* editorColumn = new QVBoxLayout(m_editorPage);
    editorColumn->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(12, 8, 12, 4);
    m_editorTitle = new QLabel(m_editorPage);
    m_editorTitle->setObjectName(QStringLiteral("canvasesEditorTitle"));
    bar->addWidget(m_editorTitle, 1);
    auto* hide = new QPushButton(QStringLiteral("Hide"), m_editorPage);
    hide->setObjectName(QStringLiteral("canvasesHideEditor"));
    connect(hide, &QPushButton::clicked, this, [this] { CanvasesModule::of(m_shell).setEditorVisible(false); });
    bar->addWidget(hide);
    editorColumn->addLayout(bar);

    for (QWidget* w : {m_noSpace, m_noCanvas, m_editorPage, m_hidden}) {
        m_stack->addWidget(w);
    }
}

QString CanvasesPage::contentState() const {
    QWidget* current = m_stack->currentWidget();
    return current == m_noSpace    ? QStringLiteral("noSpace")
           : current == m_noCanvas ? QStringLiteral("noCanvas")
           : current == m_hidden   ? QStringLiteral("hidden")
                                   : QStringLiteral("editor");
}

void CanvasesPage::refresh(const WorkspaceState& state) {
    const CanvasFile* canvas = activeCanvas(state);
    const bool showEditor = canvas && CanvasesModule::of(m_shell).editorVisible();
    if (m_editor && (!showEditor || m_editor->canvasId() != canvas->id)) {
        delete m_editor;  // one editor per drawing; another drawing gets a fresh page
    }
    if (state.canvasWorkspaces.isEmpty()) {
        m_stack->setCurrentWidget(m_noSpace);
        return;
    }
    if (!canvas) {
        m_stack->setCurrentWidget(m_noCanvas);
        return;
    }
    if (!showEditor) {
        m_stack->setCurrentWidget(m_hidden);
        return;
    }
    m_editorTitle->setText(canvas->name);
    if (!m_editor) {
        const QString canvasId = canvas->id;
        const QPointer<DesktopShellState> shell(&m_shell);
        m_editor = new CanvasEditorHost(*canvas, [shell, canvasId](const Json& scene) {
            if (shell) {
                shell->workspaceController().canvases().saveCanvasScene(canvasId, scene);
            }
        }, m_editorPage);
        connect(m_editor, &CanvasEditorHost::saveFailed, this,
                [this](const QString& message) { m_shell.showPlanMessage(this, QStringLiteral("画布保存失败：") + message); });
        m_editorPage->layout()->addWidget(m_editor);
    } else {
        m_editor->updateCanvas(*canvas);
    }
    m_stack->setCurrentWidget(m_editorPage);
}

// ---- pane ----

CanvasesPane::CanvasesPane(DesktopShellState& shell, QWidget* parent) : QWidget(parent), m_shell(shell) {
    setObjectName(QStringLiteral("canvasesPane"));
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);

    auto* heading = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("画布空间"), this);
    title->setObjectName(QStringLiteral("paneTitle"));
    heading->addWidget(title, 1);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("canvasesSpaceCount"));
    heading->addWidget(m_count);
    column->addLayout(heading);

    auto* selector = new QHBoxLayout;
    m_spaceName = new QLabel(this);
    m_spaceName->setObjectName(QStringLiteral("canvasesSpaceName"));
    selector->addWidget(m_spaceName, 1);
    m_spaceButton = new MenuButton(QStringLiteral("画布空间"), this);
    m_spaceButton->setObjectName(QStringLiteral("canvasesSpaceMenu"));
    connect(m_spaceButton, &MenuButton::menuRequested, this, &CanvasesPane::fillSpaceMenu);
    selector->addWidget(m_spaceButton);
    column->addLayout(selector);

    auto* listHeading = new QHBoxLayout;
    auto* listTitle = new QLabel(QStringLiteral("画布列表"), this);
    listTitle->setObjectName(QStringLiteral("paneSectionTitle"));
    listHeading->addWidget(listTitle, 1);
    m_newCanvas = new QPushButton(QStringLiteral("新建画布"), this);
    m_newCanvas->setObjectName(QStringLiteral("canvasesNewCanvas"));
    connect(m_newCanvas, &QPushButton::clicked, this, [this] {
        if (const CanvasWorkspace* space = activeSpace(m_state)) {
            promptCreateCanvas(m_shell, this, space->id);
        }
    });
    listHeading->addWidget(m_newCanvas);
    column->addLayout(listHeading);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("canvasesList"));
    m_list->setDragDropMode(QAbstractItemView::InternalMove);
    m_list->setDefaultDropAction(Qt::MoveAction);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (!m_filling && item) {
            m_shell.workspaceController().canvases().selectCanvas(item->data(kCanvasIdRole).toString());
        }
    });
    connect(m_list->model(), &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex&, int from, int, const QModelIndex&, int to) {
                const CanvasWorkspace* space = activeSpace(m_state);
                if (m_filling || !space) {
                    return;
                }
                const QString spaceId = space->id;
                QTimer::singleShot(0, this, [this, spaceId, from, to] {
                    try {
                        m_shell.workspaceController().canvases().reorderCanvases(spaceId, from, to);
                    } catch (const std::exception& error) {
                        m_shell.showPlanMessage(this, QStringLiteral("调整画布顺序失败：") + QString::fromUtf8(error.what()));
                    }
                });
            });
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QListWidgetItem* item = m_list->itemAt(at);
        if (!item) {
            return;
        }
        const QString id = item->data(kCanvasIdRole).toString();
        const QString name = item->data(Qt::UserRole + 2).toString();
        QMenu menu(this);
        menu.addAction(QStringLiteral("重命名"), this, [this, id, name] { promptRenameCanvas(m_shell, this, id, name); });
        menu.addAction(QStringLiteral("复制"), this, [this, id] { duplicateCanvasNow(m_shell, this, id); });
        menu.addAction(QStringLiteral("删除"), this, [this, id, name] { promptDeleteCanvas(m_shell, this, id, name); });
        menu.exec(m_list->viewport()->mapToGlobal(at));
    });
    column->addWidget(m_list, 1);
    m_listEmpty = new QLabel(QStringLiteral("先创建或选择画布空间"), this);
    m_listEmpty->setObjectName(QStringLiteral("canvasesListEmpty"));
    m_listEmpty->setAlignment(Qt::AlignCenter);
    column->addWidget(m_listEmpty, 1);
}

QString CanvasesPane::tileSubtitle(const CanvasFile& canvas) {
    const QString count = QStringLiteral("%1 elements").arg(canvas.elementCount);
    return canvas.updatedAt.isEmpty() ? count : count + QStringLiteral(" / ") + canvas.updatedAt;
}

void CanvasesPane::refresh(const WorkspaceState& state) {
    m_state = state;
    const CanvasWorkspace* space = activeSpace(state);
    m_count->setText(QStringLiteral("%1 个空间").arg(state.canvasWorkspaces.size()));
    m_spaceName->setText(space ? space->name : QStringLiteral("选择画布空间"));
    m_newCanvas->setEnabled(space != nullptr);
    m_list->setVisible(space != nullptr);
    m_listEmpty->setVisible(space == nullptr);

    m_filling = true;
    m_list->clear();
    if (space) {
        for (const CanvasFile& canvas : space->canvases) {
            auto* item = new QListWidgetItem(canvas.name + QLatin1Char('\n') + tileSubtitle(canvas), m_list);
            item->setData(kCanvasIdRole, canvas.id);
            item->setData(Qt::UserRole + 2, canvas.name);
            if (canvas.id == state.activeCanvasId) {
                m_list->setCurrentItem(item);
            }
        }
    }
    m_filling = false;
}

void CanvasesPane::fillSpaceMenu(QMenu* menu) {
    const CanvasWorkspace* current = activeSpace(m_state);
    for (const CanvasWorkspace& space : m_state.canvasWorkspaces) {
        QAction* action = menu->addAction(QStringLiteral("%1（%2 个画布）").arg(space.name).arg(space.canvases.size()));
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
    for (QAction* action : {edit, reveal, remove}) {
        action->setEnabled(current != nullptr);
    }
    if (current) {
        const QString id = current->id;
        const QString name = current->name;
        connect(edit, &QAction::triggered, this, [this, id, name] { promptRenameCanvasWorkspace(m_shell, this, id, name); });
        connect(remove, &QAction::triggered, this, [this, id, name] { promptDeleteCanvasWorkspace(m_shell, this, id, name); });
    }
}

void CanvasesPane::openSpaceFolder() {
    const CanvasWorkspace* space = activeSpace(m_state);
    if (!space) {
        return;
    }
    if (space->relativePath.trimmed().isEmpty()) {
        m_shell.showPlanMessage(this, QStringLiteral("当前画布空间还没有对应的本地目录。"));
        return;
    }
    const QString path = QDir(m_state.storage.path).filePath(space->relativePath);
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
