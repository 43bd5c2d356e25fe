// An engine event that owns its texts. An event's text pointers are borrowed
// from the raiser for the length of one listener call; the copy keeps them
// valid for as long as it lives.
#pragma once

#include <string>

#include "norvcore/norv_event.h"

class EngineEventCopy {
  public:
    explicit EngineEventCopy(const NorvEventParams& event);
    EngineEventCopy(const EngineEventCopy&) = delete;
    EngineEventCopy& operator=(const EngineEventCopy&) = delete;

    // The event, its texts pointing into this copy (null where the original's were).
    const NorvEventParams& params() const { return event; }

  private:
    std::wstring text;
    std::wstring actual;
    std::wstring expected;
    std::wstring error;
    NorvEventParams event;
};
