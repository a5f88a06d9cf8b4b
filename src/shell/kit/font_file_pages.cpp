#include "shell/kit/font_file_pages.h"

#include <QFile>

#include <sys/mman.h>

namespace vantory {

bool parseFontMapping(QStringView line, quintptr* start, quintptr* end) {
    // "<start>-<end> <perms> <offset> <dev> <inode> <path>"
    const QList<QStringView> fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (fields.size() < 6) return false;
    // Private mappings that were never writable hold no page of their own, only the file's.
    if (!fields[1].startsWith(QLatin1String("r-")) || fields[1].size() < 4 || fields[1][3] != QLatin1Char('p')) {
        return false;
    }
    // A file deleted or replaced since it was mapped shows as "<path> (deleted)"; its pages stay
    // where they are, so that drawing never depends on a file that is gone.
    const QStringView path = line.mid(line.indexOf(fields[5], fields[0].size())).trimmed();
    static constexpr QLatin1String kFontFiles[] = {QLatin1String(".ttf"), QLatin1String(".ttc"), QLatin1String(".otf"),
                                                   QLatin1String(".otc"), QLatin1String(".pfb")};
    if (!std::any_of(std::begin(kFontFiles), std::end(kFontFiles),
                     [&](QLatin1String ext) { return path.endsWith(ext, Qt::CaseInsensitive); })) {
        return false;
    }
    const qsizetype dash = fields[0].indexOf(QLatin1Char('-'));
    if (dash <= 0) return false;
    bool okStart = false;
    bool okEnd = false;
    *start = fields[0].left(dash).toULongLong(&okStart, 16);
    *end = fields[0].mid(dash + 1).toULongLong(&okEnd, 16);
    return okStart && okEnd && *end > *start;
}

std::size_t releaseFontFilePages() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly | QIODevice::Text)) return 0;
    std::size_t released = 0;
    const QString text = QString::fromLatin1(maps.readAll());
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        quintptr start = 0;
        quintptr end = 0;
        if (!parseFontMapping(line, &start, &end)) continue;
        void* address = reinterpret_cast<void*>(start);
        const std::size_t length = end - start;
        if (::madvise(address, length, MADV_RANDOM) == 0 && ::madvise(address, length, MADV_DONTNEED) == 0) {
            released += length;
        }
    }
    return released;
}

}  // namespace vantory
