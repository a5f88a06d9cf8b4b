#pragma once

#include <QString>
#include <QStringList>

namespace vantory::test {

// Tests wait on what they can observe: QTRY_… on a state, a signal, a pending flag or a timer
// the code shows. What has no such mark goes through here, so that the fixed waits left are few,
// named and easy to find.

// Lets `ms` pass for what no event marks: that something does NOT happen by the time it would
// have (a timer in another process, a socket left open, a late reply dropped), or a pause of the
// user's that is itself what the test is about. `why` says which.
void waitPastDeadline(int ms, const char* why);

// Waits until a file written from now on gets a later modification time than each of `paths`
// has (to the millisecond), so that a write after this shows in its stamp. The file system's
// clock moves in ticks of a few milliseconds. False when it did not within a few seconds.
[[nodiscard]] bool waitForLaterFileStamp(const QStringList& paths);

// Delivers what other threads or this one have posted to this thread's objects (queued signals,
// posted events, deleteLater and what they post in turn) and the timers already due, without
// waiting for any.
void deliverPostedEvents(int rounds = 5);

}  // namespace vantory::test
