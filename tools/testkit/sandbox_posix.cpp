/*
 * mkdtemp replaces the XXXXXX in place and creates the folder, failing rather than reusing an
 * existing one.
 */
#include <cstdlib>
#include <stdexcept>

#include "testkit/sandbox.h"

namespace testsupport {

std::filesystem::path Sandbox::makeSandboxFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrow-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a sandbox folder");
    return pattern;
}

}  // namespace testsupport
