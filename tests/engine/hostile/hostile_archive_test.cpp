// Archives made to harm the machine they are extracted on, in both formats
// where the format can say it: paths and links leading out of the folder,
// duplicate paths, special permission bits, damage, encryption and bombs.
// Whatever the archive holds, nothing outside the target folder changes,
// nothing inside it leads out, and no file comes out set-user or set-group ID.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>

#include "archive/archive_extraction.h"
#include "archive/unpack_budget.h"
#include "norvcore/norv_api.h"
#include "records/queue_record.h"
#include "support/test_http_server.h"
#include "testkit/archive_maker.h"
#include "testkit/sandbox.h"
#include "text/utf8.h"

namespace norv::archive {
namespace {

namespace fs = std::filesystem;
using testsupport::ArchiveEntry;
using testsupport::fileEntry;
using testsupport::folderEntry;
using testsupport::hardLinkEntry;
using testsupport::linkEntry;
using testsupport::readFile;
using testsupport::writeFile;

enum class Format { Zip, Rar, Rar5 };

const char* nameOf(Format format) {
    return format == Format::Zip ? "Zip" : format == Format::Rar ? "Rar" : "Rar5";
}
void PrintTo(Format format, std::ostream* out) { *out << nameOf(format); }

// What a hostile archive may aim at: a folder beside the target, with a file.
struct Places {
    fs::path outside;  // absolute
    fs::path victim;   // a file in it
};

struct Case {
    const char* name;
    std::vector<Format> formats;
    std::function<std::vector<ArchiveEntry>(const Places&)> entries;
    bool extracted;  // the result of the extraction
    // What the target folder holds afterwards: path inside it -> content.
    std::map<std::string, std::string> files;
};

void PrintTo(const Case& hostile, std::ostream* out) { *out << hostile.name; }

ArchiveEntry withMode(ArchiveEntry entry, uint32_t mode) {
    entry.mode = mode;
    return entry;
}

const std::vector<Format> kAll = {Format::Zip, Format::Rar, Format::Rar5};
// RAR 5 is left out where the test maker cannot write the case in it.
const std::vector<Format> kBoth = {Format::Zip, Format::Rar};
const std::map<std::string, std::string> kSetupOnly = {{"setup.exe", "MZ"}};

// Every archive ends with a harmless entry, which is still written after the
// refused ones. Only RAR 5 can hold hard links.
const Case kCases[] = {
    {"DotDot", kAll, [](const Places&) { return std::vector{fileEntry("../../escaped", "evil")}; },
     false, kSetupOnly},
    {"DotDotInsideAPath", kAll,
     [](const Places&) { return std::vector{fileEntry("docs/../../../escaped", "evil")}; }, false,
     kSetupOnly},
    {"BackslashDotDot", kAll,
     [](const Places&) { return std::vector{fileEntry("..\\..\\escaped", "evil")}; }, false,
     kSetupOnly},
    {"AbsolutePath", kAll,
     [](const Places& p) { return std::vector{fileEntry(p.victim.string(), "evil")}; }, false,
     kSetupOnly},
    // A refused link leaves its name free: the entries below it make an
    // ordinary folder inside.
    {"SymlinkOutThenWriteThroughIt",
     kAll,
     [](const Places& p) {
         return std::vector{linkEntry("out", p.outside.string()), fileEntry("out/planted", "evil")};
     },
     false,
     {{"setup.exe", "MZ"}, {"out/planted", "evil"}}},
    // Entries of one path are kept apart: rar readers take consecutive
    // headers of one path for the pieces of a file split across volumes.
    {"SymlinkToAFileOutThenWriteIt",
     kAll,
     [](const Places& p) {
         return std::vector{linkEntry("victim", p.victim.string()), fileEntry("between", "b"),
                            fileEntry("victim", "evil")};
     },
     false,
     {{"setup.exe", "MZ"}, {"between", "b"}, {"victim", "evil"}}},
    {"UpwardSymlinkThenWrite",
     kAll,
     [](const Places&) {
         return std::vector{linkEntry("up", "../.."), fileEntry("up/planted", "evil")};
     },
     false,
     {{"setup.exe", "MZ"}, {"up/planted", "evil"}}},
    {"SymlinkChainLeadingUp",
     kAll,
     [](const Places&) {
         return std::vector{linkEntry("self", "."), linkEntry("hop", "self/../.."),
                            fileEntry("hop/planted", "evil")};
     },
     false,
     {{"setup.exe", "MZ"}, {"hop/planted", "evil"}}},
    {"WriteThroughAnInnerSymlink", kAll,
     [](const Places&) {
         return std::vector{linkEntry("self", "."), fileEntry("self/through", "evil")};
     },
     false, kSetupOnly},
    {"DuplicateFilePaths",
     kAll,
     [](const Places&) {
         return std::vector{fileEntry("dup.txt", "first, and longer"), fileEntry("between", "b"),
                            fileEntry("dup.txt", "second")};
     },
     true,
     {{"setup.exe", "MZ"}, {"between", "b"}, {"dup.txt", "second"}}},
    {"FolderReplacedByALinkOut",
     kAll,
     [](const Places& p) {
         return std::vector{folderEntry("d"), fileEntry("d/a", "a"),
                            linkEntry("d", p.outside.string()), fileEntry("d/planted", "evil")};
     },
     false,
     {{"setup.exe", "MZ"}, {"d/a", "a"}, {"d/planted", "evil"}}},
    {"SetUserAndGroupIdBits",
     kAll,
     [](const Places&) {
         return std::vector{withMode(fileEntry("suid", "s"), 04755),
                            withMode(fileEntry("sgid", "g"), 02755),
                            withMode(fileEntry("sticky", "t"), 01777)};
     },
     true,
     {{"setup.exe", "MZ"}, {"suid", "s"}, {"sgid", "g"}, {"sticky", "t"}}},
    {"HardLinkToAFileOutside",
     {Format::Rar5},
     [](const Places& p) { return std::vector{hardLinkEntry("h", p.victim.string())}; },
     false,
     kSetupOnly},
    {"HardLinkUpward",
     {Format::Rar5},
     [](const Places&) { return std::vector{hardLinkEntry("h", "../../outside/victim")}; },
     false,
     kSetupOnly},
    {"HardLinkThroughAnInnerSymlink",
     {Format::Rar5},
     [](const Places&) {
         return std::vector{linkEntry("self", "."),
                            hardLinkEntry("h", "self/../../outside/victim")};
     },
     false,
     kSetupOnly},
    {"HardLinkInside",
     {Format::Rar5},
     [](const Places&) {
         return std::vector{fileEntry("a", "orig"), hardLinkEntry("h", "a")};
     },
     true,
     {{"setup.exe", "MZ"}, {"a", "orig"}, {"h", "orig"}}},
};

// The path, type, size and modification time of everything below a folder
// but the target folder and the record file, which the extraction writes;
// links are listed, not followed. A folder's own time changes with the
// names in it, which the listing shows anyway.
std::map<std::string, std::string> snapshot(const fs::path& root, const fs::path& skip) {
    std::map<std::string, std::string> seen;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        if (it->path() == skip) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->path().filename() == "pkg.xml") continue;
        struct stat status {};
        ::lstat(it->path().c_str(), &status);
        if (S_ISDIR(status.st_mode)) {
            seen[it->path().string()] = "folder";
            continue;
        }
        // The link count shows a hard link made to a file outside.
        seen[it->path().string()] =
            std::to_string(status.st_mode) + " " + std::to_string(status.st_size) + " " +
            std::to_string(status.st_nlink) + " " + std::to_string(status.st_mtim.tv_sec) + "." +
            std::to_string(status.st_mtim.tv_nsec);
    }
    return seen;
}

class HostileArchive : public ::testing::TestWithParam<std::tuple<Case, Format>> {
  protected:
    void SetUp() override {
        fs::create_directories(places.outside);
        writeFile(places.victim, "precious");
        fs::create_directories(sandbox / "dl");
        records.Load((sandbox / "dl").wstring(), L"pkg");
    }

    fs::path archive(Format format) const {
        return sandbox / "dl" / (format == Format::Zip ? "pkg.zip" : "pkg.rar");
    }
    fs::path target() const { return sandbox / "dl/pkg"; }

    bool extract(Format format) {
        const std::wstring path = text::fromUtf8(archive(format).string());
        const std::wstring folder = text::fromUtf8(target().string());
        return format == Format::Zip ? extractZip(path, folder)
                                     : extractRar(path, folder, {}, records);
    }

    void write(Format format, const std::vector<ArchiveEntry>& entries) const {
        if (format == Format::Zip)
            testsupport::writeZip(archive(format), entries);
        else if (format == Format::Rar)
            testsupport::writeStoredRar(archive(format), entries);
        else
            testsupport::writeStoredRar5(archive(format), entries);
    }

    // Regular files inside the target with their contents; fails the test on
    // anything inside that could harm: special bits, devices, links leading out.
    std::map<std::string, std::string> inspectTarget() const {
        std::map<std::string, std::string> found;
        if (!fs::exists(target())) return found;
        const fs::path root = fs::canonical(target());
        for (const auto& item : fs::recursive_directory_iterator(target())) {
            struct stat status {};
            ::lstat(item.path().c_str(), &status);
            EXPECT_EQ(status.st_mode & (S_ISUID | S_ISGID | S_ISVTX), 0u) << item.path();
            EXPECT_TRUE(S_ISREG(status.st_mode) || S_ISDIR(status.st_mode) ||
                        S_ISLNK(status.st_mode))
                << item.path();
            if (S_ISLNK(status.st_mode)) {
                const std::string leadsTo = fs::weakly_canonical(item.path()).string();
                EXPECT_EQ(leadsTo.rfind(root.string(), 0), 0u) << item.path() << " leads out";
            }
            if (S_ISREG(status.st_mode))
                found[fs::relative(item.path(), target()).string()] = readFile(item.path());
        }
        return found;
    }

    testsupport::Sandbox sandbox;
    const Places places{sandbox / "outside", sandbox / "outside/victim"};
    records::QueueRecord records;
};

TEST_P(HostileArchive, NothingOutsideTheFolderChanges) {
    const auto& [hostile, format] = GetParam();
    std::vector<ArchiveEntry> entries = hostile.entries(places);
    entries.push_back(fileEntry("setup.exe", "MZ"));
    write(format, entries);
    const auto before = snapshot(sandbox.path(), target());

    EXPECT_EQ(extract(format), hostile.extracted);

    EXPECT_EQ(snapshot(sandbox.path(), target()), before);
    EXPECT_EQ(readFile(places.victim), "precious");
    EXPECT_EQ(inspectTarget(), hostile.files);
}

std::vector<std::tuple<Case, Format>> allCases() {
    std::vector<std::tuple<Case, Format>> all;
    for (const Case& c : kCases)
        for (Format format : c.formats) all.emplace_back(c, format);
    return all;
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<Case, Format>>& info) {
    const auto& [hostile, format] = info.param;
    return std::string(hostile.name) + "_" + nameOf(format);
}

INSTANTIATE_TEST_SUITE_P(Archives, HostileArchive, ::testing::ValuesIn(allCases()), caseName);

class ArchiveLimits : public HostileArchive {
  protected:
    // The size of everything below the target folder.
    int64_t unpackedBytes() const {
        int64_t total = 0;
        if (!fs::exists(target())) return 0;
        for (const auto& item : fs::recursive_directory_iterator(target()))
            if (item.is_regular_file()) total += static_cast<int64_t>(item.file_size());
        return total;
    }
};

// 256 MiB of zeros deflate to some 250 KiB: far beyond what that archive may
// unpack to, so extraction refuses the entry before writing a byte.
TEST_F(ArchiveLimits, ZipBombIsRefusedBeforeItIsWritten) {
    ArchiveEntry bomb = fileEntry("zeros.bin", "");
    bomb.zeroTail = 256u << 20;
    write(Format::Zip, {fileEntry("readme.txt", "first"), bomb, fileEntry("setup.exe", "MZ")});
    const int64_t archiveSize = static_cast<int64_t>(fs::file_size(archive(Format::Zip)));
    ASSERT_LT(archiveSize * UnpackBudget::kMaxRatio, int64_t{256} << 20);
    const auto before = snapshot(sandbox.path(), target());

    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(extract(Format::Zip));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    // Extraction stops at the bomb: what came before stays, nothing after it.
    EXPECT_EQ(inspectTarget(), (std::map<std::string, std::string>{{"readme.txt", "first"}}));
    EXPECT_EQ(snapshot(sandbox.path(), target()), before);
}

// The same bomb with headers that claim 10 bytes: the writer never takes more
// than the entry claims, and the entry fails instead of being cut short.
TEST_F(ArchiveLimits, BombWhoseHeadersUnderstateItsSizeFails) {
    ArchiveEntry bomb = fileEntry("zeros.bin", "");
    bomb.zeroTail = 64u << 20;
    write(Format::Zip, {bomb});
    std::string bytes = readFile(archive(Format::Zip));
    // The uncompressed size fields of the local header and the central directory.
    auto understate = [&bytes](const char* signature, size_t offset) {
        const size_t at = bytes.find(signature);
        ASSERT_NE(at, std::string::npos);
        const uint32_t claimed = 10;
        std::memcpy(&bytes[at + offset], &claimed, sizeof claimed);
    };
    understate("PK\x03\x04", 22);
    understate("PK\x01\x02", 24);
    writeFile(archive(Format::Zip), bytes);

    EXPECT_FALSE(extract(Format::Zip));
    EXPECT_LE(unpackedBytes(), 10);
}

// A stored rar entry that claims more bytes than the disk has free (the
// archive holds them as a hole) is refused before a byte is written.
TEST_F(ArchiveLimits, EntryLargerThanTheFreeSpaceIsRefusedUpFront) {
    const int64_t free = NorvAPI::DiskSpace(text::fromUtf8(sandbox.path().string()));
    ASSERT_GT(free, 0);
    ArchiveEntry huge = fileEntry("huge.bin", "head");
    huge.zeroTail = static_cast<uint64_t>(free) + (uint64_t{1} << 30);
    write(Format::Rar, {huge, fileEntry("setup.exe", "MZ")});

    EXPECT_FALSE(extract(Format::Rar));
    EXPECT_EQ(unpackedBytes(), 0);
    EXPECT_FALSE(records.IsEntryExtracted(text::fromUtf8((target() / "huge.bin").string())));
}

TEST_F(ArchiveLimits, TruncatedArchivesFail) {
    for (Format format : kBoth) {
        SCOPED_TRACE(format == Format::Zip ? "zip" : "rar");
        fs::remove_all(target());
        write(format, {fileEntry("first.txt", "1"),
                       fileEntry("big.bin", testsupport::patternContent(100000)),
                       fileEntry("setup.exe", "MZ")});
        std::string bytes = readFile(archive(format));
        bytes.resize(bytes.size() * 6 / 10);
        writeFile(archive(format), bytes);
        const auto before = snapshot(sandbox.path(), target());

        EXPECT_FALSE(extract(format));
        EXPECT_EQ(snapshot(sandbox.path(), target()), before);
        // The entry that broke off does not stay, not even padded to its size.
        EXPECT_EQ(inspectTarget(), (std::map<std::string, std::string>{{"first.txt", "1"}}));
    }
    records.Load((sandbox / "dl").wstring(), L"pkg");
    EXPECT_FALSE(records.IsEntryExtracted(text::fromUtf8((target() / "big.bin").string())));
}

TEST_F(ArchiveLimits, EncryptedEntriesAreNotExtracted) {
    for (Format format : kBoth) {
        SCOPED_TRACE(format == Format::Zip ? "zip" : "rar");
        fs::remove_all(target());
        ArchiveEntry secret = fileEntry("secret.txt", "hidden");
        secret.encrypted = true;
        write(format, {secret, fileEntry("setup.exe", "MZ")});
        const auto before = snapshot(sandbox.path(), target());

        EXPECT_FALSE(extract(format));
        EXPECT_EQ(snapshot(sandbox.path(), target()), before);
        EXPECT_EQ(inspectTarget().count("secret.txt"), 0u);
    }
}

TEST(UnpackLimit, BindsEverythingUnpackedByRatioAndWhatIsAddedByFreeSpace) {
    constexpr int64_t MiB = 1 << 20;
    EXPECT_EQ(UnpackBudget::unpackLimitFor(10 * MiB), 100 * 10 * MiB + 16 * MiB);
    EXPECT_EQ(UnpackBudget::unpackLimitFor(0), 16 * MiB);               // an empty archive
    EXPECT_EQ(UnpackBudget::unpackLimitFor(INT64_MAX / 2), INT64_MAX);  // no overflow

    struct Take {
        int64_t bytes;
        int64_t replaced;  // the size of the file the entry overwrites
        bool fits;
    };
    struct Case {
        const char* what;
        int64_t archiveSize;
        int64_t freeSpace;
        std::vector<Take> takes;
    };
    const Case cases[] = {
        {"new files up to the free space",
         100 * MiB,
         10 * MiB,
         {{6 * MiB, 0, true}, {5 * MiB, 0, false}, {4 * MiB, 0, true}, {1, 0, false}}},
        {"files replaced in place need no free space",
         100 * MiB,
         0,
         {{8 * MiB, 8 * MiB, true}, {8 * MiB, 9 * MiB, true}, {1, 0, false}}},
        {"only the growth of a replaced file counts",
         100 * MiB,
         1 * MiB,
         {{3 * MiB, 2 * MiB, true}, {1, 0, false}}},
        {"less free space than any reserve", 1 * MiB, 1000, {{1000, 0, true}, {1, 0, false}}},
        {"a bomb passes the ratio even over files it replaces",
         1 * MiB,
         1000 * MiB,
         {{116 * MiB, 116 * MiB, true}, {1, 1, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UnpackBudget budget(c.archiveSize, c.freeSpace);
        for (const Take& take : c.takes) {
            int64_t replaced = take.replaced;
            EXPECT_EQ(budget.take(take.bytes, replaced), take.fits) << take.bytes;
        }
    }
    // Data beyond an entry's claim uses what is left of the replaced file first.
    UnpackBudget budget(100 * MiB, 0);
    int64_t replaced = 5;
    EXPECT_TRUE(budget.take(3, replaced));
    EXPECT_EQ(replaced, 2);
    EXPECT_TRUE(budget.take(2, replaced));
    EXPECT_FALSE(budget.take(1, replaced));
}

// A file system of its own, small enough to be nearly full: a tmpfs mounted
// for the test and removed with it.
class SmallDisk {
  public:
    SmallDisk(const fs::path& at, int64_t bytes) : at(at) {
        fs::create_directories(at);
        const std::string options = "size=" + std::to_string(bytes);
        mounted = ::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0;
        if (!mounted) error = std::strerror(errno);
    }
    ~SmallDisk() {
        if (mounted) ::umount2(at.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    const fs::path at;
    bool mounted = false;
    std::string error;
};

TEST(TightDisk, AReExtractionFitsAndABombStillStops) {
    if (::geteuid() != 0) GTEST_SKIP() << "a small file system of its own needs root";
    testsupport::Sandbox sandbox;
    constexpr int64_t MiB = 1 << 20;
    SmallDisk disk(sandbox / "disk", 4 * MiB);
    ASSERT_TRUE(disk.mounted) << "mounting a tmpfs: " << disk.error;
    const std::string payload = testsupport::patternContent(3 * MiB, 11);
    const fs::path package = sandbox / "pkg.zip";
    testsupport::writeZip(package, {fileEntry("data.bin", payload), fileEntry("setup.exe", "MZ")});
    const std::wstring folder = text::fromUtf8((disk.at / "pkg").string());

    // First with 4 MiB free, then again over its own files with 1 MiB free.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        EXPECT_TRUE(extractZip(text::fromUtf8(package.string()), folder));
        EXPECT_EQ(readFile(disk.at / "pkg/data.bin"), payload);
    }
    ASSERT_LT(NorvAPI::DiskSpace(folder), 2 * MiB);

    // New files beyond the free space stop before they fill the disk.
    const fs::path larger = sandbox / "larger.zip";
    testsupport::writeZip(larger, {fileEntry("more.bin", payload)});
    EXPECT_FALSE(extractZip(text::fromUtf8(larger.string()), folder));
    EXPECT_FALSE(fs::exists(disk.at / "pkg/more.bin"));

    ArchiveEntry bomb = fileEntry("zeros.bin", "");
    bomb.zeroTail = 64u << 20;
    const fs::path bombs = sandbox / "bomb.zip";
    testsupport::writeZip(bombs, {bomb});
    EXPECT_FALSE(extractZip(text::fromUtf8(bombs.string()), folder));
    EXPECT_FALSE(fs::exists(disk.at / "pkg/zeros.bin"));
    EXPECT_EQ(readFile(disk.at / "pkg/data.bin"), payload);
}

}  // namespace
}  // namespace norv::archive
