#pragma once

// The database document inside a KDBX payload. Internal to the codec.

#include "features/passwords/infrastructure/kdbx/kdbx_crypto.h"
#include "features/passwords/infrastructure/kdbx/kdbx_model.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace vantory::kdbx::detail {

// One attachment of the binary pool (inner header in format 4, Meta/Binaries in format 3).
struct PoolBinary {
    QByteArray data;
    bool isProtected = false;
};

struct XmlReadResult {
    QByteArray headerHash;  // Meta/HeaderHash (format 3), decoded; empty when absent
};

// Parses the document into db (meta, root group, deleted objects). Protected values are
// unmasked with stream in document order. binaryPool resolves attachment references (format 4);
// format 3 files carry their pool in the document itself. Throws Error(InvalidXml) or
// Error(TooLarge).
XmlReadResult readXml(QByteArrayView xml, int majorVersion, InnerStream& stream, const QList<PoolBinary>& binaryPool,
                      Database& db, int maxGroupDepth, std::int64_t maxBinaryBytes);

// Writes the document in the format 4.1 form. Protected values are masked with stream in
// document order; attachments go to binaryPool (deduplicated) and are referenced by index.
QByteArray writeXml(const Database& db, InnerStream& stream, QList<PoolBinary>& binaryPool);

// Format 4 time text: Base64 of the little-endian seconds since 0001-01-01 UTC.
QString encodeTime(const QDateTime& time);
QDateTime decodeTime(const QString& text);

// gzip, bounded on the way in: more than maxOutput bytes fail with Error(TooLarge), malformed
// data with Error(CorruptPayload).
SecureBytes gunzip(QByteArrayView data, std::int64_t maxOutput);
QByteArray gzip(QByteArrayView data);

}  // namespace vantory::kdbx::detail
