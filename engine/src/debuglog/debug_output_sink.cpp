/*
 * Chooses the sink's destination once from the setting, then writes each piece under one lock, to
 * the receiver when one is set and to the stream otherwise.
 */
#include "debuglog/debug_output_sink.h"

#include "files/file_stream.h"
#include "files/native_path.h"
#include "text/utf8.h"

namespace norv::debuglog {

DebugOutputSink::DebugOutputSink(std::string_view setting) {
    if (setting.empty()) return;
    if (setting == "stderr") {
        stream = stderr;
        return;
    }
    stream = files::openFileStream(files::nativePath(text::fromUtf8(setting)), "ab");
    // Only a file opened here is closed by the destructor; stderr is never closed.
    ownsStream = stream != nullptr;
}

DebugOutputSink::~DebugOutputSink() {
    if (ownsStream) std::fclose(stream);
}

void DebugOutputSink::write(std::wstring_view text) {
    std::lock_guard guard(lock);
    // The receiver is called under the lock, so it must not write to this same sink.
    if (receiver) {
        receiver(text);
        return;
    }
    if (!stream) return;
    const std::string bytes = text::toUtf8(text);
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    std::fflush(stream);
}

void DebugOutputSink::redirect(Receiver newReceiver) {
    std::lock_guard guard(lock);
    receiver = std::move(newReceiver);
}

}  // namespace norv::debuglog
