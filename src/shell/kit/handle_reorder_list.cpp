/*
 * Shows widgets in a column and lets a press on a row's handle drag that row. setRows() filters
 * the events of each handle; eventFilter() turns press, move and release into a drag that moves
 * the row widget directly, past the layout, and finishMove() works out the target index. The order
 * in m_rows does not change during a drag, so m_rows and m_handles must keep matching indexes.
 */
#include "shell/kit/handle_reorder_list.h"
#include "shell/kit/theme.h"

#include <QMouseEvent>
#include <QVBoxLayout>

namespace vantory {

HandleReorderList::HandleReorderList(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    m_host = new QWidget(this);
    m_host->setAutoFillBackground(false);
    m_list = new QVBoxLayout(m_host);
    m_list->setContentsMargins(0, 0, 0, themespacing::kSectionGap);
    m_list->setSpacing(themespacing::kControlGap);
    m_list->addStretch(1);
    setWidget(m_host);
}

void HandleReorderList::setSpacing(int spacing) { m_list->setSpacing(spacing); }

void HandleReorderList::setRows(const QList<QWidget*>& rows, const QList<QWidget*>& handles) {
    for (QWidget* old : m_rows) {
        m_list->removeWidget(old);
        if (!rows.contains(old)) {
            old->deleteLater();
        }
    }
    // Handles are held by QPointer, so one destroyed since the last call reads as null here and is
    // skipped.
    for (const QPointer<QWidget>& handle : m_handles) {
        if (handle) {
            handle->removeEventFilter(this);
        }
    }
    m_rows = rows;
    m_handles.clear();
    for (int i = 0; i < rows.size(); ++i) {
        rows[i]->setParent(m_host);
        // Inserting at i keeps the rows ahead of the stretch added in the constructor, which stays
        // last and packs them to the top.
        m_list->insertWidget(i, rows[i]);
        rows[i]->show();
        QWidget* handle = handles.value(i);
        // A missing handle is stored as null too, so that later handles keep the index of their
        // row.
        m_handles.append(handle);
        if (handle) {
            handle->installEventFilter(this);
        }
    }
}

bool HandleReorderList::eventFilter(QObject* watched, QEvent* event) {
    auto* handle = qobject_cast<QWidget*>(watched);
    const int index = handle ? int(m_handles.indexOf(handle)) : -1;
    if (index < 0 || (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseMove &&
                      event->type() != QEvent::MouseButtonRelease)) {
        return QScrollArea::eventFilter(watched, event);
    }
    auto* mouse = static_cast<QMouseEvent*>(event);
    // Measured in the host, not the handle: the handle travels with the row, so its own
    // coordinates shift as the drag goes on.
    const QPoint inList = handle->mapTo(m_host, mouse->position().toPoint());
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (mouse->button() != Qt::LeftButton) {
            return false;
        }
        m_moving = m_rows[index];
        m_moveFrom = index;
        m_grabOffsetY = inList.y() - m_rows[index]->y();
        m_moveStarted = false;
        return true;
    case QEvent::MouseMove:
        if (!m_moving || !(mouse->buttons() & Qt::LeftButton)) {
            return false;
        }
        // The drag counts as started on the first move, so a plain click on a handle emits no
        // signal.
        if (!m_moveStarted) {
            m_moveStarted = true;
            emit dragStarted();
        }
        m_moving->raise();
        m_moving->move(m_moving->x(), inList.y() - m_grabOffsetY);
        return true;
    case QEvent::MouseButtonRelease:
        if (!m_moving || mouse->button() != Qt::LeftButton) {
            return false;
        }
        finishMove();
        return true;
    default: return false;
    }
}

void HandleReorderList::finishMove() {
    QWidget* moving = m_moving;
    const int from = m_moveFrom;
    const bool dragged = m_moveStarted;
    // The state is cleared before any signal goes out, so a slot may call setRows() without
    // meeting a half-finished drag.
    m_moving = nullptr;
    m_moveFrom = -1;
    m_moveStarted = false;
    if (!dragged || !moving) {
        return;
    }
    // The rows above the moved row's centre, plus one once it has passed its own place.
    const int centre = moving->y() + moving->height() / 2;
    int above = 0;
    for (QWidget* row : m_rows) {
        if (row != moving && row->geometry().center().y() < centre) {
            ++above;
        }
    }
    // The target counts positions with the moved row still in the list. Dragging row 0 below the
    // centres of rows 1 and 2 gives above = 2 and to = 3; dragging row 3 to the top gives 0 for
    // both.
    const int to = above <= from ? above : above + 1;
    m_list->invalidate();
    m_host->updateGeometry();
    emit dragFinished();
    if (to != from && to != from + 1) {
        emit moved(from, to);
    }
}

}  // namespace vantory
