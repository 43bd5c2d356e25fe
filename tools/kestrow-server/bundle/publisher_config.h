// The publisher's config.xml, as a bundle takes it into the branded
// launcher's program folder.
#pragma once

#include <filesystem>
#include <string>

namespace kestrow::server {

// Checks that the file is a settings file a launcher can work with: it loads,
// has its config root, an entry URL of http or https naming get_package, and
// a product id. Throws CommandError saying what is wrong otherwise.
void checkPublisherConfig(const std::filesystem::path& file);

// Writes the publisher's file to `destination` with its "id" element set to
// `id` (added when missing), so that the launcher knows its own name. Throws
// CommandError when the file cannot be written.
void writeBrandedConfig(const std::filesystem::path& publisherFile, const std::string& id,
                        const std::filesystem::path& destination);

}  // namespace kestrow::server
