#pragma once

#include <QString>
#include <QStringList>

namespace vantory {

class TaskCardMeasure;

// A task card's title as the lines it is drawn in: wrapped once for a width and kept, as the
// card asks for them on every measure and paint; forgotten when the title or the pill changes.
class TaskTitleLines {
public:
    const QStringList& at(TaskCardMeasure& measure, const QString& title, const QString& pillText, int width);
    void forget() { m_width = -1; }

private:
    int m_width = -1;
    QStringList m_lines;
};

}  // namespace vantory
