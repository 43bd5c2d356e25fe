#pragma once

namespace norvfetch {

// A user's request to stop (Ctrl+C, or the system ending the program), taken
// without running any code of ours in a signal context. Made once, at the start
// of the command, before the engine starts its threads.
class StopRequest {
  public:
    StopRequest();
    bool pending() const;
};

}  // namespace norvfetch
