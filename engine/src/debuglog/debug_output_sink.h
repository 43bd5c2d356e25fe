// Where diagnostic text goes: nowhere, standard error, or a file appended to,
// as a setting text chooses; or a receiver that replaces them for a while.
#pragma once

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace norv::debuglog {

class DebugOutputSink {
  public:
    using Receiver = std::function<void(std::wstring_view text)>;

    // setting: empty for no output, "stderr" for standard error, anything else
    // a file to append to (no output when it cannot be opened).
    explicit DebugOutputSink(std::string_view setting);
    ~DebugOutputSink();
    DebugOutputSink(const DebugOutputSink&) = delete;
    DebugOutputSink& operator=(const DebugOutputSink&) = delete;

    // One piece, written whole and flushed (as UTF-8) before the next one
    // starts. Any thread.
    void write(std::wstring_view text);
    void redirect(Receiver receiver);

  private:
    std::mutex lock;
    std::FILE* stream = nullptr;
    bool ownsStream = false;
    Receiver receiver;
};

}  // namespace norv::debuglog
