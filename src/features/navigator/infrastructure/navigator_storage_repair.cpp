#include "features/navigator/infrastructure/navigator_storage.h"
#include "features/navigator/infrastructure/navigator_storage_internal.h"

#include "core/storage/path_utils.h"
#include "core/storage/shared_storage_helpers.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

namespace vantory {

using namespace navigator_storage_detail;

namespace navigator_storage_detail {

// Brings the disk to the state a journalled change describes. Every step checks what is already
// done, so a change cut off anywhere can be finished by running this again.
void applyPendingMove(const QString& root, const NavPendingMove& move) {
    const int depth = int(move.to.count(QLatin1Char('/')));
    const bool isItem = depth == 3;
    // A link being created comes from nowhere.
    const bool creating = move.from.isEmpty() && isItem && move.itemText;
    if (depth < 1 || depth > 3 || (!creating && !NavigationModuleStorage::isConfinedId(move.from, depth)) ||
        !NavigationModuleStorage::isConfinedId(move.to, depth) ||
        (isItem && !((creating || NavigationModuleStorage::isNavigationItemFile(move.from)) &&
                     NavigationModuleStorage::isNavigationItemFile(move.to)))) {
        refuseOutside(move.to);
    }
    const QString to = root + QLatin1Char('/') + move.to;
    if (creating) {
        if (!StorageFs::stampOf(to).exists) {
            StorageFs::createDirectories(parentOf(to));
            StorageFs::atomicWriteText(to, *move.itemText);
        }
        return;
    }
    const QString from = root + QLatin1Char('/') + move.from;
    if (from != to) {
        const bool fromThere = StorageFs::stampOf(from).exists;
        const bool toThere = StorageFs::stampOf(to).exists;
        if (fromThere && toThere) {
            throw StorageError(QStringLiteral("Cannot finish a move onto an existing entry"), to, EEXIST);
        }
        if (fromThere) {
            StorageFs::createDirectories(parentOf(to));
            StorageFs::moveDirectory(from, to);
        }
        if (isItem) {
            const QString fromIcon = NavigationModuleStorage::itemIconPathFor(from);
            const QString toIcon = NavigationModuleStorage::itemIconPathFor(to);
            if (StorageFs::isRegularFile(fromIcon) && !StorageFs::stampOf(toIcon).exists) {
                StorageFs::moveDirectory(fromIcon, toIcon);
            }
        }
    }
    if (move.itemText && StorageFs::isRegularFile(to) && StorageFs::readTreeFile(to) != move.itemText->toUtf8()) {
        StorageFs::atomicWriteText(to, *move.itemText);
    }
}

// The change is written into meta.json (with the metadata after it) before the disk is touched,
// and cleared once it is done; a failure before the first rename puts the old metadata back.
void changeUnderJournal(const QString& root, const NavMetadata& before, NavMetadata after, NavPendingMove move) {
    if (move.from == move.to && !move.itemText) {
        NavigationModuleStorage::writeMetadata(root, after);
        return;
    }
    after.pendingMove = move;
    NavigationModuleStorage::writeMetadata(root, after);
    try {
        applyPendingMove(root, move);
    } catch (const StorageError&) {
        const bool moved = move.from.isEmpty() ? StorageFs::stampOf(root + QLatin1Char('/') + move.to).exists
                                               : move.from == move.to ||
                                                     !StorageFs::stampOf(root + QLatin1Char('/') + move.from).exists;
        if (!moved) NavigationModuleStorage::writeMetadata(root, before);
        throw;
    }
    after.pendingMove.reset();
    NavigationModuleStorage::writeMetadata(root, after);
}

// Removes what is left of a link whose delete meta.json records. Obeyed only for a link path
// the program makes that nothing in the metadata still names; the file goes only while it holds
// the bytes it held when the delete began, the icon with it. Every step checks what is done
// already, so a delete cut off anywhere is finished by running this again.
void applyPendingDelete(const QString& root, const NavMetadata& metadata, const NavPendingDelete& pending) {
    const QString& id = pending.id;
    const NavCategoryEntry* category = metadata.categories.find(NavigationModuleStorage::categoryIdForItemId(id));
    if (!NavigationModuleStorage::isConfinedId(id, 3) || !NavigationModuleStorage::isNavigationItemFile(id) ||
        StorageFs::isReservedName(NavigationModuleStorage::lastPathSegment(id)) || metadata.items.find(id) ||
        (category && category->itemOrder.contains(id))) {
        qWarning().noquote() << "[navigator] a recorded link delete dropped:" << id;
        return;
    }
    const QString file = root + QLatin1Char('/') + id;
    if (StorageFs::isRegularFile(file)) {
        const std::optional<QByteArray> bytes = StorageFs::readTreeFile(file);
        if (!bytes || NavigationModuleStorage::itemFileDigest(*bytes) != pending.digest) {
            qWarning().noquote() << "[navigator] a link changed since its delete began is kept:" << id;
            return;
        }
        StorageFs::removeFile(file);
    }
    const QString icon = NavigationModuleStorage::itemIconPathFor(file);
    if (StorageFs::isRegularFile(icon)) StorageFs::removeFile(icon);
}

}  // namespace navigator_storage_detail

}  // namespace vantory
