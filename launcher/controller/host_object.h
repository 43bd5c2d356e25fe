// The host object of the script window: the class ZIRadezuvuObject through
// which scripts reach the launcher (message boxes, debug output, the
// controller's commands, screen queries, the front page, the shutdown option,
// opening a URL, the save folder, window texts, the program folder), and the
// global factory "ZIRadezuvu.Object.Factory" that creates its instances.
//
// Every member runs on the UI thread, called by the script runtime, and acts
// on theDialog and theSettings or on the system; both may be absent (no
// dialog, no settings), and then a member that needs them does nothing and
// returns its fallback. RegisterHostObject (ui_engine_startup.h) registers
// the class and the factory.
#pragma once

#include <string>

#include "scriptui/xl_runtime.h"

class ShellOpen;
struct LauncherSettings;

// An instance holds no data; a script owns the value that wraps it, and the
// finaliser frees it when the runtime collects that value.
class ZIRadezuvuObject {
  public:
    static constexpr char kClassName[] = "ZIRadezuvuObject";
    // The members in table order, the finaliser ("__gc") last, then the end entry.
    static const XLLRTClassMember kMembers[];
};

// The factory's global name and class, and its one member, CreateInstance.
inline constexpr char kFactoryObjectName[] = "ZIRadezuvu.Object.Factory";
inline constexpr char kFactoryClassName[] = "ZIRadezuvu.Object.Factory.Class";
extern const XLLRTClassMember kFactoryMembers[];
// The one factory object: a placeholder without data, made on the first call
// and returned by every later one; never freed.
void* GetFactoryObject(void* userData);

// The front page: the settings' package request URL with every "get_package"
// made "brisko_page", then "/v/" and the product id.
std::wstring GetFrontPageUrl(const LauncherSettings& settings);

// Where OpenURL sends URLs: nullptr (the start) opens nothing. `shell` must
// stay alive until replaced.
void SetHostShell(ShellOpen* shell);
