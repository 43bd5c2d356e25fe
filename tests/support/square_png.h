// A grey square PNG of `size` pixels, as an image editor would save it: the
// icon of a publisher's branded launcher in the bundle tests.
#pragma once

#include <cstdint>
#include <string>

namespace testsupport {

std::string squarePng(uint32_t size);

}  // namespace testsupport
