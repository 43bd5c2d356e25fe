#include "controller/engine_event_copy.h"

namespace {

// Copies a borrowed text into `owned` and returns the pointer that stands for
// it: null stays null.
const wchar_t* keep(const wchar_t* borrowed, std::wstring& owned) {
    if (borrowed == nullptr) return nullptr;
    owned = borrowed;
    return owned.c_str();
}

}  // namespace

EngineEventCopy::EngineEventCopy(const NorvEventParams& original) : event(original) {
    event.text = keep(original.text, text);
    event.actual = keep(original.actual, actual);
    event.expected = keep(original.expected, expected);
    event.error = keep(original.error, error);
}
