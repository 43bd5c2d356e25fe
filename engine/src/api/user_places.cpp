#include "api/user_places.h"

#include <unistd.h>

#include <cstdlib>

#include "api/program_folder.h"
#include "norvcore/norv_user_places.h"
#include "norvcore/xml_document.h"
#include "text/utf8.h"

namespace norv::api {

namespace fs = std::filesystem;

namespace {

constexpr wchar_t kUnnamedProduct[] = L"kestrow";

fs::path xdgFolder(const char* variable, const char* belowHome) {
    if (const char* value = std::getenv(variable); value && *value == '/') return value;
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return fs::path(home) / belowHome;
    return {};
}

}  // namespace

std::wstring productIdIn(const fs::path& programFolder) {
    XmlDocument document;
    if (!document.load(text::fromUtf8((programFolder / "config.xml").string())))
        return kUnnamedProduct;
    const XmlElement config = document.firstChild(L"config");
    const XmlElement id = config ? config.firstChild(L"id") : XmlElement();
    const std::wstring named = id ? id.text() : std::wstring();
    return NorvUserPlaces::IsProductId(named) ? named : kUnnamedProduct;
}

fs::path settingsChangesFileOf(const fs::path& programFolder) {
    if (::access(programFolder.c_str(), W_OK) == 0) return programFolder / "config.xml";
    const fs::path home = userConfigHome();
    if (home.empty()) return {};
    return home / text::toUtf8(productIdIn(programFolder)) / "config.xml";
}

fs::path userConfigHome() { return xdgFolder("XDG_CONFIG_HOME", ".config"); }

fs::path userStateHome() { return xdgFolder("XDG_STATE_HOME", ".local/state"); }

}  // namespace norv::api

std::wstring NorvUserPlaces::ProductId() {
    return norv::api::productIdIn(norv::api::programFolder());
}

bool NorvUserPlaces::IsProductId(const std::wstring& text) {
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
    if (folder.empty()) return {};
    return norv::text::fromUtf8(norv::api::settingsChangesFileOf(folder).string());
}

std::wstring NorvUserPlaces::StateFolder() {
    const std::filesystem::path home = norv::api::userStateHome();
    if (home.empty()) return {};
    return norv::text::fromUtf8((home / norv::text::toUtf8(ProductId())).string());
}
