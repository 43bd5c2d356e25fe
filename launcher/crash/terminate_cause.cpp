/*
 * Writes the reason for std::terminate once per process. When an exception is active and derives
 * from std::exception, it is rethrown so that its what() text can be read.
 */
#include "crash/terminate_cause.h"

#include <atomic>
#include <cstdio>
#include <exception>

bool DescribeTerminateCause(char* reason, size_t size) {
    static std::atomic<bool> taken{false};
    // exchange sets the flag and returns its old value in one atomic step, so two threads
    // terminating together still see one winner.
    if (taken.exchange(true)) return false;
    const char* what = "no exception";
    if (const std::exception_ptr current = std::current_exception()) {
        what = "an exception of unknown type";
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& exception) {
            std::snprintf(reason, size, "std::terminate: uncaught exception: %s",
                          exception.what());
            return true;
        } catch (...) {
        }
    }
    std::snprintf(reason, size, "std::terminate: %s", what);
    return true;
}
