#include "files/file_md5.h"

#include <gtest/gtest.h>

#include "digest/md5_digest.h"
#include "digest/sha256_digest.h"
#include "files/background_digests.h"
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

// A part's range files hashed while they are joined: the digests are those of
// the joined bytes, a file that is missing or no file adds nothing (as the
// join skips it), and a stop leaves no digest to be taken for the part's.
TEST(FileMd5, RangeFilesInSequenceDigestLikeTheirJoin) {
    testsupport::Sandbox sandbox;
    std::string joined;
    std::vector<std::wstring> paths;
    for (size_t size : {65537u, 0u, 1u, 200000u}) {
        std::string content(size, '\0');
        for (size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 7 + size) % 256);
        const auto path = sandbox / ("range" + std::to_string(paths.size()));
        writeFile(path, content);
        paths.push_back(path.wstring());
        joined += content;
    }
    std::filesystem::create_directory(sandbox / "folder");
    paths.insert(paths.begin() + 2, (sandbox / "missing").wstring());
    paths.push_back((sandbox / "folder").wstring());

    const SequenceDigest md5 = filesDigest(paths, digest::DigestKind::Md5);
    EXPECT_EQ(md5.hex, digest::md5Hex(joined));
    EXPECT_EQ(md5.bytes, static_cast<int64_t>(joined.size()));
    BackgroundDigests both(paths, true, {});
    const BackgroundDigests::Result taken = both.wait();
    EXPECT_EQ(taken.md5.hex, digest::md5Hex(joined));
    EXPECT_EQ(taken.sha256.hex, digest::sha256Hex(joined));
    EXPECT_EQ(taken.sha256.bytes, static_cast<int64_t>(joined.size()));
    BackgroundDigests md5Only(paths, false, {});
    EXPECT_EQ(md5Only.wait().sha256.hex, "");

    BackgroundDigests stopped(paths, true, [] { return true; });
    const BackgroundDigests::Result none = stopped.wait();
    EXPECT_EQ(none.md5.hex, "");
    EXPECT_EQ(none.sha256.hex, "");
}

}  // namespace
}  // namespace norv::files
