// The desktop: the window system that serves what has no owner window, such as
// a message box without an owner or the script layer's top-level windows. The
// application makes its window system the desktop for as long as it runs;
// tests make their own. UI thread only.
#pragma once

#include "platform/window_system.h"

class Desktop {
  public:
    // Makes `windows`, which must outlive this object, the desktop until this
    // object goes; then the previous desktop (or none) comes back.
    explicit Desktop(WindowSystem& windows);
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    // The current desktop's window system; nullptr when there is none.
    static WindowSystem* windows();

    // A message box without an owner window: shown on the current desktop,
    // returning once acknowledged. Without a desktop nobody can see it, so the
    // caption and text go to the debug output instead.
    static void messageBox(const std::wstring& text, const std::wstring& caption,
                           MessageBoxIcon icon);

  private:
    WindowSystem* const previous;
};
