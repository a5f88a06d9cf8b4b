#pragma once

// The texts of a note's files as the notes storage writes them, for tests that put notes on disk.
#include <QByteArray>

namespace vantory::test {

// A note document with one paragraph holding `text`.
inline QByteArray noteDoc(const char* text) {
    return QByteArray("{\"format\":\"blocks_v1\",\"version\":1,\"blocks\":[{\"id\":\"b\",\"type\":\"paragraph\",\"delta\":[{\"insert\":\"") +
           text + "\\n\"}]}]}";
}

// A note's side file, last updated at `updated`.
inline QByteArray noteSide(const char* updated, bool starred = false) {
    return QByteArray("{\n  \"starred\": ") + (starred ? "true" : "false") +
           ",\n  \"createdAt\": \"2026-01-01T08:00:00.000\",\n  \"updatedAt\": \"" + updated + "\"\n}";
}

}  // namespace vantory::test
