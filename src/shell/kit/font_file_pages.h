#pragma once

#include <QString>

#include <cstddef>

namespace vantory {

// The font engine maps each font file whole and reads glyphs straight from the mapping. Every page
// fault on it brings in the kernel's read-around (up to 128 KiB) although a glyph's outline is a
// few hundred bytes, so the large CJK collections sat at 16 MiB resident for the few thousand
// glyphs ever drawn. This marks the font mappings as read at random (a fault brings one page) and
// drops the pages they hold; the ones still used come back from the page cache, without disk
// reads, when next drawn. Read-only file mappings only, so nothing can be lost.
// Returns how many bytes of mappings were released.
std::size_t releaseFontFilePages();

// Whether a line of /proc/<pid>/maps is a read-only mapping of a font file, and where it lies.
bool parseFontMapping(QStringView line, quintptr* start, quintptr* end);

}  // namespace vantory
