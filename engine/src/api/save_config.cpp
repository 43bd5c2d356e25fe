/*
 * Writes one setting into a settings XML file. saveUserSetting asks settingsChangesFileOf which
 * file takes the user's changes and, when that is not the program folder's own config.xml, starts
 * it as an empty config root. saveConfigTo then loads the file, sets or appends the element under
 * the root, and saves it back. NorvAPI::SaveConfig runs this for the running program's folder.
 */
#include "api/save_config.h"

#include <filesystem>

#include "api/program_folder.h"
#include "api/user_places.h"
#include "files/file_replace.h"
#include "files/native_path.h"
#include "norvcore/norv_api.h"
#include "norvcore/xml_document.h"

namespace norv::api {

namespace {

namespace fs = std::filesystem;

// The user's own settings file begins as an empty config root, made the first
// time the user changes something.
bool startUserSettings(const fs::path& file) {
    std::error_code error;
    // An existing file is kept as it is, even one without a config root; saveConfigTo then saves
    // it back unchanged.
    if (fs::exists(file, error)) return true;
    fs::create_directories(file.parent_path(), error);
    // The folder error is checked before anything is written, so no file is made when its folders
    // could not be.
    return !error && files::replaceFileContent(file, "<config/>\n");
}

}  // namespace

bool saveConfigTo(const std::wstring& configFile, const std::wstring& key,
                  const std::wstring& value) {
    XmlDocument document;
    if (!document.load(configFile)) return false;
    // Without a config root nothing is set, yet the document is still saved and the save decides
    // the result.
    if (XmlElement config = document.firstChild(L"config")) {
        XmlElement setting = config.firstChild(key);
        if (!setting) setting = config.appendElement(key);
        if (!setting.setText(value)) return false;
    }
    return document.save(configFile);
}

bool saveUserSetting(const fs::path& programFolder, const std::wstring& key,
                     const std::wstring& value) {
    if (programFolder.empty()) return false;  // never fall back to "/config.xml"
    const fs::path file = settingsChangesFileOf(programFolder);
    if (file.empty()) return false;
    // The program folder's own config.xml is never created here: when it is missing, load fails
    // and the result is false.
    if (file != programFolder / "config.xml" && !startUserSettings(file)) return false;
    return saveConfigTo(files::widePath(file), key, value);
}

}  // namespace norv::api

bool NorvAPI::SaveConfig(const std::wstring& key, const std::wstring& value) {
    // An empty program folder, when the system does not tell, ends in false.
    return norv::api::saveUserSetting(norv::api::programFolder(), key, value);
}
