/*
 * Runs the reporter role. It first blocks on the crash message, then builds the form fields from
 * the arguments and the machine identity, and posts the dump to the address CrashReportUrl derives
 * from the entry.
 */
#include "crash/crash_reporter.h"

#include <norvcore/norv_api.h>
#include <norvcore/request_param_list.h>

#include <cstdio>
#include <exception>
#include <memory>

#include "crash/crash_report_texts.h"
#include "platform/front_end_factory.h"
#include "platform/ui_thread.h"
#include "platform/utf8_text.h"
#include "platform/window_system.h"
#include "system/machine_identity.h"

namespace {

void showCrashMessage(const std::wstring& text) {
    // Declared first so it is destroyed last, after the front-end and the window system built on
    // it.
    UiThread ui;
    std::unique_ptr<FrontEnd> frontEnd;
    try {
        frontEnd = makeFrontEnd(ui);
    } catch (const std::exception& failure) {
        // Without a front-end the user still learns why the program ended.
        std::fprintf(stderr, "kestrow: %s\n%s\n", failure.what(), utf8FromWide(text).c_str());
        return;
    }
    WindowSystem windows(ui, *frontEnd);
    windows.messageBox(text, kCrashCaption, MessageBoxIcon::Warning);
}

void addText(RequestParamList& fields, const wchar_t* name, const std::wstring& value) {
    // The length passed is a count of wchar_t units, converted to int.
    fields.Add(name, value.c_str(), static_cast<int>(value.size()));
}

}  // namespace

int RunCrashReporter(const CrashReporterArguments& arguments) {
    showCrashMessage(CrashMessageFor(arguments.language));

    RequestParamList fields;
    addText(fields, L"pid", arguments.pid);
    addText(fields, L"mac", GetFirstMacAddress());
    addText(fields, L"version", GetProductVersion());
    addText(fields, L"pc", GetMachineName());
    NorvAPI::POST(CrashReportUrl(arguments.entry).c_str(), &fields, arguments.dumpFile.c_str());
    // The result is 0 whether or not the post got through, because POST's outcome is not checked.
    return 0;
}
