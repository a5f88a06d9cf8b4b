#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vantory::test {

struct PeerResult {
    int exitCode = -1;  // -1: did not start, crashed or hung
    QByteArray out;
    QByteArray err;
};

// Runs another program (an interop peer) with the given standard input, offscreen and with its
// configuration and cache under `configHome`; a missing program or a hang ends in a result,
// never in a test that waits for ever.
PeerResult runPeer(const QString& program, const QStringList& args, const QByteArray& input, const QString& configHome);

}  // namespace vantory::test
