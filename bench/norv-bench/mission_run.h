// The transfer half of the pipeline alone: every part of a package fetched by
// its own mission (ranges, range join, MD5 check), one after another, without
// the queue's part join and extraction. This is the work comparable to a
// download tool that verifies what it fetched.
#pragma once

#include <string>

#include "package_source.h"

namespace norvbench {

// Runs the missions into `outFolder` (created if missing) and prints one line
// per part: "<file> <seconds>". False with `error` set when a mission failed.
bool runMissions(const NorvPackageReply& plan, const std::string& outFolder,
                 std::string& error);

}  // namespace norvbench
