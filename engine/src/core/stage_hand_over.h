// The moment a stage is handed over: a queue stage, chosen from the status a
// moment ago, is about to claim its working status; a mission's stage thread
// has just been started while its monitor still counts as starting it; a
// mission's transfer, its run ended short or stalled, is about to claim
// CANCELING for a restart. The product passes straight through; tests hold
// the thread here to land a stop or a cancel exactly in that window. Not part
// of the exported interface.
#pragma once

#include <functional>

#include "norvcore/norv_event.h"

namespace norv {

// Whose stage is handed over: the two share the status names (a queue and a
// mission both have DOWNLOADING and COMBINING).
enum class HandOverOf { Queue, Mission };

using StageHandOverHook = std::function<void(HandOverOf whose, NorvMissionStatus working)>;

// Called by every stage of the queue just before it claims `working`, by a
// mission's monitor right after it started the stage of `working`, and by a
// mission's transfer before it claims CANCELING to restart. Any thread.
void atStageHandOver(HandOverOf whose, NorvMissionStatus working);
// Installs the test's hook (an empty one removes it). Not while a queue runs.
void setStageHandOverHook(StageHandOverHook hook);

}  // namespace norv
