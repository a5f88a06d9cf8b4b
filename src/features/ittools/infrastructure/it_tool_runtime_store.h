#pragma once

#include "features/ittools/domain/it_tool_tabs.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace vantory {

// settings/it_tool_runtime.json under a data root.
QString itToolRuntimeFilePath(const QString& root);

// Reads the file; nullopt when there is none. An unreadable file is kept as a broken copy and
// gives an empty runtime; unreadable tab states are logged and start from their defaults.
// A file that cannot be read at all (no access, not a file) or whose broken copy cannot be
// made also gives nullopt, and sets *held: the caller must not write over it.
std::optional<ItToolRuntime> loadItToolRuntime(const QString& root, const QStringList& catalogueToolIds,
                                               bool* held = nullptr);

// Writes the file atomically (a temp file renamed over it), never in place. Throws
// std::runtime_error when the disk refuses.
void saveItToolRuntime(const QString& root, const ItToolRuntime& runtime);
// The same for bytes already encoded (ItToolRuntime::toFileBytes), so that a writer thread
// needs no access to the model.
void saveItToolRuntimeBytes(const QString& root, const QByteArray& bytes);

}  // namespace vantory
