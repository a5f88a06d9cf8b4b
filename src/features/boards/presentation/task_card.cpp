#include "features/boards/presentation/task_card.h"

#include "app/shell/flow_layout.h"
#include "app/shell/mini_tag.h"
#include "app/theme.h"
#include "features/boards/presentation/task_hover_preview.h"

#include <QApplication>
#include <QCheckBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantory {

QColor boardTaskColor(const QString& colorHex, const QString& priority) {
    const QString hex = normalizeTaskColorHex(colorHex, priority).mid(1);
    bool ok = false;
    const uint value = (QStringLiteral("FF") + hex).toUInt(&ok, 16);
    return ok ? QColor::fromRgba(value) : QColor(themecolor::kAccent);
}

std::optional<QString> boardTaskDescriptionText(const TaskItem& task) {
    const QString description = task.description.trimmed();
    if (description.isEmpty() || description == QStringLiteral("Local task placeholder")) {
        return std::nullopt;
    }
    return description;
}

QString boardTaskTooltipMessage(const TaskItem& task, const std::optional<QString>& description) {
    QStringList parts;
    const QString title = task.title.trimmed();
    if (!title.isEmpty()) {
        parts << title;
    }
    if (description && !description->trimmed().isEmpty()) {
        parts << description->trimmed();
    }
    const QString created = task.createdAt.trimmed();
    if (!created.isEmpty()) {
        parts << QStringLiteral("创建时间：") + created;
    }
    return parts.join(QStringLiteral("\n\n"));
}

QStringList boardVisibleTaskTags(const TaskItem& task) {
    QStringList tags;
    for (const QString& tag : task.tags) {
        const QString trimmed = tag.trimmed();
        if (!trimmed.isEmpty() && trimmed.toLower() != QStringLiteral("local")) {
            tags << tag;
        }
    }
    return tags;
}

QString taskPriorityLabel(const QString& priority) {
    if (priority == QStringLiteral("high")) {
        return QStringLiteral("高优先");
    }
    if (priority == QStringLiteral("low")) {
        return QStringLiteral("低优先");
    }
    return QStringLiteral("中优先");
}

QString taskStatusPillText(const TaskItem& task) {
    return isTaskCompleted(task) ? QStringLiteral("已完成") : taskPriorityLabel(task.priority);
}

QColor taskStatusPillColor(const TaskItem& task) {
    if (isTaskCompleted(task)) {
        return QColor::fromRgba(0xFF7B8794);
    }
    if (task.priority == QStringLiteral("high")) {
        return QColor::fromRgba(0xFFC16455);
    }
    if (task.priority == QStringLiteral("low")) {
        return QColor::fromRgba(0xFF2D68C4);
    }
    return QColor::fromRgba(0xFFC48A2D);
}

// ---- BoardStatusPill ---------------------------------------------------------------------------

BoardStatusPill::BoardStatusPill(const QString& text, const QColor& color, QWidget* parent)
    : StatusPill(text, color, parent) {
    QFont pillFont = font();
    pillFont.setPixelSize(11);
    setFont(pillFont);
}

void BoardStatusPill::setPill(const QString& text, const QColor& color) {
    if (text != label()) {
        setLabel(text);
    }
    if (color != tone()) {
        setTone(color);
    }
}

// ---- menus -------------------------------------------------------------------------------------

QToolButton* makeCardMenuButton(const QString& tooltip, QMenu* menu, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("cardMenuButton"));
    button->setToolTip(tooltip);
    button->setIcon(materialIcon(QStringLiteral("more_horiz"), QColor(0xFF4A5563)));
    button->setIconSize(QSize(16, 16));
    button->setFixedSize(26, 26);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setMenu(menu);
    setCardMenuButtonTinted(button, false);
    return button;
}

void setCardMenuButtonTinted(QToolButton* button, bool tinted) {
    const QVariant current = button->property("tinted");
    if (current.isValid() && current.toBool() == tinted) {
        return;  // restyling is costly and pages refresh often
    }
    button->setProperty("tinted", tinted);
    button->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: 8px; }"
                                         "QToolButton::menu-indicator { image: none; width: 0px; }")
                              .arg(QColor::fromRgba(tinted ? 0xFFDCE8FB : 0xFFF2F5F9).name()));
}

void addTaskMenuActions(QMenu* menu, const std::function<void(TaskMenuAction)>& onAction) {
    const auto add = [&](const QString& text, TaskMenuAction action) {
        QObject::connect(menu->addAction(text), &QAction::triggered, menu, [onAction, action] { onAction(action); });
    };
    add(QStringLiteral("排入日程"), TaskMenuAction::schedule);
    add(QStringLiteral("编辑"), TaskMenuAction::edit);
    add(QStringLiteral("删除"), TaskMenuAction::delete_);
}

// ---- TaskCardSurface ---------------------------------------------------------------------------

TaskCardSurface::TaskCardSurface(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("taskCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 8, 8, 8);
    column->setSpacing(6);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    m_check = new QCheckBox(this);
    m_check->setObjectName(QStringLiteral("taskCompletedCheck"));
    connect(m_check, &QCheckBox::clicked, this, [this](bool checked) {
        if (m_callbacks.setCompletion) {
            m_callbacks.setCompletion(checked);
        }
    });
    m_title = new ClampedTextLabel(2, this);
    m_title->setObjectName(QStringLiteral("taskTitle"));
    QFont titleFont = themeFont(TextStyle::bodyMedium);
    titleFont.setWeight(QFont::Bold);
    m_title->setFont(titleFont);
    m_pill = new BoardStatusPill(QString(), QColor(), this);
    m_menu = new QMenu(this);
    addTaskMenuActions(m_menu, [this](TaskMenuAction action) {
        const std::function<void()>* callback = action == TaskMenuAction::schedule ? &m_callbacks.schedule
                                                : action == TaskMenuAction::edit   ? &m_callbacks.edit
                                                                                   : &m_callbacks.remove;
        if (*callback) {
            (*callback)();
        }
    });
    m_menuButton = makeCardMenuButton(QStringLiteral("任务操作"), m_menu, this);
    row->addWidget(m_check, 0, Qt::AlignTop);
    row->addWidget(m_title, 1);
    row->addWidget(m_pill, 0, Qt::AlignTop);
    row->addWidget(m_menuButton, 0, Qt::AlignTop);
    column->addLayout(row);
    m_tagBox = new QWidget(this);
    m_tagLayout = new FlowLayout(m_tagBox, 6);
    column->addWidget(m_tagBox);
    m_preview = new PassiveHoverPreview(this, QString());
}

void TaskCardSurface::setTask(const TaskItem& task, bool highlighted) {
    if (m_hasTask && task == m_task && highlighted == m_highlighted) {
        return;
    }
    const bool tagsChanged = !m_hasTask || task.tags != m_task.tags || isTaskCompleted(task) != isTaskCompleted(m_task);
    m_hasTask = true;
    m_task = task;
    m_highlighted = highlighted;
    const bool completed = isTaskCompleted(task);
    {
        const QSignalBlocker blocker(m_check);
        m_check->setChecked(completed);
    }
    m_title->setText(task.title);
    m_title->setTextColor(QColor::fromRgba(completed ? 0xFF6B7580 : 0xFF182430));
    m_title->setStrikeOut(completed);
    m_pill->setPill(taskStatusPillText(task), taskStatusPillColor(task));
    setCardMenuButtonTinted(m_menuButton, highlighted);
    if (tagsChanged) {
        while (QLayoutItem* item = m_tagLayout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        const QStringList tags = boardVisibleTaskTags(task);
        for (const QString& tag : tags) {
            m_tagLayout->addWidget(new MiniTag(tag, completed, m_tagBox));
        }
        m_tagBox->setVisible(!tags.isEmpty());
    }
    m_preview->setText(boardTaskTooltipMessage(task, boardTaskDescriptionText(task)));
    update();
}

void TaskCardSurface::setPlaceholder(bool placeholder) {
    if (placeholder == m_placeholder) {
        return;
    }
    m_placeholder = placeholder;
    if (placeholder) {
        auto* effect = new QGraphicsOpacityEffect(this);
        effect->setOpacity(0.34);
        setGraphicsEffect(effect);
    } else {
        setGraphicsEffect(nullptr);
    }
}

QStringList TaskCardSurface::shownTags() const {
    QStringList tags;
    for (int i = 0; i < m_tagLayout->count(); ++i) {
        if (auto* tag = qobject_cast<MiniTag*>(m_tagLayout->itemAt(i)->widget())) {
            tags << tag->label();
        }
    }
    return tags;
}

QColor TaskCardSurface::backgroundColor() const {
    if (isTaskCompleted(m_task)) {
        return QColor::fromRgba(m_highlighted ? 0xFFE2E7ED : 0xFFF1F3F6);
    }
    if (m_highlighted) {
        return QColor::fromRgba(0xFFEAF2FD);
    }
    QColor wash = boardTaskColor(m_task.colorHex, m_task.priority);
    wash.setAlphaF(0.08);
    return wash;
}

QColor TaskCardSurface::borderColor() const {
    if (isTaskCompleted(m_task)) {
        return QColor::fromRgba(0xFFD2D8E0);
    }
    return QColor::fromRgba(m_highlighted ? 0xFF2D68C4 : 0xFFD9E1EB);
}

void TaskCardSurface::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);  // the wash is drawn over white, as on the card behind it
    painter.drawRoundedRect(box, 12, 12);
    painter.setBrush(backgroundColor());
    painter.setPen(QPen(borderColor(), 1));
    painter.drawRoundedRect(box, 12, 12);
}

// ---- TaskCardDropFrame -------------------------------------------------------------------------

TaskCardDropFrame::TaskCardDropFrame(QWidget* card, DesktopShellState* shellState, QWidget* parent)
    : QWidget(parent), m_card(card), m_shellState(shellState) {
    setObjectName(QStringLiteral("taskCardDropTarget"));
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card);
    m_indicatorFade = new HoverTween(this, 90, 0.0, [this] { update(); });
}

void TaskCardDropFrame::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_pressPos = event->position().toPoint();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void TaskCardDropFrame::mouseMoveEvent(QMouseEvent* event) {
    if (m_pressPos && !m_dragging && (event->buttons() & Qt::LeftButton) &&
        (event->position().toPoint() - *m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
        const QPoint grab = *m_pressPos - m_card->geometry().topLeft();
        m_pressPos.reset();
        startDrag(grab);
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void TaskCardDropFrame::mouseReleaseEvent(QMouseEvent* event) {
    if (m_pressPos && event->button() == Qt::LeftButton) {
        m_pressPos.reset();
        if (rect().contains(event->position().toPoint()) && m_onTap) {
            m_onTap();
        }
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void TaskCardDropFrame::startDrag(const QPoint& grabOffset) {
    if (m_dragging || m_payload.taskId.isEmpty()) {
        return;  // one drag at a time
    }
    m_dragging = true;
    QPointer<TaskCardDropFrame> self(this);
    auto* drag = new QDrag(this);
    drag->setMimeData(encodeDraggedTask(m_payload, grabOffset));
    const qreal scale = m_card->width() > 0 ? static_cast<qreal>(m_imageWidth) / m_card->width() : 1.0;
    drag->setPixmap(dragImageOf(m_card, m_imageWidth, m_imageOpacity));
    drag->setHotSpot(QPoint(qRound(grabOffset.x() * scale), grabOffset.y()));
    if (m_onDragging) {
        m_onDragging(true);
    }
    runBoardsDrag(m_shellState, drag);
    if (!self) {
        return;
    }
    m_dragging = false;
    if (m_onDragging) {
        m_onDragging(false);
    }
}

void TaskCardDropFrame::dragEnterEvent(QDragEnterEvent* event) {
    if (!decodeDraggedTask(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    dragMoveEvent(reinterpret_cast<QDragMoveEvent*>(event));
}

void TaskCardDropFrame::dragMoveEvent(QDragMoveEvent* event) {
    if (!decodeDraggedTask(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    if (m_card->height() <= 0) {
        return;
    }
    const QPoint image = dragImagePosition(event->mimeData(), event->position().toPoint());
    setHover(taskDropPlacementFor(image.y() - m_card->y(), m_card->height()));
}

void TaskCardDropFrame::dragLeaveEvent(QDragLeaveEvent*) { setHover(std::nullopt); }

void TaskCardDropFrame::dropEvent(QDropEvent* event) {
    const std::optional<DraggedTask> task = decodeDraggedTask(event->mimeData());
    if (!task) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    const QPoint image = dragImagePosition(event->mimeData(), event->position().toPoint());
    const TaskDropPlacement placement =
        m_hover.value_or(taskDropPlacementFor(image.y() - m_card->y(), std::max(1, m_card->height())));
    setHover(std::nullopt);
    if (m_onDrop) {
        m_onDrop(*task, placement);
    }
}

void TaskCardDropFrame::setHover(std::optional<TaskDropPlacement> placement) {
    if (placement == m_hover) {
        return;
    }
    m_hover = placement;
    // The card steps aside to make room for the marker on the side where the task will go.
    const int top = placement == TaskDropPlacement::before ? 14 : 0;
    const int bottom = placement == TaskDropPlacement::after ? 14 : 0;
    layout()->setContentsMargins(0, top, 0, bottom);
    // Each new marker fades in; the old one goes at once.
    m_indicatorFade->setTarget(placement ? 1.0 : 0.0, 0.0);
    update();
}

void TaskCardDropFrame::paintEvent(QPaintEvent*) {
    if (!m_hover) {
        return;
    }
    QPainter painter(this);
    const QRect card = m_card->geometry();
    paintDropGlow(painter, card, 12, 12);
    painter.setOpacity(m_indicatorFade->value().toDouble());
    const int y = *m_hover == TaskDropPlacement::before ? card.top() - 10 : card.bottom() + 3;
    paintInsertIndicator(painter, QRect(card.left() + 10, y, card.width() - 20, 8), Qt::Horizontal);
}

// ---- TaskFrameList -----------------------------------------------------------------------------

TaskFrameList::TaskFrameList(QWidget* box, int spacing) : m_box(box), m_layout(new QVBoxLayout(box)) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(spacing);
}

void TaskFrameList::sync(const QStringList& ids, const Make& make, const Update& update) {
    QStringList shown;
    for (TaskCardDropFrame* frame : frames()) {
        shown << frame->payload().taskId;
    }
    const bool reorder = ids != shown;
    if (reorder) {
        while (QLayoutItem* item = m_layout->takeAt(0)) {
            delete item;
        }
    }
    QHash<QString, TaskCardDropFrame*> kept;
    for (int i = 0; i < ids.size(); ++i) {
        TaskCardDropFrame* frame = m_frames.take(ids[i]);
        if (!frame || kept.contains(ids[i])) {
            frame = make(m_box);
        }
        update(frame, i);
        kept.insert(ids[i], frame);
        if (reorder) {
            m_layout->addWidget(frame);
            frame->show();
        }
    }
    for (TaskCardDropFrame* gone : std::as_const(m_frames)) {
        gone->hide();
        gone->deleteLater();
    }
    m_frames = kept;
}

QList<TaskCardDropFrame*> TaskFrameList::frames() const {
    QList<TaskCardDropFrame*> list;
    for (int i = 0; i < m_layout->count(); ++i) {
        if (auto* frame = qobject_cast<TaskCardDropFrame*>(m_layout->itemAt(i)->widget())) {
            list << frame;
        }
    }
    return list;
}

}  // namespace vantory
