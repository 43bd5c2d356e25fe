// kestrow: downloads the configured product's package, extracts it and starts
// its setup program. The launcher has no command-line options of its own.
#include "app/kestrow_app.h"
#include "app/launcher_settings.h"

int main() {
    // The order matters and is kept here rather than left to static
    // initialisation: the settings record exists before the application object
    // reads the settings file into it, and both before the window runs.
    CreateLauncherSettings();
    CKestrowApp app;
    app.InitInstance();
    return app.exitCode();
}
