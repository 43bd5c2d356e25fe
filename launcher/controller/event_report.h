// The reports of notable moments (start, stop, progress milestones, failures,
// completion, close) that the launcher sends to its server as form posts.
#pragma once

#include <string>

#include "norvcore/request_param_list.h"

// The report URL: the package request URL with every "get_package" made "log".
std::wstring ReportUrl(const std::wstring& entry);

// The form of one report: "pid" (the package reply's), "version", "event",
// "param", "param2", "logid", "pc", "mac", "debug", and "msg" only when `msg`
// is not empty. Reads reportLogId and reportComputerName: UI thread.
RequestParamList EventReportForm(const std::wstring& packagePid, int event, int param, int param2,
                                 const std::wstring& msg, int debug);
