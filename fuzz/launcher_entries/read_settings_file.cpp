/*
 * Fuzz entry that reads any bytes as config.xml through ReadSettingsFile, with a fake drive source
 * that offers one scratch folder. The settings start from marked values, so the checks can tell
 * which fields the read touched. The shutdown flag must end false. A file that did not load must
 * leave the other fields unchanged. A loaded one must end with saveloc as the drive's download
 * folder or an existing path. Afterwards the scratch folder may hold only the input and an empty
 * drive folder.
 */
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "launcher_fuzz_entries.h"
#include "norvcore/norv_api.h"
#include "platform/utf8_text.h"
#include "scratch/scratch_folder.h"
#include "settings/settings_reader.h"
#include "testkit/fake_drive_source.h"

namespace kestrow::fuzz {

namespace {

namespace fs = std::filesystem;

// Values no input can produce by accident, to see which fields a read changed.
LauncherSettings markedSettings() {
    LauncherSettings settings;
    settings.entry = L"entry before";
    settings.pid = L"pid before";
    settings.language = L"language before";
    settings.mode = L"mode before";
    settings.testing = true;
    settings.saveloc = L"saveloc before";
    settings.shutdownWhenDone = true;
    return settings;
}

}  // namespace

int readSettingsFile(const uint8_t* data, size_t size) {
    const fs::path scratch = scratchFolder("settings_file");
    const fs::path file = scratch / "config.xml";
    const fs::path drive = scratch / "drive";
    // create_directory leaves an existing folder as it is, so later runs reuse it; the check at
    // the end requires it to be empty again.
    fs::create_directory(drive);
    writeScratchFile(file, data, size);
    testsupport::FakeDriveSource drives{{{drive, DriveSpace{1000, 500}}}};

    const LauncherSettings before = markedSettings();
    LauncherSettings settings = before;
    ReadSettingsFile(settings, wideFromUtf8(file.string()), drives);

    // This is required for every input, including one that fails to load.
    if (settings.shutdownWhenDone) std::abort();
    if (!settings.configLoaded) {
        if (settings.entry != before.entry || settings.pid != before.pid ||
            settings.language != before.language || settings.mode != before.mode ||
            settings.testing != before.testing || settings.saveloc != before.saveloc)
            std::abort();
    } else if (settings.saveloc != DownloadFolderOnDrive(wideFromUtf8(drive.string())) &&
               !NorvAPI::FileExists(settings.saveloc.c_str())) {
        std::abort();
    }

    // Reading changes no file: the drive probe is gone again.
    if (!fs::is_empty(drive)) std::abort();
    // Any other name here is a file the read created and left behind.
    const std::set<std::string> allowed = {"config.xml", "drive"};
    for (const auto& item : fs::directory_iterator(scratch))
        if (!allowed.count(item.path().filename().string())) std::abort();
    return 0;
}

}  // namespace kestrow::fuzz
