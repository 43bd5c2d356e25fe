/*
 * Keeps the engine's environment, search folders and packages. XLUE_InitLoader creates the
 * environment and registers the classes, and XLUE_AddXARSearchPath appends folders. XLUE_LoadXAR
 * finds a package folder, reads its layout, registers every window as a global object, then runs
 * the windows' load steps. XLUE_LoadXAR returns 1 until XLUE_InitLoader has run, and
 * XLUE_UninitLoader resets the engine.
 */
#include "scriptui/xl_loader.h"

#include <algorithm>
#include <system_error>

#include "norvcore/debug_output.h"
#include "platform/utf8_text.h"
#include "scriptui/script_engine.h"
#include "scriptui/script_object_classes.h"
#include "system/path_ignoring_case.h"

namespace {

// The getter of a window's global object: the registered userData is the LayoutWindow itself, so
// it is handed back unchanged.
void* windowOf(void* userData) { return userData; }

std::optional<std::filesystem::path> findPackage(const ScriptEngine& engine,
                                                 const std::string& name) {
    // Folders are tried in the order they were added; an is_directory error counts as not found,
    // so the next folder is tried.
    for (const auto& folder : engine.searchFolders) {
        std::filesystem::path candidate = resolvePathIgnoringCase(folder / name);
        std::error_code error;
        if (std::filesystem::is_directory(candidate, error)) {
            return candidate;
        }
    }
    return std::nullopt;
}

}  // namespace

int XLUE_InitLoader(void*) {
    ScriptEngine& engine = ScriptEngine::instance();
    engine.assertOwnerThread();
    if (!engine.environment) {
        engine.owner = std::this_thread::get_id();
        engine.environment = std::make_unique<XLLRTEnvironment>();
        engine.environment->runtime = std::make_unique<XLLRTRuntime>(*engine.environment);
        registerScriptObjectClasses(engine.environment.get());
    }
    return 0;
}

int XLUE_AddXARSearchPath(const wchar_t* folder) {
    if (folder == nullptr || *folder == L'\0') {
        return 1;
    }
    ScriptEngine& engine = ScriptEngine::instance();
    engine.assertOwnerThread();
    engine.searchFolders.emplace_back(utf8FromWide(folder));
    return 0;
}

int XLUE_LoadXAR(const char* name) {
    ScriptEngine& engine = ScriptEngine::instance();
    engine.assertOwnerThread();
    if (!engine.environment) {
        return 1;
    }
    // A null name becomes empty, and the folder search below is skipped for an empty name.
    const std::string asked = name != nullptr ? name : "";
    // Matching ignores case, so asking for "Skin" after "skin" was loaded returns 0 without
    // reading anything.
    const bool loaded = std::any_of(engine.packages.begin(), engine.packages.end(), [&](auto& p) {
        return namesEqualIgnoringCase(p->name, asked);
    });
    if (loaded) {
        return 0;
    }
    const auto folder = asked.empty() ? std::nullopt : findPackage(engine, asked);
    if (!folder) {
        return 2;
    }
    // The folder's own name, whatever case it was asked in, names the package
    // and prefixes its windows' global names.
    const std::string packageName = folder->filename().string();
    const std::filesystem::path layoutFile =
        resolvePathIgnoringCase(*folder / "layout" / "layout.xml");
    std::string error;
    const auto descriptions = readLayout(layoutFile, error);
    if (!descriptions) {
        NorvDebugOutput::Write(L"package " + wideFromUtf8(packageName) + L": " +
                               wideFromUtf8(error) + L"\n");
        return 3;
    }

    auto package = std::make_unique<LoadedPackage>();
    package->name = packageName;
    for (const auto& description : *descriptions) {
        auto window = std::make_unique<LayoutWindow>(description, layoutFile.parent_path(),
                                                     packageName + "." + description.name);
        // members is null, so the window class keeps the methods registerScriptObjectClasses gave
        // it; the name points into the window, which the package owns.
        const XLLRTGlobalObject global = {windowOf, window.get(), window->globalName().c_str(),
                                          kWindowClass, nullptr};
        XLLRT_RegisterGlobalObj(engine.environment.get(), &global);
        package->windows.push_back(std::move(window));
    }
    // The package joins the engine's list before its windows load, so a load function that asks
    // for this package again gets 0 instead of a second copy.
    LoadedPackage& added = *engine.packages.emplace_back(std::move(package));
    // Every window is registered before any load function runs, so a load function can reach each
    // window of its package through GetGlobalObject.
    for (auto& window : added.windows) {
        window->loaded();
        if (engine.showWindows) {
            window->show();
        }
    }
    return 0;
}

void XLUE_UninitLoader() {
    ScriptEngine& engine = ScriptEngine::instance();
    engine.assertOwnerThread();
    engine.reset();
}
