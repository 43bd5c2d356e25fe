#include "records/queue_record.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <thread>

#include "files/file_stamp.h"
#include "files/native_path.h"
#include "norvcore/xml_document.h"
#include "testkit/sandbox.h"
#include "text/utf8.h"

namespace norv::records {
namespace {

using testsupport::readFile;
using testsupport::writeFile;

// The file's text without the layout the writer adds: lines trimmed and
// joined, "<a />" written "<a/>".
std::string compact(const std::string& content) {
    std::string joined;
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos) end = content.size();
        const std::string line = content.substr(start, end - start);
        const size_t first = line.find_first_not_of(" \t\r");
        if (first != std::string::npos)
            joined += line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
        start = end + 1;
    }
    for (size_t at = joined.find(" />"); at != std::string::npos; at = joined.find(" />", at))
        joined.erase(at, 1);
    return joined;
}

class QueueRecordTest : public ::testing::Test {
  protected:
    QueueRecordTest() { store.Load(folder(), L"pkg"); }

    std::wstring folder() const { return (sandbox / "dl").wstring(); }
    std::filesystem::path file() const { return sandbox / "dl/pkg.xml"; }

    // A part file of the download folder with these bytes; its path.
    std::wstring partFile(const std::string& name, const std::string& bytes = "part") const {
        writeFile(sandbox / "dl" / name, bytes);
        return files::widePath(sandbox / "dl" / name);
    }

    // The size and mtime attributes a record holds for the file as it is now.
    static std::string stampOf(const std::wstring& path) {
        const files::FileStamp stamp = files::stampAt(files::nativePath(path));
        EXPECT_TRUE(stamp.known());
        return " size=\"" + std::to_string(stamp.size) + "\" mtime=\"" +
               std::to_string(stamp.modified) + "\"";
    }

    // The attributes of an entry item for the file as it is now: its whole stamp.
    static std::string entryStampOf(const std::wstring& path) {
        const files::FileStamp stamp = files::stampAt(files::nativePath(path));
        return stampOf(path) + " dev=\"" + std::to_string(stamp.device) + "\" ino=\"" +
               std::to_string(stamp.inode) + "\" ctime=\"" + std::to_string(stamp.changed) + "\"";
    }

    // Writes the record file by hand and loads it.
    void loadFile(const std::string& content) {
        writeFile(file(), content);
        store.Load(folder(), L"pkg");
    }

    // The items of one list as "index name md5 status" lines, in file order.
    std::vector<std::string> items(const wchar_t* list) const {
        XmlDocument document;
        EXPECT_TRUE(document.load(file().wstring()));
        std::vector<std::string> lines;
        for (const XmlElement& item : document.firstChild(L"data").firstChild(list).children()) {
            std::string line = text::toUtf8(item.attribute(L"index").value_or(L"-"));
            for (const wchar_t* name : {L"name", L"md5", L"status"})
                line += " " + text::toUtf8(item.attribute(name).value_or(L"-"));
            lines.push_back(line);
        }
        return lines;
    }

    testsupport::Sandbox sandbox;
    QueueRecord store;
};

TEST_F(QueueRecordTest, LoadCreatesAnEmptyFileWithItsFolderTree) {
    QueueRecord deep;
    deep.Load((sandbox / "a/b/c").wstring() + L"/", L"pkg");
    EXPECT_EQ(deep.filePath(), (sandbox / "a/b/c/pkg.xml").wstring());
    ASSERT_TRUE(std::filesystem::exists(sandbox / "a/b/c/pkg.xml"));

    // data holding download and then unzip, no attributes, no declaration.
    const std::string content = readFile(sandbox / "a/b/c/pkg.xml");
    EXPECT_EQ(compact(content), "<data><download/><unzip/></data>") << content;
    EXPECT_FALSE(deep.IsPartVerified(1, L"", L""));
}

TEST_F(QueueRecordTest, RecordingsWriteItemsWithTheirAttributesInOrder) {
    store.RecordPartVerified(1, L"/dl/pkg.part1.rar", L"0123abcd");
    store.RecordEntryExtracted(L"/dl/pkg/安装.exe");

    EXPECT_EQ(compact(readFile(file())),
              "<data><download>"
              "<item index=\"1\" name=\"/dl/pkg.part1.rar\" md5=\"0123abcd\" status=\"1\"/>"
              "</download><unzip>"
              "<item index=\"0\" name=\"/dl/pkg/安装.exe\" status=\"1\"/>"
              "</unzip></data>");
}

TEST_F(QueueRecordTest, RecordingTheSameItemAgainMovesItToTheEnd) {
    store.RecordPartVerified(1, L"/dl/p1", L"a");
    store.RecordPartVerified(2, L"/dl/p2", L"b");
    store.RecordPartVerified(1, L"/dl/p1", L"c");
    store.RecordEntryExtracted(L"/dl/pkg/x");
    store.RecordEntryExtracted(L"/dl/pkg/x");

    EXPECT_EQ(items(L"download"), (std::vector<std::string>{"2 /dl/p2 b 1", "1 /dl/p1 c 1"}));
    EXPECT_EQ(items(L"unzip"), std::vector<std::string>{"0 /dl/pkg/x - 1"});
}

TEST_F(QueueRecordTest, OnlyAnExactMatchIsReplaced) {
    store.RecordPartVerified(1, L"/dl/p1", L"a");
    store.RecordPartVerified(1, L"/DL/P1", L"a");  // differs in case only
    store.RecordPartVerified(2, L"/dl/p1", L"a");  // another index
    store.RecordEntryExtracted(L"/dl/pkg/Setup.exe");
    store.RecordEntryExtracted(L"/dl/pkg/setup.exe");

    EXPECT_EQ(items(L"download"),
              (std::vector<std::string>{"1 /dl/p1 a 1", "1 /DL/P1 a 1", "2 /dl/p1 a 1"}));
    EXPECT_EQ(items(L"unzip").size(), 2u);
}

TEST_F(QueueRecordTest, LookupsSeeWhatTheLastLoadRead) {
    const std::wstring p1 = partFile("p1");
    const std::wstring x = partFile("x");
    store.RecordPartVerified(1, p1, L"a");
    store.RecordEntryExtracted(x);
    EXPECT_FALSE(store.IsPartVerified(1, p1, L"a"));
    EXPECT_FALSE(store.IsEntryExtracted(x));

    store.Load(folder(), L"pkg");
    EXPECT_TRUE(store.IsPartVerified(1, p1, L"a"));
    EXPECT_TRUE(store.IsEntryExtracted(x));
}

// A record vouches for the very file that was hashed: once that file is gone,
// or another one stands under its name, the bytes there must be hashed again.
TEST_F(QueueRecordTest, APartCountsAsVerifiedOnlyWhileItIsTheFileThatWasHashed) {
    const std::wstring p1 = partFile("p1", "the publisher's bytes");
    store.RecordPartVerified(1, p1, L"a");
    store.Load(folder(), L"pkg");
    ASSERT_TRUE(store.IsPartVerified(1, p1, L"a"));

    std::filesystem::remove(sandbox / "dl/p1");
    EXPECT_FALSE(store.IsPartVerified(1, p1, L"a")) << "no file at all";
    // Other bytes of another size, and of the same size written later.
    partFile("p1", "an attacker's bytes, longer");
    EXPECT_FALSE(store.IsPartVerified(1, p1, L"a"));
    partFile("p1", "the attacker's bytes!");
    const timespec later[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + 60, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, text::toUtf8(p1).c_str(), later, 0), 0);
    EXPECT_FALSE(store.IsPartVerified(1, p1, L"a"));

    // Forgetting a part takes its item out of the file and of the lookups.
    store.RecordPartVerified(1, p1, L"a");
    store.RecordPartVerified(2, partFile("p2"), L"b");
    store.Load(folder(), L"pkg");
    ASSERT_TRUE(store.IsPartVerified(1, p1, L"a"));
    store.ForgetPart(p1);
    EXPECT_FALSE(store.IsPartVerified(1, p1, L"a"));
    EXPECT_EQ(items(L"download").size(), 1u);
    store.Load(folder(), L"pkg");
    EXPECT_FALSE(store.IsPartVerified(1, p1, L"a"));
    EXPECT_TRUE(store.IsPartVerified(2, (sandbox / "dl/p2").wstring(), L"b"));

    // Several at once: only those named go, from the file and the lookups.
    const std::wstring p3 = partFile("p3");
    store.RecordPartVerified(1, p1, L"a");
    store.RecordPartVerified(3, p3, L"c");
    store.Load(folder(), L"pkg");
    store.ForgetParts({p1, p3, partFile("never-recorded")});
    EXPECT_FALSE(store.IsPartVerified(3, p3, L"c"));
    EXPECT_EQ(items(L"download").size(), 1u);
    store.Load(folder(), L"pkg");
    EXPECT_FALSE(store.IsPartVerified(1, p1, L"a"));
    EXPECT_FALSE(store.IsPartVerified(3, p3, L"c"));
    EXPECT_TRUE(store.IsPartVerified(2, (sandbox / "dl/p2").wstring(), L"b"));
}

TEST_F(QueueRecordTest, LookupsMatchNamesWithoutRegardToCase) {
    const std::wstring part1 = partFile("pkg.part1.rar");
    const std::wstring ete = partFile("été.rar");
    const std::wstring p3 = partFile("p3");
    const std::wstring p4 = partFile("p4");
    const std::wstring other = partFile("pkg.part1.ra");
    const std::wstring setup = partFile("setup.exe");
    std::string upper = text::toUtf8(part1);
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    std::string upperSetup = text::toUtf8(setup);
    std::transform(upperSetup.begin(), upperSetup.end(), upperSetup.begin(), ::toupper);
    loadFile("<data><download><item index=\"1\" name=\"" + upper +
             "\" md5=\"ABC123\" status=\"1\"" + stampOf(part1) + "/><item index=\"2\" name=\"" +
             text::toUtf8(folder()) + "/ÉTÉ.rar\" md5=\"a\" status=\"1\"" + stampOf(ete) +
             "/><item index=\"3\" name=\"" + text::toUtf8(p3) + "\" md5=\"a\" status=\"0\"" +
             stampOf(p3) + "/><item index=\"4\" name=\"" + text::toUtf8(p4) +
             "\" md5=\"a\" status=\"2\"" + stampOf(p4) +
             "/></download><unzip>"
             "<item index=\"0\" name=\"" +
             upperSetup + "\" status=\"1\"" + entryStampOf(setup) +
             "/><item index=\"5\" name=\"/dl/pkg/other\" status=\"1\"/>"
             "<item index=\"0\" name=\"/dl/pkg/undone\" status=\"0\"/>"
             "</unzip></data>");

    struct Case {
        int32_t index;
        std::wstring path;
        const wchar_t* md5;
        bool verified;
    };
    const Case parts[] = {
        {1, part1, L"abc123", true},  {1, part1, L"ABC123", true},
        {1, part1, L"abc124", false},  // a part of another package
        {1, part1, L"", false},       {2, ete, L"a", true},
        {2, part1, L"a", false},      {3, p3, L"a", false},
        {4, p4, L"a", false},         {1, other, L"abc123", false},
    };
    for (const Case& c : parts) {
        EXPECT_EQ(store.IsPartVerified(c.index, c.path, c.md5), c.verified)
            << c.index << " " << text::toUtf8(c.path) << " " << text::toUtf8(c.md5);
    }
    EXPECT_TRUE(store.IsEntryExtracted(setup));
    EXPECT_FALSE(store.IsEntryExtracted(L"/dl/pkg/other"));            // index is not 0
    EXPECT_FALSE(store.IsEntryExtracted(L"/dl/pkg/undone"));           // status is not 1
    EXPECT_FALSE(store.IsPartVerified(0, L"/dl/pkg/setup.exe", L""));  // another list
}

TEST_F(QueueRecordTest, IncompleteItemsAndOtherNodesAreSkipped) {
    const std::wstring p1 = partFile("p1");
    const std::wstring noMd5 = partFile("no-md5");
    const std::wstring p7 = partFile("p7");
    const std::wstring noStamp = partFile("no-stamp");
    const std::wstring ok = partFile("ok");
    const std::wstring oldEntry = partFile("old-entry");
    const auto item = [](int index, const std::wstring& path, const std::string& rest) {
        return "<item index=\"" + std::to_string(index) + "\" name=\"" + text::toUtf8(path) + "\"" +
               rest + "/>";
    };
    loadFile("<data><download><!-- a comment -->text between items" +
             item(1, p1, " md5=\"a\" status=\"1\"" + stampOf(p1)) +
             "<item name=\"/dl/no-index\" md5=\"a\" status=\"1\"/>"
             "<item index=\"x\" name=\"/dl/bad-index\" md5=\"a\" status=\"1\"/>"
             "<item index=\"3\" md5=\"a\" status=\"1\"/>"
             "<item index=\"4\" name=\"/dl/no-status\" md5=\"a\"/>"
             "<item index=\"5\" name=\"/dl/bad-status\" md5=\"a\" status=\"1.0\"/>" +
             item(6, noMd5, " status=\"1\"" + stampOf(noMd5)) + "<other index=\"7\" name=\"" +
             text::toUtf8(p7) + "\" md5=\"a\" status=\"1\"" + stampOf(p7) + "/>" +
             item(8, noStamp, " md5=\"a\" status=\"1\"") +
             "</download><unzip>"
             "<item index=\"0\" status=\"1\"/>" +
             item(0, ok, " status=\"1\"" + entryStampOf(ok)) + item(0, oldEntry, " status=\"1\"") +
             "</unzip></data>");

    EXPECT_TRUE(store.IsPartVerified(1, p1, L"a"));
    EXPECT_TRUE(store.IsPartVerified(6, noMd5, L""));  // a missing md5 reads as empty
    EXPECT_TRUE(store.IsPartVerified(7, p7, L"a"));    // any element counts
    // An item of an older file, without the file's size and time, vouches for nothing.
    EXPECT_FALSE(store.IsPartVerified(8, noStamp, L"a"));
    EXPECT_FALSE(store.IsPartVerified(0, L"/dl/no-index", L"a"));
    EXPECT_FALSE(store.IsPartVerified(4, L"/dl/no-status", L"a"));
    EXPECT_FALSE(store.IsPartVerified(5, L"/dl/bad-status", L"a"));
    EXPECT_TRUE(store.IsEntryExtracted(ok));
    // An entry of an older file, without the stamp of what was written, too.
    EXPECT_FALSE(store.IsEntryExtracted(oldEntry));
}

// A part checked against a SHA-256 is recorded with it, and counts as verified
// for a SHA-256 only when it was checked against that one: an item of an older
// file, which knows no SHA-256, does not count where one is expected.
TEST_F(QueueRecordTest, PartsRecordedWithTheirSha256CountOnlyForIt) {
    const std::wstring sha(64, L'a');
    const std::wstring p1 = partFile("p1");
    const std::wstring p2 = partFile("p2");
    store.RecordPartVerified(1, p1, L"m1", sha);
    store.RecordPartVerified(2, p2, L"m2");
    EXPECT_NE(readFile(file()).find("sha256=\"" + std::string(64, 'a') + "\""), std::string::npos);
    store.Load(folder(), L"pkg");

    struct Case {
        int32_t index;
        std::wstring path;
        const wchar_t* md5;
        std::wstring sha256;
        bool verified;
    };
    const Case cases[] = {
        {1, p1, L"m1", sha, true},  {1, p1, L"m1", std::wstring(64, L'A'), true},
        {1, p1, L"m1", L"", true},  {1, p1, L"m1", std::wstring(64, L'b'), false},
        {1, p1, L"m2", sha, false}, {2, p2, L"m2", L"", true},
        {2, p2, L"m2", sha, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(store.IsPartVerified(c.index, c.path, c.md5, c.sha256), c.verified)
            << c.index << " " << text::toUtf8(c.md5) << " " << text::toUtf8(c.sha256);
}

// A process killed in the middle of a recording left its temporary file; the
// next load takes it away. (No process has the id pid_max.)
TEST_F(QueueRecordTest, LoadRemovesTheTemporaryFileOfAKilledRecording) {
    const std::string noProcess = readFile("/proc/sys/kernel/pid_max");
    const auto leftOver =
        sandbox / ("dl/pkg.xml.tmp-" + noProcess.substr(0, noProcess.find('\n')) + "-4");
    writeFile(leftOver, "<data><download><item");
    store.Load(folder(), L"pkg");
    EXPECT_FALSE(std::filesystem::exists(leftOver));
    EXPECT_TRUE(std::filesystem::exists(file()));
}

TEST_F(QueueRecordTest, AFileThatIsNotXmlLoadsEmptyAndStaysUnchanged) {
    const std::string broken = "<data><download><item index=\"1\" name=\"/dl/p1\" status=\"1\">";
    loadFile(broken);
    EXPECT_FALSE(store.IsPartVerified(1, L"/dl/p1", L""));
    store.RecordPartVerified(2, L"/dl/p2", L"b");
    store.RecordEntryExtracted(L"/dl/pkg/x");
    EXPECT_EQ(readFile(file()), broken);
}

TEST_F(QueueRecordTest, MissingListsTakeNoRecordings) {
    const std::string onlyUnzip = "<data><unzip/></data>";
    loadFile(onlyUnzip);
    store.RecordPartVerified(1, L"/dl/p1", L"a");
    EXPECT_EQ(items(L"download"), std::vector<std::string>{});
    store.RecordEntryExtracted(L"/dl/pkg/x");
    EXPECT_EQ(items(L"unzip").size(), 1u);

    const std::string otherRoot = "<records><download/><unzip/></records>";
    loadFile(otherRoot);
    store.RecordPartVerified(1, L"/dl/p1", L"a");
    store.RecordEntryExtracted(L"/dl/pkg/x");
    EXPECT_EQ(readFile(file()), otherRoot);
}

TEST_F(QueueRecordTest, AFileRemovedAfterLoadIsNotCreatedAgainByARecording) {
    std::filesystem::remove(file());
    store.RecordPartVerified(1, L"/dl/p1", L"a");
    store.RecordEntryExtracted(L"/dl/pkg/x");
    EXPECT_FALSE(std::filesystem::exists(file()));

    store.Load(folder(), L"pkg");  // the next load does create it
    EXPECT_TRUE(std::filesystem::exists(file()));
}

// The record vouches for an extracted entry's file only while it is the very
// file extraction wrote: not for one renamed into its place, nor for the same
// file written again with its modification time put back, nor under a name
// differing in case.
TEST_F(QueueRecordTest, AnEntryFileIsVouchedForOnlyWhileItIsTheFileThatWasWritten) {
    const std::filesystem::path setup = sandbox / "dl/pkg/setup.exe";
    const std::wstring path = files::widePath(setup);
    std::filesystem::create_directories(setup.parent_path());
    writeFile(setup, "MZ setup");
    store.RecordEntryExtracted(path);
    const files::FileStamp written = files::stampAt(setup);
    ASSERT_TRUE(written.known());
    EXPECT_TRUE(store.IsEntryFile(path, written));
    EXPECT_FALSE(store.IsEntryFile(files::widePath(sandbox / "dl/pkg/SETUP.EXE"), written));
    // A launcher started again (a rar resumed from the record skips the entry)
    // reads the same from the file.
    QueueRecord restarted;
    restarted.Load(folder(), L"pkg");
    EXPECT_TRUE(restarted.IsEntryFile(path, written));

    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const std::vector<Case> cases = {
        {"another file renamed over it",
         [&] {
             writeFile(sandbox / "other", "MZ other");
             std::filesystem::rename(sandbox / "other", setup);
         }},
        {"written again, its time put back",
         [&] {
             struct stat before {};
             ASSERT_EQ(::stat(setup.c_str(), &before), 0);
             writeFile(setup, "MZ evil!");
             const struct timespec times[2] = {before.st_atim, before.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, setup.c_str(), times, 0), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(setup, "MZ setup");
        store.RecordEntryExtracted(path);
        ASSERT_TRUE(store.IsEntryFile(path, files::stampAt(setup)));
        c.change();
        EXPECT_FALSE(store.IsEntryFile(path, files::stampAt(setup)));
    }
}

// Someone who could write the download folder made the record file a link to
// a record of their making: it is neither read nor written through.
TEST_F(QueueRecordTest, ARecordFileThatIsALinkIsNeitherReadNorWrittenThrough) {
    const std::string forged =
        "<data><download/><unzip><item index=\"0\" name=\"/dl/pkg/x\" "
        "status=\"1\"/></unzip></data>";
    writeFile(sandbox / "forged.xml", forged);
    std::filesystem::remove(file());
    std::filesystem::create_symlink(sandbox / "forged.xml", file());
    store.Load(folder(), L"pkg");
    EXPECT_FALSE(store.IsEntryExtracted(L"/dl/pkg/x"));
    store.RecordEntryExtracted(L"/dl/pkg/y");
    EXPECT_EQ(readFile(sandbox / "forged.xml"), forged);
}

TEST_F(QueueRecordTest, RecordingsFromSeveralThreadsAllArrive) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < 10; ++i) {
                const std::wstring name = L"/dl/p" + std::to_wstring(t) + L"-" + std::to_wstring(i);
                store.RecordPartVerified(i + 1, name, L"m");
                store.IsPartVerified(i + 1, name, L"m");
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(items(L"download").size(), 40u);
    // No temporary file is left next to the record file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(sandbox / "dl"),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(QueueRecordOfTheProcess, ReplacingKeepsEarlierHoldersValid) {
    testsupport::Sandbox sandbox;
    const std::shared_ptr<QueueRecord> first =
        replaceQueueRecord((sandbox / "a").wstring(), L"pkg");
    EXPECT_EQ(currentQueueRecord(), first);
    first->RecordPartVerified(1, L"/a/p1", L"m");

    const std::shared_ptr<QueueRecord> second =
        replaceQueueRecord((sandbox / "b").wstring(), L"pkg");
    EXPECT_EQ(currentQueueRecord(), second);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->filePath(), (sandbox / "a/pkg.xml").wstring());
    EXPECT_EQ(second->filePath(), (sandbox / "b/pkg.xml").wstring());
    EXPECT_TRUE(std::filesystem::exists(sandbox / "b/pkg.xml"));
}

}  // namespace
}  // namespace norv::records
