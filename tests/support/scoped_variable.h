// Sets (or, with nullptr, removes) an environment variable for the life of the
// object, and restores what was there before. For single-threaded test code.
#pragma once

#include <optional>
#include <string>

namespace testsupport {

class ScopedVariable {
  public:
    ScopedVariable(const char* name, const char* value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    std::string name;
    std::optional<std::string> previous;
};

}  // namespace testsupport
