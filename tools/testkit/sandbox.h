// A temporary folder per test, removed with everything in it when the test ends.
#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace testsupport {

class Sandbox {
  public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::filesystem::path& path() const { return root; }
    std::filesystem::path operator/(const std::string& name) const { return root / name; }

  private:
    // A new folder of its own below the system's temporary folder; throws
    // std::runtime_error when none can be made. Each system's own.
    static std::filesystem::path makeSandboxFolder();

    std::filesystem::path root;
};

// Whole-file helpers for fixtures and assertions.
std::string readFile(const std::filesystem::path& file);
void writeFile(const std::filesystem::path& file, const std::string& content);
// Every file and folder below `folder`, as paths relative to it: compare two
// of these to see that nothing was left behind or removed.
std::set<std::string> folderTree(const std::filesystem::path& folder);

}  // namespace testsupport
