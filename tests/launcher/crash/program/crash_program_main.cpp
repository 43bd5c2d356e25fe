// A program that starts as the launcher does (settings record, crash handlers,
// settings file, settings handed to the crash handling) and then crashes on
// purpose, for the crash reporting tests. Its settings file is config.xml in
// the current folder, and its drives are none, so that it touches nothing
// outside that folder.
//   crash_program <place> <kind>
// place: main (the main thread, once the settings are read), engine (a
// download queue's supervisor thread, in a listener of its first event), both
// (two other threads at once), reading (while the settings file is read:
// when the reader asks for the drives), gone (the main thread, after the
// settings record was destroyed).
// kind: segv, bus, fpe, ill, abort, terminate, overflow.
// The crash reporter role is the program itself, as in the launcher.
#include <fcntl.h>
#include <norvcore/norv_queue.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "crash/crash_handlers.h"
#include "crash/crash_reporter.h"
#include "deliberate_faults.h"
#include "settings/launcher_settings.h"
#include "settings/settings_reader.h"
#include "system/usable_drives.h"

namespace {

// The sanitizers would report the deliberate faults themselves instead of
// letting them reach the crash handlers.
__attribute__((no_sanitize("undefined"))) void crashOfKind(std::string_view kind) {
    if (kind == "segv") {
        *reinterpret_cast<volatile int*>(invalidAddress) = 1;
    } else if (kind == "bus") {
        // A mapped page beyond the end of its file.
        char name[] = "crash-bus-XXXXXX";
        const int fd = mkstemp(name);
        unlink(name);
        auto* page = static_cast<volatile char*>(
            mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
        page[0] = 1;
    } else if (kind == "fpe") {
        std::printf("%d\n", seven / zero);
    } else if (kind == "ill") {
        __builtin_trap();
    } else if (kind == "abort") {
        std::abort();
    } else if (kind == "terminate") {
        throw std::runtime_error("deliberate");
    } else if (kind == "overflow") {
        std::printf("%d\n", recurseForever(0));
    }
}

void crashOnAnEngineThread(std::string_view kind) {
    NorvQueue queue;
    queue.init(std::filesystem::current_path().wstring(), L"package.zip");
    queue.AddEventListener(QUEUE_TEST_BEGIN, [kind](void*, NorvEventParams) { crashOfKind(kind); });
    queue.start();
    std::this_thread::sleep_for(std::chrono::seconds(30));
}

// No drives; asked for them, it crashes when told to.
class ProgramDrives : public DriveSource {
  public:
    explicit ProgramDrives(std::string_view crashKind) : crashKind(crashKind) {}
    std::vector<std::filesystem::path> roots() override {
        crashOfKind(crashKind);
        return {};
    }
    std::optional<DriveSpace> space(const std::filesystem::path&) override { return {}; }

  private:
    std::string_view crashKind;
};

}  // namespace

int main(int argc, char** argv) {
    if (const auto reporter = ParseCrashReporterArguments(argc, argv)) {
        return RunCrashReporter(*reporter);
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: crash_program <place> <kind>\n");
        return 2;
    }
    const std::string_view place = argv[1];
    const std::string_view kind = argv[2];

    CreateLauncherSettings();
    InstallCrashHandlers();
    ProgramDrives drives(place == "reading" ? kind : "");
    ReadSettingsFile(*theSettings, L"config.xml", drives);
    PublishCrashReportSettings(*theSettings);

    if (place == "main") {
        crashOfKind(kind);
    } else if (place == "gone") {
        DestroyLauncherSettings();
        crashOfKind(kind);
    } else if (place == "engine") {
        crashOnAnEngineThread(kind);
    } else {
        std::thread first([kind] { crashOfKind(kind); });
        std::thread second;
        if (place == "both") second = std::thread([kind] { crashOfKind(kind); });
        first.join();
        if (second.joinable()) second.join();
    }
    std::fprintf(stderr, "crash_program: no crash happened\n");
    return 1;
}
