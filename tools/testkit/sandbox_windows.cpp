#include <windows.h>

#include <random>
#include <stdexcept>
#include <string>

#include "testkit/sandbox.h"

namespace testsupport {

std::filesystem::path Sandbox::makeSandboxFolder() {
    std::random_device seed;
    std::mt19937 pick(seed());
    const auto base = std::filesystem::temp_directory_path();
    // CreateDirectoryW fails on a name that exists: a folder of another
    // test is never taken over.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto folder = base / (L"kestrow-test-" + std::to_wstring(pick()));
        if (CreateDirectoryW(folder.c_str(), nullptr)) return folder;
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    throw std::runtime_error("cannot create a sandbox folder");
}

}  // namespace testsupport
