#pragma once

#include <QString>

namespace vantory {

class PathUtils {
public:
    PathUtils() = delete;

    // A POSIX path ("/…"), a UNC path ("\\…") or a drive-letter path ("C:/…", "C:\…").
    // Pure text test, no file-system access.
    static bool isAbsolute(const QString& path);
    // base and part joined by one "/": base loses trailing separators (a lone separator or a
    // drive root stays), part is trimmed and loses leading and trailing separators.
    static QString join(const QString& base, const QString& part);
    static QString trimTrailingSeparators(const QString& path);
};

}  // namespace vantory
