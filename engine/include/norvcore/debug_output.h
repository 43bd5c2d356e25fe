// The process's one channel for diagnostic text: what the engine's diagnostic
// log, a released form and the scripts' Trace write. It is off unless the
// environment variable KESTROW_DEBUG_OUTPUT is "stderr" or the path of a file
// to append to; a host or a test can take the text itself with Redirect.
#pragma once

#include <functional>
#include <string_view>

#include "norvcore/export.h"

class NORVCORE_API NorvDebugOutput {
  public:
    // Gets every piece of text written while it is installed, on the writing
    // thread, under the channel's lock: it must not write to the channel.
    using Receiver = std::function<void(std::wstring_view text)>;

    NorvDebugOutput() = delete;

    // Writes the text exactly as given (no line feed added), as one unit:
    // pieces written by different threads never interleave. Any thread. A
    // destination that cannot be written loses the text silently.
    static void Write(std::wstring_view text);

    // Sends every later piece to `receiver` instead of the configured
    // destination; an empty receiver restores the configured destination.
    // Any thread; returns once no write is still using the previous receiver.
    static void Redirect(Receiver receiver);
};
