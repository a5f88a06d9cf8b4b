#include "app/storage/path_utils.h"

namespace vantory {

bool PathUtils::isAbsolute(const QString& path) {
    if (path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1String("\\\\"))) {
        return true;
    }
    if (path.size() < 3) {
        return false;
    }
    const QChar drive = path.at(0);
    const bool isLetter = (drive >= QLatin1Char('A') && drive <= QLatin1Char('Z')) ||
                          (drive >= QLatin1Char('a') && drive <= QLatin1Char('z'));
    return isLetter && path.at(1) == QLatin1Char(':') &&
           (path.at(2) == QLatin1Char('/') || path.at(2) == QLatin1Char('\\'));
}

}  // namespace vantory
