/*
 * Implements the Lua host object class registered with the XLLRT runtime: its members, a factory
 * global whose CreateInstance makes the object, and the registration done before user scripts
 * load. Members first check that argument 1 is the class's userdata, often also a live object.
 * They then reach the controller through theDialog, the settings through theSettings, the screen
 * through Desktop and the shell through hostShell. When any of these is missing, most members
 * return nil, zero or empty text. __gc deletes the object and clears its slot.
 */
#include "controller/host_object.h"

#include <optional>
#include <string_view>

#include "controller/kestrow_dlg.h"
#include "norvcore/debug_output.h"
#include "norvcore/norv_api.h"
#include "platform/desktop.h"
#include "scriptbridge/script_text.h"
#include "scriptbridge/ui_engine_startup.h"
#include "settings/launcher_settings.h"
#include "system/autostart.h"
#include "system/shell_open.h"

// The members only use Lua calls that cannot raise an error (short of memory
// running out), so no Lua error skips the destructors of their C++ objects.
namespace {

// Set by SetHostShell; while it is null, OpenURL does nothing.
ShellOpen* hostShell = nullptr;

// The object check: argument 1's slot when it is a host object's userdata.
ZIRadezuvuObject** slot(lua_State* L) {
    // luaL_testudata gives null, without raising an error, when argument 1 is not userdata of this
    // class.
    return static_cast<ZIRadezuvuObject**>(luaL_testudata(L, 1, ZIRadezuvuObject::kClassName));
}

// The check that also wants an object in the slot.
bool hasObject(lua_State* L) {
    // Finalise clears the slot after deleting, so an object that has been collected fails this
    // check.
    ZIRadezuvuObject** found = slot(L);
    return found != nullptr && *found != nullptr;
}

// A text argument; missing or not a string (nor a number) reads as empty.
std::wstring textArgument(lua_State* L, int index) {
    return FromUtf8(lua_tolstring(L, index, nullptr));
}

void pushText(lua_State* L, const std::wstring& text) {
    lua_pushstring(L, ToUtf8(text.c_str()).get());
}

// Without a window system registered with Desktop there is no screen, and callers fall back to
// their zero or nil results.
std::optional<ScreenMetrics> screen() {
    const WindowSystem* windows = Desktop::windows();
    if (windows == nullptr) {
        return std::nullopt;
    }
    return windows->screen();
}

int Alert(lua_State* L) {
    if (hasObject(L)) {
        Desktop::messageBox(textArgument(L, 2), L"Alert", MessageBoxIcon::None);
    }
    // One nil is returned whether or not the box was shown.
    lua_pushnil(L);
    return 1;
}

int Trace(lua_State* L) {
    if (hasObject(L)) {
        NorvDebugOutput::Write(textArgument(L, 2) + L"\n");
    }
    return 0;
}

int Show(lua_State* L) {
    // The window that a shown or hidden request would reach is not recorded
    // anywhere, so only bringing the script window forward has an effect.
    if (slot(L) != nullptr && lua_toboolean(L, 2) && theDialog != nullptr) {
        theDialog->Scripts().BringToFront();
    }
    return 0;
}

// Start, Stop, Setup and Close check no arguments: any call reaches the dialog whenever one
// exists.
int Start(lua_State*) {
    if (theDialog != nullptr) theDialog->Start();
    return 0;
}

int Stop(lua_State*) {
    if (theDialog != nullptr) theDialog->Stop();
    return 0;
}

int Setup(lua_State*) {
    if (theDialog != nullptr) theDialog->Setup();
    return 0;
}

int Close(lua_State*) {
    if (theDialog != nullptr) theDialog->Close();
    return 0;
}

int GetCursorPos(lua_State* L) {
    const auto metrics = hasObject(L) ? screen() : std::nullopt;
    // Without an object or a screen, both coordinates are 0 rather than nil.
    lua_pushnumber(L, metrics ? metrics->pointerX : 0);
    lua_pushnumber(L, metrics ? metrics->pointerY : 0);
    return 2;
}

// There are always two results: the two sizes, or two nils.
int pushSize(lua_State* L, std::optional<std::pair<int, int>> size) {
    if (size) {
        lua_pushinteger(L, size->first);
        lua_pushinteger(L, size->second);
    } else {
        lua_pushnil(L);
        lua_pushnil(L);
    }
    return 2;
}

int GetScreenSize(lua_State* L) {
    const auto metrics = hasObject(L) ? screen() : std::nullopt;
    return pushSize(
        L, metrics ? std::optional(std::pair(metrics->width, metrics->height)) : std::nullopt);
}

// Gives the work area's size, where GetScreenSize gives the full screen's size.
int GetScreenSize2(lua_State* L) {
    const auto metrics = hasObject(L) ? screen() : std::nullopt;
    return pushSize(
        L, metrics ? std::optional(std::pair(metrics->workArea.width, metrics->workArea.height))
                   : std::nullopt);
}

int GetFrontPageUrlMember(lua_State* L) {
    if (!hasObject(L) || theSettings == nullptr) {
        return 0;
    }
    pushText(L, GetFrontPageUrl(*theSettings));
    return 1;
}

int SetShutdown(lua_State* L) {
    if (!hasObject(L) || theSettings == nullptr) {
        return 0;
    }
    // lua_tointeger reads a non-number as 0, so only a value of 1 turns shutdown on. Any other
    // value turns it off and also disables autostart.
    const lua_Integer flag = lua_tointeger(L, 2);
    theSettings->shutdownWhenDone = flag == 1;
    if (flag != 1) {
        DisableAutostart();
    }
    return 0;
}

// Like Show, this needs only the class's userdata. An empty URL is ignored, and the shell gets no
// arguments.
int OpenURL(lua_State* L) {
    if (slot(L) == nullptr) {
        return 0;
    }
    const std::wstring url = textArgument(L, 2);
    if (!url.empty() && hostShell != nullptr) {
        hostShell->open(url, {});
    }
    return 0;
}

int Selloc(lua_State* L) {
    const bool checked = hasObject(L);
    // The dialog is asked only when it exists and the object is live; otherwise the result is
    // empty text.
    pushText(L, checked && theDialog != nullptr ? theDialog->Selloc() : L"");
    return 1;
}

int GetUIText(lua_State* L) {
    std::wstring text;
    if (hasObject(L) && theDialog != nullptr) {
        const std::wstring key = textArgument(L, 2);
        // An empty key is not looked up and gives empty text.
        if (!key.empty()) {
            text = theDialog->Text(key);
        }
    }
    pushText(L, text);
    return 1;
}

int GetAppPath(lua_State* L) {
    pushText(L, hasObject(L) ? NorvAPI::GetAppPath() : L"");
    return 1;
}

// Clearing the slot makes a second __gc, or any member call on a collected object, see no object.
int Finalise(lua_State* L) {
    if (ZIRadezuvuObject** found = slot(L); found != nullptr && *found != nullptr) {
        delete *found;
        *found = nullptr;
    }
    return 0;
}

int CreateInstance(lua_State* L) {
    // A name that is not a string is no class name, and makes no object.
    const char* className = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
    ZIRadezuvuObject* object = nullptr;
    if (className != nullptr && std::string_view(className) == ZIRadezuvuObject::kClassName) {
        object = new ZIRadezuvuObject;
    }
    // This runs in every case, with a null object when the name is not the host class's name.
    XLLRT_PushXLObject(L, className, object);
    return 1;
}

}  // namespace

// The members the class is registered with. __gc ties deletion of the object to Lua's garbage
// collection, and the null entry ends the table.
const XLLRTClassMember ZIRadezuvuObject::kMembers[] = {
    {"Alert", Alert, 0},
    {"Trace", Trace, 0},
    {"Show", Show, 0},
    {"Start", Start, 0},
    {"Stop", Stop, 0},
    {"Setup", Setup, 0},
    {"Close", Close, 0},
    {"GetCursorPos", GetCursorPos, 0},
    {"GetScreenSize", GetScreenSize, 0},
    {"GetScreenSize2", GetScreenSize2, 0},
    {"GetFrontPageUrl", GetFrontPageUrlMember, 0},
    {"SetShutdown", SetShutdown, 0},
    {"OpenURL", OpenURL, 0},
    {"Selloc", Selloc, 0},
    {"GetUIText", GetUIText, 0},
    {"GetAppPath", GetAppPath, 0},
    {"__gc", Finalise, 0},
    {nullptr, nullptr, 0},
};

const XLLRTClassMember kFactoryMembers[] = {
    {"CreateInstance", CreateInstance, 0},
    {nullptr, nullptr, 0},
};

void* GetFactoryObject(void*) {
    // A placeholder: the factory's one method needs no state.
    static char factory = 0;
    return &factory;
}

// For example, entry a/get_package with pid 7 gives a/brisko_page/v/7. The search resumes past the
// inserted text, so a replacement is never scanned again.
std::wstring GetFrontPageUrl(const LauncherSettings& settings) {
    static const std::wstring from = L"get_package";
    static const std::wstring to = L"brisko_page";
    std::wstring url = settings.entry;
    for (size_t at = url.find(from); at != std::wstring::npos;
         at = url.find(from, at + to.size())) {
        url.replace(at, from.size(), to);
    }
    return url + L"/v/" + settings.pid;
}

// Must be called before scripts call OpenURL; passing null turns OpenURL off again.
void SetHostShell(ShellOpen* shell) { hostShell = shell; }

// Without an XLLRT environment nothing is registered, but the user scripts are still loaded.
void RegisterHostObject(const std::wstring& programFolder) {
    XLLRTEnvironment* environment = XLLRT_GetEnv(nullptr);
    if (environment != nullptr) {
        XLLRT_RegisterClass(environment, ZIRadezuvuObject::kClassName, ZIRadezuvuObject::kMembers,
                            nullptr, 0);
        const XLLRTGlobalObject factory = {GetFactoryObject, nullptr, kFactoryObjectName,
                                           kFactoryClassName, kFactoryMembers};
        XLLRT_RegisterGlobalObj(environment, &factory);
    }
    LoadUserScripts(programFolder);
}
