#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

class QObject;

namespace vantory {

inline constexpr int kImageFetchTimeoutMs = 10'000;
inline constexpr qint64 kImageFetchMaxBytes = 20 * 1024 * 1024;

// One GET of an http(s) address. `done` runs once, on the UI thread, with the body of a 2xx
// answer, or none after any failure, a stall of kImageFetchTimeoutMs or a body over
// kImageFetchMaxBytes. Nothing runs when `context` is destroyed first.
void fetchImageBytes(const QString& url, QObject* context, std::function<void(const std::optional<QByteArray>&)> done);

}  // namespace vantory
