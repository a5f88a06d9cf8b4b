#pragma once

#include "features/passwords/infrastructure/kdbx/kdbx_error.h"

#include <QString>

namespace vantory {

// What a KeePass file's failure to open means, in the program's language. A database that needs
// a key file fails the same check as a wrong password, so that case names both.
QString kdbxErrorText(kdbx::ErrorCode code);

// The whole sentence for a file the user picked to import.
QString kdbxSourceErrorText(kdbx::ErrorCode code);

}  // namespace vantory
