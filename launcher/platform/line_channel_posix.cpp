#include <unistd.h>

#include <cerrno>

#include "platform/line_channel.h"

LineChannel::LineChannel(int inputFd, int outputFd) : input(inputFd), output(outputFd) {}

void LineChannel::readAvailable() {
    if (ended) {
        return;
    }
    char buffer[4096];
    const ssize_t got = read(input, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
        return;
    }
    if (got <= 0) {
        ended = true;
        if (!partial.empty()) {
            takeLine(std::move(partial));
            partial.clear();
        }
        return;
    }
    partial.append(buffer, static_cast<size_t>(got));
    size_t start = 0;
    for (size_t end = partial.find('\n'); end != std::string::npos;
         end = partial.find('\n', start)) {
        takeLine(partial.substr(start, end - start));
        start = end + 1;
    }
    partial.erase(0, start);
}

void LineChannel::takeLine(std::string line) {
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    lines.push_back(std::move(line));
}

std::optional<std::string> LineChannel::nextLine() {
    if (lines.empty()) {
        return std::nullopt;
    }
    std::string line = std::move(lines.front());
    lines.pop_front();
    return line;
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
        if (put <= 0) {
            return;
        }
        done += static_cast<size_t>(put);
    }
}
