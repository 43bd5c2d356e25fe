// A Windows executable or DLL (PE32+, x86_64) held in memory: its headers,
// sections and data directories, read without any Windows API so that
// programs made on Linux can be inspected and edited there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrow::pe {

// Thrown for a file that is no PE32+ image or whose structures point outside
// it; what() names the file and the fault.
class PeError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct Section {
    std::string name;
    uint32_t virtualAddress = 0;
    uint32_t virtualSize = 0;
    uint32_t rawSize = 0;
    uint32_t rawOffset = 0;
};

struct DataDirectory {
    uint32_t address = 0;  // an RVA; a file offset for the certificate table
    uint32_t size = 0;
};

enum DirectoryIndex : int { kImportDirectory = 1, kResourceDirectory = 2, kCertificateTable = 4 };

class PeImage {
  public:
    // Reads the whole file. Throws PeError.
    static PeImage load(const std::filesystem::path& file);
    // Takes the bytes of an image; `name` is used in messages. Throws PeError.
    PeImage(std::string bytes, std::string name);

    const std::string& bytes() const { return content; }
    const std::string& name() const { return label; }
    const std::vector<Section>& sections() const { return sectionList; }
    DataDirectory directory(int index) const;

    // The file offset of `size` bytes at the RVA; throws PeError when they
    // lie in no section's file data.
    size_t offsetOf(uint32_t rva, size_t size = 1) const;
    // A NUL-terminated ASCII text at the RVA. Throws PeError.
    std::string textAt(uint32_t rva) const;

    uint16_t u16(size_t offset) const;
    uint32_t u32(size_t offset) const;

    // Offsets of the structures an editor rewrites.
    size_t optionalHeaderOffset() const { return optionalHeader; }
    size_t sectionTableOffset() const { return sectionTable; }
    size_t directoryOffset(int index) const;

  private:
    std::string content;
    std::string label;
    size_t optionalHeader = 0;
    size_t sectionTable = 0;
    uint32_t directoryCount = 0;
    std::vector<Section> sectionList;
};

// The image's check sum as the loader and signing tools compute it: 16-bit
// sums of the file without its check sum field, plus the file's length.
uint32_t imageCheckSum(const std::string& bytes, size_t checkSumOffset);

}  // namespace kestrow::pe
