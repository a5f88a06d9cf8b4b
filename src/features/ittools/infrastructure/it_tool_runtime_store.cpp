#include "features/ittools/infrastructure/it_tool_runtime_store.h"

#include "core/storage/shared_storage_helpers.h"

#include <QDebug>

namespace vantory {

QString itToolRuntimeFilePath(const QString& root) {
    QString base = root;
    while (base.size() > 1 && base.endsWith(u'/')) base.chop(1);
    return base + QStringLiteral("/settings/it_tool_runtime.json");
}

std::optional<ItToolRuntime> loadItToolRuntime(const QString& root, const QStringList& catalogueToolIds) {
    const QString path = itToolRuntimeFilePath(root);
    // A link counts as missing; the next save replaces the link, never what it points to.
    const std::optional<QByteArray> bytes = StorageFs::readTreeFile(path);
    if (!bytes) {
        return std::nullopt;
    }
    RuntimeReadOutcome outcome = readRuntimeFile(*bytes, catalogueToolIds);
    if (outcome.unreadable || !outcome.discarded.isEmpty()) {
        const QString copy = StorageFs::keepBrokenCopy(path);
        if (outcome.unreadable) {
            qWarning().noquote() << "[it-tools] unreadable tab file kept as" << copy;
        }
        for (const QString& what : outcome.discarded) {
            qWarning().noquote() << "[it-tools] dropped" << what << "- original kept as" << copy;
        }
    }
    return outcome.runtime;
}

void saveItToolRuntime(const QString& root, const ItToolRuntime& runtime) {
    saveItToolRuntimeBytes(root, runtime.toFileBytes());
}

void saveItToolRuntimeBytes(const QString& root, const QByteArray& bytes) {
    StorageFs::writeFileAtomically(itToolRuntimeFilePath(root), bytes);
}

}  // namespace vantory
