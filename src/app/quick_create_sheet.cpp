#include "app/quick_create_sheet.h"

#include "app/desktop_shell_state.h"
#include "app/dialog_service.h"
#include "app/state/workspace_state.h"
#include "app/theme.h"
#include "features/boards/presentation/boards_prompts.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace vantory {

namespace {

constexpr int kTileWidth = 168;
constexpr int kTileGap = 10;
constexpr int kIconBox = 34;
constexpr int kIconSize = 18;
constexpr int kPadding = 12;
constexpr auto kNotesRootId = u"__notes_root__";

// The subtitle cut to two lines, the second ending in an ellipsis when it does not fit.
QStringList twoLines(const QString& text, const QFont& font, int width) {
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
    setFixedHeight(sizeHint().height());
}

QSize QuickCreateActionButton::sizeHint() const {
    QFont subtitleFont = themeFont(TextStyle::bodySmall);
    subtitleFont.setPixelSize(12);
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

void QuickCreateActionButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent(themecolor::kAccent);
    painter.setPen(QPen(QColor(themecolor::kCardBorder), 1));
    painter.setBrush(QColor(m_hovered || isDown() ? themecolor::kSelectedFill : themecolor::kCard));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);

    QColor tint = accent;
    tint.setAlphaF(0.10);
    const QRect iconBox(kPadding, kPadding, kIconBox, kIconBox);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    painter.drawRoundedRect(iconBox, 10, 10);
    painter.drawPixmap(QRect(iconBox.center() - QPoint(kIconSize / 2 - 1, kIconSize / 2 - 1), QSize(kIconSize, kIconSize)),
                       materialIconPixmap(m_icon, kIconSize, accent, devicePixelRatioF()));

    const int textWidth = width() - 2 * kPadding;
    int y = iconBox.bottom() + 10;
    QFont titleFont = themeFont(TextStyle::titleSmall);
    titleFont.setWeight(QFont::Bold);
    painter.setFont(titleFont);
    painter.setPen(QColor(themecolor::kText));
    const QFontMetrics titleMetrics(titleFont);
    painter.drawText(QRect(kPadding, y, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(text(), Qt::ElideRight, textWidth));
    y += titleMetrics.height() + 4;
    QFont subtitleFont = themeFont(TextStyle::bodySmall);
    subtitleFont.setPixelSize(12);
    painter.setFont(subtitleFont);
    painter.setPen(QColor(themecolor::kMutedText));
    const QFontMetrics subtitleMetrics(subtitleFont);
    for (const QString& line : twoLines(m_subtitle, subtitleFont, textWidth)) {
        painter.drawText(QRect(kPadding, y, textWidth, subtitleMetrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter,
                         line);
        y += subtitleMetrics.lineSpacing();
    }
}

QuickCreateActionButton* buildQuickCreateActionButton(QWidget* parent, const QString& icon, const QString& title,
                                                      std::function<void()> action, const QString& subtitle) {
    auto* button = new QuickCreateActionButton(icon, title, subtitle, parent);
    QObject::connect(button, &QAbstractButton::clicked, button, [action = std::move(action)] {
        if (action) {
            action();
        }
    });
    return button;
}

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

void showQuickCreateSheet(DesktopShellState& shell, QWidget* context, const WorkspaceState& state) {
    // Everything the tiles show and do is taken from the state as it is now.
    TaskWorkspace taskSpace;
    for (const TaskWorkspace& space : state.workspaces) {
        if (space.id == state.activeWorkspaceId) {
            taskSpace = space;
            break;
        }
    }
    if (taskSpace.id.isEmpty() && !state.workspaces.isEmpty()) {
        taskSpace = state.workspaces.first();
    }
    std::optional<CanvasWorkspace> canvasSpace;
    for (const CanvasWorkspace& space : state.canvasWorkspaces) {
        if (space.id == state.activeCanvasWorkspaceId) {
            canvasSpace = space;
        }
    }
    if (!canvasSpace && !state.canvasWorkspaces.isEmpty()) {
        canvasSpace = state.canvasWorkspaces.first();
    }
    QString navSpaceName;
    for (const NavSpace& space : state.navSpaces) {
        if (space.id == state.activeNavSpaceId) {
            navSpaceName = space.name;
        }
    }
    if (navSpaceName.isEmpty() && !state.navSpaces.isEmpty()) {
        navSpaceName = state.navSpaces.first().name;
    }
    const QString activeFolder = state.activeFolderId.trimmed();
    const bool folderIsRoot = activeFolder.isEmpty() || activeFolder == kNotesRootId;
    const QString folderLabel = folderIsRoot ? QString() : quickCreateFolderPathLabel(state, activeFolder);

    auto* sheet = new QDialog(context ? context->window() : nullptr);
    sheet->setObjectName(QStringLiteral("quickCreateSheet"));
    sheet->setWindowTitle(QStringLiteral("快速创建"));
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(24, 20, 24, 24);
    column->setSpacing(6);
    auto* title = new QLabel(QStringLiteral("快速创建"), sheet);
    title->setObjectName(QStringLiteral("quickCreateTitle"));
    QFont titleFont = themeFont(TextStyle::titleLarge);
    titleFont.setWeight(QFont::Bold);
    title->setFont(titleFont);
    column->addWidget(title);
    auto* lead = new QLabel(QStringLiteral("从这里直接进入最常用的创建流程。"), sheet);
    lead->setFont(themeFont(TextStyle::bodyMedium));
    QPalette leadPalette = lead->palette();
    leadPalette.setColor(QPalette::WindowText, QColor(themecolor::kMutedText));
    lead->setPalette(leadPalette);
    column->addWidget(lead);
    column->addSpacing(10);

    // The chosen action runs after the sheet has closed (pop, then run).
    auto chosen = std::make_shared<std::function<void(QWidget*)>>();
    const auto choose = [sheet, chosen](std::function<void(QWidget*)> action) {
        return [sheet, chosen, action = std::move(action)] {
            *chosen = action;
            sheet->accept();
        };
    };
    const QPointer<DesktopShellState> shellPtr(&shell);

    struct Tile {
        QString icon;
        QString title;
        QString subtitle;
        std::function<void(QWidget*)> action;  // none: wired by a module still to come
    };
    const QList<Tile> tiles = {
        {QStringLiteral("add_task"), QStringLiteral("新建任务"),
         taskSpace.boards.isEmpty() ? QStringLiteral("当前空间还没有看板") : taskSpace.name,
         [shellPtr, taskSpace](QWidget* ctx) { promptCreateTask(*shellPtr, ctx, taskSpace); }},
        {QStringLiteral("view_kanban"), QStringLiteral("新建看板"), taskSpace.name,
         [shellPtr, spaceId = taskSpace.id](QWidget* ctx) { promptCreateBoard(*shellPtr, ctx, spaceId); }},
        {QStringLiteral("note_add"), QStringLiteral("新建笔记"), folderIsRoot ? QStringLiteral("全部笔记") : folderLabel,
         {}},
        {QStringLiteral("create_new_folder"), QStringLiteral("新建目录"),
         folderIsRoot ? QStringLiteral("根目录下") : folderLabel, {}},
        {QStringLiteral("calendar_month"), QStringLiteral("新建日程"), QStringLiteral("默认从今天开始"), {}},
        {QStringLiteral("draw"), QStringLiteral("新建画布"),
         canvasSpace ? canvasSpace->name : QStringLiteral("新建画布空间"), {}},
        {QStringLiteral("link"), QStringLiteral("新建导航链接"), navSpaceName, {}},
    };

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(kTileGap);
    grid->setVerticalSpacing(kTileGap);
    const int available = context && context->window() ? context->window()->width() - 48 : 4 * kTileWidth;
    const int columns = std::max(1, (available + kTileGap) / (kTileWidth + kTileGap));
    for (int i = 0; i < tiles.size(); ++i) {
        const Tile& tile = tiles[i];
        auto* button = buildQuickCreateActionButton(
            sheet, tile.icon, tile.title,
            choose(tile.action ? tile.action : std::function<void(QWidget*)>([](QWidget*) {})), tile.subtitle);
        button->setObjectName(QStringLiteral("quickCreateTile-") + tile.icon);
        grid->addWidget(button, i / columns, i % columns);
    }
    grid->setColumnStretch(columns, 1);
    column->addLayout(grid);

    if (QWidget* window = context ? context->window() : nullptr) {
        // A bottom sheet: as wide as the window, standing on its lower edge.
        sheet->setFixedWidth(window->width());
        sheet->adjustSize();
        const QPoint bottomLeft = window->mapToGlobal(QPoint(0, window->height()));
        sheet->move(bottomLeft.x(), bottomLeft.y() - sheet->height());
    }

    dialogService().showDialog(sheet, [shellPtr, ctx = QPointer<QWidget>(context), chosen](int) {
        if (!*chosen) {
            return;
        }
        QTimer::singleShot(0, [shellPtr, ctx, action = *chosen] {
            if (shellPtr && shellPtr->isMounted() && ctx) {
                action(ctx);
            }
        });
    });
}

}  // namespace vantory
