/*
 * Replays every file in a target's corpus and crashes folders under KESTROW_FUZZ_FOLDER through
 * the target's entry, and expects each call to return 0. The test name comes from the target's
 * name.
 */
#include "replay/saved_inputs_replay.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "testkit/sandbox.h"

namespace kestrow::fuzz {

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> savedInputs(const std::string& target) {
    std::vector<fs::path> inputs;
    for (const char* kind : {"corpus", "crashes"}) {
        const fs::path folder = fs::path(KESTROW_FUZZ_FOLDER) / kind / target;
        // With the error_code form, a missing folder gives an empty iteration instead of throwing,
        // so a target may have a corpus but no crashes folder.
        std::error_code error;
        for (const auto& item : fs::directory_iterator(folder, error))
            if (item.is_regular_file()) inputs.push_back(item.path());
    }
    // Directory order is unspecified; sorting by path replays the inputs in the same order on
    // every run.
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

}  // namespace

std::string targetName(const ::testing::TestParamInfo<NamedEntry>& info) { return info.param.name; }

TEST_P(FuzzReplay, SavedInputsPass) {
    const NamedEntry target = GetParam();
    const std::vector<fs::path> inputs = savedInputs(target.name);
    // A target without saved inputs has lost its corpus.
    ASSERT_FALSE(inputs.empty()) << "no saved inputs for " << target.name;
    for (const fs::path& input : inputs) {
        // An entry aborts on a broken property: this line names the input.
        std::fprintf(stderr, "replaying %s\n", input.c_str());
        const std::string bytes = testsupport::readFile(input);
        // The bytes are read whole, so an empty file is replayed with size 0.
        EXPECT_EQ(target.entry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
    }
    // The input count goes into the test report.
    RecordProperty("inputs", static_cast<int>(inputs.size()));
}

}  // namespace kestrow::fuzz
