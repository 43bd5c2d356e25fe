// Waiting in tests for something that another thread or process brings
// about, with a limit that turns a hang into a failure.
#pragma once

#include <chrono>
#include <functional>

namespace testsupport {

// Asks `ready` every `interval` until it holds or `limit` has passed; its last
// answer. It is asked once more at the limit, so a slow last step still counts.
bool eventually(const std::function<bool()>& ready,
                std::chrono::milliseconds limit = std::chrono::seconds(15),
                std::chrono::milliseconds interval = std::chrono::milliseconds(50));

}  // namespace testsupport
