// Takes what is written to the debug output channel while it lives.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "norvcore/debug_output.h"

namespace testsupport {

class DebugOutputCapture {
  public:
    DebugOutputCapture() {
        NorvDebugOutput::Redirect([this](std::wstring_view text) {
            std::lock_guard guard(lock);
            written.emplace_back(text);
        });
    }
    ~DebugOutputCapture() { NorvDebugOutput::Redirect({}); }
    DebugOutputCapture(const DebugOutputCapture&) = delete;
    DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;

    // Every write so far, one element each.
    std::vector<std::wstring> pieces() const {
        std::lock_guard guard(lock);
        return written;
    }
    std::wstring text() const {
        std::wstring all;
        for (const auto& piece : pieces()) all += piece;
        return all;
    }
    void clear() {
        std::lock_guard guard(lock);
        written.clear();
    }

  private:
    mutable std::mutex lock;
    std::vector<std::wstring> written;
};

}  // namespace testsupport
