// Where a launcher keeps what belongs to its user rather than to its program
// folder. An installed launcher's program folder (/opt/<id>) is not the
// user's to write; a portable copy or a build is. Each branded launcher has
// its own places, named by its product id, so two publishers' launchers on
// one machine never share a settings file or a signing record.
#pragma once

#include <string>

#include "norvcore/export.h"

class NORVCORE_API NorvUserPlaces {
  public:
    NorvUserPlaces() = delete;

    // The launcher's product id: the text of the "id" element of the program
    // folder's config.xml when it is a valid id (IsProductId), else "kestrow"
    // (a build, or a copy that no bundle named). Any thread.
    static std::wstring ProductId();

    // True for a text that may name a product: 2 to 64 characters of
    // lowercase ASCII letters, digits, "." and "-", beginning with a letter
    // or digit, with no ".." in it. Such a name is at once a folder name, a
    // Debian package name and a desktop entry's name.
    static bool IsProductId(const std::wstring& text);

    // The settings file that takes the user's changes (NorvAPI::SaveConfig)
    // and whose changes are read over the program folder's config.xml: that
    // config.xml itself when this user may write the program folder, else
    // "$XDG_CONFIG_HOME/<id>/config.xml" (XDG_CONFIG_HOME defaulting to
    // "$HOME/.config"). Empty when the program folder is unknown, or it is
    // read-only and neither variable is set. Any thread.
    static std::wstring SettingsChangesFile();

    // "$XDG_STATE_HOME/<id>" (XDG_STATE_HOME defaulting to
    // "$HOME/.local/state"): the signing record, and crash dumps that cannot
    // go to the current folder. Not created here. Empty when neither
    // variable is set. Any thread.
    static std::wstring StateFolder();
};
