#pragma once

#include <QString>

namespace vantory {

class PathUtils {
public:
    PathUtils() = delete;

    // A POSIX path ("/…"), a UNC path ("\\…") or a drive-letter path ("C:/…", "C:\…").
    // Pure text test, no file-system access.
    static bool isAbsolute(const QString& path);
};

}  // namespace vantory
