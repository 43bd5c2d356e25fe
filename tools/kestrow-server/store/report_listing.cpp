#include "store/report_listing.h"

#include <string_view>

namespace kestrow::server {

namespace {

bool needsQuotes(std::string_view value) {
    if (value.empty()) return true;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F || c == '"' || c == '\\') return true;
    }
    return false;
}

std::string listingValue(std::string_view value) {
    if (!needsQuotes(value)) return std::string(value);
    constexpr char kHexDigits[] = "0123456789ABCDEF";
    std::string quoted = "\"";
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                quoted += "\\\"";
                break;
            case '\\':
                quoted += "\\\\";
                break;
            case '\n':
                quoted += "\\n";
                break;
            case '\r':
                quoted += "\\r";
                break;
            case '\t':
                quoted += "\\t";
                break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    quoted += "\\x";
                    quoted += kHexDigits[byte >> 4];
                    quoted += kHexDigits[byte & 0x0F];
                } else {
                    quoted += c;
                }
        }
    }
    return quoted + "\"";
}

void addField(std::string& line, const char* name, const ReportField& value) {
    if (value) line += std::string(" ") + name + "=" + listingValue(*value);
}

std::string lineStart(const char* kind, const ReportArrival& arrival) {
    return std::string(kind) + " " + std::to_string(arrival.id) + " " + arrival.receivedAt + " " +
           listingValue(arrival.peer);
}

}  // namespace

std::string eventReportLine(const EventReport& report) {
    std::string line = lineStart("event", report);
    addField(line, "pid", report.pid);
    addField(line, "version", report.version);
    addField(line, "event", std::to_string(report.event));
    addField(line, "param", report.param);
    addField(line, "param2", report.param2);
    addField(line, "logid", report.logid);
    addField(line, "pc", report.pc);
    addField(line, "mac", report.mac);
    addField(line, "debug", report.debug);
    addField(line, "msg", report.msg);
    return line;
}

std::string crashReportLine(const CrashReport& report) {
    std::string line = lineStart("crash", report);
    addField(line, "pid", report.pid);
    addField(line, "mac", report.mac);
    addField(line, "version", report.version);
    addField(line, "pc", report.pc);
    if (report.dumpSize) {
        addField(line, "dump", report.dumpName.value_or(""));
        addField(line, "size", std::to_string(*report.dumpSize));
    } else {
        line += " dump=none";
    }
    return line;
}

}  // namespace kestrow::server
