// A drive source for tests: the drives are folders the test chose (usually in
// its sandbox), with the sizes the test wants them to have.
#pragma once

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include "system/usable_drives.h"

namespace testsupport {

class FakeDriveSource : public DriveSource {
  public:
    struct Drive {
        std::filesystem::path root;
        // Nothing: the drive cannot be measured.
        std::optional<DriveSpace> space;
    };

    explicit FakeDriveSource(std::vector<Drive> drives) : drives(std::move(drives)) {}

    std::vector<std::filesystem::path> roots() override {
        std::vector<std::filesystem::path> found;
        for (const Drive& drive : drives) found.push_back(drive.root);
        return found;
    }

    std::optional<DriveSpace> space(const std::filesystem::path& root) override {
        const auto drive = std::ranges::find(drives, root, &Drive::root);
        return drive == drives.end() ? std::nullopt : drive->space;
    }

  private:
    std::vector<Drive> drives;
};

}  // namespace testsupport
