// The replay test of fuzz targets: every saved input, the corpus the fuzzer
// built and every crash it ever found, fed to the same entry function as the
// fuzzer's, so that an input that once broke a parser stays a regression
// test. A test program instantiates FuzzReplay with its table of targets:
//   INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ValuesIn(table), targetName);
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "named_entry.h"

namespace kestrow::fuzz {

class FuzzReplay : public ::testing::TestWithParam<NamedEntry> {};

// The test name of a target: its own name.
std::string targetName(const ::testing::TestParamInfo<NamedEntry>& info);

}  // namespace kestrow::fuzz
