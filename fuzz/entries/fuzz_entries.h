// The fuzz targets of the engine's parsers and extraction (linked to the
// engine's internals).
#pragma once

#include "named_entry.h"

namespace kestrow::fuzz {

// NorvAPI::JsonDecode of the input read as UTF-8.
int decodeJson(const uint8_t* data, size_t size);
// The queue record file: loaded from the input, looked up, then recorded into.
int loadRecordFile(const uint8_t* data, size_t size);
// The check of an answer to a byte-range request: status, asked range and
// file size from the first bytes, the Content-Range text from the rest.
int judgeRangeAnswer(const uint8_t* data, size_t size);
// The entry path and link target checks on the input as a path.
int checkEntryPath(const uint8_t* data, size_t size);
// Zip (first byte even) or rar extraction of the rest into a scratch folder;
// nothing may appear outside the folder, nor a link leading out of it, nor a
// set-user or set-group ID bit.
int extractArchive(const uint8_t* data, size_t size);

inline constexpr NamedEntry kEntries[] = {
    {"json_decode", decodeJson},        {"record_file", loadRecordFile},
    {"range_answer", judgeRangeAnswer}, {"entry_path", checkEntryPath},
    {"extraction", extractArchive},
};

}  // namespace kestrow::fuzz
