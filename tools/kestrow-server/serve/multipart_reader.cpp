/*
 * Reads a multipart/form-data body with a small state machine. feed appends bytes to `pending`,
 * walks the delimiters, part headers and data, and then erases what it consumed. What stays is an
 * incomplete header block, or a tail that might begin a delimiter. Bytes of the part named
 * fileField that carries a filename go straight to the sink. Other parts collect in partValue and
 * are added to the fields when the next delimiter ends them. An unusable Content-Type leaves the
 * delimiter empty, and then every feed fails.
 */
#include "serve/multipart_reader.h"

#include <algorithm>
#include <cctype>

namespace kestrow::server {

namespace {

// A part's headers, at most.
constexpr size_t kPartHeadLimit = 8 * 1024;

std::string lowered(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

// The value of `name=` in a header's "; "-separated parameters, quoted or
// not; none when it is not there.
std::optional<std::string> parameter(std::string_view header, std::string_view name) {
    // Lowering maps byte to byte, so offsets found in `lower` are valid in `header`; the value is
    // cut from the original and keeps its case.
    const std::string lower = lowered(header);
    size_t at = 0;
    for (;;) {
        at = lower.find(name, at);
        if (at == std::string::npos) return std::nullopt;
        // The name must begin the header or follow ';', a space or a tab, so a search for "name"
        // skips the one inside "filename=", where it follows 'e'.
        const bool starts =
            at == 0 || lower[at - 1] == ';' || lower[at - 1] == ' ' || lower[at - 1] == '\t';
        const size_t equals = at + name.size();
        if (starts && equals < lower.size() && lower[equals] == '=') break;
        at = equals;
    }
    std::string_view value = header.substr(at + name.size() + 1);
    if (value.starts_with('"')) {
        std::string text;
        // In a quoted value a backslash takes the next character literally; with no closing quote,
        // the rest of the header is the value.
        for (size_t i = 1; i < value.size() && value[i] != '"'; ++i) {
            if (value[i] == '\\' && i + 1 < value.size()) ++i;
            text += value[i];
        }
        return text;
    }
    // An unquoted value runs to the next ';' or the end, with any spaces around it left in.
    return std::string(value.substr(0, std::min(value.find(';'), value.size())));
}

}  // namespace

MultipartReader::MultipartReader(std::string_view contentType, std::string fileField,
                                 uint64_t fieldLimit, FileSink sink)
    : fileField(std::move(fileField)), fieldLimit(fieldLimit), sink(std::move(sink)) {
    if (!lowered(contentType).starts_with("multipart/form-data")) return;
    const std::optional<std::string> boundary = parameter(contentType, "boundary");
    // A boundary must be 1 to 200 bytes; otherwise the reader stays invalid.
    if (!boundary || boundary->empty() || boundary->size() > 200) return;
    delimiter = "\r\n--" + *boundary;
    // The first delimiter has no line end before it: the body reads as if it
    // had one.
    pending = "\r\n";
}

bool MultipartReader::emit(std::string_view bytes) {
    if (bytes.empty()) return true;
    // File bytes do not count toward fieldLimit; the sink alone decides whether they are taken.
    if (inFile) return sink(bytes);
    fieldBytes += bytes.size();
    if (fieldBytes > fieldLimit) return false;
    partValue.append(bytes);
    return true;
}

void MultipartReader::endPart() {
    // A part with no name is dropped, and the file part is never stored as a field.
    if (!inFile && !partName.empty()) collected.add(partName, std::move(partValue));
    partName.clear();
    partValue.clear();
    inFile = false;
}

bool MultipartReader::readHeaders(std::string_view headers) {
    while (!headers.empty()) {
        const size_t end = std::min(headers.find("\r\n"), headers.size());
        const std::string_view line = headers.substr(0, end);
        headers.remove_prefix(std::min(end + 2, headers.size()));
        if (!lowered(line).starts_with("content-disposition:")) continue;
        const std::string_view value = line.substr(line.find(':') + 1);
        partName = parameter(value, "name").value_or("");
        const std::optional<std::string> file = parameter(value, "filename");
        // Only the first matching file part is streamed; a later part of the same name is read as
        // an ordinary field and counts toward fieldLimit.
        if (partName == fileField && file && !sentFileName) {
            inFile = true;
            sentFileName = *file;
        }
    }
    // Names count toward the limit too, so many small fields still add up.
    fieldBytes += partName.size();
    return fieldBytes <= fieldLimit;
}

bool MultipartReader::feed(std::string_view bytes) {
    if (!valid()) return false;
    pending.append(bytes);
    size_t taken = 0;
    for (;;) {
        // `rest` views `pending`, which is erased only after the loop, so the view stays valid.
        const std::string_view rest = std::string_view(pending).substr(taken);
        if (state == State::End) {
            taken = pending.size();  // an epilogue is ignored
            break;
        }
        if (state == State::Preamble || state == State::Data) {
            const size_t at = rest.find(delimiter);
            if (at == std::string_view::npos) {
                // Keep what could be the start of a delimiter.
                const size_t safe =
                    rest.size() >= delimiter.size() ? rest.size() - delimiter.size() + 1 : 0;
                if (state == State::Data && !emit(rest.substr(0, safe))) return false;
                taken += safe;
                break;
            }
            if (state == State::Data) {
                if (!emit(rest.substr(0, at))) return false;
                endPart();
            }
            taken += at + delimiter.size();
            state = State::AfterDelimiter;
            continue;
        }
        if (state == State::AfterDelimiter) {
            // After a delimiter, "--" ends the body and CRLF opens a part's headers; anything else
            // makes the body malformed.
            if (rest.size() < 2) break;
            if (rest.starts_with("--")) {
                state = State::End;
            } else if (rest.starts_with("\r\n")) {
                state = State::Headers;
            } else {
                return false;
            }
            taken += 2;
            continue;
        }
        // Headers
        const size_t end = rest.find("\r\n\r\n");
        if (end == std::string_view::npos) {
            // A header block with no end yet may not grow past the limit while further bytes are
            // awaited.
            if (rest.size() > kPartHeadLimit) return false;
            break;
        }
        // readHeaders sets partName afresh for each part, and a part without Content-Disposition
        // ends with an empty name.
        if (end > kPartHeadLimit || !readHeaders(rest.substr(0, end))) return false;
        taken += end + 4;
        state = State::Data;
    }
    pending.erase(0, taken);
    return true;
}

}  // namespace kestrow::server
