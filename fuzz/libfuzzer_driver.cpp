// The libFuzzer driver of one target: KESTROW_FUZZ_TARGET names it in the
// table KESTROW_FUZZ_TABLE, which the header KESTROW_FUZZ_ENTRIES declares.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include KESTROW_FUZZ_ENTRIES

namespace {

kestrow::fuzz::Entry entryNamed(std::string_view name) {
    for (const auto& named : KESTROW_FUZZ_TABLE)
        if (name == named.name) return named.entry;
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const kestrow::fuzz::Entry entry = entryNamed(KESTROW_FUZZ_TARGET);
    return entry(data, size);
}
