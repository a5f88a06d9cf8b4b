#include "features/passwords/infrastructure/kdbx/kdbx_format.h"

#include "features/passwords/infrastructure/kdbx/kdbx_crypto.h"

#include <QUuid>

#include <algorithm>

namespace vantory::kdbx::detail {

QByteArray uuidBytes(const char* text) { return QUuid(QLatin1String(text)).toRfc4122(); }

const QByteArray& cipherAes256() {
    static const QByteArray id = uuidBytes("31c1f2e6-bf71-4350-be58-05216afc5aff");
    return id;
}
const QByteArray& cipherChaCha20() {
    static const QByteArray id = uuidBytes("d6038a2b-8b6f-4cb5-a524-339a31dbb59a");
    return id;
}
const QByteArray& cipherTwofish() {
    static const QByteArray id = uuidBytes("ad68f29f-576f-4bb9-a36a-d47af965346c");
    return id;
}
const QByteArray& kdfAes() {
    static const QByteArray id = uuidBytes("c9d9f39a-628a-4460-bf74-0d08c18a4fea");
    return id;
}
const QByteArray& kdfAesKdbx3() {
    static const QByteArray id = uuidBytes("7c02bb82-79a7-4ac0-927d-114a00648238");
    return id;
}
const QByteArray& kdfArgon2d() {
    static const QByteArray id = uuidBytes("ef636ddf-8c29-444b-91f7-a9a403e30a0c");
    return id;
}
const QByteArray& kdfArgon2id() {
    static const QByteArray id = uuidBytes("9e298b19-56db-4773-b23d-fc3ec6f0a1e6");
    return id;
}

namespace {

[[noreturn]] void badHeader(const QString& what) { throw Error(ErrorCode::BadHeader, what); }

std::uint64_t unsignedValue(const VariantDictionary& d, const char* key, VariantType type, bool required, std::uint64_t fallback) {
    const auto it = d.constFind(QLatin1String(key));
    if (it == d.constEnd()) {
        if (required) {
            badHeader(QStringLiteral("The key derivation parameters lack \"%1\".").arg(QLatin1String(key)));
        }
        return fallback;
    }
    if (it->type != type) {
        badHeader(QStringLiteral("The key derivation parameter \"%1\" has the wrong type.").arg(QLatin1String(key)));
    }
    return readLe(reinterpret_cast<const unsigned char*>(it->value.constData()), int(it->value.size()));
}

QByteArray bytesValue(const VariantDictionary& d, const char* key) {
    const auto it = d.constFind(QLatin1String(key));
    if (it == d.constEnd()) {
        badHeader(QStringLiteral("The key derivation parameters lack \"%1\".").arg(QLatin1String(key)));
    }
    if (it->type != VariantType::ByteArray) {
        badHeader(QStringLiteral("The key derivation parameter \"%1\" has the wrong type.").arg(QLatin1String(key)));
    }
    return it->value;
}

}  // namespace

VariantDictionary parseVariantDictionary(QByteArrayView data) {
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    const std::size_t size = std::size_t(data.size());
    std::size_t pos = 0;
    auto need = [&](std::size_t n) {
        if (size - pos < n) {
            badHeader(QStringLiteral("A parameter dictionary in the header is cut short."));
        }
    };
    need(2);
    const auto version = std::uint16_t(readLe(p, 2));
    pos = 2;
    if ((version & 0xFF00) > 0x0100) {
        throw Error(ErrorCode::Unsupported, QStringLiteral("The header's parameter dictionary has version %1, which is not supported.").arg(version, 4, 16, QLatin1Char('0')));
    }
    VariantDictionary out;
    for (;;) {
        need(1);
        const std::uint8_t type = p[pos++];
        if (type == 0) {
            break;
        }
        need(4);
        const auto keyLength = std::int32_t(std::uint32_t(readLe(p + pos, 4)));
        pos += 4;
        if (keyLength < 0) badHeader(QStringLiteral("A parameter name in the header has a negative length."));
        need(std::size_t(keyLength));
        const QString key = QString::fromUtf8(reinterpret_cast<const char*>(p + pos), keyLength);
        pos += std::size_t(keyLength);
        need(4);
        const auto valueLength = std::int32_t(std::uint32_t(readLe(p + pos, 4)));
        pos += 4;
        if (valueLength < 0) badHeader(QStringLiteral("The header parameter \"%1\" has a negative length.").arg(key));
        need(std::size_t(valueLength));
        Variant v;
        v.type = VariantType(type);
        v.value = QByteArray(reinterpret_cast<const char*>(p + pos), valueLength);
        pos += std::size_t(valueLength);
        int expected = -1;
        switch (v.type) {
        case VariantType::UInt32:
        case VariantType::Int32: expected = 4; break;
        case VariantType::UInt64:
        case VariantType::Int64: expected = 8; break;
        case VariantType::Bool: expected = 1; break;
        case VariantType::String:
        case VariantType::ByteArray: break;
        default: badHeader(QStringLiteral("The header parameter \"%1\" has an unknown type 0x%2.").arg(key, QStringLiteral("%1").arg(type, 2, 16, QLatin1Char('0'))));
        }
        if (expected >= 0 && valueLength != expected) {
            badHeader(QStringLiteral("The header parameter \"%1\" has %2 bytes, not %3.").arg(key, QString::number(valueLength), QString::number(expected)));
        }
        out.insert(key, v);
    }
    return out;
}

QByteArray serializeVariantDictionary(const QList<std::pair<QString, Variant>>& items) {
    QByteArray out;
    appendLe16(out, 0x0100);
    for (const auto& [key, v] : items) {
        const QByteArray keyBytes = key.toUtf8();
        out.append(char(v.type));
        appendLe32(out, std::uint32_t(keyBytes.size()));
        out.append(keyBytes);
        appendLe32(out, std::uint32_t(v.value.size()));
        out.append(v.value);
    }
    out.append(char(0));
    return out;
}

KdfParameters kdfFromDictionary(const VariantDictionary& d) {
    const QByteArray id = bytesValue(d, "$UUID");
    KdfParameters kdf;
    if (id == kdfAes() || id == kdfAesKdbx3()) {
        kdf.kind = KdfKind::AesKdf;
        kdf.rounds = unsignedValue(d, "R", VariantType::UInt64, true, 0);
        kdf.seed = bytesValue(d, "S");
        if (kdf.seed.size() != 32) {
            badHeader(QStringLiteral("The AES-KDF seed has %1 bytes, not 32.").arg(kdf.seed.size()));
        }
        return kdf;
    }
    if (id == kdfArgon2d() || id == kdfArgon2id()) {
        kdf.kind = id == kdfArgon2d() ? KdfKind::Argon2d : KdfKind::Argon2id;
        kdf.seed = bytesValue(d, "S");
        kdf.parallelism = std::uint32_t(unsignedValue(d, "P", VariantType::UInt32, true, 0));
        kdf.memoryBytes = unsignedValue(d, "M", VariantType::UInt64, true, 0);
        kdf.iterations = unsignedValue(d, "I", VariantType::UInt64, true, 0);
        kdf.version = std::uint32_t(unsignedValue(d, "V", VariantType::UInt32, true, 0));
        if (d.contains(QStringLiteral("K")) || d.contains(QStringLiteral("A"))) {
            throw Error(ErrorCode::Unsupported, QStringLiteral("Argon2 with a secret key or associated data is not supported."));
        }
        if (kdf.version != 0x10 && kdf.version != 0x13) {
            badHeader(QStringLiteral("Argon2 version 0x%1 is not valid.").arg(kdf.version, 0, 16));
        }
        if (kdf.seed.size() < 8 || kdf.seed.size() > 1024) {
            badHeader(QStringLiteral("The Argon2 salt has %1 bytes; 8 to 1024 are valid.").arg(kdf.seed.size()));
        }
        if (kdf.parallelism < 1 || kdf.iterations < 1 || kdf.memoryBytes % 1024 != 0 || kdf.memoryBytes / 1024 < 8ULL * kdf.parallelism) {
            badHeader(QStringLiteral("The Argon2 parameters are not valid (memory %1 bytes, %2 passes, %3 lanes).")
                          .arg(kdf.memoryBytes).arg(kdf.iterations).arg(kdf.parallelism));
        }
        return kdf;
    }
    throw Error(ErrorCode::Unsupported, QStringLiteral("The key derivation function %1 is not supported.")
                                            .arg(QUuid::fromRfc4122(id.size() == 16 ? id : QByteArray(16, 0)).toString(QUuid::WithoutBraces)));
}

QByteArray kdfToDictionary(const KdfParameters& kdf) {
    auto u32 = [](std::uint32_t v) { QByteArray b; appendLe32(b, v); return Variant{VariantType::UInt32, b}; };
    auto u64 = [](std::uint64_t v) { QByteArray b; appendLe64(b, v); return Variant{VariantType::UInt64, b}; };
    auto bytes = [](const QByteArray& v) { return Variant{VariantType::ByteArray, v}; };
    QList<std::pair<QString, Variant>> items;
    if (kdf.kind == KdfKind::AesKdf) {
        items = {{QStringLiteral("$UUID"), bytes(kdfAes())}, {QStringLiteral("R"), u64(kdf.rounds)}, {QStringLiteral("S"), bytes(kdf.seed)}};
    } else {
        items = {{QStringLiteral("$UUID"), bytes(kdf.kind == KdfKind::Argon2d ? kdfArgon2d() : kdfArgon2id())},
                 {QStringLiteral("S"), bytes(kdf.seed)},
                 {QStringLiteral("P"), u32(kdf.parallelism)},
                 {QStringLiteral("M"), u64(kdf.memoryBytes)},
                 {QStringLiteral("I"), u64(kdf.iterations)},
                 {QStringLiteral("V"), u32(kdf.version)}};
    }
    return serializeVariantDictionary(items);
}

namespace {

[[noreturn]] void refuseKdf(const QString& what) {
    throw Error(ErrorCode::KdfLimitExceeded, QStringLiteral("The key derivation asks for %1; the file is not opened.").arg(what));
}

}  // namespace

void checkKdfParameterLimits(const KdfParameters& kdf, const ReadLimits& limits) {
    if (kdf.kind == KdfKind::AesKdf) {
        if (kdf.rounds > limits.maxAesKdfRounds) {
            refuseKdf(QStringLiteral("%1 AES rounds, more than the limit of %2").arg(kdf.rounds).arg(limits.maxAesKdfRounds));
        }
        return;
    }
    if (kdf.memoryBytes > limits.maxArgon2MemoryBytes) {
        refuseKdf(QStringLiteral("%1 bytes of memory, more than the limit of %2").arg(kdf.memoryBytes).arg(limits.maxArgon2MemoryBytes));
    }
    if (kdf.iterations > limits.maxArgon2Iterations) {
        refuseKdf(QStringLiteral("%1 Argon2 passes, more than the limit of %2").arg(kdf.iterations).arg(limits.maxArgon2Iterations));
    }
    if (kdf.parallelism > limits.maxArgon2Parallelism) {
        refuseKdf(QStringLiteral("%1 Argon2 lanes, more than the limit of %2").arg(kdf.parallelism).arg(limits.maxArgon2Parallelism));
    }
}

void checkAesKdfTime(std::uint64_t rounds, double roundsPerSecond, double maxSeconds) {
    const double seconds = double(rounds) / std::max(roundsPerSecond, 1.0);
    if (seconds > maxSeconds) {
        refuseKdf(QStringLiteral("%1 AES rounds, about %2 s here, more than the limit of %3 s")
                      .arg(rounds)
                      .arg(seconds, 0, 'f', 0)
                      .arg(maxSeconds, 0, 'f', 0));
    }
}

void checkKdfLimits(const KdfParameters& kdf, const ReadLimits& limits) {
    checkKdfParameterLimits(kdf, limits);
    if (kdf.kind == KdfKind::AesKdf) {
        checkAesKdfTime(kdf.rounds, aesKdfRoundsPerSecond(), limits.maxAesKdfSeconds);
    }
}

}  // namespace vantory::kdbx::detail
