/*
 * Reads a layout XML file into window descriptions: a root layout element holding only window
 * elements, each of which holds only control elements. Each helper reads one attribute with a
 * default and throws LayoutError at the first bad value. readLayout catches that error and puts
 * its text, prefixed with the file path, into the error string while returning no result. Each
 * message names its place through where(), as in window "Main", control "Start".
 */
#include "scriptui/layout_description.h"

#include <algorithm>
#include <map>

#include "norvcore/xml_document.h"
#include "platform/utf8_text.h"

namespace {

// A layout fault: the reader stops at the first.
struct LayoutError {
    std::string text;
};

const std::map<std::wstring, ControlKind>& controlKinds() {
    // The kind attribute's value is matched exactly, with case, so "Button" is not found.
    static const std::map<std::wstring, ControlKind> kinds = {
        {L"text", ControlKind::StaticText},      {L"edit", ControlKind::ReadOnlyEdit},
        {L"button", ControlKind::PushButton},    {L"checkbox", ControlKind::CheckBox},
        {L"progress", ControlKind::ProgressBar},
    };
    return kinds;
}

// Names of windows, controls and functions: what Lua accepts as a name.
bool isName(const std::wstring& text) {
    // Only ASCII letters and underscore may start a name, and digits may follow. For example,
    // "_b2" passes, while "2b", "a-b" and the empty text fail.
    auto letter = [](wchar_t c) {
        return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || c == L'_';
    };
    return !text.empty() && letter(text.front()) &&
           std::all_of(text.begin(), text.end(),
                       [&](wchar_t c) { return letter(c) || (c >= L'0' && c <= L'9'); });
}

std::string where(const std::string& element, const std::string& name) {
    // Example: where("control", "Start") gives control "Start"; with an empty name, only the
    // element kind remains.
    return name.empty() ? element : element + " \"" + name + "\"";
}

std::string nameAttribute(const XmlElement& element, const std::string& elementKind,
                          bool required) {
    const auto name = element.attribute(L"name");
    // An absent attribute differs from an empty one: an empty name is present and then fails
    // isName.
    if (!name) {
        if (required) {
            throw LayoutError{elementKind + " without a name"};
        }
        return {};
    }
    if (!isName(*name)) {
        throw LayoutError{elementKind + " name \"" + utf8FromWide(*name) +
                          "\" is not a name (letters, digits, _)"};
    }
    return utf8FromWide(*name);
}

std::string functionAttribute(const XmlElement& element, const wchar_t* attribute,
                              const std::string& owner) {
    const auto function = element.attribute(attribute);
    if (!function) {
        return {};
    }
    if (!isName(*function)) {
        throw LayoutError{owner + ": " + utf8FromWide(attribute) + " \"" + utf8FromWide(*function) +
                          "\" is not a function name"};
    }
    return utf8FromWide(*function);
}

int integerAttribute(const XmlElement& element, const wchar_t* attribute, int fallback,
                     const std::string& owner) {
    // Presence is checked separately, so a missing attribute takes the fallback while a present
    // but unparsable one is an error.
    if (!element.attribute(attribute)) {
        return fallback;
    }
    const auto value = element.integerAttribute(attribute);
    if (!value) {
        throw LayoutError{owner + ": " + utf8FromWide(attribute) + " is not an integer"};
    }
    return *value;
}

bool flagAttribute(const XmlElement& element, const wchar_t* attribute, bool fallback,
                   const std::string& owner) {
    const auto value = element.attribute(attribute);
    if (!value) {
        return fallback;
    }
    // Only the exact texts 0 and 1 count; "true", " 1" and the empty text all throw.
    if (*value != L"0" && *value != L"1") {
        throw LayoutError{owner + ": " + utf8FromWide(attribute) + " must be 0 or 1"};
    }
    return *value == L"1";
}

// A skin places a control with all four edges or none: half a rectangle would
// leave the front-end guessing the rest.
std::optional<WindowBounds> placementAttributes(const XmlElement& element,
                                                const std::string& owner) {
    static const wchar_t* const edges[] = {L"left", L"top", L"width", L"height"};
    int given = 0;
    std::string missing;
    for (const wchar_t* edge : edges) {
        if (element.attribute(edge)) {
            ++given;
        } else {
            // Example: with only left and top given, missing becomes "width, height".
            missing += (missing.empty() ? "" : ", ") + utf8FromWide(edge);
        }
    }
    // When none are given, the placement stays unset, which differs from a rectangle at zero.
    if (given == 0) {
        return std::nullopt;
    }
    if (!missing.empty()) {
        throw LayoutError{owner + ": placement lacks " + missing +
                          " (give left, top, width and height, or none)"};
    }
    // All four attributes are present here, so the fallbacks of 0 never apply, and
    // integerAttribute only parses and checks.
    const WindowBounds place = {integerAttribute(element, L"left", 0, owner),
                                integerAttribute(element, L"top", 0, owner),
                                integerAttribute(element, L"width", 0, owner),
                                integerAttribute(element, L"height", 0, owner)};
    if (place.width < 0 || place.height < 0) {
        throw LayoutError{owner + ": width and height must not be negative"};
    }
    return place;
}

LayoutControl readControl(const XmlElement& element, const std::string& windowName) {
    LayoutControl control;
    control.name = nameAttribute(element, "control", true);
    // The owner text built here, such as window "Main", control "Start", prefixes each later
    // message about this control.
    const std::string owner = where("window", windowName) + ", " + where("control", control.name);
    const auto kind = element.attribute(L"kind");
    // A missing kind attribute is treated like an unknown kind and gives the same message.
    const auto known = kind ? controlKinds().find(*kind) : controlKinds().end();
    if (known == controlKinds().end()) {
        throw LayoutError{owner + ": kind must be text, edit, button, checkbox or progress"};
    }
    control.kind = known->second;
    // A missing caption becomes empty text rather than an error.
    control.caption = element.attribute(L"caption").value_or(L"");
    control.enabled = flagAttribute(element, L"enabled", true, owner);
    control.visible = flagAttribute(element, L"visible", true, owner);
    control.checked = flagAttribute(element, L"checked", false, owner);
    control.primary = flagAttribute(element, L"primary", false, owner);
    control.link = flagAttribute(element, L"link", false, owner);
    control.low = integerAttribute(element, L"low", 0, owner);
    // The defaults give a range of 0 to 100 with position 0; controls of every kind carry these
    // values.
    control.high = integerAttribute(element, L"high", 100, owner);
    control.position = integerAttribute(element, L"position", 0, owner);
    control.onClick = functionAttribute(element, L"onclick", owner);
    // onclick, primary and link are read for every kind and only then rejected for kinds that
    // cannot use them, so primary="0" on a text control is accepted.
    const bool pressable =
        control.kind == ControlKind::PushButton || control.kind == ControlKind::CheckBox;
    if (!control.onClick.empty() && !pressable) {
        throw LayoutError{owner + ": only buttons and check boxes have onclick"};
    }
    if (control.primary && control.kind != ControlKind::PushButton) {
        throw LayoutError{owner + ": only buttons can be primary"};
    }
    if (control.link && control.kind != ControlKind::PushButton) {
        throw LayoutError{owner + ": only buttons can be links"};
    }
    // Placement is read last, so kind and flag errors are reported before placement errors.
    control.placement = placementAttributes(element, owner);
    return control;
}

LayoutWindowDescription readWindow(const XmlElement& element) {
    LayoutWindowDescription window;
    window.name = nameAttribute(element, "window", true);
    const std::string owner = where("window", window.name);
    window.title = element.attribute(L"title").value_or(L"");
    // A window without position or size attributes is 480 by 320 at 0, 0.
    window.bounds = {integerAttribute(element, L"left", 0, owner),
                     integerAttribute(element, L"top", 0, owner),
                     integerAttribute(element, L"width", 480, owner),
                     integerAttribute(element, L"height", 320, owner)};
    // Script and style sheet paths are kept as given, converted to UTF-8, with no check that the
    // files exist.
    if (const auto script = element.attribute(L"script")) {
        window.script = utf8FromWide(*script);
    }
    if (const auto styleSheet = element.attribute(L"stylesheet")) {
        window.styleSheet = utf8FromWide(*styleSheet);
    }
    if (const auto darkStyleSheet = element.attribute(L"stylesheet-dark")) {
        window.darkStyleSheet = utf8FromWide(*darkStyleSheet);
    }
    window.onLoad = functionAttribute(element, L"onload", owner);
    window.onClose = functionAttribute(element, L"onclose", owner);

    const auto all = element.children();
    const auto controls = element.children(L"control");
    // Equal counts mean every child element is a control; a single other element makes the counts
    // differ.
    if (all.size() != controls.size()) {
        throw LayoutError{owner + ": a window holds only control elements"};
    }
    for (const auto& child : controls) {
        LayoutControl control = readControl(child, window.name);
        // Duplicates are found by a linear scan of the controls read so far, so the second of two
        // equal names is the one reported.
        const bool taken =
            std::any_of(window.controls.begin(), window.controls.end(),
                        [&](const auto& other) { return other.name == control.name; });
        if (taken) {
            throw LayoutError{owner + ": two controls are named \"" + control.name + "\""};
        }
        // This is checked per control, so the message names the first control that has an onclick.
        if (!control.onClick.empty() && window.script.empty()) {
            throw LayoutError{owner + ": control \"" + control.name +
                              "\" names a function, but the window has no script"};
        }
        window.controls.push_back(std::move(control));
    }
    // This check comes after the controls, so a control's onclick error is reported before the
    // window's onload or onclose error.
    if ((!window.onLoad.empty() || !window.onClose.empty()) && window.script.empty()) {
        throw LayoutError{owner + ": onload and onclose need a script"};
    }
    return window;
}

}  // namespace

std::optional<std::vector<LayoutWindowDescription>> readLayout(const std::filesystem::path& file,
                                                               std::string& error) {
    XmlDocument document;
    if (!document.load(wideFromUtf8(file.string()))) {
        error = file.string() + ": missing or not well-formed";
        return std::nullopt;
    }
    const XmlElement root = document.firstChild(L"layout");
    if (!root) {
        error = file.string() + ": the root element is not layout";
        return std::nullopt;
    }
    try {
        // This is checked before any window is read, so a stray element is reported even when a
        // window is faulty as well.
        if (root.children().size() != root.children(L"window").size()) {
            throw LayoutError{"layout holds only window elements"};
        }
        std::vector<LayoutWindowDescription> windows;
        for (const auto& element : root.children(L"window")) {
            LayoutWindowDescription window = readWindow(element);
            const bool taken = std::any_of(windows.begin(), windows.end(), [&](const auto& other) {
                return other.name == window.name;
            });
            if (taken) {
                throw LayoutError{"two windows are named \"" + window.name + "\""};
            }
            windows.push_back(std::move(window));
        }
        // An empty layout element passes the count check above, with zero of each, and is caught
        // here.
        if (windows.empty()) {
            throw LayoutError{"layout has no window"};
        }
        return windows;
    } catch (const LayoutError& fault) {
        // Example: a file skin.xml holding a window without a name gives "skin.xml: window without
        // a name".
        error = file.string() + ": " + fault.text;
        return std::nullopt;
    }
}
