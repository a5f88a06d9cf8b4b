#pragma once

#include "platform/channel_outcome.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace vantory {

inline constexpr auto kDirectoryPickerChannel = "orvane.directoryPicker";

// A folder or file chosen through the host's picker, or a folder re-opened from its bookmark.
struct PickedFileSystemPath {
    QString path;                           // trimmed, never empty
    std::optional<QString> bookmarkBase64;  // never empty; none for files and when the host sent none

    friend bool operator==(const PickedFileSystemPath&, const PickedFileSystemPath&) = default;
};

using PathNormalizer = std::function<std::optional<QString>(const std::optional<QString>&)>;
using PickedPathOutcome = ChannelOutcome<std::optional<PickedFileSystemPath>>;
using PickedPathCallback = std::function<void(const PickedPathOutcome&)>;

// Trimmed text, or none when blank (the folder and file rules are the same).
std::optional<QString> normalizeSelectedDirectoryPath(const std::optional<QString>& text);
std::optional<QString> normalizeSelectedFilePath(const std::optional<QString>& text);

// Reads the host's answer: null, a path text, or a map with "path" and "bookmarkBase64".
// Throws JsonTypeError when "path" or "bookmarkBase64" is present but not text.
std::optional<PickedFileSystemPath> pickedPathFromPlatformResult(const QVariant& answer, const PathNormalizer& normalizer);

// All calls below answer through `done` on a later event-loop turn; `done` is dropped when
// `context` (if given) is destroyed first. A cancelled picker gives success(none).

// Folder picker with the prompt "选择文件夹"; host errors and a missing host reach the caller.
void pickDirectorySelection(const std::optional<QString>& initialDirectory, QObject* context, PickedPathCallback done);
// File picker; the result never carries a bookmark.
void pickFileSelection(const QString& prompt, const std::optional<QString>& initialDirectory, QObject* context,
                       PickedPathCallback done);
// The file picker with the prompt "选择本地应用", giving the path only.
void pickFilePath(const std::optional<QString>& initialDirectory, QObject* context,
                  std::function<void(const ChannelOutcome<std::optional<QString>>&)> done);
// One picker call: `method` on the picker channel with {initialDirectory, prompt}.
void pickSelectionOnMacOS(const std::optional<QString>& initialDirectory, const QString& method,
                          const PathNormalizer& normalizer, const QString& prompt, QObject* context,
                          PickedPathCallback done);

// Re-opens a stored folder bookmark. A blank bookmark makes no call and gives none; a host error
// gives none (the caller goes on without restored access); a missing host reaches the caller.
void activateMacOSDirectoryBookmark(const QString& bookmark, QObject* context, PickedPathCallback done);

}  // namespace vantory
