/*
 * Parses a compiled resource file into Resource values. The file is a run of entries, each a
 * header (two sizes, a type, a name and a language) followed by its data and padded to a 4-byte
 * boundary. Reader does bounds-checked little-endian reads over the whole file held in memory, so
 * a truncated file throws PeError instead of reading past the end.
 */
#include "pe-image/resource_file.h"

#include <fstream>
#include <sstream>

namespace kestrow::pe {

namespace {

class Reader {
  public:
    Reader(std::string bytes, std::string name) : bytes(std::move(bytes)), name(std::move(name)) {}

    uint16_t u16(size_t at) const {
        if (at + 2 > bytes.size()) throw PeError(name + " ends inside a resource");
        return uint16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8);
    }
    uint32_t u32(size_t at) const { return u16(at) | uint32_t(u16(at + 2)) << 16; }

    // A type or name field: 0xFFFF and a number, or a NUL-terminated UTF-16
    // text. Moves `at` past it.
    ResourceId id(size_t& at) const {
        ResourceId value;
        if (u16(at) == 0xffff) {
            value.number = u16(at + 2);
            at += 4;
            return value;
        }
        for (; u16(at) != 0; at += 2) value.text += char16_t(u16(at));
        at += 2;
        return value;
    }

    const std::string bytes;
    const std::string name;
};

}  // namespace

std::vector<Resource> readResourceFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw PeError("cannot read " + file.string());
    std::ostringstream content;
    content << in.rdbuf();
    const Reader reader(content.str(), file.string());
    std::vector<Resource> resources;
    size_t at = 0;
    while (at < reader.bytes.size()) {
        const uint32_t dataSize = reader.u32(at);
        const uint32_t headerSize = reader.u32(at + 4);
        size_t field = at + 8;
        Resource resource;
        resource.type = reader.id(field);
        resource.name = reader.id(field);
        // After the names, aligned: data version, memory flags, language.
        field = (field + 3) & ~size_t(3);
        // The language is the third field after the aligned names: 4 bytes of data version and 2
        // of memory flags come first, so it sits at +6.
        resource.language = reader.u16(field + 6);
        const size_t data = at + headerSize;
        if (headerSize < 32 || data + dataSize > reader.bytes.size())
            throw PeError(file.string() + " is no compiled resource file");
        resource.data = reader.bytes.substr(data, dataSize);
        // Leaves out the empty entry, one with no data whose type is number 0 with no text.
        if (!(dataSize == 0 && resource.type.text.empty() && resource.type.number == 0))
            resources.push_back(std::move(resource));
        // The next entry starts at the next multiple of 4 past this one's data; data ending at
        // 0x45 puts the next header at 0x48.
        at = (data + dataSize + 3) & ~size_t(3);
    }
    return resources;
}

}  // namespace kestrow::pe
