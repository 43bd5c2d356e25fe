// The saved inputs of the engine's fuzz targets (fuzz/corpus, fuzz/crashes).
#include "entries/fuzz_entries.h"
#include "replay/saved_inputs_replay.h"

namespace kestrow::fuzz {
namespace {

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(kEntries), targetName);

}  // namespace
}  // namespace kestrow::fuzz
