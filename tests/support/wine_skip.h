// Tests that Wine cannot run, because a call they need is missing or behaves
// differently there, skip under Wine only, with the reason printed; on Windows
// and Linux they run.
#pragma once

#include <gtest/gtest.h>

// True when this Windows program runs under Wine (its ntdll.dll exports
// wine_get_version); false on Windows and on Linux.
bool RunningUnderWine();

#define SKIP_UNDER_WINE(reason)                                     \
    do {                                                            \
        if (RunningUnderWine()) GTEST_SKIP() << "Wine: " << reason; \
    } while (false)
