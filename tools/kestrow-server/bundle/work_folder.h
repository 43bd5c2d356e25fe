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

    // Writes a file of the bundle being assembled (its folder made when
    // missing) with the given permission bits. Throws CommandError.
    static void writeFile(const std::filesystem::path& file, const std::string& content,
                          std::filesystem::perms mode);

    // Renames the finished file `name` of this folder into `out` (over a file
    // of that name) and returns its new path. Throws CommandError.
    std::filesystem::path deliver(const std::string& name, const std::filesystem::path& out) const;

  private:
    std::filesystem::path root;
};

}  // namespace kestrow::server
