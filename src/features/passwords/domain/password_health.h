#pragma once

#include "features/passwords/domain/password_models.h"

#include <QList>
#include <QSet>
#include <QString>

#include <cstdint>

namespace vantory::password_health {

// Which colour role a mark is shown in; the views map these to theme roles.
enum class Tone { good, caution, danger, info, neutral };

enum class Health { weak, reused, stale, good };

struct Assessment {
    bool weak = false;
    bool reused = false;
    bool stale = false;
    int score = 0;  // 0 … 100
    Health health = Health::good;
};

// Fewer than 10 characters once trimmed, or fewer than 3 of the classes lower, upper, digit
// and other (counted on the untrimmed text, so a surrounding blank counts as "other").
bool isWeakPassword(const QString& password);
// The ids of the entries, across all vaults, whose trimmed non-empty password another entry shares.
QSet<QString> reusedPasswordEntryIds(const QList<PasswordEntry>& entries);
// 180 or more whole days before nowMicros; blank, unparsable or future texts are not stale.
bool isStalePassword(const QString& updatedAt, std::int64_t nowMicros);
Assessment assess(const PasswordEntry& entry, const QSet<QString>& reusedIds, std::int64_t nowMicros);

QString label(Health health);
Tone tone(Health health);

// ---- the entry editor's strength meter and generator ----

// 0 for a blank text, else length points (5, 15, 25, 35 at 8, 10, 12 characters) plus 15 per
// class present plus 5 for 16+ characters of all four classes, at most 100.
int strengthScore(const QString& password);
QString strengthLabel(int score);
Tone strengthTone(int score);
// 16 characters from a secure random source: one of each pool, 12 from all of them, shuffled.
// Look-alike characters (l, I, O, 0, 1) are never used.
QString generateStrongPassword();

}  // namespace vantory::password_health
