/*
 * Parses a 64-bit Windows executable held wholly in memory: the constructor checks the DOS header,
 * PE signature and PE32+ optional header, and reads the section table into a list. u16 and u32
 * read little-endian values with a bounds check, so every later read either stays inside the file
 * or throws PeError. directory and offsetOf turn data-directory entries and RVAs into file offsets
 * through the sections, which textAt uses to read NUL-terminated names. imageCheckSum computes the
 * PE header checksum over raw bytes.
 */
#include "pe-image/pe_image.h"

#include <cstring>
#include <fstream>
#include <sstream>

namespace kestrow::pe {

namespace {

// The PE32+ magic found at the start of the optional header.
constexpr uint16_t kPe32PlusMagic = 0x20b;
constexpr size_t kCoffHeaderSize = 20;
constexpr size_t kSectionHeaderSize = 40;
// In the PE32+ optional header.
constexpr size_t kDirectoryCountField = 108;
// In PE32+ the data directories start at 112, right after the directory count at 108.
constexpr size_t kDirectoriesStart = 112;

}  // namespace

PeImage PeImage::load(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw PeError("cannot read " + file.string());
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return PeImage(bytes.str(), file.string());
}

PeImage::PeImage(std::string bytes, std::string name)
    : content(std::move(bytes)), label(std::move(name)) {
    // 0x40 bytes hold the DOS header, whose last field at 0x3c gives the PE signature's offset.
    if (content.size() < 0x40 || content.compare(0, 2, "MZ") != 0)
        throw PeError(label + " is no Windows program (no MZ header)");
    const size_t signature = u32(0x3c);
    // The signature and the whole COFF header must lie inside the file before their fields are
    // read.
    if (signature + 4 + kCoffHeaderSize > content.size() ||
        content.compare(signature, 4, std::string("PE\0\0", 4)) != 0)
        throw PeError(label + " is no Windows program (no PE signature)");
    const size_t coff = signature + 4;
    // Section count and optional header size sit at bytes 2 and 16 of the COFF header.
    const uint16_t sectionCount = u16(coff + 2);
    const uint16_t optionalSize = u16(coff + 16);
    optionalHeader = coff + kCoffHeaderSize;
    // Requires enough bytes to read the magic and the directory count.
    if (optionalHeader + kDirectoriesStart > content.size() ||
        u16(optionalHeader) != kPe32PlusMagic)
        throw PeError(label + " is no 64-bit Windows program (PE32+)");
    directoryCount = u32(optionalHeader + kDirectoryCountField);
    // Directories are 8 bytes each and must fit in the declared optional header: 16 directories
    // need 112 + 128 = 240 bytes.
    if (kDirectoriesStart + 8 * size_t(directoryCount) > optionalSize)
        throw PeError(label + " has a damaged optional header");
    // The section table starts after the declared optional header size, not after the directories
    // read.
    sectionTable = optionalHeader + optionalSize;
    if (sectionTable + kSectionHeaderSize * sectionCount > content.size())
        throw PeError(label + " has a damaged section table");
    for (uint16_t i = 0; i < sectionCount; ++i) {
        const size_t at = sectionTable + kSectionHeaderSize * i;
        Section section;
        // The 8-byte name field has no terminator when full, so strnlen caps it at 8.
        section.name = std::string(content.data() + at, strnlen(content.data() + at, 8));
        section.virtualSize = u32(at + 8);
        section.virtualAddress = u32(at + 12);
        section.rawSize = u32(at + 16);
        section.rawOffset = u32(at + 20);
        sectionList.push_back(section);
    }
}

uint16_t PeImage::u16(size_t offset) const {
    if (offset + 2 > content.size()) throw PeError(label + " ends too early");
    // Little-endian: bytes 0x4d 0x5a read as 0x5a4d.
    return uint16_t(uint8_t(content[offset]) | uint8_t(content[offset + 1]) << 8);
}

uint32_t PeImage::u32(size_t offset) const {
    // Built from two u16 reads, so the bounds check covers all four bytes.
    return uint32_t(u16(offset)) | uint32_t(u16(offset + 2)) << 16;
}

size_t PeImage::directoryOffset(int index) const {
    return optionalHeader + kDirectoriesStart + 8 * size_t(index);
}

DataDirectory PeImage::directory(int index) const {
    // An index beyond the declared count gives an empty DataDirectory rather than reading past the
    // directories.
    if (index < 0 || uint32_t(index) >= directoryCount) return {};
    return {u32(directoryOffset(index)), u32(directoryOffset(index) + 4)};
}

// Uses the first section whose raw data covers all `size` bytes from `rva`; with VA 0x1000 and raw
// offset 0x400, RVA 0x1234 maps to 0x634. Bytes beyond rawSize exist only in memory, so they are
// not found.
size_t PeImage::offsetOf(uint32_t rva, size_t size) const {
    for (const Section& section : sectionList) {
        if (rva < section.virtualAddress) continue;
        const uint64_t into = rva - section.virtualAddress;
        if (into + size > section.rawSize) continue;
        const uint64_t offset = section.rawOffset + into;
        // A section claiming raw bytes past the file's end stops the search and ends in the throw
        // below.
        if (offset + size > content.size()) break;
        return size_t(offset);
    }
    throw PeError(label + " points outside its sections (RVA " + std::to_string(rva) + ")");
}

std::string PeImage::textAt(uint32_t rva) const {
    const size_t start = offsetOf(rva);
    // The name runs to the first NUL anywhere after its start.
    const size_t end = content.find('\0', start);
    if (end == std::string::npos) throw PeError(label + " has an unterminated name");
    return content.substr(start, end - start);
}

// Sums the file as 16-bit little-endian words, skipping the two words of the checksum field and
// folding the carry back in after each add (0xffff + 1 gives 1), then adds the file length. An odd
// last byte counts as a word's low byte.
uint32_t imageCheckSum(const std::string& bytes, size_t checkSumOffset) {
    uint64_t sum = 0;
    for (size_t at = 0; at < bytes.size(); at += 2) {
        if (at == checkSumOffset || at == checkSumOffset + 2) continue;
        uint32_t word = uint8_t(bytes[at]);
        if (at + 1 < bytes.size()) word |= uint32_t(uint8_t(bytes[at + 1])) << 8;
        sum += word;
        sum = (sum & 0xffff) + (sum >> 16);
    }
    sum = (sum & 0xffff) + (sum >> 16);
    return uint32_t(sum + bytes.size());
}

}  // namespace kestrow::pe
