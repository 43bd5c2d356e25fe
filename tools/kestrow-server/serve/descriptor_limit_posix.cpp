/*
 * Lifts the soft open-file limit to the hard one and reports the soft limit then in force.
 */
#include <sys/resource.h>

#include "serve/descriptor_limit.h"

namespace kestrow::server {

size_t raiseDescriptorLimit() {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0) return 0;
    if (files.rlim_cur < files.rlim_max) {
        rlimit raised = files;
        raised.rlim_cur = files.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) files = raised;
    }
    // An unlimited soft limit is reported as 0, like an unreadable one.
    if (files.rlim_cur == RLIM_INFINITY) return 0;
    return static_cast<size_t>(files.rlim_cur);
}

}  // namespace kestrow::server
