// A crash dump as the server receives it: written to an unlinked temporary
// file while it arrives, so that no dump lies whole in memory while it
// waits to be stored, and nothing is left on disk when the process ends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kestrow::server {

class SpooledDump {
  public:
    // An empty dump in a new unlinked file in `folder`. Throws CommandError
    // when the file cannot be made.
    static std::shared_ptr<SpooledDump> create(const std::filesystem::path& folder);
    // A dump holding `bytes`, in the system's temporary folder (tests).
    static std::shared_ptr<SpooledDump> fromBytes(std::string_view bytes);

    ~SpooledDump();
    SpooledDump(const SpooledDump&) = delete;
    SpooledDump& operator=(const SpooledDump&) = delete;

    // Appends the bytes; false when the disk refused them. One thread at a
    // time, before the dump is handed to the report writer.
    bool append(std::string_view bytes);
    uint64_t size() const { return written; }

    // The whole dump, read from the file: for a store that takes a dump in
    // one piece, one dump at a time. Throws CommandError when the file
    // cannot be read. Any thread.
    std::string bytes() const;
    // The dump in pieces of up to kReadPiece bytes, in order, to `take`.
    // Throws CommandError when the file cannot be read. Any thread.
    static constexpr size_t kReadPiece = 1 << 20;
    void readPieces(const std::function<void(std::string_view piece)>& take) const;

  private:
    explicit SpooledDump(int descriptor) : descriptor(descriptor) {}

    const int descriptor;
    uint64_t written = 0;
};

}  // namespace kestrow::server
