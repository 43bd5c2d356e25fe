// An open file descriptor that closes itself.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace norv::files {

class FileDescriptor {
  public:
    // Opens the UTF-8 path with the open(2) flags (close-on-exec added);
    // valid() tells whether that worked.
    FileDescriptor(const std::string& path, int flags, mode_t mode = 0)
        : descriptor(::open(path.c_str(), flags | O_CLOEXEC, mode)) {}
    ~FileDescriptor() {
        if (descriptor >= 0) ::close(descriptor);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    bool valid() const { return descriptor >= 0; }
    int get() const { return descriptor; }

  private:
    int descriptor;
};

}  // namespace norv::files
