/*
 * Turns text the user typed into an existing folder's absolute path, and extends a partial path by
 * matching the subfolder names inside the folder that ends at its last slash. Every filesystem
 * call takes an error_code, so failures show up as an empty optional or as the input returned
 * unchanged rather than as exceptions.
 */
#include "platform/folder_path.h"

#include <system_error>
#include <vector>

namespace fs = std::filesystem;

std::optional<fs::path> resolveFolder(const std::string& typed) {
    if (typed.empty()) {
        return std::nullopt;
    }
    std::error_code error;
    // lexically_normal folds "." and ".." by text alone, so "a/../b" becomes "b" without looking
    // at what "a" is on disk.
    fs::path folder = fs::absolute(fs::path(typed), error).lexically_normal();
    if (error || !fs::is_directory(folder, error)) {
        return std::nullopt;
    }
    // "/home/user/" and "/home/user" name one folder; keep the short form.
    if (!folder.has_filename() && folder.has_relative_path()) {
        folder = folder.parent_path();
    }
    return folder;
}

std::string completeFolder(const std::string& typed) {
    const size_t slash = typed.rfind('/');
    // "docs/sr" gives head "docs/" and piece "sr"; plain "sr" gives an empty head and is searched
    // in ".".
    const std::string head = slash == std::string::npos ? "" : typed.substr(0, slash + 1);
    const std::string piece = slash == std::string::npos ? typed : typed.substr(slash + 1);

    std::error_code error;
    fs::directory_iterator entries(head.empty() ? fs::path(".") : fs::path(head), error);
    if (error) {
        return typed;
    }
    std::vector<std::string> matches;
    for (const fs::directory_entry& entry : entries) {
        const std::string name = entry.path().filename().string();
        // An empty piece, as after a trailing slash, matches every subfolder.
        if (name.compare(0, piece.size(), piece) == 0 && entry.is_directory(error)) {
            matches.push_back(name);
        }
    }
    if (matches.empty()) {
        return typed;
    }
    if (matches.size() == 1) {
        return head + matches.front() + "/";
    }
    // Each name cuts shared down to the prefix they have in common; "src" and "scripts" leave "s".
    std::string shared = matches.front();
    for (const std::string& name : matches) {
        size_t same = 0;
        while (same < shared.size() && same < name.size() && shared[same] == name[same]) {
            ++same;
        }
        shared.resize(same);
    }
    return head + shared;
}
