/*
 * Windows tests of LineChannel over anonymous pipes. Input written in pieces from a writer thread
 * becomes lines on the UI thread's loop, and written lines come out as UTF-8 bytes with a newline
 * each. ChannelSource plugs the channel into UiThread, which reads what is available and then
 * dispatches one line at a time until none is ready.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/line_channel.h"
#include "platform/ui_thread.h"

namespace {

// The channel as the UI loop watches it.
class ChannelSource : public UiEventSource {
  public:
    explicit ChannelSource(LineChannel& channel) : channel(channel) {}
    int descriptor() const override { return channel.inputDescriptor(); }
    void readAvailable() override { channel.readAvailable(); }
    // Returns false when no whole line is waiting, which stops the loop from dispatching until
    // more input arrives.
    bool dispatchNext() override {
        auto line = channel.nextLine();
        if (!line) return false;
        lines.push_back(*line);
        return true;
    }
    LineChannel& channel;
    std::vector<std::string> lines;
};

struct Pipe {
    Pipe() {
        HANDLE read = nullptr;
        EXPECT_TRUE(CreatePipe(&read, &write, nullptr, 0));
        // The read handle is wrapped in a C runtime descriptor, the form LineChannel takes;
        // closing that descriptor later closes the handle as well.
        reader = _open_osfhandle(reinterpret_cast<intptr_t>(read), _O_RDONLY | _O_BINARY);
    }
    ~Pipe() {
        if (write != nullptr) CloseHandle(write);
        _close(reader);
    }
    void send(const std::string& bytes) const {
        DWORD written = 0;
        EXPECT_TRUE(
            WriteFile(write, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    }
    // Closing the write end is the end of input, which lets the channel hand over the unterminated
    // last piece as a line.
    void close() {
        CloseHandle(write);
        write = nullptr;
    }
    int reader = -1;
    HANDLE write = nullptr;
};

// Input that comes in pieces from another process (here: another thread)
// becomes lines on the UI thread, which never blocks in a read.
TEST(LineChannelWindows, PiecesBecomeLinesAndTheEndEndsTheLastOne) {
    Pipe input;
    UiThread ui;
    LineChannel channel(input.reader, _fileno(stdout));
    ChannelSource source(channel);
    ui.addEventSource(&source);
    std::thread writer([&] {
        // CR LF ends the first line without its CR; the second line is split across two writes
        // with a send in between, and "close" across two more.
        input.send("start\r\nfolder C:\\下载");
        // The loop handles work meanwhile: the read blocks no one.
        ASSERT_TRUE(ui.send([] {}));
        input.send(" é\nclo");
        input.send("se");
        input.close();
    });
    // The loop runs until the channel has given out everything, including the line the end of
    // input completed.
    ui.runUntil([&] { return channel.exhausted(); });
    writer.join();
    ui.removeEventSource(&source);
    EXPECT_EQ(source.lines, (std::vector<std::string>{"start", "folder C:\\下载 é", "close"}));
    // Once input is exhausted the channel reports no descriptor, so the loop no longer watches it.
    EXPECT_EQ(channel.inputDescriptor(), -1);
}

TEST(LineChannelWindows, WrittenLinesArriveAsUtf8) {
    Pipe output;
    Pipe unused;
    const int writer = _open_osfhandle(reinterpret_cast<intptr_t>(output.write), _O_WRONLY);
    output.write = nullptr;  // the descriptor owns it now
    {
        LineChannel channel(unused.reader, writer);
        channel.writeLine("status 下载中 é");
        channel.writeLine("");
    }
    _close(writer);
    char buffer[128] = {};
    DWORD got = 0;
    // A single read of at most 128 bytes, which is enough because the expected text is shorter.
    ASSERT_TRUE(ReadFile(reinterpret_cast<HANDLE>(_get_osfhandle(output.reader)), buffer,
                         sizeof buffer, &got, nullptr));
    EXPECT_EQ(std::string(buffer, got), "status 下载中 é\n\n");
}

}  // namespace
