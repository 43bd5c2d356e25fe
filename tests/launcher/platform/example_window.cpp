/*
 * Builds the example's window model with one control of each kind and wires each click to its
 * handler. Start runs a worker thread that sleeps between steps and hands each of the kSteps steps
 * to the UI thread with ui.send, and the last step enables Start again. The controls are kept as
 * pointers from addControl for later updates while the model owns them. The destructor joins the
 * worker, which returns as soon as a send is refused.
 */
#include "example_window.h"

#include <chrono>

#include "platform/utf8_text.h"

ExampleWindow::ExampleWindow(UiThread& uiThread, WindowSystem& windowSystem)
    : ui(uiThread), windows(windowSystem), model(L"Example window") {
    model.setBounds({0, 0, 400, 300});
    model.addControl(ControlKind::StaticText, 1, "heading", L"下载示例 Example");
    status = &model.addControl(ControlKind::StaticText, 2, "status", L"ready");
    folder = &model.addControl(ControlKind::ReadOnlyEdit, 3, "folder");
    progress = &model.addControl(ControlKind::ProgressBar, 4, "progress");
    steps = &model.addControl(ControlKind::ListView, 5, "steps");
    steps->addColumn(L"#", 40);
    steps->addColumn(L"Step", 200);
    Control& verbose = model.addControl(ControlKind::CheckBox, 6, "verbose", L"Verbose");
    // The check box captures itself by reference, which is valid because the model owns it for as
    // long as the window lives.
    verbose.onClick([this, &verbose] {
        status->setCaption(verbose.checked() ? L"verbose on" : L"verbose off");
    });
    startButton = &model.addControl(ControlKind::PushButton, 10, "start", L"Start");
    startButton->setPrimary(true);
    startButton->onClick([this] { start(); });
    model.addControl(ControlKind::PushButton, 11, "browse", L"Folder...").onClick([this] {
        browse();
    });
    model.addControl(ControlKind::PushButton, 12, "alert", L"Alert").onClick([this] {
        windows.messageBox(L"Something to know.\nSecond line.", L"error", MessageBoxIcon::Warning);
    });
    model.addControl(ControlKind::PushButton, 13, "close", L"Close").onClick([this] {
        model.requestClose();
    });
}

ExampleWindow::~ExampleWindow() {
    if (worker.joinable()) {
        worker.join();
    }
}

void ExampleWindow::start() {
    // The previous worker has handed over its last step already: Start is
    // enabled again only by that step.
    if (worker.joinable()) {
        worker.join();
    }
    // Start stays disabled until step kSteps has run on the UI thread, so no second worker can be
    // started while one is still sending.
    startButton->setEnabled(false);
    status->setCaption(L"working");
    worker = std::thread([this] {
        for (int number = 1; number <= kSteps; ++number) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (!ui.send([this, number] { step(number); })) {
                return;  // the window is gone
            }
        }
    });
}

void ExampleWindow::step(int number) {
    const int row = steps->addRow({std::to_wstring(number), L"step " + std::to_wstring(number)});
    // addRow returns the new row's index, and column 1 is rewritten at once, so a front-end sees
    // the cell as first added and then as done.
    steps->setCell(static_cast<size_t>(row), 1, L"step " + std::to_wstring(number) + L" done");
    // With kSteps 4 the positions are 25, 50, 75 and 100, and the integer division puts the last
    // step at exactly 100.
    progress->setPosition(number * 100 / kSteps);
    if (number == kSteps) {
        status->setCaption(L"done");
        startButton->setEnabled(true);
    }
}

void ExampleWindow::browse() {
    // An empty optional means no folder came back from the dialog, and the status says so.
    if (auto chosen = windows.browseForFolder(L"Choose a folder")) {
        folder->setCaption(wideFromUtf8(chosen->string()));
        status->setCaption(L"folder chosen");
    } else {
        status->setCaption(L"no folder");
    }
}
