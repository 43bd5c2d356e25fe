/*
 * Outside Windows the program can never be running under Wine.
 */
#include "wine_skip.h"

bool RunningUnderWine() { return false; }
