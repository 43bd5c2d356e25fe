/*
 * Builds the reports one simulated install is expected to send, in order, and identity() renders
 * each as text for comparison. Each part adds a pair of reports. An install numbered 9 mod 10
 * stops at part 2 with a failure pair, and one numbered 24 mod 25 ends in a crash after the part
 * pairs.
 */
#include "install_reports.h"

namespace reportload {

std::string PlannedReport::identity() const {
    // A crash's identity carries none of its fields.
    if (crash) return "crash";
    return std::to_string(event) + " " + std::to_string(param) + " " + std::to_string(param2) +
           " " + msg;
}

std::vector<PlannedReport> installReports(int number, int parts) {
    // For example, 19 fails and 24 crashes; 49 matches both, but the failure returns first. The
    // failure needs at least two parts.
    const bool fails = number % 10 == 9;
    const bool crashes = number % 25 == 24;
    std::vector<PlannedReport> reports = {{false, 1, 0, 0, ""}};
    for (int part = 1; part <= parts; ++part) {
        // The two reports of a part differ only in their message, "0" then "1".
        reports.push_back({false, 6, part, parts, "0"});
        if (fails && part == 2) {
            reports.push_back({false, 18, 0, 0, "The downloaded part does not match its MD5."});
            reports.push_back({false, 0, 0, 0, ""});
            return reports;
        }
        reports.push_back({false, 6, part, parts, "1"});
    }
    reports.push_back({false, 7, 0, 0, ""});
    if (crashes) {
        reports.push_back({true, 0, 0, 0, ""});
        return reports;
    }
    for (int part = 1; part <= parts; ++part) reports.push_back({false, 8, part, parts, ""});
    for (int part = 1; part <= parts; ++part) reports.push_back({false, 10, part, parts, ""});
    reports.push_back({false, 22, 0, 0, ""});
    reports.push_back({false, 23, 0, 0, "/home/user/KestrowDownload/product/setup.exe"});
    reports.push_back({false, 17, 0, 0, ""});
    reports.push_back({false, 0, 0, 0, ""});
    return reports;
}

}  // namespace reportload
