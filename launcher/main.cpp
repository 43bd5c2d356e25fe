// kestrow: downloads the configured product's package, extracts it and starts
// its setup program. The launcher has no command-line options of its own.
#include "app/kestrow_app.h"
#include "app/launcher_settings.h"
#include "platform/utf8_text.h"

int main(int argc, char** argv) {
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
