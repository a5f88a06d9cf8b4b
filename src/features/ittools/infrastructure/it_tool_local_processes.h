#pragma once

#include "features/ittools/domain/it_tool_local_port.h"

#include <QList>
#include <QString>

namespace vantory {

// The local processes that match `query`, read from the proc file system under `procRoot`:
// digits name a PID exactly; other text is looked for, ignoring case, in the process name, the
// executable's file name and the file name of the command's first word. At most
// kMaxProcessRecords, in PID order. Processes that end or hide their details while they are
// read keep what could be read. Blocking: meant for a worker thread. Throws ToolError when the
// proc file system cannot be read at all.
QList<ProcessInspectionRecord> queryLocalProcesses(const QString& query, const QString& procRoot = QStringLiteral("/proc"));

}  // namespace vantory
