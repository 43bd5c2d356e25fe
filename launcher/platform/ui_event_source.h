// Something the UI thread's loop watches besides handed-over work: a front-end's
// user input or a signal watch. The loop reads a source when its descriptor is
// readable and dispatches what it read one item at a time, so that a modal loop
// nested inside one item's handling sees the items that follow it.
#pragma once

class UiEventSource {
  public:
    virtual ~UiEventSource() = default;

    // A readable file descriptor to wait on, or -1 when there is nothing more to
    // wait for (end of input). Called on the UI thread before every wait.
    virtual int descriptor() const = 0;
    // The descriptor is readable: read what is there into the source's own
    // buffer without blocking. UI thread.
    virtual void readAvailable() = 0;
    // Handles one buffered item; false when none is buffered. The handling may
    // run a nested modal loop. UI thread.
    virtual bool dispatchNext() = 0;
    // The loop is about to block: the last chance to bring the screen up to
    // date. UI thread.
    virtual void beforeWait() {}
};
