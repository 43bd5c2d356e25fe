/*
 * Does the POSIX reading and writing for LineChannel. Each readAvailable call does one read and
 * passes the bytes to the shared line splitter. writeLine keeps calling write until the whole line
 * is out.
 */
#include <unistd.h>

#include <cerrno>

#include "platform/line_channel.h"

LineChannel::LineChannel(int inputFd, int outputFd) : input(inputFd), output(outputFd) {}

int LineChannel::inputDescriptor() const { return ended ? -1 : input; }

void LineChannel::readAvailable() {
    if (ended) {
        return;
    }
    char buffer[4096];
    const ssize_t got = read(input, buffer, sizeof buffer);
    // An interrupted read, or one with nothing there yet, is not the end of input; the next
    // readable wait tries again.
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
        return;
    }
    if (got <= 0) {
        endInput();
        return;
    }
    append(buffer, static_cast<size_t>(got));
}

void LineChannel::writeLine(std::string_view line) {
    std::string text(line);
    text.push_back('\n');
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = write(output, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        // Zero bytes written or any error other than EINTR drops the rest of the line instead of
        // looping forever.
        if (put <= 0) {
            return;
        }
        done += static_cast<size_t>(put);
    }
}
