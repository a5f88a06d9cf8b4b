/*
 * Wraps the title again only when the width differs from the last one, so a new title or pill text
 * needs forget() first.
 */
#include "features/boards/presentation/task_title_lines.h"

#include "features/boards/presentation/task_card_measure.h"

namespace vantory {

const QStringList& TaskTitleLines::at(TaskCardMeasure& measure, const QString& title, const QString& pillText,
                                      int width) {
    if (m_width != width) {
        m_width = width;
        m_lines = measure.titleLinesFor(title, measure.titleWidthFor(pillText, width));
    }
    return m_lines;
}

}  // namespace vantory
