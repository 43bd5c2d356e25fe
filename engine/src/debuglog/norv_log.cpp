/*
 * Collects log pieces in one process-wide buffer under a mutex, then writes them all to the debug
 * output between two separators. Start empties the buffer and puts a separator first. The Add
 * calls append a piece and, when asked, a separate newline entry. Output writes the buffer and
 * empties it.
 */
#include "norvcore/norv_log.h"

#include <ctime>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "debuglog/local_time.h"
#include "norvcore/debug_output.h"
#include "text/fixed_decimal.h"

namespace {

constexpr std::wstring_view kSeparator = L"============================================\n";

struct LogBuffer {
    std::mutex lock;
    std::vector<std::wstring> entries;
};

LogBuffer& processBuffer() {
    // Never destroyed: a thread may still log while the process exits.
    static auto* buffer = new LogBuffer;
    return *buffer;
}

void append(std::wstring text, bool newline) {
    LogBuffer& buffer = processBuffer();
    std::lock_guard guard(buffer.lock);
    buffer.entries.push_back(std::move(text));
    if (newline) buffer.entries.emplace_back(L"\n");
}

std::wstring localTimeText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // When the system cannot convert the time, the entry is just the label with no time after it.
    if (!norv::debuglog::localTimeOf(now, local)) return L"Time: ";
    char text[100];
    // strftime gives the length it wrote, and 0 when the text does not fit, which makes an empty
    // entry.
    const size_t length = std::strftime(text, sizeof text, "Time: %Y-%m-%d %H:%M:%S", &local);
    // The formatted text is ASCII, so widening each byte on its own is enough.
    return std::wstring(text, text + length);
}

}  // namespace

void NorvLog::Start() {
    LogBuffer& buffer = processBuffer();
    std::lock_guard guard(buffer.lock);
    buffer.entries.clear();
    buffer.entries.emplace_back(kSeparator);
}

void NorvLog::AddTime(bool newline) { append(localTimeText(), newline); }

void NorvLog::Add(const wchar_t* text, bool newline) { append(text ? text : L"", newline); }

void NorvLog::Add(int value, bool newline) { append(std::to_wstring(value), newline); }

void NorvLog::Add(long value, bool newline) { append(std::to_wstring(value), newline); }

void NorvLog::Add(double value, bool newline) {
    append(norv::text::fixedDecimal(value, 2, 5), newline);
}

void NorvLog::Output() {
    LogBuffer& buffer = processBuffer();
    // The lock is held while writing, so pieces added meanwhile wait and land in the next Output.
    std::lock_guard guard(buffer.lock);
    NorvDebugOutput::Write(kSeparator);
    for (const auto& entry : buffer.entries) NorvDebugOutput::Write(entry);
    NorvDebugOutput::Write(kSeparator);
    buffer.entries.clear();
}
