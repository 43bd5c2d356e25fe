#include "api/save_config.h"

#include "norvcore/norv_api.h"
#include "norvcore/xml_document.h"

namespace norv::api {

bool saveConfigTo(const std::wstring& configFile, const std::wstring& key,
                  const std::wstring& value) {
    XmlDocument document;
    if (!document.load(configFile)) return false;
    if (XmlElement config = document.firstChild(L"config")) {
        XmlElement setting = config.firstChild(key);
        if (!setting) setting = config.appendElement(key);
        if (!setting.setText(value)) return false;
    }
    return document.save(configFile);
}

}  // namespace norv::api

bool NorvAPI::SaveConfig(const std::wstring& key, const std::wstring& value) {
    const std::wstring folder = GetAppPath();
    if (folder.empty()) return false;  // never fall back to "/config.xml"
    return norv::api::saveConfigTo(folder + L"/config.xml", key, value);
}
