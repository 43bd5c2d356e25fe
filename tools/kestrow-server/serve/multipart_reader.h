// A multipart/form-data body read as it arrives, piece by piece: the file
// part goes to a sink as it comes (never whole in memory), the other fields
// are kept, each up to a limit.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "serve/form_fields.h"

namespace kestrow::server {

class MultipartReader {
  public:
    // Receives the bytes of the file part `fileField`, in order; false stops
    // the reading (a failed write).
    using FileSink = std::function<bool(std::string_view bytes)>;

    // `contentType` is the request's Content-Type; valid() tells whether it
    // names multipart/form-data with a boundary. Fields other than
    // `fileField` may hold up to `fieldLimit` bytes together.
    MultipartReader(std::string_view contentType, std::string fileField, uint64_t fieldLimit,
                    FileSink sink);

    bool valid() const { return !delimiter.empty(); }

    // Reads the next piece of the body; false when the body is malformed, the
    // fields outgrow their limit or the sink refused bytes: the reading ends.
    bool feed(std::string_view bytes);
    // After the last piece: true when the body was complete.
    bool finished() const { return state == State::End; }

    const FormFields& fields() const { return collected; }
    // The file name the file part was sent under; none without a file part.
    const std::optional<std::string>& fileName() const { return sentFileName; }

  private:
    enum class State { Preamble, AfterDelimiter, Headers, Data, End };

    bool readHeaders(std::string_view headers);
    bool emit(std::string_view bytes);
    void endPart();

    std::string delimiter;  // "\r\n--<boundary>"
    const std::string fileField;
    const uint64_t fieldLimit;
    FileSink sink;

    State state = State::Preamble;
    std::string pending;  // bytes not yet taken
    bool inFile = false;
    std::string partName;
    std::string partValue;
    uint64_t fieldBytes = 0;
    FormFields collected;
    std::optional<std::string> sentFileName;
};

}  // namespace kestrow::server
