/*
 * Purely textual path handling that accepts both slash kinds and never touches the disk. Joining
 * first normalises the base through the trimming routine, then strips the part itself, and puts a
 * forward slash between them only when both are non-empty. Separators already inside either text
 * stay as they are.
 */
#include "core/storage/path_utils.h"

namespace vantory {
namespace {

bool isSeparator(QChar c) { return c == QLatin1Char('/') || c == QLatin1Char('\\'); }

bool isDriveRoot(const QString& path) {
    if (path.size() != 3) {
        return false;
    }
    const QChar letter = path.at(0);
    return ((letter >= QLatin1Char('A') && letter <= QLatin1Char('Z')) ||
            (letter >= QLatin1Char('a') && letter <= QLatin1Char('z'))) &&
           path.at(1) == QLatin1Char(':') && isSeparator(path.at(2));
}

}  // namespace


bool PathUtils::isAbsolute(const QString& path) {
    if (path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1String("\\\\"))) {
        return true;
    }
    // Keeps the index reads below in range; "C:" is too short and "C:x" lacks the separator, so
    // both count as relative.
    if (path.size() < 3) {
        return false;
    }
    const QChar drive = path.at(0);
    const bool isLetter = (drive >= QLatin1Char('A') && drive <= QLatin1Char('Z')) ||
                          (drive >= QLatin1Char('a') && drive <= QLatin1Char('z'));
    return isLetter && path.at(1) == QLatin1Char(':') &&
           (path.at(2) == QLatin1Char('/') || path.at(2) == QLatin1Char('\\'));
}

QString PathUtils::trimTrailingSeparators(const QString& path) {
    const QString trimmed = path.trimmed();
    // Roots must leave before the loop, which would cut "C:/" to "C:", a text isAbsolute rejects.
    if (trimmed.isEmpty() || trimmed == QLatin1String("/") || trimmed == QLatin1String("\\") ||
        isDriveRoot(trimmed)) {
        return trimmed;
    }
    qsizetype end = trimmed.size();
    while (end > 0 && isSeparator(trimmed.at(end - 1))) {
        --end;
    }
    // A path made only of separators is the file-system root, not an empty (relative) path.
    return end == 0 ? trimmed.left(1) : trimmed.left(end);
}

QString PathUtils::join(const QString& base, const QString& part) {
    const QString head = trimTrailingSeparators(base);
    const QString trimmedPart = part.trimmed();
    qsizetype begin = 0;
    qsizetype end = trimmedPart.size();
    // A leading separator does not make part replace base: "/a" with "/b/" gives "/a/b".
    while (begin < end && isSeparator(trimmedPart.at(begin))) {
        ++begin;
    }
    while (end > begin && isSeparator(trimmedPart.at(end - 1))) {
        --end;
    }
    const QString tail = trimmedPart.mid(begin, end - begin);
    // With an empty base, "/b" comes back as the relative "b".
    if (head.isEmpty()) {
        return tail;
    }
    if (tail.isEmpty()) {
        return head;
    }
    return head + QLatin1Char('/') + tail;
}

}  // namespace vantory
