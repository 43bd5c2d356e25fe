// A second start of the same launcher asks the first one to bring its window
// forward: a local socket in Linux's abstract namespace (nothing in the file
// system, gone with the process), on Windows a named pipe, named after the
// program folder and the download folder, so that only that launcher is
// asked. Connections from other users are not answered (Windows: the pipe
// lets no other user connect).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui_event_source.h"
#include "platform/ui_thread.h"

// The socket's (pipe's) name for the launcher of `programFolder` working in
// `downloadFolder`; one per user.
std::string ComeForwardName(const std::filesystem::path& programFolder,
                            const std::filesystem::path& downloadFolder);
// The part of the name that stands for the two folders: 16 hex digits of a
// digest that is the same in every build.
std::string ComeForwardFolderKey(const std::filesystem::path& programFolder,
                                 const std::filesystem::path& downloadFolder);

class ComeForwardListener : public UiEventSource {
  public:
    // Listens on `name` and runs `comeForward` on the UI thread's loop for
    // every request. Registers with the loop of `ui`, which must outlive this
    // object. When the name is taken or the socket cannot be made, nothing is
    // listened to (listening() is false): the first launcher merely stays
    // where it is. UI thread.
    ComeForwardListener(UiThread& ui, const std::string& name, std::function<void()> comeForward);
    ~ComeForwardListener() override;
    ComeForwardListener(const ComeForwardListener&) = delete;
    ComeForwardListener& operator=(const ComeForwardListener&) = delete;

    bool listening() const { return socket >= 0; }

    int descriptor() const override { return socket; }
    void readAvailable() override;
    bool dispatchNext() override;

  private:
    UiThread& ui;
    // The listening socket; on Windows the event of the pipe's wait for a
    // start (platform/wait_handle.h).
    int socket = -1;
    int requests = 0;
    std::function<void()> comeForward;
#ifdef _WIN32
    struct Pipe;
    std::unique_ptr<Pipe> pipe;
#endif
};

// Asks the launcher listening on `name` to come forward and waits for its
// answer, at most two seconds in all: a first launcher too busy to take the
// request (its loop not accepting, its queue of waiting starts full) is given
// up on, and a request given up on is not counted when it gets to it. True
// when it answered. Any thread.
bool AskToComeForward(const std::string& name);
