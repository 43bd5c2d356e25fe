/*
 * Gives each test a folder of its own that is removed, with everything in it, when the Sandbox is
 * destroyed, and supplies whole-file helpers and a listing of a folder's tree as UTF-8 relative
 * paths.
 */
#include "testkit/sandbox.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace testsupport {

Sandbox::Sandbox() {
    // A new folder of a random name, created here and so known to be this
    // sandbox's alone (mkdtemp's way, which Windows lacks).
    std::random_device seed;
    std::mt19937_64 random(seed());
    const std::filesystem::path temporary = std::filesystem::temp_directory_path();
    // create_directory returns false without an error when the name already exists, so a clash
    // retries with a new name; any other failure ends the loop and throws.
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[32];
        // The mask keeps 48 bits, which print as exactly twelve hex digits.
        std::snprintf(name, sizeof name, "kestrow-test-%012llx",
                      static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
        std::error_code error;
        if (std::filesystem::create_directory(temporary / name, error)) {
            root = temporary / name;
            return;
        }
        if (error) break;
    }
    throw std::runtime_error("cannot create a sandbox folder");
}

Sandbox::~Sandbox() {
    std::error_code ignored;
    // Errors are ignored because a destructor must not throw.
    std::filesystem::remove_all(root, ignored);
}

std::string utf8Text(const std::filesystem::path& path) {
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    // A missing or unreadable file yields an empty string rather than an error.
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
        entries.insert(utf8Text(std::filesystem::relative(entry.path(), folder)));
    return entries;
}

}  // namespace testsupport
