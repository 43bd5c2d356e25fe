/*
 * Implements the test's end of the lines front-end and a hang watchdog. LinesPeer writes lines
 * into one pipe and reads the other into `pending`, which takeLines splits at newlines. readUntil
 * alternates takeLines with a poll-bounded readSome until a line matches or the deadline passes.
 * QuitWatchdog's thread waits for the destructor's signal and quits the UI thread if the limit
 * comes first.
 */
#include "support/ui/ui_test_support.h"

#include <poll.h>
#include <unistd.h>

#include <stdexcept>

LinesPeer::LinesPeer() {
    if (pipe(input) != 0 || pipe(output) != 0) {
        throw std::runtime_error("pipe");
    }
}

LinesPeer::~LinesPeer() {
    // Ends set to -1, as endInput leaves them, are skipped.
    for (int fd : {input[0], input[1], output[0], output[1]}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

void LinesPeer::say(const std::string& line) {
    const std::string text = line + "\n";
    // A short write counts as a failure; a line longer than the pipe buffer blocks until the
    // front-end reads.
    if (write(input[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        throw std::runtime_error("write to the front-end");
    }
}

void LinesPeer::endInput() {
    // Closing the write end gives the front-end end-of-file; -1 keeps the destructor from closing
    // it twice.
    close(input[1]);
    input[1] = -1;
}

bool LinesPeer::readSome(int timeoutMs) {
    pollfd watched{output[0], POLLIN, 0};
    // A zero timeout only checks for data already waiting; a timeout or an error gives false.
    if (poll(&watched, 1, timeoutMs) <= 0) {
        return false;
    }
    char buffer[4096];
    const ssize_t got = read(output[0], buffer, sizeof buffer);
    if (got <= 0) {
        return false;
    }
    pending.append(buffer, static_cast<size_t>(got));
    return true;
}

std::vector<std::string> LinesPeer::takeLines(
    const std::function<bool(const std::string&)>* isLast) {
    std::vector<std::string> lines;
    size_t end;
    // A trailing piece without a newline stays in `pending` for a later call.
    while ((end = pending.find('\n')) != std::string::npos) {
        lines.push_back(pending.substr(0, end));
        pending.erase(0, end + 1);
        // Stopping at the matching line leaves any lines after it in `pending` for the next read.
        if (isLast != nullptr && (*isLast)(lines.back())) {
            break;
        }
    }
    return lines;
}

std::vector<std::string> LinesPeer::readUntil(const std::string& last,
                                              std::chrono::milliseconds limit) {
    return readUntil([&last](const std::string& line) { return line == last; }, limit);
}

std::vector<std::string> LinesPeer::readUntil(const std::function<bool(const std::string&)>& isLast,
                                              std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::vector<std::string> lines;
    for (;;) {
        for (std::string& line : takeLines(&isLast)) {
            lines.push_back(std::move(line));
        }
        if (!lines.empty() && isLast(lines.back())) {
            return lines;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The remaining time is recomputed on each round, so the total wait stays within `limit`.
        if (left.count() <= 0 || !readSome(static_cast<int>(left.count()))) {
            return lines;
        }
    }
}

std::vector<std::string> LinesPeer::readAvailable() {
    // Drains only what is already readable, without waiting.
    while (readSome(0)) {
    }
    return takeLines(nullptr);
}

QuitWatchdog::QuitWatchdog(UiThread& ui, std::chrono::milliseconds limit)
    : waiter([this, &ui, limit] {
          std::unique_lock guard(lock);
          // The predicate form returns false only when `limit` passed with `done` still false;
          // hasFired is set before quit so fired() holds by then.
          if (!finished.wait_for(guard, limit, [this] { return done; })) {
              hasFired.store(true);
              ui.quit();
          }
      }) {}

QuitWatchdog::~QuitWatchdog() {
    {
        std::lock_guard guard(lock);
        // Set under the lock so the waiter's predicate sees it; the join keeps the thread from
        // outliving the lock and `ui`.
        done = true;
    }
    finished.notify_all();
    waiter.join();
}
