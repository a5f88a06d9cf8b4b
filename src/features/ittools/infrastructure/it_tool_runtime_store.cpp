/*
 * Keeps the tab state of the tools in one JSON file under a data root. Loading reads the bytes,
 * has readRuntimeFile pick out what is usable, and keeps a copy of the original before it returns
 * a runtime with anything dropped, since the next save replaces the file. A missing file and a
 * held one both give nullopt, so only held tells the caller which of them may be written over.
 */
#include "features/ittools/infrastructure/it_tool_runtime_store.h"

#include "core/storage/shared_storage_helpers.h"

#include <QDebug>

namespace vantory {

QString itToolRuntimeFilePath(const QString& root) {
    // Trims the end only: "/data//" becomes "/data", while a root of "/" keeps its single slash
    // through the size check.
    QString base = root;
    while (base.size() > 1 && base.endsWith(u'/')) base.chop(1);
    return base + QStringLiteral("/settings/it_tool_runtime.json");
}

std::optional<ItToolRuntime> loadItToolRuntime(const QString& root, const QStringList& catalogueToolIds,
                                               bool* held) {
    const QString path = itToolRuntimeFilePath(root);
    if (held) *held = false;
    const auto hold = [&](const std::exception& error) -> std::optional<ItToolRuntime> {
        qWarning().noquote() << "[it-tools] tab file left as it is:" << error.what();
        if (held) *held = true;
        return std::nullopt;
    };
    // A link counts as missing; the next save replaces the link, never what it points to.
    std::optional<QByteArray> bytes;
    try {
        bytes = StorageFs::readTreeFile(path);
    } catch (const std::exception& error) {
        return hold(error);
    }
    if (!bytes) {
        return std::nullopt;
    }
    RuntimeReadOutcome outcome = readRuntimeFile(*bytes, catalogueToolIds);
    // The copy comes before the return: if it fails, the caller gets a held file instead of a
    // reduced runtime that a save would write over the original.
    if (outcome.unreadable || !outcome.discarded.isEmpty()) {
        QString copy;
        try {
            copy = StorageFs::keepBrokenCopy(path);
        } catch (const std::exception& error) {
            return hold(error);
        }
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
