// The Windows crash program: starts as the launcher does (settings record,
// crash handlers, settings file config.xml in the current folder, settings
// handed to the crash handling) and then crashes on purpose.
//   crash_program <place> <kind>
// place: main (the main thread) or thread (another thread);
// kind: access (an access violation), divide (an integer division by zero),
// abort, terminate (an uncaught exception), overflow (a stack overflow).
// (divide and overflow hang in the dump or the reporter's start under Wine,
// so the tests do not run them yet.)
// The crash reporter role is the program itself, as in the launcher.
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "crash/crash_handlers.h"
#include "crash/crash_reporter.h"
#include "deliberate_faults.h"
#include "platform/program_arguments.h"
#include "settings/launcher_settings.h"
#include "settings/settings_reader.h"
#include "testkit/fake_drive_source.h"

namespace {

void crashOfKind(const std::string& kind) {
    if (kind == "access") {
        *reinterpret_cast<volatile int*>(invalidAddress) = 1;
    } else if (kind == "divide") {
        std::printf("%d\n", seven / zero);
    } else if (kind == "abort") {
        std::abort();
    } else if (kind == "terminate") {
        throw std::runtime_error("deliberate");
    } else if (kind == "overflow") {
        std::printf("%d\n", recurseForever(0));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = ProgramArguments(argc, argv);
    std::vector<const char*> texts;
    for (const std::string& argument : arguments) texts.push_back(argument.c_str());
    if (const auto reporter =
            ParseCrashReporterArguments(static_cast<int>(texts.size()), texts.data())) {
        return RunCrashReporter(*reporter);
    }
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: crash_program <place> <kind>\n");
        return 2;
    }
    const std::string place = arguments[1];
    const std::string kind = arguments[2];

    CreateLauncherSettings();
    InstallCrashHandlers();
    testsupport::FakeDriveSource drives({});
    ReadSettingsFile(*theSettings, L"config.xml", drives);
    PublishCrashReportSettings(*theSettings);

    if (place == "main") {
        crashOfKind(kind);
    } else {
        std::thread([kind] { crashOfKind(kind); }).join();
    }
    std::fprintf(stderr, "crash_program: no crash happened\n");
    return 1;
}
