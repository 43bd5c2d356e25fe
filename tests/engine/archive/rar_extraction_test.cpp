/*
 * Exercises extractRar on stored RAR archives that writeStoredRar builds in a sandbox, together
 * with the QueueRecord that remembers each extracted entry. The fixture binds the record to the
 * download folder and the name pkg. It then writes the archive as dl/pkg.rar, extracts it into
 * dl/pkg and keeps every progress call, and recordedEntries reads back dl/pkg.xml. A test that
 * changes the record file or the target beforehand calls Load again, so the extraction sees the
 * record as it now stands on disk.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "archive/archive_extraction.h"
#include "norvcore/xml_document.h"
#include "records/queue_record.h"
#include "testkit/archive_maker.h"
#include "testkit/sandbox.h"
#include "text/utf8.h"

namespace norv::archive {
namespace {

using testsupport::ArchiveEntry;
using testsupport::fileEntry;
using testsupport::folderEntry;
using testsupport::linkEntry;
using testsupport::readFile;
using testsupport::writeFile;
using testsupport::writeStoredRar;

using Progress = std::tuple<std::wstring, int64_t, int64_t>;

class RarExtractionTest : public ::testing::Test {
  protected:
    // Every test starts with a record already loaded for dl and pkg, so RecordEntryExtracted and
    // extractRar need no further setup.
    RarExtractionTest() { records.Load(folder().wstring(), L"pkg"); }

    std::filesystem::path folder() const { return sandbox / "dl"; }
    std::filesystem::path target() const { return folder() / "pkg"; }
    // The full path a record holds for an entry is the target's UTF-8 path, a forward slash and
    // the archive name, widened; docs/readme.txt becomes dl/pkg/docs/readme.txt under the sandbox
    // root.
    std::wstring entryPath(const std::string& name) const {
        return text::fromUtf8(target().string() + "/" + name);
    }

    // Rewrites pkg.rar on each call, so one test may extract several archives in turn; each
    // progress call is kept as a name, bytes done and entry size triple.
    bool extract(const std::vector<ArchiveEntry>& entries) {
        writeStoredRar(folder() / "pkg.rar", entries);
        return extractRar((folder() / "pkg.rar").wstring(), target().wstring(),
                          [this](const std::wstring& name, int64_t done, int64_t size) {
                              progress.emplace_back(name, done, size);
                          },
                          records);
    }

    // The names under unzip in the record file, in file order.
    std::vector<std::wstring> recordedEntries() const {
        XmlDocument document;
        EXPECT_TRUE(document.load((folder() / "pkg.xml").wstring()));
        std::vector<std::wstring> names;
        for (const XmlElement& item :
             document.firstChild(L"data").firstChild(L"unzip").children()) {
            // Every item must carry index 0 and status 1, and an item without a name yields ? so
            // it shows up as a mismatch instead of vanishing.
            EXPECT_EQ(item.integerAttribute(L"index"), 0);
            EXPECT_EQ(item.integerAttribute(L"status"), 1);
            names.push_back(item.attribute(L"name").value_or(L"?"));
        }
        return names;
    }

    testsupport::Sandbox sandbox;
    records::QueueRecord records;
    std::vector<Progress> progress;
};

TEST_F(RarExtractionTest, ExtractsStoredEntriesAndRecordsEachOne) {
    ASSERT_TRUE(extract({folderEntry("docs"), fileEntry("setup.exe", "MZ setup"),
                         fileEntry("docs/readme.txt", "read me"),
                         fileEntry("Données/安装.txt", "unicode"), fileEntry("empty.txt", "")}));

    EXPECT_TRUE(std::filesystem::is_directory(target() / "docs"));
    EXPECT_EQ(readFile(target() / "setup.exe"), "MZ setup");
    EXPECT_EQ(readFile(target() / "docs/readme.txt"), "read me");
    EXPECT_EQ(readFile(target() / "Données/安装.txt"), "unicode");
    EXPECT_TRUE(std::filesystem::is_regular_file(target() / "empty.txt"));
    EXPECT_EQ(recordedEntries(),
              (std::vector<std::wstring>{entryPath("docs"), entryPath("setup.exe"),
                                         entryPath("docs/readme.txt"),
                                         entryPath("Données/安装.txt"), entryPath("empty.txt")}));
    // Only entries with data report progress, so the folder docs and the empty file give none.
    // Names are as stored in the archive, and a small entry reports once with done equal to size:
    // 8 of 8 for the eight bytes of MZ setup.
    EXPECT_EQ(progress,
              (std::vector<Progress>{
                  {L"setup.exe", 8, 8}, {L"docs/readme.txt", 7, 7}, {L"Données/安装.txt", 7, 7}}));
}

TEST_F(RarExtractionTest, ReportsProgressAsDataIsWritten) {
    // 300000 bytes make extraction report more than once; each call must name the one entry and
    // its total, and done must climb strictly up to the full size.
    const std::string big(300000, 'b');
    ASSERT_TRUE(extract({fileEntry("big.bin", big)}));

    EXPECT_EQ(readFile(target() / "big.bin"), big);
    ASSERT_GE(progress.size(), 2u);
    int64_t before = 0;
    for (const auto& [name, done, size] : progress) {
        EXPECT_EQ(name, L"big.bin");
        EXPECT_EQ(size, 300000);
        EXPECT_GT(done, before);
        before = done;
    }
    EXPECT_EQ(before, 300000);
}

// What a second run does with each entry, by what the first run left behind.
// A record vouches only for the file it saw written: one replaced since is
// extracted again.
TEST_F(RarExtractionTest, SkipsOnlyExistingTargetsThatAreEmptyEntriesOrRecordedAsTheyAre) {
    struct Case {
        const char* what;
        bool targetExists;
        bool recordedBefore;
        bool replacedSince;  // another file renamed over the recorded one
        std::string content;  // of the entry
        bool extracted;
    };
    const Case cases[] = {
        {"existing and recorded", true, true, false, "new", false},
        {"existing, not recorded", true, false, false, "new", true},
        {"recorded, but gone", false, true, false, "new", true},
        {"recorded, then replaced", true, true, true, "new", true},
        {"neither", false, false, false, "new", true},
        {"existing, empty entry", true, false, false, "", false},
        {"existing, empty entry, recorded", true, true, false, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from nothing: the folder and its record file are removed and the record
        // loaded fresh before the old setup.exe is written.
        std::filesystem::remove_all(folder());
        records.Load(folder().wstring(), L"pkg");
        std::filesystem::create_directories(target());
        writeFile(target() / "setup.exe", "old");
        // The record stamps the file as it is now; the rename below then puts another file with
        // the same name and content in its place, which the record must not vouch for.
        if (c.recordedBefore) records.RecordEntryExtracted(entryPath("setup.exe"));
        if (c.replacedSince) {
            writeFile(target() / "swapped", "old");
            std::filesystem::rename(target() / "swapped", target() / "setup.exe");
        }
        // Removing after recording gives the case of a record whose file is gone.
        if (!c.targetExists) std::filesystem::remove(target() / "setup.exe");
        records.Load(folder().wstring(), L"pkg");

        ASSERT_TRUE(extract({fileEntry("setup.exe", c.content)}));

        // A skipped entry leaves old in place. For existing, empty entry, nothing is written even
        // without a record, and since nothing was recorded before or now, the unzip list stays
        // empty.
        EXPECT_EQ(readFile(target() / "setup.exe"), c.extracted ? c.content : "old");
        // A recording replaces the earlier item: never two for one entry.
        const bool recorded = c.recordedBefore || c.extracted;
        EXPECT_EQ(recordedEntries(), recorded ? std::vector<std::wstring>{entryPath("setup.exe")}
                                              : std::vector<std::wstring>{});
    }
}

// Records the entry, then rewrites its name in upper case directly in pkg.xml; find takes the
// first occurrence, and 9 is the length of setup.exe. After the reload the entry is still skipped,
// and the file keeps old.
TEST_F(RarExtractionTest, LookupIgnoresCaseOfTheRecordedName) {
    std::filesystem::create_directories(target());
    writeFile(target() / "setup.exe", "old");
    records.RecordEntryExtracted(entryPath("setup.exe"));
    // The same record, its name written in other case (the stamp stays the file's).
    const std::filesystem::path file = folder() / "pkg.xml";
    std::string content = readFile(file);
    const std::string::size_type at = content.find("setup.exe");
    ASSERT_NE(at, std::string::npos);
    content.replace(at, 9, "SETUP.EXE");
    writeFile(file, content);
    records.Load(folder().wstring(), L"pkg");

    ASSERT_TRUE(extract({fileEntry("setup.exe", "new")}));
    EXPECT_EQ(readFile(target() / "setup.exe"), "old");
}

// Three of the five entries must fail: an encrypted one, a name climbing two levels out and a link
// to /etc. The result is false, yet a.txt and c.txt around them are written and are the only ones
// recorded.
TEST_F(RarExtractionTest, AFailingEntryFailsTheResultButTheOthersAreStillExtracted) {
    ArchiveEntry secret = fileEntry("secret.txt", "plain anyway");
    secret.encrypted = true;
    EXPECT_FALSE(extract({fileEntry("a.txt", "a"), secret, fileEntry("../../b.txt", "evil"),
                          linkEntry("link", "/etc"), fileEntry("c.txt", "c")}));

    EXPECT_EQ(readFile(target() / "a.txt"), "a");
    EXPECT_EQ(readFile(target() / "c.txt"), "c");
    EXPECT_FALSE(std::filesystem::exists(target() / "secret.txt"));
    EXPECT_FALSE(std::filesystem::exists(sandbox / "b.txt"));
    // symlink_status does not follow the link, so even a dangling link would be caught.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(target() / "link")));
    EXPECT_EQ(recordedEntries(),
              (std::vector<std::wstring>{entryPath("a.txt"), entryPath("c.txt")}));
}

// first.txt is extracted and recorded before the damaged second header is met; the run then stops
// and reports failure.
TEST_F(RarExtractionTest, ADamagedHeaderEndsTheExtractionAsFailed) {
    writeStoredRar(folder() / "pkg.rar",
                   {fileEntry("first.txt", "1"), fileEntry("second.txt", "2")});
    std::string bytes = readFile(folder() / "pkg.rar");
    const size_t at = bytes.find("second.txt");
    ASSERT_NE(at, std::string::npos);
    bytes[at] = 'S';  // the header's CRC no longer matches
    writeFile(folder() / "pkg.rar", bytes);

    EXPECT_FALSE(extractRar((folder() / "pkg.rar").wstring(), target().wstring(), {}, records));
    EXPECT_EQ(readFile(target() / "first.txt"), "1");
    EXPECT_EQ(recordedEntries(), std::vector<std::wstring>{entryPath("first.txt")});
}

// Neither a missing file nor one that only starts like a RAR signature yields any entry, so
// nothing is recorded and no progress is reported.
TEST_F(RarExtractionTest, AnArchiveThatCannotBeOpenedFailsAtOnce) {
    EXPECT_FALSE(extractRar((folder() / "missing.rar").wstring(), target().wstring(), {}, records));
    writeFile(folder() / "pkg.rar", "Rar! but not really");
    EXPECT_FALSE(extractRar((folder() / "pkg.rar").wstring(), target().wstring(), {}, records));
    EXPECT_TRUE(recordedEntries().empty());
    EXPECT_TRUE(progress.empty());
}

}  // namespace
}  // namespace norv::archive
