// kestrow: downloads the configured product's package, extracts it and starts
// its setup program. The launcher has no command-line options of its own; the
// one exception is the crash reporter role, which only the crash handler
// starts (crash/crash_reporter_arguments.h).
#include "app/kestrow_app.h"
#include "crash/crash_reporter.h"
#include "platform/utf8_text.h"
#include "settings/launcher_settings.h"

int main(int argc, char** argv) {
    if (const auto reporter = ParseCrashReporterArguments(argc, argv)) {
        return RunCrashReporter(*reporter);
    }
    // The order matters and is kept here rather than left to static
    // initialisation: the settings record exists before the application object
    // reads the settings file into it, and both before the window runs.
    CreateLauncherSettings();
    std::vector<std::wstring> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(wideFromUtf8(argv[i]));
    CKestrowApp app(std::move(arguments));
    app.InitInstance();
    return app.exitCode();
}
