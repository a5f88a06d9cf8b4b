// libFuzzer entry point for the flat JSON reader beside the general parser. Wherever the flat
// reader takes a text, both must read the same maps; a disagreement aborts with what differs.

#include "support/json_flat_differential.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string disagreement = vantory::test::flatJsonDisagreement(text);
    if (!disagreement.empty()) {
        std::fprintf(stderr, "flat reader and general parser disagree: %s\n", disagreement.c_str());
        std::abort();
    }
    return 0;
}
