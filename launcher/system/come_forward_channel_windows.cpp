#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <algorithm>
#include <chrono>

#include "platform/utf8_text.h"
#include "platform/wait_handle.h"
#include "system/account_sid_windows.h"
#include "system/come_forward_channel.h"

namespace {

constexpr char kAnswer = '!';
// The whole ask, from the first connect to the answer: a first launcher too
// busy to take it is given up on, never waited for.
constexpr auto kAskLimit = std::chrono::milliseconds(2000);

struct Handle {
    HANDLE value = INVALID_HANDLE_VALUE;
    ~Handle() {
        if (value != INVALID_HANDLE_VALUE && value != nullptr) CloseHandle(value);
    }
};

}  // namespace

// One pipe instance waits for a start at a time; starts that come meanwhile
// find the pipe busy and wait for the next instance, as Linux's queue of
// waiting connections holds them.
struct ComeForwardListener::Pipe {
    std::wstring name;
    PSECURITY_DESCRIPTOR onlyThisUser = nullptr;
    HANDLE instance = INVALID_HANDLE_VALUE;
    HANDLE connected = nullptr;  // manual reset: a start has connected
    OVERLAPPED waiting{};
    bool first = true;

    ~Pipe() {
        if (instance != INVALID_HANDLE_VALUE) {
            CancelIoEx(instance, &waiting);
            DWORD ignored = 0;
            GetOverlappedResult(instance, &waiting, &ignored, TRUE);
            CloseHandle(instance);
        }
        if (connected != nullptr) CloseHandle(connected);
        if (onlyThisUser != nullptr) LocalFree(onlyThisUser);
    }

    // Makes the next instance and waits for its start without blocking. The
    // first instance fails when the name is taken already: then this
    // launcher is not the one asked.
    bool listen() {
        SECURITY_ATTRIBUTES attributes{sizeof attributes, onlyThisUser, FALSE};
        const DWORD mode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED |
                           (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
        HANDLE next = CreateNamedPipeW(
            name.c_str(), mode, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_REJECT_REMOTE_CLIENTS,
            PIPE_UNLIMITED_INSTANCES, 16, 16, 0, &attributes);
        if (next == INVALID_HANDLE_VALUE) return false;
        first = false;
        // The instance answered before is closed only now, so that the name
        // is never free for another process in between. A start reads its
        // answer also after the instance closed.
        if (instance != INVALID_HANDLE_VALUE) CloseHandle(instance);
        instance = next;
        waiting = OVERLAPPED{};
        waiting.hEvent = connected;
        ResetEvent(connected);
        if (ConnectNamedPipe(instance, &waiting)) {
            SetEvent(connected);
            return true;
        }
        const DWORD error = GetLastError();
        if (error == ERROR_PIPE_CONNECTED) SetEvent(connected);
        return error == ERROR_IO_PENDING || error == ERROR_PIPE_CONNECTED;
    }

    // A start that has given up has closed its end: peeking fails then.
    bool stillAsking() const {
        DWORD available = 0;
        return PeekNamedPipe(instance, nullptr, 0, nullptr, &available, nullptr) != 0;
    }

    bool answer() const {
        OVERLAPPED writing{};
        Handle done{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
        if (done.value == nullptr) return false;
        writing.hEvent = done.value;
        DWORD written = 0;
        // One byte fits the pipe's buffer: the write completes at once.
        if (!WriteFile(instance, &kAnswer, 1, &written, &writing) &&
            GetLastError() != ERROR_IO_PENDING)
            return false;
        return GetOverlappedResult(instance, &writing, &written, TRUE) && written == 1;
    }
};

std::string ComeForwardName(const std::filesystem::path& programFolder,
                            const std::filesystem::path& downloadFolder) {
    return "\\\\.\\pipe\\kestrow-" + utf8FromWide(SidText(CurrentUserSid())) + "-" +
           ComeForwardFolderKey(programFolder, downloadFolder);
}

ComeForwardListener::ComeForwardListener(UiThread& uiThread, const std::string& name,
                                         std::function<void()> action)
    : ui(uiThread), comeForward(std::move(action)), pipe(std::make_unique<Pipe>()) {
    pipe->name = wideFromUtf8(name);
    const std::wstring user = SidText(CurrentUserSid());
    const std::wstring access = L"D:P(A;;GA;;;" + user + L")";
    pipe->connected = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (user.empty() || pipe->connected == nullptr ||
        !ConvertStringSecurityDescriptorToSecurityDescriptorW(access.c_str(), SDDL_REVISION_1,
                                                              &pipe->onlyThisUser, nullptr) ||
        !pipe->listen()) {
        pipe.reset();
        return;
    }
    socket = descriptorOf(pipe->connected);
    ui.addEventSource(this);
}

ComeForwardListener::~ComeForwardListener() {
    if (socket >= 0) ui.removeEventSource(this);
}

void ComeForwardListener::readAvailable() {
    DWORD ignored = 0;
    if (!GetOverlappedResult(pipe->instance, &pipe->waiting, &ignored, FALSE) &&
        GetLastError() == ERROR_IO_INCOMPLETE)
        return;
    // Only a start still waiting for its answer counts: one that gave up
    // while this launcher was busy has told its user nothing came.
    if (pipe->stillAsking() && pipe->answer()) ++requests;
    if (!pipe->listen()) {
        // No instance can be made any more: later starts are not answered,
        // and this launcher merely stays where it is.
        ui.removeEventSource(this);
        socket = -1;
    }
}

bool AskToComeForward(const std::string& name) {
    const auto deadline = std::chrono::steady_clock::now() + kAskLimit;
    const auto left = [&deadline] {
        return std::max<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     deadline - std::chrono::steady_clock::now())
                                     .count(),
                                 0);
    };
    const std::wstring pipeName = wideFromUtf8(name);
    Handle connection;
    for (;;) {
        // Identification only: a process that took the name first learns who
        // asks but cannot act as this user.
        connection.value = CreateFileW(pipeName.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT |
                                           SECURITY_IDENTIFICATION,
                                       nullptr);
        if (connection.value != INVALID_HANDLE_VALUE) break;
        // Busy: the first launcher is answering another start, or its loop
        // has not come round to this one yet.
        if (GetLastError() != ERROR_PIPE_BUSY || left() == 0) return false;
        WaitNamedPipeW(pipeName.c_str(), static_cast<DWORD>(std::max<int64_t>(left(), 1)));
    }
    Handle done{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    if (done.value == nullptr) return false;
    OVERLAPPED reading{};
    reading.hEvent = done.value;
    char answer = 0;
    DWORD got = 0;
    if (!ReadFile(connection.value, &answer, 1, &got, &reading)) {
        if (GetLastError() != ERROR_IO_PENDING) return false;
        if (WaitForSingleObject(done.value, static_cast<DWORD>(left())) != WAIT_OBJECT_0)
            CancelIoEx(connection.value, &reading);
        // Also when the wait ran out: an answer that came just then was
        // counted by the first launcher.
        if (!GetOverlappedResult(connection.value, &reading, &got, TRUE)) return false;
    }
    return got == 1 && answer == kAnswer;
}
