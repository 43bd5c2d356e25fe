/*
 * Splits raw input bytes into lines queued for nextLine. A trailing piece without "\n" waits in
 * partial until more bytes arrive or the input ends.
 */
#include "platform/line_channel.h"

void LineChannel::append(const char* bytes, size_t size) {
    partial.append(bytes, size);
    size_t start = 0;
    for (size_t end = partial.find('\n'); end != std::string::npos;
         end = partial.find('\n', start)) {
        takeLine(partial.substr(start, end - start));
        start = end + 1;
    }
    // The buffer is erased once, after the loop: "a\nb\nc" queues "a" and "b" and keeps "c".
    partial.erase(0, start);
}

void LineChannel::endInput() {
    ended = true;
    if (!partial.empty()) {
        takeLine(std::move(partial));
        partial.clear();
    }
}

void LineChannel::takeLine(std::string line) {
    // Only one "\r" is stripped, so "x\r\r\n" yields "x\r".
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
