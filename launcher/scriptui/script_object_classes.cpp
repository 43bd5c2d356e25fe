/*
 * Defines the Lua members of the window and control script classes and registers them with an
 * environment. Each member takes its object from argument 1 through self, checks its other
 * arguments with the luaL_check functions, and then reads or changes the LayoutWindow or Control.
 * Switches accept booleans or numbers, and progress-bar values are cut to whole ints. Each member
 * table ends with a null entry.
 */
#include "scriptui/script_object_classes.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "platform/control.h"
#include "platform/utf8_text.h"
#include "scriptui/layout_window.h"

// Arguments are checked before any C++ object is made: a failed check raises
// a Lua error, which leaves the function without running destructors.
namespace {

template <typename Object>
Object& self(lua_State* L, const char* className) {
    // luaL_checkudata raises a Lua error when argument 1 is not userdata of this class. The
    // userdata holds a pointer, and a null pointer is rejected as an object that is gone.
    void* object = *static_cast<void**>(luaL_checkudata(L, 1, className));
    luaL_argcheck(L, object != nullptr, 1, "the object is gone");
    return *static_cast<Object*>(object);
}

LayoutWindow& window(lua_State* L) { return self<LayoutWindow>(L, kWindowClass); }
Control& control(lua_State* L) { return self<Control>(L, kControlClass); }

// A switch: a boolean, or a number where 0 is off (the launcher sends 1 and 0).
bool flag(lua_State* L, int index) {
    if (lua_type(L, index) == LUA_TBOOLEAN) {
        return lua_toboolean(L, index) != 0;
    }
    // Any other type raises, so nil or the string "1" fails. A number such as 0.5 counts as on.
    luaL_argexpected(L, lua_type(L, index) == LUA_TNUMBER, index, "boolean or number");
    return lua_tonumber(L, index) != 0;
}

// A whole number for a progress bar: fractions are cut off, like the dialog's
// bar, and values beyond int stop at its ends.
int whole(lua_State* L, int index) {
    const lua_Number value = luaL_checknumber(L, index);
    // NaN is mapped to 0 because converting NaN to int is undefined.
    if (std::isnan(value)) {
        return 0;
    }
    // For example, 3.9 gives 3, -2.5 gives -2, and 1e20 stops at INT_MAX.
    return static_cast<int>(std::clamp<lua_Number>(std::trunc(value), INT_MIN, INT_MAX));
}

std::wstring text(lua_State* L, int index) { return wideFromUtf8(luaL_checkstring(L, index)); }

void push(lua_State* L, const std::wstring& value) {
    lua_pushstring(L, utf8FromWide(value).c_str());
}

int windowGetName(lua_State* L) {
    lua_pushstring(L, window(L).globalName().c_str());
    return 1;
}

int windowGetTitle(lua_State* L) {
    push(L, window(L).window().title());
    return 1;
}

int windowSetTitle(lua_State* L) {
    LayoutWindow& target = window(L);
    // The argument is checked before text() builds its wide string, following the rule above.
    luaL_checkstring(L, 2);
    target.window().setTitle(text(L, 2));
    return 0;
}

int windowGetControl(lua_State* L) {
    LayoutWindow& target = window(L);
    // An unknown name gives nil rather than an error, so scripts can test whether a control
    // exists.
    Control* found = target.window().control(std::string_view(luaL_checkstring(L, 2)));
    if (found == nullptr) {
        lua_pushnil(L);
    } else {
        XLLRT_PushXLObject(L, kControlClass, found);
    }
    return 1;
}

int windowBringToFront(lua_State* L) {
    window(L).bringToFront();
    return 0;
}

int controlGetName(lua_State* L) {
    lua_pushstring(L, control(L).name().c_str());
    return 1;
}

int controlGetText(lua_State* L) {
    push(L, control(L).caption());
    return 1;
}

int controlSetText(lua_State* L) {
    Control& target = control(L);
    luaL_checkstring(L, 2);
    target.setCaption(text(L, 2));
    return 0;
}

int controlIsEnabled(lua_State* L) {
    lua_pushboolean(L, control(L).enabled());
    return 1;
}

int controlEnable(lua_State* L) {
    Control& target = control(L);
    target.setEnabled(flag(L, 2));
    return 0;
}

int controlIsVisible(lua_State* L) {
    lua_pushboolean(L, control(L).visible());
    return 1;
}

int controlShow(lua_State* L) {
    Control& target = control(L);
    target.setVisible(flag(L, 2));
    return 0;
}

int controlIsChecked(lua_State* L) {
    lua_pushboolean(L, control(L).checked());
    return 1;
}

int controlSetChecked(lua_State* L) {
    Control& target = control(L);
    target.setChecked(flag(L, 2));
    return 0;
}

int controlGetRange(lua_State* L) {
    const Control& target = control(L);
    lua_pushinteger(L, target.rangeLow());
    // Two results, low first and then high, matching the argument order of SetRange.
    lua_pushinteger(L, target.rangeHigh());
    return 2;
}

int controlSetRange(lua_State* L) {
    Control& target = control(L);
    // Both numbers are checked before setRange runs, so a bad high value leaves the range
    // unchanged.
    const int low = whole(L, 2);
    const int high = whole(L, 3);
    target.setRange(low, high);
    return 0;
}

int controlGetPosition(lua_State* L) {
    lua_pushinteger(L, control(L).position());
    return 1;
}

int controlSetPosition(lua_State* L) {
    Control& target = control(L);
    target.setPosition(whole(L, 2));
    return 0;
}

// GetName returns the global name that scripts look the window up by, not its title.
const XLLRTClassMember kWindowMembers[] = {
    {"GetName", windowGetName, 0},           {"GetTitle", windowGetTitle, 0},
    {"SetTitle", windowSetTitle, 0},         {"GetControl", windowGetControl, 0},
    {"BringToFront", windowBringToFront, 0}, {nullptr, nullptr, 0},
};

const XLLRTClassMember kControlMembers[] = {
    {"GetName", controlGetName, 0},
    {"GetText", controlGetText, 0},
    {"SetText", controlSetText, 0},
    {"IsEnabled", controlIsEnabled, 0},
    {"Enable", controlEnable, 0},
    {"IsVisible", controlIsVisible, 0},
    {"Show", controlShow, 0},
    {"IsChecked", controlIsChecked, 0},
    {"SetChecked", controlSetChecked, 0},
    {"GetRange", controlGetRange, 0},
    {"SetRange", controlSetRange, 0},
    {"GetPosition", controlGetPosition, 0},
    {"SetPosition", controlSetPosition, 0},
    {nullptr, nullptr, 0},
};

}  // namespace

int registerScriptObjectClasses(XLLRTEnvironment* environment) {
    const int windowResult =
        XLLRT_RegisterClass(environment, kWindowClass, kWindowMembers, nullptr, 0);
    const int controlResult =
        XLLRT_RegisterClass(environment, kControlClass, kControlMembers, nullptr, 0);
    // Both classes are always registered; the window's nonzero result is reported first, otherwise
    // the control's.
    return windowResult != 0 ? windowResult : controlResult;
}
