#include "testkit/sandbox.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

Sandbox::Sandbox() : root(makeSandboxFolder()) {}

Sandbox::~Sandbox() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void writeFile(const std::filesystem::path& file, const std::string& content) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::set<std::string> folderTree(const std::filesystem::path& folder) {
    std::set<std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        entries.insert(std::filesystem::relative(entry.path(), folder).string());
    return entries;
}

}  // namespace testsupport
