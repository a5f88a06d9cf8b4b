#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace vantory::test {

// Runs op in a forked child that ends at once before its step-th change to the disk. Returns
// false when op finished before that step.
bool killedAtStep(int step, const std::function<void()>& op);

// A hash over every path, link target and file's bytes below dir.
QByteArray treeHash(const QString& dir);

}  // namespace vantory::test
