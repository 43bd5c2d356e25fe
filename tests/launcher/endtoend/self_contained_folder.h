// A self-contained folder (a tar.gz that runs where it is unpacked) as a
// user gets it, and the checks that it runs on the libraries it carries:
// what ldd resolves, and what the loader itself says it loaded
// (LD_DEBUG=libs).
#pragma once

#include <filesystem>
#include <string>

namespace endtoend {

// Unpacks the one tar.gz in `release`, and moves its folder `top` to `to`
// (another place and name than it was made with, as users do); the folder
// unpacked is gone afterwards. Fails the test when there is no tar.gz.
void unpackAndMove(const std::filesystem::path& release, const std::string& top,
                   const std::filesystem::path& to);

// Makes `decoys` a folder of the machine's own copies (symbolic links to
// them, where ldconfig knows one) of the libraries that `carried` holds: a
// library path (LD_LIBRARY_PATH) that names it offers other copies of every
// carried library, which a self-contained folder must never load in place
// of its own. Fails the test when fewer than `atLeast` were found.
void makeMachineCopies(const std::filesystem::path& carried, const std::filesystem::path& decoys,
                       size_t atLeast);

// Expects ldd, with LD_LIBRARY_PATH set to `libraryPath`, to resolve every
// library `object` needs, and each that `carried` holds to a file inside
// `folder`; and that more than `atLeast` did.
void expectResolvedInside(const std::filesystem::path& object, const std::filesystem::path& folder,
                          const std::filesystem::path& carried, size_t atLeast,
                          const std::filesystem::path& libraryPath);

// Expects every library initialised in the loader's accounts
// "<accounts>.<pid>" (LD_DEBUG_OUTPUT=<accounts>) that `carried` holds to
// have come from inside `folder`, and more than `atLeast` of them.
void expectLoadedFromInside(const std::filesystem::path& accounts,
                            const std::filesystem::path& folder,
                            const std::filesystem::path& carried, size_t atLeast);

}  // namespace endtoend
