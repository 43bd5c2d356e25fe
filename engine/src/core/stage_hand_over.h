// The moment a stage, chosen from the status a moment ago, claims its working
// status. The product passes straight through; tests hold a stage here to land
// a stop exactly in that window. Not part of the exported interface.
#pragma once

#include <functional>

#include "norvcore/norv_event.h"

namespace norv {

using StageHandOverHook = std::function<void(NorvMissionStatus working)>;

// Called by every stage of the queue just before it claims `working`. Any thread.
void atStageHandOver(NorvMissionStatus working);
// Installs the test's hook (an empty one removes it). Not while a queue runs.
void setStageHandOverHook(StageHandOverHook hook);

}  // namespace norv
