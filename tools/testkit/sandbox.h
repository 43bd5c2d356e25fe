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
    std::filesystem::path root;
};

// The path in UTF-8 with "/" between its parts, on every system: for
// messages and for comparing with expected texts.
std::string utf8Text(const std::filesystem::path& path);

// Whole-file helpers for fixtures and assertions.
std::string readFile(const std::filesystem::path& file);
void writeFile(const std::filesystem::path& file, const std::string& content);
// Every file and folder below `folder`, as paths relative to it (utf8Text):
// compare two of these to see that nothing was left behind or removed.
std::set<std::string> folderTree(const std::filesystem::path& folder);

}  // namespace testsupport
