#pragma once

#include <QString>
#include <QStringList>

namespace vantory {

struct PasswordOptions {
    int length = 16;
    int count = 10;
    bool lower = true;
    bool upper = true;
    bool digits = true;
    bool symbols = true;
    bool eachCategory = true;
    bool excludeAmbiguous = false;
};

// Every draw comes from the system's secure generator. Throws ToolError when no pool is
// chosen or the length cannot hold one character of each chosen pool.
QStringList generatePasswords(const PasswordOptions& options);
// "1. x" entries separated by a blank line; the bare password when there is one.
QString formatPasswords(const QStringList& passwords);
QString passwordDetail(const PasswordOptions& options);

// Reads an integer typed into a stepper field: optional sign and decimal digits, or hex after
// "0x". A blank text stays blank; anything else unreadable becomes `fallback`; the value is
// clamped to [min, max].
QString clampStepperText(const QString& text, int min, int max, int fallback);

}  // namespace vantory
