// A program that installs the crash handlers as the launcher does and then
// crashes on purpose, for the crash reporting tests.
//   crash_program <place> <kind> [<pid> <entry> <language>]
// place: main (the main thread), engine (a download queue's supervisor thread,
// in a listener of its first event), both (two other threads at once).
// kind: segv, bus, fpe, ill, abort, terminate, overflow.
// Without the three settings the crash comes before any were published. The
// crash reporter role is the program itself, as in the launcher.
#include <fcntl.h>
#include <norvcore/norv_queue.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "crash/crash_handlers.h"
#include "crash/crash_reporter.h"
#include "platform/utf8_text.h"

namespace {

// Opaque to the compiler, so that no crash below is folded into a trap.
volatile uintptr_t invalidAddress = 16;
volatile int seven = 7;
volatile int zero = 0;
volatile bool keepGoing = true;

int recurseForever(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    return keepGoing ? recurseForever(depth + 1) + frame[0] : 0;
}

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

}  // namespace

int main(int argc, char** argv) {
    if (const auto reporter = ParseCrashReporterArguments(argc, argv)) {
        return RunCrashReporter(*reporter, [] {
            return MachineIdentityTexts{L"00-11-22-33-44-55", L"1.2.3.4", L"test-pc"};
        });
    }
    if (argc != 3 && argc != 6) {
        std::fprintf(stderr, "usage: crash_program <place> <kind> [<pid> <entry> <language>]\n");
        return 2;
    }
    InstallCrashHandlers();
    if (argc == 6) {
        PublishCrashReportSettings(wideFromUtf8(argv[3]), wideFromUtf8(argv[4]),
                                   wideFromUtf8(argv[5]));
    }
    const std::string_view place = argv[1];
    const std::string_view kind = argv[2];
    if (place == "main") {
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
