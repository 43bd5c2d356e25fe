// Whether the desktop front-end can open a display here. Any thread, but it
// forks: call it before the program starts threads of its own.
#pragma once

// True when DISPLAY or WAYLAND_DISPLAY (or, with `platformCounts`, also
// QT_QPA_PLATFORM, which names a platform such as offscreen) names a display
// and Qt can open it. Qt ends a process whose display fails to open, so the
// attempt is made in a short-lived child process, which neither dumps core nor
// reports a crash.
bool desktopDisplayReachable(bool platformCounts);
