/*
 * Works out where a program's settings and state go. productIdIn reads the id from the program
 * folder's config.xml and falls back to "kestrow" unless IsProductId accepts it.
 * settingsChangesFileOf picks that config.xml when files may be created in the folder, else
 * "<config home>/<id>/config.xml". The NorvUserPlaces members apply both to the running program's
 * folder.
 */
#include "api/user_places.h"

#include "api/program_folder.h"
#include "files/folder_access.h"
#include "files/native_path.h"
#include "norvcore/norv_user_places.h"
#include "norvcore/xml_document.h"

namespace norv::api {

namespace fs = std::filesystem;

namespace {

constexpr wchar_t kUnnamedProduct[] = L"kestrow";

}  // namespace

std::wstring productIdIn(const fs::path& programFolder) {
    XmlDocument document;
    // A missing or unloadable config.xml gives the fallback name.
    if (!document.load(files::widePath(programFolder / "config.xml"))) return kUnnamedProduct;
    const XmlElement config = document.firstChild(L"config");
    const XmlElement id = config ? config.firstChild(L"id") : XmlElement();
    const std::wstring named = id ? id.text() : std::wstring();
    // The id becomes a folder name, so an empty or rejected one gives "kestrow".
    return NorvUserPlaces::IsProductId(named) ? named : kUnnamedProduct;
}

fs::path settingsChangesFileOf(const fs::path& programFolder) {
    // The program folder wins whenever files can be created there, even when a user's own file
    // exists already.
    if (files::mayCreateFilesIn(programFolder)) return programFolder / "config.xml";
    const fs::path home = userConfigHome();
    if (home.empty()) return {};
    return home / files::nativePath(productIdIn(programFolder)) / "config.xml";
}

}  // namespace norv::api

std::wstring NorvUserPlaces::ProductId() {
    return norv::api::productIdIn(norv::api::programFolder());
}

bool NorvUserPlaces::IsProductId(const std::wstring& text) {
    // "a" fails on length, "my..app" on "..", "-app" on its first character; "my-app.2" passes,
    // and so does nothing with upper case.
    if (text.size() < 2 || text.size() > 64 || text.find(L"..") != std::wstring::npos) return false;
    const auto letterOrDigit = [](wchar_t c) {
        return (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9');
    };
    if (!letterOrDigit(text.front())) return false;
    for (const wchar_t c : text)
        if (!letterOrDigit(c) && c != L'.' && c != L'-') return false;
    return true;
}

std::wstring NorvUserPlaces::SettingsChangesFile() {
    const std::filesystem::path folder = norv::api::programFolder();
    // An unknown program folder gives an empty name rather than a path built from an empty folder.
    if (folder.empty()) return {};
    return norv::files::widePath(norv::api::settingsChangesFileOf(folder));
}

std::wstring NorvUserPlaces::StateFolder() {
    const std::filesystem::path home = norv::api::userStateHome();
    if (home.empty()) return {};
    return norv::files::widePath(home / norv::files::nativePath(ProductId()));
}
