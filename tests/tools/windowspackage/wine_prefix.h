// A Wine prefix of a test's own, in a folder the test owns, with its
// wineserver started for it and stopped (with every Windows process of the
// prefix) when the object goes. HOME points into the folder too, and Wine's
// menu builder is off, so nothing reaches the user's desktop.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "command_run.h"

namespace windowspackage {

class WinePrefix {
  public:
    // Nothing when wine or wineserver is missing (the reason is in `why`).
    static std::optional<WinePrefix> make(const std::filesystem::path& folder, std::string& why);
    ~WinePrefix();
    WinePrefix(WinePrefix&& other) noexcept;
    WinePrefix(const WinePrefix&) = delete;
    WinePrefix& operator=(const WinePrefix&) = delete;
    WinePrefix& operator=(WinePrefix&&) = delete;

    // Runs a Windows program (a Linux path or a Windows one) with its
    // arguments and waits for it to end; its output's lines end in LF alone.
    Finished run(const std::vector<std::string>& commandLine) const;
    // The Linux path of a Windows path of the prefix ("C:\users\..." as
    // cmd's %VARIABLES% give them).
    std::filesystem::path unixPath(const std::string& windowsPath) const;
    // The value of a Windows environment variable, as cmd expands it.
    std::string variable(const std::string& name) const;

    const std::vector<std::string>& environment() const { return variables; }

  private:
    explicit WinePrefix(const std::filesystem::path& folder);

    std::filesystem::path prefix;
    std::vector<std::string> variables;
    bool started = false;
};

}  // namespace windowspackage
