#pragma once

#include <QString>
#include <QStringList>

namespace vantory {

// The colours a task can be given with one click, after its priority's default colour. They are
// stored with the task, so they are data and do not follow the theme.
inline QStringList taskColorPresetChoices() {
    return {QStringLiteral("#4B7BEC"), QStringLiteral("#10AC84"), QStringLiteral("#F59E0B"),
            QStringLiteral("#EF4444"), QStringLiteral("#8B5CF6"), QStringLiteral("#14B8A6"),
            QStringLiteral("#111827")};
}

}  // namespace vantory
