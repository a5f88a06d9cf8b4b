#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace vantory::test {

// Runs op in a forked child that ends at once before its step-th change to the disk. Returns
// false when op finished before that step.
bool killedAtStep(int step, const std::function<void()>& op);

// The kill-at-every-step loop: each turn runs the operation afresh and kills it one file-system
// step later than the turn before, until a run ends by itself.
//
//     KillSteps steps;
//     while (steps.next()) {
//         TempRoot root;                      // fresh files for each turn
//         const bool killed = steps.kill([&] { write(root.path()); });
//         …                                   // what the kill at steps.step() left
//     }
//     QVERIFY(steps.finished());
//
// The loop also ends at the first failed check of the test, so one fault is reported once, and
// after maxSteps turns (then finished() is false: an operation that never ends by itself).
class KillSteps {
public:
    explicit KillSteps(int maxSteps = 1000) : m_maxSteps(maxSteps) {}

    // Moves on to the next step; false once a run ended by itself, a check failed or the steps ran out.
    bool next();
    // The step the current turn's kill lands before, from 1.
    int step() const { return m_step; }
    // Runs op killed before the current step (killedAtStep); true when it was killed.
    bool kill(const std::function<void()>& op);
    // Whether a run ended by itself: every step of the operation was killed once.
    bool finished() const { return m_finished; }
    // How many runs were killed.
    int kills() const { return m_kills; }

private:
    int m_maxSteps;
    int m_step = 0;
    int m_kills = 0;
    bool m_finished = false;
};

// A hash over every path, link target and file's bytes below dir.
QByteArray treeHash(const QString& dir);

}  // namespace vantory::test
