// libFuzzer entry point for the KDBX reader. Every input must end in a parsed database or a
// kdbx::Error; anything else (a crash, a sanitizer report, another exception) is a finding.

#include "kdbx_fuzz_common.h"

#include "features/passwords/infrastructure/kdbx/kdbx_format.h"
#include "features/passwords/infrastructure/kdbx/kdbx_xml.h"

#include <cstddef>
#include <cstdint>

using namespace vantory;
using namespace vantory::kdbx;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const auto mode = fuzz::Mode(data[0] % fuzz::kModeCount);
    const QByteArray input(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const ReadLimits limits = fuzz::limits();
    try {
        switch (mode) {
        case fuzz::kFile:
            readDatabase(input, fuzz::kPassword, limits);
            break;
        case fuzz::kPayload: {
            Database db;
            detail::parseKdbx4Payload(secureCopy(input), db, limits);
            break;
        }
        case fuzz::kCompressed:
            detail::gunzip(input, limits.maxPayloadBytes);
            break;
        case fuzz::kDictionary: {
            const KdfParameters kdf = detail::kdfFromDictionary(detail::parseVariantDictionary(input));
            detail::checkKdfLimits(kdf, limits);
            break;
        }
        case fuzz::kDocument3: {
            detail::InnerStream stream(InnerStreamKind::Salsa20, fuzz::kStreamKey);
            Database db;
            detail::readXml(input, 3, stream, {}, db, limits.maxGroupDepth, limits.maxPayloadBytes);
            break;
        }
        case fuzz::kModeCount:
            break;
        }
    } catch (const Error&) {
        // Refusing the input is the expected outcome for nearly every mutation.
    }
    return 0;
}
