// The lines of `kestrow-server reports`: one per report, fields as
// name=value in the order the launcher sends them, fields that did not come
// left out. A value is written bare unless it is empty or holds spaces,
// quotation marks, backslashes or control characters; then it is quoted, with
// \" \\ \n \r \t and \xNN escapes, so every report stays on one line.
//   event 3 2024-05-01T12:00:00.123Z 127.0.0.1 pid=7 version=1.0.0.1 event=6 ... msg="0"
//   crash 1 2024-05-01T12:00:09.000Z 127.0.0.1 pid=7 mac=... dump=DumpFile.dmp size=5120
#pragma once

#include <string>

#include "store/report_store.h"

namespace kestrow::server {

std::string eventReportLine(const EventReport& report);
std::string crashReportLine(const CrashReport& report);

}  // namespace kestrow::server
