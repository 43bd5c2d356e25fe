// A UTF-8 character locale for the calling thread that does not depend on the
// process's locale setting, which is "C" (ASCII only) unless the program
// changes it. libarchive converts entry names through it on Linux; on Windows
// the engine takes the names as UTF-16 and there is nothing to set.
#pragma once

namespace norv::text {

// Makes the calling thread use the "C.UTF-8" character locale until the end
// of the scope, then the thread's previous locale again. Nothing changes when
// the system lacks it.
class ScopedUtf8ThreadLocale {
  public:
    ScopedUtf8ThreadLocale();
    ~ScopedUtf8ThreadLocale();
    ScopedUtf8ThreadLocale(const ScopedUtf8ThreadLocale&) = delete;
    ScopedUtf8ThreadLocale& operator=(const ScopedUtf8ThreadLocale&) = delete;

  private:
    void* previous = nullptr;  // the system's locale handle, where it has one
};

}  // namespace norv::text
