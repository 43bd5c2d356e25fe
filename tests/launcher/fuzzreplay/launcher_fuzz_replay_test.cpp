// The saved inputs of the launcher's fuzz targets (fuzz/corpus, fuzz/crashes).
#include "launcher_entries/launcher_fuzz_entries.h"
#include "replay/saved_inputs_replay.h"

namespace kestrow::fuzz {
namespace {

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(kLauncherEntries), targetName);

}  // namespace
}  // namespace kestrow::fuzz
