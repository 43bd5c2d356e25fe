// A small example window for the tests: one control of every kind, a worker
// thread that hands its progress to the UI thread with a blocking send, a
// message box and the folder dialog. It runs in both front-ends (the
// example_window program shows it in a terminal).
#pragma once

#include <thread>

#include "platform/ui_thread.h"
#include "platform/window.h"
#include "platform/window_system.h"

class ExampleWindow {
  public:
    static constexpr int kSteps = 4;

    // UI thread; both must outlive the example.
    ExampleWindow(UiThread& ui, WindowSystem& windows);
    // Joins the worker; hand-overs must be refused by then (the modal run has
    // returned), so that a worker still sending returns.
    ~ExampleWindow();

    Window& window() { return model; }

  private:
    void start();
    void step(int number);
    void browse();

    UiThread& ui;
    WindowSystem& windows;
    Window model;
    // Owned by the model.
    Control* status = nullptr;
    Control* folder = nullptr;
    Control* progress = nullptr;
    Control* steps = nullptr;
    Control* startButton = nullptr;
    std::thread worker;
};
