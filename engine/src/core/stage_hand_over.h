// The moment a stage is handed over: a queue stage, chosen from the status a
// moment ago, is about to claim its working status; a stopping queue's
// supervisor is about to look whether anything still works; the download
// stage has claimed DOWNLOADING and is about to start a part; a mission's
// stage thread has just been started while its monitor still counts as
// starting it; a mission's transfer, its run ended short or stalled, is about
// to claim CANCELING for a restart; a mission's monitor is about to announce
// its run's cancel, or has raised its last event and is about to claim a
// pending restart. The product passes straight through; tests hold the thread
// here to land a stop or a cancel exactly in that window. Not part of the
// exported interface.
#pragma once

#include <functional>

#include "norvcore/norv_event.h"

namespace norv {

// Whose stage is handed over: the two share the status names (a queue and a
// mission both have DOWNLOADING and COMBINING). NextPart is the queue's
// download stage between its claim and the start of the part it picked.
enum class HandOverOf { Queue, Mission, NextPart };

using StageHandOverHook = std::function<void(HandOverOf whose, NorvMissionStatus working)>;

// Called, on the thread that hands over:
// - (Queue, s) by every stage of the queue just before it claims s, and
//   (Queue, CANCELED) by a stopping queue's supervisor before each look at
//   whether anything still works;
// - (NextPart, DOWNLOADING) by the download stage after its claim, before it
//   starts the part;
// - (Mission, s) by a mission's monitor right after it started the stage of
//   s; (Mission, CANCELING) by a mission's transfer before it claims
//   CANCELING to restart; (Mission, CANCELED) by a monitor before it raises
//   the MISSION_CANCEL of its run; (Mission, NONE) by a monitor after its
//   last event, before it claims a pending restart.
void atStageHandOver(HandOverOf whose, NorvMissionStatus working);
// Installs the test's hook (an empty one removes it). Any thread.
void setStageHandOverHook(StageHandOverHook hook);

}  // namespace norv
