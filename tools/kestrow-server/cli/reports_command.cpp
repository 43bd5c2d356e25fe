/*
 * Backs the reports command: runReports opens the chosen store read-only, then either saves one
 * crash report's dump to a file through saveDump or prints every event report followed by every
 * crash report, optionally limited to one pid.
 */
#include "cli/reports_command.h"

#include <charconv>
#include <optional>

#include "cli/report_store_option.h"
#include "command/command_error.h"
#include "command/command_options.h"
#include "files/file_replace.h"
#include "store/report_listing.h"
#include "store/report_store.h"

namespace kestrow::server {

namespace {

void saveDump(ReportStore& store, const std::string& idText, const std::string& target,
              std::ostream& out) {
    int64_t id = 0;
    // The id must be the whole text as a decimal number; 12a or empty text is a usage error before
    // the store is queried.
    const auto [end, error] = std::from_chars(idText.data(), idText.data() + idText.size(), id);
    if (error != std::errc() || end != idText.data() + idText.size())
        throw UsageError("--dump needs the number of a crash report");
    const std::optional<std::string> dump = store.crashDump(id);
    // A missing report and a report without a dump give the same error.
    if (!dump) throw CommandError("crash report " + idText + " does not exist or has no dump");
    if (!norv::files::replaceFileContent(target, *dump))
        throw CommandError("cannot write " + target);
    out << "saved the dump of crash report " << idText << " (" << dump->size() << " bytes) to "
        << target << "\n";
}

}  // namespace

void runReports(const std::vector<std::string>& args, std::ostream& out) {
    const CommandOptions given(args, {kDatabaseOption, kReportsOption, "pid", "dump", "out"});
    const std::optional<std::string> dumpId = given.value("dump");
    // Either both of --dump and --out or neither; one alone is refused before any store is opened.
    if (dumpId.has_value() != given.value("out").has_value())
        throw UsageError("--dump and --out go together");
    const auto store = openReportStore(reportStoreLocation(given), ReportStore::Access::Read);
    if (dumpId) {
        saveDump(*store, *dumpId, given.required("out"), out);
        return;
    }
    const std::optional<std::string> pid = given.value("pid");
    for (const EventReport& report : store->eventReports(pid))
        out << eventReportLine(report) << "\n";
    for (const CrashReport& report : store->crashReports(pid))
        out << crashReportLine(report) << "\n";
}

}  // namespace kestrow::server
