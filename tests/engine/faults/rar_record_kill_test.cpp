// A rar extraction killed while it runs: its record file, written in bunches,
// names only entries that are whole on disk, and the next extraction skips
// exactly those and extracts every other entry again.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "archive/archive_extraction.h"
#include "norvcore/xml_document.h"
#include "records/queue_record.h"
#include "support/child_process.h"
#include "support/eventually.h"
#include "support/test_http_server.h"
#include "testkit/archive_maker.h"
#include "testkit/sandbox.h"
#include "text/utf8.h"

namespace norv::archive {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The entry paths the record file names as extracted.
std::set<std::wstring> recordedEntries(const fs::path& recordFile) {
    std::set<std::wstring> names;
    XmlDocument document;
    // A missing or not yet parseable record gives an empty set, which the wait below reads as "no
    // bunch written yet".
    if (!document.load(text::fromUtf8(recordFile.string()))) return names;
    // Only items under data/unzip whose status attribute is 1 count as extracted; any other status
    // is left out.
    for (const XmlElement& item : document.firstChild(L"data").firstChild(L"unzip").children())
        if (item.integerAttribute(L"status") == 1) names.insert(item.attribute(L"name").value());
    return names;
}

TEST(RarRecordAfterAKill, NamesOnlyWholeEntriesAndTheRestIsExtractedAgain) {
    testsupport::Sandbox sandbox;
    constexpr int kEntries = 3000;
    // Records written every 400 entries (or 300 ms): several bunches before the end.
    constexpr int kWriteEvery = 400;
    std::vector<testsupport::ArchiveEntry> entries;
    for (int i = 0; i < kEntries; ++i)
        entries.push_back(testsupport::fileEntry(
            "d" + std::to_string(i / 100) + "/f" + std::to_string(i) + ".bin",
            testsupport::patternContent(4096, i)));
    const fs::path archive = sandbox / "pkg.rar";
    testsupport::writeStoredRar(archive, entries);
    const fs::path folder = sandbox / "pkg";
    const fs::path recordFile = sandbox / "pkg.xml";

    {
        // The child extracts the archive into the folder and writes its record after every
        // kWriteEvery entries.
        testsupport::ChildProcess child({{FAULT_CHILD, "extract", archive.string(), folder.string(),
                                          std::to_string(kWriteEvery)},
                                         {},
                                         -1,
                                         -1,
                                         {},
                                         {}});
        // Killed as soon as the first bunch of records is on disk.
        testsupport::eventually([&] { return !recordedEntries(recordFile).empty(); }, 60s, 2ms);
        child.signal(SIGKILL);
        // A code of 128 + SIGKILL shows the child died by the kill; any other code means it ran to
        // its end and nothing was interrupted.
        ASSERT_EQ(child.wait(10s), 128 + SIGKILL) << "the extraction ended before the kill";
    }

    // Read again after the kill, so the set holds only the bunches flushed before the child died.
    const std::set<std::wstring> recorded = recordedEntries(recordFile);
    ASSERT_FALSE(recorded.empty());
    // Fewer than all 3000 entries must be recorded, or the second run would have nothing left to
    // redo.
    ASSERT_LT(recorded.size(), static_cast<size_t>(kEntries));
    std::set<std::wstring> all;
    for (const auto& entry : entries) {
        const fs::path file = folder / entry.name;
        all.insert(text::fromUtf8(file.string()));
        // The record names full paths inside the target folder, so each entry is looked up by the
        // same UTF-8-converted path.
        if (recorded.count(text::fromUtf8(file.string()))) {
            // Every recorded entry must hold its whole content, which shows a record is never
            // written ahead of its data.
            EXPECT_EQ(testsupport::readFile(file), entry.content) << entry.name;
        }
    }

    records::QueueRecord records;
    // This is the record the second extraction resumes from, so entries named in it are skipped.
    records.Load(text::fromUtf8(sandbox.path().string()), L"pkg");
    std::set<std::wstring> extractedAgain;
    const std::wstring target = text::fromUtf8(folder.string());
    ASSERT_TRUE(extractRar(
        text::fromUtf8(archive.string()), target,
        [&](const std::wstring& entry, int64_t, int64_t) {
            // The callback gets the path relative to the target; joining it with "/" gives the
            // form used in the set of all paths. The byte counts are ignored.
            extractedAgain.insert(target + L"/" + entry);
        },
        records));
    std::set<std::wstring> notRecorded;
    for (const auto& name : all)
        if (!recorded.count(name)) notRecorded.insert(name);
    // Exact equality means no recorded entry was extracted twice and no unrecorded entry was
    // skipped.
    EXPECT_EQ(extractedAgain, notRecorded);
    for (const auto& entry : entries)
        ASSERT_EQ(testsupport::readFile(folder / entry.name), entry.content) << entry.name;
    // Once the second run is done, the record names every entry.
    EXPECT_EQ(recordedEntries(recordFile), all);
}

}  // namespace
}  // namespace norv::archive
