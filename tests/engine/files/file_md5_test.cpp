#include "files/file_md5.h"

#include <gtest/gtest.h>

#include "digest/md5_digest.h"
#include "testkit/sandbox.h"

namespace norv::files {
namespace {

using testsupport::writeFile;

TEST(FileMd5, DigestsTheFileBytes) {
    testsupport::Sandbox sandbox;
    writeFile(sandbox / "empty", "");
    writeFile(sandbox / "abc", "abc");
    EXPECT_EQ(fileMd5((sandbox / "empty").wstring()), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(fileMd5((sandbox / "abc").wstring()), "900150983cd24fb0d6963f7d28e17f72");

    // Around the read block's size, and with bytes of every value: the
    // digest is the one of the whole content taken at once.
    for (size_t size : {1023u, 1024u, 65535u, 65536u, 65537u, 300001u}) {
        std::string content(size, '\0');
        for (size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 131 + size) % 256);
        writeFile(sandbox / "part", content);
        EXPECT_EQ(fileMd5((sandbox / "part").wstring()), digest::md5Hex(content)) << size;
    }
}

TEST(FileMd5, IsEmptyForWhatCannotBeRead) {
    testsupport::Sandbox sandbox;
    std::filesystem::create_directory(sandbox / "folder");
    EXPECT_EQ(fileMd5((sandbox / "missing").wstring()), "");
    EXPECT_EQ(fileMd5((sandbox / "folder").wstring()), "");
    EXPECT_EQ(fileMd5(L""), "");
}

}  // namespace
}  // namespace norv::files
