/*
 * Linux answers for VolumeInfo: free bytes from NorvAPI::DiskSpace, the type from the mount table
 * entry that holds the folder's resolved path.
 */
#include "norvcore/norv_api.h"
#include "platform/utf8_text.h"
#include "system/volume_info.h"

namespace {

class SystemVolumeInfo : public VolumeInfo {
  public:
    int64_t FreeBytes(const std::wstring& folder) override { return NorvAPI::DiskSpace(folder); }

    std::string FileSystemType(const std::wstring& folder) override {
        std::error_code error;
        // weakly_canonical gives the absolute, normalised path FileSystemTypeHolding expects, even
        // for a folder that does not exist yet.
        const std::filesystem::path path =
            std::filesystem::weakly_canonical(utf8FromWide(folder), error);
        if (error) return {};
        return FileSystemTypeHolding(parseMountTable(readMountTable()), path);
    }
};

}  // namespace

std::unique_ptr<VolumeInfo> makeSystemVolumeInfo() { return std::make_unique<SystemVolumeInfo>(); }
