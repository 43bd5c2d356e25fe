// The user's home folder: where the drive list puts the home file system's
// root and where the autostart entry's default folder lies.
#pragma once

#include <filesystem>

// HOME when it is an absolute path, else the user database's home folder of
// this user; empty when neither tells. Any thread.
std::filesystem::path HomeFolder();
