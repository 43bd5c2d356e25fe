// What every fuzz target is: a name and an entry function. An entry takes one
// input of any bytes and must neither crash nor break the property it checks
// (a broken property aborts). The libFuzzer drivers and the corpus replay
// tests call the same functions, so that a saved input fails the normal test
// suite as it failed the fuzzer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrow::fuzz {

using Entry = int (*)(const uint8_t* data, size_t size);

struct NamedEntry {
    const char* name;  // the target's name: its corpus folder and executable
    Entry entry;
};

}  // namespace kestrow::fuzz
