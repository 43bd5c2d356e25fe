/*
 * Writes the POSIX text dump from inside the handler. WriteCrashDump opens the file and pushes the
 * header lines through DumpOutput's fixed buffer: time, signal, code, fault address or sender,
 * process, thread with its name, and reason. The backtrace then goes straight to the descriptor,
 * followed by a copy of /proc/self/maps. DumpOutput formats numbers itself and silently drops
 * everything once one write fails. PrepareCrashDump must have run earlier, so that backtrace
 * allocates nothing here.
 */
#include <execinfo.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "crash/crash_dump.h"

// Everything below runs inside a signal handler: only system calls and
// functions that POSIX lists as async-signal-safe, fixed buffers, no heap.
namespace {

// backtrace keeps only the innermost 128 frames, so a deeper stack is cut.
constexpr int kMaxFrames = 128;

// Writes text through a small buffer into a file; stops writing after the
// first failure.
class DumpOutput {
  public:
    explicit DumpOutput(int fd) : fd(fd) {}

    DumpOutput& text(const char* value) { return bytes(value, std::strlen(value)); }
    DumpOutput& bytes(const char* data, size_t size) {
        while (size > 0) {
            // Flushes only when the buffer is full. After a failure, flush still resets `used`, so
            // later text is accepted and discarded rather than piling up.
            if (used == sizeof buffer) flush();
            const size_t chunk = std::min(size, sizeof buffer - used);
            std::memcpy(buffer + used, data, chunk);
            used += chunk;
            data += chunk;
            size -= chunk;
        }
        return *this;
    }
    DumpOutput& decimal(long long value) {
        // The largest 64-bit unsigned value has 20 digits; with a sign, that fits in 24.
        char digits[24];
        char* end = std::end(digits);
        char* at = end;
        const bool negative = value < 0;
        // Negating in unsigned arithmetic keeps LLONG_MIN exact. For example, -5 becomes 5, the
        // digit is written from the right, and '-' is put in front.
        unsigned long long rest = negative ? 0ULL - static_cast<unsigned long long>(value)
                                           : static_cast<unsigned long long>(value);
        do {
            *--at = static_cast<char>('0' + rest % 10);
            rest /= 10;
        } while (rest != 0);
        if (negative) *--at = '-';
        return bytes(at, static_cast<size_t>(end - at));
    }
    DumpOutput& hex(uintptr_t value) {
        // Holds "0x" plus two digits per byte. The do-while gives 0 as "0x0"; for 0x2f, 'f' and
        // then '2' are written backwards before "0x".
        char digits[2 + 2 * sizeof value];
        char* end = std::end(digits);
        char* at = end;
        do {
            *--at = "0123456789abcdef"[value & 0xF];
            value >>= 4;
        } while (value != 0);
        *--at = 'x';
        *--at = '0';
        return bytes(at, static_cast<size_t>(end - at));
    }
    // Copies what remains of `source` into the output.
    void copyFrom(int source) {
        // Empties the buffer first so that the header precedes the copied text. Each read then
        // refills the whole buffer and is written out at once.
        flush();
        while (!failed) {
            const ssize_t got = read(source, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            // End of file or a read error ends the copy without a mark in the dump.
            if (got <= 0) return;
            used = static_cast<size_t>(got);
            flush();
        }
    }
    void flush() {
        size_t done = 0;
        while (!failed && done < used) {
            const ssize_t wrote = write(fd, buffer + done, used - done);
            if (wrote < 0 && errno == EINTR) continue;
            // A write of zero bytes also counts as failure, so the loop cannot spin forever.
            if (wrote <= 0)
                failed = true;
            else
                done += static_cast<size_t>(wrote);
        }
        used = 0;
    }

  private:
    int fd;
    char buffer[1024];
    size_t used = 0;
    bool failed = false;
};

const char* signalName(int signal) {
    switch (signal) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
        case SIGABRT:
            return "SIGABRT";
        default:
            return "other";
    }
}

// Faults caused by an instruction carry the address; signals sent by a
// process (kill, raise, abort) carry the sender instead.
bool causedByInstruction(const siginfo_t& info) { return info.si_code > 0; }

// Adds O_CLOEXEC to every open so the descriptor is not passed to a program started by exec. Opens
// interrupted by a signal are retried.
int openRetrying(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

void writeThreadName(DumpOutput& out) {
    const int comm = openRetrying("/proc/thread-self/comm", O_RDONLY);
    if (comm < 0) return;
    char name[64];
    // A single read is taken as the whole name. Because `got` is at least 1 here, name[length - 1]
    // below stays in range.
    const ssize_t got = read(comm, name, sizeof name);
    close(comm);
    if (got <= 0) return;
    size_t length = static_cast<size_t>(got);
    if (name[length - 1] == '\n') --length;
    out.text(" ").bytes(name, length);
}

void writeBacktrace(DumpOutput& out, int fd) {
    // Static rather than local, because the handler may be running on the alternate signal stack.
    static void* frames[kMaxFrames];
    // Flushed first because backtrace_symbols_fd writes to the descriptor itself; without the
    // flush, the header would land after the frames.
    out.text("\nbacktrace:\n").flush();
    backtrace_symbols_fd(frames, backtrace(frames, kMaxFrames), fd);
}

void writeMemoryMap(DumpOutput& out) {
    out.text("\nmemory map:\n");
    const int maps = openRetrying("/proc/self/maps", O_RDONLY);
    if (maps < 0) return;
    out.copyFrom(maps);
    close(maps);
}

}  // namespace

void PrepareCrashDump() {
    // glibc loads its unwinder on the first backtrace; that load allocates.
    void* frame;
    backtrace(&frame, 1);
}

void WriteCrashDump(const char* path, const CrashCause& info, const char* reason) {
    // O_TRUNC with mode 0644 means a dump from an earlier crash is overwritten.
    const int fd = openRetrying(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    DumpOutput out(fd);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // The time is written as whole seconds of the realtime clock since the epoch.
    out.text("Kestrow crash dump\ntime: ").decimal(now.tv_sec);
    out.text("\nsignal: ").decimal(info.si_signo).text(" ").text(signalName(info.si_signo));
    out.text("\ncode: ").decimal(info.si_code);
    if (causedByInstruction(info)) {
        out.text("\naddress: ").hex(reinterpret_cast<uintptr_t>(info.si_addr));
    } else {
        out.text("\nsent by process: ").decimal(info.si_pid);
    }
    out.text("\nprocess: ").decimal(getpid());
    out.text("\nthread: ").decimal(gettid());
    writeThreadName(out);
    if (reason != nullptr) out.text("\nreason: ").text(reason);
    out.text("\n");
    writeBacktrace(out, fd);
    writeMemoryMap(out);
    // Pushes out whatever the memory map copy left in the buffer before the file is closed.
    out.flush();
    close(fd);
}
