#pragma once

#include <QPointer>
#include <QScrollArea>

class QVBoxLayout;

namespace vantory {

// A vertical list of rows in a scroll area that the user reorders by dragging a row's handle
// (no long press): the row follows the pointer and, on release, `moved` reports its old index
// and the new one, the new one counting positions before the row is taken out. The list keeps
// the rows where they were; the owner applies the move and sets the rows again.
class HandleReorderList : public QScrollArea {
    Q_OBJECT

public:
    explicit HandleReorderList(QWidget* parent = nullptr);

    // Shows `rows` in this order, each dragged by the handle at the same index (a child of its
    // row). Rows are reparented to the list; rows shown before and not given again are deleted.
    void setRows(const QList<QWidget*>& rows, const QList<QWidget*>& handles);
    QList<QWidget*> rows() const { return m_rows; }
    QWidget* host() const { return m_host; }
    void setSpacing(int spacing);

signals:
    void dragStarted();
    void dragFinished();
    void moved(int from, int to);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void finishMove();

    QWidget* m_host;
    QVBoxLayout* m_list;
    QList<QWidget*> m_rows;
    QList<QPointer<QWidget>> m_handles;
    QPointer<QWidget> m_moving;
    int m_moveFrom = -1;
    int m_grabOffsetY = 0;
    bool m_moveStarted = false;
};

}  // namespace vantory
