// Runs one engine operation and prints its outcome on one line, for a parent
// test that set limits on this process first (a file size limit standing for
// a full disk, an unprivileged user):
//   fault_child fetch <url> <target> <md5>    FINISHED | FAILED <error text>
//   fault_child extract <archive> <folder> [<entries between record writes>]
//                                             EXTRACTED | REFUSED
// Exit code 0 when the operation ended either way, 2 on wrong arguments, 3
// when the mission did not end in time.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "archive/archive_extraction.h"
#include "norvcore/norv_mission.h"
#include "records/queue_record.h"
#include "short_timing.h"
#include "support/event_recorder.h"
#include "text/utf8.h"

namespace {

using norv::text::fromUtf8;
using norv::text::toUtf8;

int fetch(const std::string& url, const std::string& target, const std::string& md5) {
    faulttests::shortenEngineTimings();
    norv::records::replaceQueueRecord(
        fromUtf8(std::filesystem::path(target).parent_path().string()), L"records");

    testsupport::EventRecorder events;
    NorvMission mission(1, fromUtf8(url).c_str(), fromUtf8(target).c_str(), fromUtf8(md5).c_str(),
                        true);
    events.listen(mission, MISSION_START, MISSION_THREAD_EXIT);
    mission.start();
    const auto end =
        events.waitForAny({MISSION_DOWNLOADED, MISSION_FAIL}, std::chrono::seconds(60));
    if (!end) return 3;
    if (*end == MISSION_DOWNLOADED)
        std::printf("FINISHED\n");
    else
        std::printf("FAILED %s\n", toUtf8(events.lastOf(MISSION_FAIL).error).c_str());
    return 0;
}

int extract(const std::string& archive, const std::string& folder, int writeCount) {
    const std::wstring path = fromUtf8(archive);
    bool extracted = false;
    if (archive.ends_with(".zip")) {
        extracted = norv::archive::extractZip(path, fromUtf8(folder));
    } else {
        norv::records::QueueRecord records;
        records.Load(fromUtf8(std::filesystem::path(archive).parent_path().string()), L"pkg");
        const norv::records::QueueRecord::EntryBatch batch(records, writeCount);
        extracted = norv::archive::extractRar(path, fromUtf8(folder), {}, records);
    }
    std::printf(extracted ? "EXTRACTED\n" : "REFUSED\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A write past the file size limit then fails with EFBIG, as on a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "fetch" && argc == 5) return fetch(argv[2], argv[3], argv[4]);
    if (command == "extract" && argc == 4)
        return extract(argv[2], argv[3], norv::records::QueueRecord::kEntryWriteCount);
    if (command == "extract" && argc == 5) return extract(argv[2], argv[3], std::atoi(argv[4]));
    std::fprintf(stderr,
                 "usage: fault_child fetch URL TARGET MD5 | extract ARCHIVE FOLDER [COUNT]\n");
    return 2;
}
