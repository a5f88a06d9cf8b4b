#pragma once

#include "features/notes/domain/rich_text_delta.h"

#include <QString>
#include <QStringList>

#include <functional>

// The file paths an embed names: an image's or a video's source, and a custom embed payload's
// "path", "posterPath" and "coverPath" (the keys the asset clean-up reads).
namespace vantory {

QStringList embedPaths(const Json& insert);
// The insert map with each of those paths replaced by what `map` answers for it; the map comes
// back as it was when nothing changed.
Json embedWithMappedPaths(const Json& insert, const std::function<QString(const QString&)>& map);
// The same for every embed of a delta.
RichTextDelta deltaWithMappedEmbedPaths(const RichTextDelta& delta, const std::function<QString(const QString&)>& map);

}  // namespace vantory
