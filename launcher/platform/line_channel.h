// Line-based input and output over two file descriptors (the standard streams
// for the lines front-end). Input is read only when the UI thread's wait said it
// is readable, so reading never blocks the UI thread. On Windows, where a
// console or pipe cannot be waited on for readability, a reader thread of the
// process reads the input and the channel's descriptor is its event
// (platform/wait_handle.h).
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class LineChannel {
  public:
    // The descriptors stay open and owned by the caller.
    LineChannel(int inputFd, int outputFd);

    // The descriptor to wait on; -1 once the input has ended.
    int inputDescriptor() const;
    // Reads what is there with one read; at the end of input a last unterminated
    // line becomes a line of its own. A read error counts as the end.
    void readAvailable();
    // The next complete line without its line end ("\n" or "\r\n").
    std::optional<std::string> nextLine();
    // True once the input has ended and every line was taken.
    bool exhausted() const { return ended && lines.empty(); }

    // Writes the line and a line feed; blocks until written. Errors are ignored:
    // nobody is left to tell.
    void writeLine(std::string_view line);

  private:
    // Splits what was read into lines; the rest waits for its line end.
    void append(const char* bytes, size_t size);
    // No more input: a last unterminated line becomes a line of its own.
    void endInput();
    void takeLine(std::string line);

    const int input;
    const int output;
    bool ended = false;
    std::string partial;
    std::deque<std::string> lines;
#ifdef _WIN32
    // The process's reader of `input`, shared by every channel on it.
    std::shared_ptr<struct InputReader> reader;
#endif
};
