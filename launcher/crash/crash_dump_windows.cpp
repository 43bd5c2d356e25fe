#include <windows.h>
// After windows.h, which it needs.
#include <dbghelp.h>

#include <cstring>
#include <iterator>

#include "crash/crash_dump.h"

void PrepareCrashDump() {
    // dbghelp.dll is loaded with the program (an import), so the filter
    // loads nothing; its first call still sets up its state.
    MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), nullptr, MiniDumpNormal, nullptr,
                      nullptr, nullptr);
}

void WriteCrashDump(const char* path, const CrashCause& info, const char* reason) {
    // On the crashing thread's stack: the heap may be what broke.
    wchar_t widePath[MAX_PATH * 4];
    if (MultiByteToWideChar(CP_UTF8, 0, path, -1, widePath, static_cast<int>(std::size(widePath))) ==
        0)
        return;
    HANDLE file = CreateFileW(widePath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    MINIDUMP_EXCEPTION_INFORMATION exception{};
    exception.ThreadId = GetCurrentThreadId();
    exception.ExceptionPointers = const_cast<EXCEPTION_POINTERS*>(&info);
    exception.ClientPointers = FALSE;
    MINIDUMP_USER_STREAM comment{};
    MINIDUMP_USER_STREAM_INFORMATION streams{};
    if (reason != nullptr) {
        comment.Type = CommentStreamA;
        comment.BufferSize = static_cast<ULONG>(std::strlen(reason) + 1);
        comment.Buffer = const_cast<char*>(reason);
        streams.UserStreamCount = 1;
        streams.UserStreamArray = &comment;
    }
    // Every thread's stack and registers, the modules with their versions and
    // the handles: what a debugger needs to place the crash, without the
    // whole memory of the process (which would hold the user's downloads).
    const auto kind = static_cast<MINIDUMP_TYPE>(MiniDumpWithThreadInfo | MiniDumpWithHandleData |
                                                 MiniDumpWithUnloadedModules);
    MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file, kind, &exception,
                      reason != nullptr ? &streams : nullptr, nullptr);
    CloseHandle(file);
}
