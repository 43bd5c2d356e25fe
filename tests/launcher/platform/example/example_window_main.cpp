// The example window as a program of its own, in the front-end that
// KESTROW_UI chooses. Exits with the window's end code, 3 when a quit ended it
// and 2 when no front-end could start.
#include <cstdio>
#include <stdexcept>

#include "example_window.h"
#include "platform/front_end_factory.h"

int main() {
    UiThread ui;
    std::unique_ptr<FrontEnd> frontEnd;
    try {
        frontEnd = makeFrontEnd(ui);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "example_window: %s\n", failure.what());
        return 2;
    }
    WindowSystem windows(ui, *frontEnd);
    ExampleWindow example(ui, windows);
    const auto end = windows.runModal(example.window());
    return end ? *end : 3;
}
