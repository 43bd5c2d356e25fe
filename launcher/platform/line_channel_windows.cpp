#include <io.h>
#include <windows.h>

#include <map>
#include <mutex>
#include <thread>

#include "platform/line_channel.h"
#include "platform/wait_handle.h"

// What one thread of the process reads from an input handle. A console or a
// pipe cannot be asked whether a read would block, so the thread blocks in
// the read instead of the UI thread; it lives until the input ends, also
// when no channel is left, and a later channel on the same input takes over
// what it read meanwhile.
struct InputReader {
    HANDLE source = INVALID_HANDLE_VALUE;
    // Manual reset: set while bytes wait or once the input has ended.
    HANDLE ready = nullptr;
    std::mutex lock;
    std::string bytes;
    bool ended = false;

    ~InputReader() {
        if (ready != nullptr) CloseHandle(ready);
    }
};

namespace {

std::string utf8Of(const wchar_t* text, int length) {
    if (length == 0) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring wideOf(std::string_view text) {
    if (text.empty()) return {};
    const int length = static_cast<int>(text.size());
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    std::wstring out(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), length, out.data(), size);
    return out;
}

bool isConsole(HANDLE handle) {
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != 0;
}

// One read of the console, as UTF-8 whatever the console's code page; false at
// the end of input (Ctrl+Z at the start of a line, or the console gone). A
// character split between reads (a surrogate pair) waits in `carry`.
bool readConsole(HANDLE source, std::wstring& carry, std::string& chunk) {
    wchar_t buffer[1024];
    DWORD got = 0;
    if (!ReadConsoleW(source, buffer, static_cast<DWORD>(std::size(buffer)), &got, nullptr) ||
        got == 0 || buffer[0] == 0x1A)
        return false;
    carry.append(buffer, got);
    size_t whole = carry.size();
    if (IS_HIGH_SURROGATE(carry.back())) --whole;
    chunk = utf8Of(carry.data(), static_cast<int>(whole));
    carry.erase(0, whole);
    return true;
}

// One read of a pipe or file; false at its end or on an error. A pipe may
// deliver an empty write, which is no end.
bool readBytes(HANDLE source, bool pipe, std::string& chunk) {
    char buffer[4096];
    DWORD got = 0;
    if (!ReadFile(source, buffer, sizeof buffer, &got, nullptr)) return false;
    if (got == 0) return pipe;
    chunk.assign(buffer, got);
    return true;
}

void readUntilEnd(const std::shared_ptr<InputReader>& reader) {
    const bool console = isConsole(reader->source);
    const bool pipe = GetFileType(reader->source) == FILE_TYPE_PIPE;
    std::wstring carry;
    for (bool more = true; more;) {
        std::string chunk;
        more = console ? readConsole(reader->source, carry, chunk)
                       : readBytes(reader->source, pipe, chunk);
        const std::lock_guard guard(reader->lock);
        reader->bytes += chunk;
        reader->ended = !more;
        // Under the lock: a channel that empties the buffer resets the event
        // in the same step, so no byte is left without a set event.
        if (!chunk.empty() || !more) SetEvent(reader->ready);
    }
}

// The reader of `source`: the running one, else a new one.
std::shared_ptr<InputReader> readerFor(HANDLE source) {
    static std::mutex lock;
    // Never destroyed: reader threads may outlive static destruction.
    static auto* const readers = new std::map<HANDLE, std::shared_ptr<InputReader>>;
    const std::lock_guard guard(lock);
    std::shared_ptr<InputReader>& reader = (*readers)[source];
    if (reader) {
        const std::lock_guard readerGuard(reader->lock);
        if (!reader->ended) return reader;
    }
    reader = std::make_shared<InputReader>();
    reader->source = source;
    reader->ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (reader->ready == nullptr) {
        reader->ended = true;
        return reader;
    }
    std::thread([reader] { readUntilEnd(reader); }).detach();
    return reader;
}

}  // namespace

LineChannel::LineChannel(int inputFd, int outputFd) : input(inputFd), output(outputFd) {
    const auto source = reinterpret_cast<HANDLE>(_get_osfhandle(input));
    if (source == INVALID_HANDLE_VALUE) {
        ended = true;
        return;
    }
    reader = readerFor(source);
    if (reader->ready == nullptr) ended = true;
}

int LineChannel::inputDescriptor() const { return ended ? -1 : descriptorOf(reader->ready); }

void LineChannel::readAvailable() {
    if (ended) {
        return;
    }
    std::string bytes;
    bool inputEnded = false;
    {
        const std::lock_guard guard(reader->lock);
        bytes.swap(reader->bytes);
        inputEnded = reader->ended;
        if (!inputEnded) ResetEvent(reader->ready);
    }
    append(bytes.data(), bytes.size());
    if (inputEnded) endInput();
}

void LineChannel::writeLine(std::string_view line) {
    const auto target = reinterpret_cast<HANDLE>(_get_osfhandle(output));
    if (target == INVALID_HANDLE_VALUE) return;
    std::string text(line);
    text.push_back('\n');
    if (isConsole(target)) {
        // The console shows UTF-16 as it is, whatever its code page.
        const std::wstring wide = wideOf(text);
        size_t done = 0;
        while (done < wide.size()) {
            DWORD put = 0;
            if (!WriteConsoleW(target, wide.data() + done, static_cast<DWORD>(wide.size() - done),
                               &put, nullptr) ||
                put == 0)
                return;
            done += put;
        }
        return;
    }
    size_t done = 0;
    while (done < text.size()) {
        DWORD put = 0;
        if (!WriteFile(target, text.data() + done, static_cast<DWORD>(text.size() - done), &put,
                       nullptr) ||
            put == 0)
            return;
        done += put;
    }
}
