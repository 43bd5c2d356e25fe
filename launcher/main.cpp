// kestrow: downloads the configured product's package, extracts it and starts
// its setup program. The launcher has no command-line options of its own; the
// one exception is the crash reporter role, which only the crash handler
// starts (crash/crash_reporter_arguments.h).
#include "app/kestrow_app.h"
#include "crash/crash_reporter.h"
#include "platform/program_arguments.h"
#include "platform/utf8_text.h"
#include "settings/launcher_settings.h"

int main(int argc, char** argv) {
    const std::vector<std::string> given = ProgramArguments(argc, argv);
    std::vector<const char*> texts;
    for (const std::string& argument : given) texts.push_back(argument.c_str());
    if (const auto reporter =
            ParseCrashReporterArguments(static_cast<int>(texts.size()), texts.data())) {
        return RunCrashReporter(*reporter);
    }
    // The order matters and is kept here rather than left to static
    // initialisation: the settings record exists before the application object
    // reads the settings file into it, and both before the window runs.
    CreateLauncherSettings();
    std::vector<std::wstring> arguments;
    for (size_t i = 1; i < given.size(); ++i) arguments.push_back(wideFromUtf8(given[i]));
    CKestrowApp app(std::move(arguments));
    app.InitInstance();
    return app.exitCode();
}
