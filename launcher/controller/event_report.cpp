/*
 * Builds the server's event reports: the report URL derived from the package entry URL, and the
 * form of fields each report posts.
 */
#include "controller/event_report.h"

#include "settings/launcher_settings.h"
#include "system/machine_identity.h"

namespace {

void addText(RequestParamList& form, const wchar_t* name, const std::wstring& value) {
    // The text goes in with its length as an int count.
    form.Add(name, value.c_str(), static_cast<int>(value.size()));
}

}  // namespace

std::wstring ReportUrl(const std::wstring& entry) {
    static const std::wstring from = L"get_package";
    std::wstring url = entry;
    // The search resumes at at + 3, the length of "log", so inserted text is never searched again;
    // for example, a/get_package/b becomes a/log/b.
    for (size_t at = url.find(from); at != std::wstring::npos; at = url.find(from, at + 3))
        url.replace(at, from.size(), L"log");
    return url;
}

RequestParamList EventReportForm(const std::wstring& packagePid, int event, int param, int param2,
                                 const std::wstring& msg, int debug) {
    RequestParamList form;
    addText(form, L"pid", packagePid);
    addText(form, L"version", GetProductVersion());
    form.Add(L"event", event);
    form.Add(L"param", param);
    form.Add(L"param2", param2);
    addText(form, L"logid", reportLogId);
    addText(form, L"pc", reportComputerName);
    addText(form, L"mac", GetFirstMacAddress());
    form.Add(L"debug", debug);
    // An empty message leaves the field out altogether rather than sending it empty.
    if (!msg.empty()) addText(form, L"msg", msg);
    return form;
}
