#pragma once

#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

namespace vantory {

// Tells which of a set of folders saw anything happen to their entries (added, removed,
// renamed, written, touched) since it was last asked, so that a writer need not stat every
// file it remembers to learn that nothing changed. Each folder is known by a key the caller
// chooses. Links are never followed. Reading files makes no change.
//
// Where the system gives no watch (another platform, a limit reached), usable() is false and
// the caller checks by other means. Not thread-safe: one owner at a time.
class DirectoryWatch {
public:
    DirectoryWatch();
    ~DirectoryWatch();
    DirectoryWatch(const DirectoryWatch&) = delete;
    DirectoryWatch& operator=(const DirectoryWatch&) = delete;

    bool usable() const { return m_fd >= 0 && !m_broken; }
    // Watches dir (again, under a new key, when it was watched before). A folder that cannot be
    // watched makes the whole watch unusable.
    void watch(const QString& dir, const QString& key) { watch(dir, QString(), key); }
    // The same, under the key parentKey + "/" + name (name alone when parentKey is empty). The
    // key is put together only when reported: the folders of a large tree share their parents'
    // keys and their own names with the caller instead of holding a path each.
    void watch(const QString& dir, const QString& parentKey, const QString& name);
    // The keys of the folders where something happened since the last call; none when that is
    // not known (events were lost, or the watch is unusable).
    std::optional<QSet<QString>> takeChanged();

private:
    int m_fd = -1;
    bool m_broken = false;
    struct Key {
        QString parent;
        QString name;
    };
    QHash<int, Key> m_keys;
};

}  // namespace vantory
