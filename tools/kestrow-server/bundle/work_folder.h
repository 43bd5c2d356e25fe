// A folder a bundle is assembled in, beside its output so that the finished
// file is renamed into place (never copied across file systems, never seen
// half-made), and removed with everything in it when the object goes.
#pragma once

#include <filesystem>
#include <string>

namespace kestrow::server {

class WorkFolder {
  public:
    // Creates ".<stem>-XXXXXX" in `parent`. Throws CommandError.
    WorkFolder(const std::filesystem::path& parent, const std::string& stem);
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    const std::filesystem::path& path() const { return root; }

  private:
    std::filesystem::path root;
};

}  // namespace kestrow::server
