// The Win32 front-end's top-level window for one window model: a dialog whose
// controls are the standard Win32 ones (buttons, check box, static texts, a
// read-only edit field, a progress bar, a list view, a SysLink for a link
// button), placed where the skin says in window units scaled to the window's
// DPI, or laid out in document order. The dialog manager gives Tab order,
// Alt+key mnemonics and Enter on the focused button. The view never changes the
// model: presses and close requests go to the callbacks, which the front-end
// runs later from the UI thread's loop. Internal to the Win32 front-end. UI
// thread only.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <vector>

#include "platform/accelerator_keys.h"
#include "platform/window.h"

class Win32WindowView {
  public:
    struct Callbacks {
        // A push button, check box or link was pressed by the user.
        std::function<void(Control&)> pressed;
        // The close button, Alt+F4 or Esc.
        std::function<void()> closeRequested;
    };

    // The window is made hidden; show() maps it. `keyHints` must outlive the
    // view (see chooseAccelerators). Throws std::runtime_error when Windows
    // refuses the window.
    Win32WindowView(Window& model, Callbacks callbacks, const CaptionKeyHints& keyHints);
    ~Win32WindowView();
    Win32WindowView(const Win32WindowView&) = delete;
    Win32WindowView& operator=(const Win32WindowView&) = delete;

    HWND handle() const { return dialog; }
    // The window that shows `control`; nullptr for a control of another window.
    HWND controlHandle(const Control& control) const;

    // Shows one change of the model.
    void update(const WindowChange& change);
    // Sets the window of a pressable control back to the model's state, after
    // the model refused a press.
    void resync(const Control& control);

    // Maps the window, activates it and focuses the primary button.
    void show();
    void hide();
    bool visible() const { return IsWindowVisible(dialog) != FALSE; }
    // Gives the keyboard focus to the primary button (see primaryButton).
    void focusPrimary();

    // Window units (the layout's, roughly pixels at 96 DPI) in this window's
    // pixels.
    int scaled(int units) const;

  private:
    static INT_PTR CALLBACK dialogProcedure(HWND dialog, UINT message, WPARAM wParam,
                                            LPARAM lParam);
    INT_PTR respond(UINT message, WPARAM wParam, LPARAM lParam);

    void build();
    HWND makeControl(Control& control, int childId);
    void applyWindowProperty(WindowChange::Property property);
    void applyControlProperty(const Control& control, const WindowChange& change);
    void applyColumns(const Control& control);
    void applyRows(const Control& control);
    void relabelButtons();
    void placeOnScreen();
    void placeControls();
    void applyFont();
    void dpiChanged(UINT dpi, const RECT& suggested);
    void followPrimary();
    void focusAfter(const Control& gone);
    void focusOn(const Control& control);
    Control* controlOfChild(int childId) const;
    std::vector<Control*> pressables() const;

    Window& model;
    Callbacks callbacks;
    const CaptionKeyHints& keyHints;
    HWND dialog = nullptr;
    HFONT font = nullptr;
    UINT dpi = USER_DEFAULT_SCREEN_DPI;
    Accelerators keysOf;
    const Control* focusedPrimary = nullptr;
    std::map<const Control*, HWND> children;
    // Where each control goes when the skin does not say, in window units.
    std::map<const Control*, WindowBounds> laidOut;
    WindowBounds clientSize;
};
