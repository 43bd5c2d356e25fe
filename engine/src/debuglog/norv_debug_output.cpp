#include <cstdlib>

#include "debuglog/debug_output_sink.h"
#include "norvcore/debug_output.h"

namespace {

norv::debuglog::DebugOutputSink& processSink() {
    // Never destroyed: threads that are still running while the process exits
    // may write diagnostics after static destructors have run.
    static auto* sink = [] {
        const char* setting = std::getenv("KESTROW_DEBUG_OUTPUT");
        return new norv::debuglog::DebugOutputSink(setting ? setting : "");
    }();
    return *sink;
}

}  // namespace

void NorvDebugOutput::Write(std::wstring_view text) { processSink().write(text); }

void NorvDebugOutput::Redirect(Receiver receiver) { processSink().redirect(std::move(receiver)); }
