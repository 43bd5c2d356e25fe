// The libFuzzer driver of one target; KESTROW_FUZZ_TARGET names it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "entries/fuzz_entries.h"

namespace {

kestrow::fuzz::Entry entryNamed(std::string_view name) {
    for (const auto& named : kestrow::fuzz::kEntries)
        if (name == named.name) return named.entry;
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const kestrow::fuzz::Entry entry = entryNamed(KESTROW_FUZZ_TARGET);
    return entry(data, size);
}
