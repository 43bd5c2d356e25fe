// `kestrow-server bundle`: makes a publisher's branded launcher from the
// launcher runtime template.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "bundle/authenticode.h"
#include "bundle/branded_program_folder.h"
#include "bundle/launcher_identity.h"

namespace kestrow::server {

struct BundleOptions {
    LauncherIdentity identity;  // its date is the day the bundle is made (UTC)
    BrandingSources sources;
    std::filesystem::path out;
    bool windows = false;  // the Windows launcher in place of the Linux ones
    SigningKey signing;    // empty: the Windows launcher stays unsigned
};

// Reads --id, --name, --version, --config, --out, the word --windows and the
// optional --sign-cert and --sign-key (both or neither), --skin,
// --icon, --maintainer (default: "<name> publisher <root@localhost>") and
// --runtime (default: lib/kestrow beside the folder of this program, so
// /usr/lib/kestrow when it runs from /usr/bin). Throws
// UsageError for a missing option, an id that cannot name a product or is
// no reverse domain name of three parts or more, a name
// that is empty or holds control characters, a version that Debian would
// not take, or a maintainer that is no "Name <address>".
BundleOptions parseBundleOptions(const std::vector<std::string>& args);

// Checks the publisher's config, the runtime, the skin and the icon before
// anything is written, then writes the branded Debian package and the
// portable tar.gz (with --windows: the Windows program folder's zip and its
// installer) into the output folder (created when missing) and tells on
// `out` what it wrote, and for Windows whether it is signed.
// Throws CommandError saying what is wrong; no file is left in the output
// folder then.
void runBundle(const BundleOptions& options, std::ostream& out);

}  // namespace kestrow::server
