#pragma once

#include <QString>

#include <stdexcept>

namespace vantory {

// The system could not be asked to open a path (no opener could be started).
class SystemOpenError : public std::runtime_error {
public:
    explicit SystemOpenError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// Hands paths to the desktop's opener. Every path travels as a file URL, one argument, never
// through a shell, so no path (not even one starting with "-") can be read as an option. A
// relative path is taken from the current directory. The calls return once the opener has been
// started; what it does afterwards is not awaited. They throw SystemOpenError when it cannot be
// started and do not check that the path exists.
namespace SystemOpen {

// Opens the trimmed path; a blank path does nothing.
void openPath(const QString& path);
// Shows the entry in the file manager (selected, where the file manager offers that), else opens
// the folder that holds it. A blank path does nothing; the path is used as given.
void revealPath(const QString& path);
// Opens the folder exactly as given; a blank path does nothing.
void openDataRoot(const QString& path);

// The folder that holds `path`: everything before the last separator between two names (a
// trailing separator is ignored), "/" for an entry directly under the root, "." for a bare name.
QString parentDirectory(const QString& path);

// Tests point the file manager's D-Bus name elsewhere (an empty name skips D-Bus altogether).
void setFileManagerServiceForTesting(const QString& service);

}  // namespace SystemOpen

}  // namespace vantory
