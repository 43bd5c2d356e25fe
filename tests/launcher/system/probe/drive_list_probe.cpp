// Writes the drives this machine offers for a download, as a process started
// now sees them (a drive letter added while another process runs may show
// only to processes started after it): one line per drive, its root, a tab
// and its download folder, UTF-8, then "end", into the file its argument
// names.
#include <filesystem>
#include <fstream>

#include "platform/program_arguments.h"
#include "platform/utf8_text.h"
#include "system/usable_drives.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = ProgramArguments(argc, argv);
    if (arguments.size() != 2) return 2;
    std::vector<DriveInfo> drives;
    ListUsableDrives(drives);
    std::ofstream out(pathFromWide(wideFromUtf8(arguments[1])), std::ios::binary);
    for (const DriveInfo& drive : drives)
        out << utf8FromWide(drive.root) << '\t' << utf8FromWide(DownloadFolderFor(drive.root))
            << '\n';
    out << "end\n";
    return out ? 0 : 1;
}
