// norv-fetch killed with SIGKILL at seeded moments (while ranges transfer,
// while a part is joined, checked and recorded, while the parts are joined
// into the archive, while the archive is extracted and its entries recorded),
// then run again, against the kestrow-server program. After every kill the
// record file parses and vouches for no part or entry whose bytes are wrong;
// the last run ends with the package byte-identical and nothing of the
// download left over.
//
// The suite runs a few seeds; scripts/kill-resume runs any range of them
// (KESTROW_KILL_FIRST_SEED, KESTROW_KILL_SEED_COUNT). A seed fixes the plan
// of kills; where each kill lands also depends on the machine's timing.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <thread>

#include "digest/md5_digest.h"
#include "norvcore/xml_document.h"
#include "support/child_process.h"
#include "support/eventually.h"
#include "support/test_http_server.h"
#include "testkit/archive_maker.h"
#include "testkit/sandbox.h"
#include "text/utf8.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::ChildProcess;
using testsupport::readFile;

constexpr const char* kPartSize = "768K";
constexpr auto kRunLimit = 120s;
// Bytes per second of each part answer: with ten ranges a part takes about 80
// ms, the rest of a run a few milliseconds.
constexpr const char* kThrottle = "1M";

// The product: one incompressible file that takes the transfer a while, many
// small files so that a rar extraction writes many records, a name beyond
// ASCII.
std::map<std::string, std::string> productFiles() {
    std::map<std::string, std::string> files;
    files["setup.exe"] = "#!/bin/sh\necho installed\n";
    files["data/blob.bin"] = testsupport::patternContent(1200 * 1024, 7);
    files["说明.txt"] = "说明\n";
    for (int i = 0; i < 120; ++i) {
        const std::string number = std::to_string(1000 + i).substr(1);
        files["docs/note-" + number + ".txt"] =
            "note " + number + "\n" + testsupport::patternContent(200 + i, 100 + i);
    }
    return files;
}

struct Package {
    std::string pid;
    std::string fname;
    std::vector<std::string> partMd5;  // by part, from 1 (index 0 unused)
    std::string baseName() const { return fname.substr(0, fname.find('.')); }
};

// A program run with its standard output and error collected.
std::unique_ptr<ChildProcess> start(std::vector<std::string> commandLine) {
    ChildProcess::Options options;
    options.commandLine = std::move(commandLine);
    options.captureOutput = true;
    options.captureErrors = true;
    return std::make_unique<ChildProcess>(options);
}

// True once a line of the run's output starts with `prefix`; false when the
// program ended (or `limit` passed) first.
bool waitForLine(ChildProcess& run, const std::string& prefix, std::chrono::milliseconds limit) {
    const auto shown = [&] {
        return ("\n" + run.output()).find("\n" + prefix) != std::string::npos;
    };
    testsupport::eventually([&] { return shown() || run.wait(0ms); }, limit, 1ms);
    return shown();
}

// One kestrow-server serving a zip and a rar package of the product, for all
// seeds of this program.
class PackageServer {
  public:
    explicit PackageServer(const fs::path& root) {
        const fs::path product = root / "product";
        for (const auto& [name, content] : productFiles()) {
            fs::create_directories((product / name).parent_path());
            testsupport::writeFile(product / name, content);
        }
        std::vector<testsupport::ArchiveEntry> entries;
        for (const auto& [name, content] : productFiles())
            entries.push_back(testsupport::fileEntry(name, content));
        testsupport::writeStoredRar(root / "product.rar", entries);

        zip = pack(root, product, "zipped", "product.zip");
        rar = pack(root, root / "product.rar", "rarred", "product.rar");

        // Paced, so that a part's transfer lasts long enough to be killed in.
        server =
            start({KESTROW_SERVER_PROGRAM, "serve", "--packages", (root / "packages").string(),
                   "--port", "0", "--db", (root / "reports.db").string(), "--throttle", kThrottle});
        if (!waitForLine(*server, "kestrow-server listening on ", 20s))
            throw std::runtime_error("kestrow-server did not start: " + server->errors());
        std::smatch found;
        const std::string banner = server->output();
        if (!std::regex_search(banner, found, std::regex("listening on (http://[^\n]+)")))
            throw std::runtime_error("no address in: " + banner);
        base = found[1];
    }
    ~PackageServer() {
        server->signal(SIGKILL);
        server->wait(10s);
    }

    std::string requestUrl() const { return base + "/get_package"; }
    Package zip;
    Package rar;

  private:
    static Package pack(const fs::path& root, const fs::path& product, const std::string& pid,
                        const std::string& fname) {
        const fs::path out = root / "packages" / pid;
        const auto packing = start({KESTROW_SERVER_PROGRAM, "pack", "--product", product.string(),
                                    "--out", out.string(), "--pid", pid, "--name", "Demo",
                                    "--part-size", kPartSize, "--archive-name", fname});
        if (packing->wait(kRunLimit) != 0)
            throw std::runtime_error("pack " + pid + " failed: " + packing->errors());
        Package package{pid, fname, {""}};
        for (int i = 1; fs::exists(out / (fname + ".part" + std::to_string(i))); ++i)
            package.partMd5.push_back(
                norv::digest::md5Hex(readFile(out / (fname + ".part" + std::to_string(i)))));
        return package;
    }

    std::unique_ptr<ChildProcess> server;
    std::string base;
};

// Where a kill lands: after the first output line starting with `marker`
// (none: the start of the run), plus `delay`.
struct Kill {
    std::string marker;
    std::chrono::milliseconds delay;
};

std::string describe(const Kill& kill) {
    return (kill.marker.empty() ? std::string("start") : "\"" + kill.marker + "\"") + " + " +
           std::to_string(kill.delay.count()) + " ms";
}

// The seed's kills: one to three, each in a phase picked at random.
std::vector<Kill> killPlan(std::mt19937_64& random, size_t parts, bool rar) {
    auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    std::vector<Kill> kills;
    const int count = pick(1, 3);
    for (int k = 0; k < count; ++k) {
        const std::string part =
            std::to_string(pick(1, static_cast<int>(parts))) + "/" + std::to_string(parts);
        // The stages hand over at once: a part's transfer lasts about 80 ms
        // (the server is paced), its join, check and record and the archive's
        // join and extraction a few milliseconds each. The delays stay within
        // the phase they aim at.
        switch (pick(0, 4)) {
            case 0:  // the part from its start
                kills.push_back({"part " + part + " ", std::chrono::milliseconds(pick(0, 100))});
                break;
            case 1:  // after its last byte: its join, range file removal, check, record
                kills.push_back({"part " + part + " 100%", std::chrono::milliseconds(pick(0, 4))});
                break;
            case 2:  // the parts joined into the archive, the parts removed
                kills.push_back({"stage combine", std::chrono::milliseconds(pick(0, 2))});
                break;
            case 3:  // extraction, and for rar one record write per entry
                kills.push_back({"stage unzip", std::chrono::milliseconds(pick(0, rar ? 5 : 3))});
                break;
            default:
                kills.push_back({"", std::chrono::milliseconds(pick(0, 250))});
        }
    }
    return kills;
}

// Figures over all seeds of this process, printed at its end.
struct Tally {
    std::atomic<int> seeds{0}, kills{0}, endedBeforeKill{0}, insideRecordWrite{0};
    ~Tally() {
        if (seeds.load() > 0)
            std::printf(
                "kill-resume: %d seeds survived, %d kills (%d inside a record write), %d "
                "runs ended before their kill\n",
                seeds.load(), kills.load(), insideRecordWrite.load(), endedBeforeKill.load());
    }
} tally;

int seedSetting(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::atoi(value) : fallback;
}

std::vector<int> seeds() {
    const int first = seedSetting("KESTROW_KILL_FIRST_SEED", 1);
    const int count = seedSetting("KESTROW_KILL_SEED_COUNT", 4);
    std::vector<int> list;
    for (int i = 0; i < count; ++i) list.push_back(first + i);
    return list;
}

class KillResume : public ::testing::TestWithParam<int> {
  protected:
    static void SetUpTestSuite() {
        sandbox = new testsupport::Sandbox;
        server = new PackageServer(sandbox->path());
    }
    static void TearDownTestSuite() {
        delete server;
        delete sandbox;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(out, ignored);
    }

    std::vector<std::string> fetchCommand(const Package& package) const {
        return {NORV_FETCH_PROGRAM, "--request", server->requestUrl(), "--pid",
                package.pid,        "--out",     out.string()};
    }

    // The record file parses (or is not there yet), and each of its items
    // vouches only for the right bytes.
    void expectRecordSound(const Package& package) {
        const fs::path record = out / (package.baseName() + ".xml");
        if (!fs::exists(record)) return;
        XmlDocument document;
        ASSERT_TRUE(document.load(norv::text::fromUtf8(record.string())))
            << "the record file does not parse:\n"
            << readFile(record);
        const XmlElement data = document.firstChild(L"data");
        ASSERT_TRUE(data && data.firstChild(L"download") && data.firstChild(L"unzip"))
            << readFile(record);
        for (const XmlElement& item : data.firstChild(L"download").children()) {
            const int index = item.integerAttribute(L"index").value_or(0);
            const fs::path part = norv::text::toUtf8(item.attribute(L"name").value_or(L""));
            const std::string md5 = norv::text::toUtf8(item.attribute(L"md5").value_or(L""));
            ASSERT_TRUE(index >= 1 && static_cast<size_t>(index) < package.partMd5.size())
                << readFile(record);
            EXPECT_EQ(md5, package.partMd5[static_cast<size_t>(index)]) << part;
            EXPECT_EQ(part, out / (package.baseName() + ".parts/" + std::to_string(index) + ".part"));
            if (fs::exists(part)) {
                EXPECT_EQ(norv::digest::md5Hex(readFile(part)), md5)
                    << "listed, but wrong: " << part;
            }
        }
        const fs::path folder = out / package.baseName();
        for (const XmlElement& item : data.firstChild(L"unzip").children()) {
            const fs::path entry = norv::text::toUtf8(item.attribute(L"name").value_or(L""));
            const std::string inside = fs::relative(entry, folder).string();
            // Extraction records the folders it makes too.
            const auto below = product.lower_bound(inside + "/");
            const bool productFolder =
                below != product.end() && below->first.rfind(inside + "/", 0) == 0;
            if (productFolder) continue;
            ASSERT_EQ(product.count(inside), 1u) << "a record of a foreign entry: " << entry;
            if (fs::exists(entry)) {
                EXPECT_EQ(readFile(entry), product.at(inside)) << "recorded, but wrong: " << entry;
            }
        }
    }

    void expectPackageComplete(const Package& package) {
        const fs::path folder = out / package.baseName();
        std::set<std::string> expected;
        for (const auto& [name, content] : product) {
            for (fs::path p = fs::path(name); !p.empty(); p = p.parent_path()) expected.insert(p);
            EXPECT_EQ(readFile(folder / name), content) << name;
        }
        EXPECT_EQ(testsupport::folderTree(folder), expected);
        // Only the archive, its record and its folder stay: no part, no range
        // file, no half-written record.
        std::set<std::string> download = {package.fname, package.baseName() + ".xml",
                                          package.baseName()};
        for (const std::string& inside : expected)
            download.insert(package.baseName() + "/" + inside);
        EXPECT_EQ(testsupport::folderTree(out), download);
    }

    static bool recordWriteUnderway(const fs::path& folder) {
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().find(".xml.tmp-") != std::string::npos)
                return true;
        return false;
    }

    static inline testsupport::Sandbox* sandbox = nullptr;
    static inline PackageServer* server = nullptr;
    const std::map<std::string, std::string> product = productFiles();
    fs::path out = sandbox->path() / ("seed" + std::to_string(GetParam()));
};

TEST_P(KillResume, EveryRunEndsIdenticalAfterKillsAtSeededMoments) {
    std::mt19937_64 random(static_cast<uint64_t>(GetParam()));
    const bool rar = std::uniform_int_distribution<int>(0, 1)(random) == 1;
    const Package& package = rar ? server->rar : server->zip;
    const std::vector<Kill> kills = killPlan(random, package.partMd5.size() - 1, rar);

    for (const Kill& kill : kills) {
        SCOPED_TRACE(package.fname + ", kill at " + describe(kill));
        const auto run = start(fetchCommand(package));
        const bool reached = kill.marker.empty() || waitForLine(*run, kill.marker, kRunLimit);
        std::this_thread::sleep_for(kill.delay);
        if (reached && !run->wait(0ms)) {
            run->signal(SIGKILL);
            ++tally.kills;
        } else {
            ++tally.endedBeforeKill;
        }
        const std::optional<int> status = run->wait(kRunLimit);
        ASSERT_TRUE(status == 0 || status == 128 + SIGKILL) << run->output() << run->errors();
        if (fs::exists(out) && recordWriteUnderway(out)) ++tally.insideRecordWrite;
        expectRecordSound(package);
    }
    const auto last = start(fetchCommand(package));
    ASSERT_EQ(last->wait(kRunLimit), 0) << last->errors();
    expectRecordSound(package);
    expectPackageComplete(package);
    if (!HasFailure()) ++tally.seeds;
}

INSTANTIATE_TEST_SUITE_P(Seeds, KillResume, ::testing::ValuesIn(seeds()),
                         [](const auto& info) { return "seed" + std::to_string(info.param); });

}  // namespace
