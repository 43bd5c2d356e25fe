/*
 * Reads a PE image's resource tree into a flat list of resources, and writes a list back as a
 * freshly laid-out resource section. DirectoryReader walks the three-level tree (type, name,
 * language) depth first from the root table, carrying each level's key down in a Resource until a
 * data entry supplies the bytes. withResources groups a list into nested ordered maps and has
 * buildSection lay out the tables, names, data entries and data. It then appends that section to a
 * copy of the file and rewrites the section table, image size, directory entry and check sum to
 * match.
 */
#include "pe-image/pe_resources.h"

#include <algorithm>
#include <map>
#include <set>

namespace kestrow::pe {

namespace {

// In an entry's id word this bit marks a name offset, and in its target word a subtable offset;
// the low 31 bits are then offsets from the directory's start.
constexpr uint32_t kHighBit = 0x80000000u;
constexpr size_t kTableHeaderSize = 16;
constexpr size_t kEntrySize = 8;
constexpr size_t kDataEntrySize = 16;
constexpr size_t kSectionHeaderSize = 40;
constexpr int kLevels = 3;  // type, name, language
// Optional header fields (PE32+).
constexpr size_t kSectionAlignmentField = 32;
constexpr size_t kFileAlignmentField = 36;
constexpr size_t kImageSizeField = 56;
constexpr size_t kHeadersSizeField = 60;
constexpr size_t kCheckSumField = 64;
constexpr uint32_t kReadableData = 0x40000040u;  // initialized data, readable

// Rounds up to a multiple of `alignment`, which must not be zero: alignUp(0x1234, 0x200) is
// 0x1400. The sum is formed in 64 bits and then cut to 32.
uint32_t alignUp(uint64_t value, uint32_t alignment) {
    return uint32_t((value + alignment - 1) / alignment * alignment);
}

// Walks one image's resource tree. `base` is the directory's RVA, and every table, name and data
// entry offset in the tree is added to it. `visited` holds the tables already entered, so a table
// reached a second time throws, whether through a loop or through two entries.
class DirectoryReader {
  public:
    DirectoryReader(const PeImage& image, DataDirectory directory)
        : image(image), base(directory.address) {}

    // Appends every resource under `table` at depth `level` (0 type, 1 name, 2 language) to `out`,
    // with `path` carrying the keys of the levels above. Bytes 12 and 14 of the table header give
    // the named and numbered counts, and their sum is read as one run of 8-byte entries.
    void read(uint32_t table, int level, Resource path, std::vector<Resource>& out) {
        if (!visited.insert(table).second)
            throw PeError(image.name() + " has a resource directory that loops");
        const size_t at = image.offsetOf(base + table, kTableHeaderSize);
        const size_t count = size_t(image.u16(at + 12)) + image.u16(at + 14);
        for (size_t i = 0; i < count; ++i) {
            const size_t entry = image.offsetOf(
                base + table + uint32_t(kTableHeaderSize + kEntrySize * i), kEntrySize);
            const uint32_t id = image.u32(entry);
            const uint32_t target = image.u32(entry + 4);
            ResourceId key;
            if (id & kHighBit)
                key.text = textAt(id & ~kHighBit);
            else
                key.number = uint16_t(id);
            Resource next = path;
            if (level == 0) next.type = key;
            if (level == 1) next.name = key;
            if (level == 2) next.language = key.number;
            const bool isTable = target & kHighBit;
            // Levels 0 and 1 must point at subtables and level 2 at data entries; any other mix
            // throws, so every Resource read has all three keys.
            if (isTable != (level + 1 < kLevels))
                throw PeError(image.name() + " has a resource directory of the wrong depth");
            if (isTable) {
                read(target & ~kHighBit, level + 1, next, out);
            } else {
                // A data entry's first word is an RVA of the whole image, not an offset from
                // `base`. A zero length yields empty data without checking that RVA.
                const size_t data = image.offsetOf(base + target, kDataEntrySize);
                const uint32_t rva = image.u32(data);
                const uint32_t length = image.u32(data + 4);
                next.data = length == 0 ? std::string()
                                        : image.bytes().substr(image.offsetOf(rva, length), length);
                out.push_back(std::move(next));
            }
        }
    }

  private:
    // A directory string is a 16-bit unit count followed by that many UTF-16 units. The second
    // offsetOf call only checks that the whole string lies in section data, and throws otherwise.
    std::u16string textAt(uint32_t offset) const {
        const size_t at = image.offsetOf(base + offset, 2);
        const uint16_t length = image.u16(at);
        image.offsetOf(base + offset, 2 + 2 * size_t(length));
        std::u16string text;
        for (uint16_t i = 0; i < length; ++i) text += char16_t(image.u16(at + 2 + 2 * size_t(i)));
        return text;
    }

    const PeImage& image;
    uint32_t base;
    std::set<uint32_t> visited;
};

// Overwrite 2 or 4 bytes in place, least significant first; `at` must already lie inside `bytes`.
void put16(std::string& bytes, size_t at, uint32_t value) {
    bytes[at] = char(value & 0xff);
    bytes[at + 1] = char(value >> 8 & 0xff);
}

void put32(std::string& bytes, size_t at, uint32_t value) {
    put16(bytes, at, value & 0xffff);
    put16(bytes, at + 2, value >> 16);
}

void append16(std::string& bytes, uint32_t value) {
    bytes.append(2, '\0');
    put16(bytes, bytes.size() - 2, value);
}

// Named entries come before numbered ones, each kind in ascending order, as
// the loader's binary search expects.
bool idBefore(const ResourceId& a, const ResourceId& b) {
    const bool aNamed = !a.text.empty(), bNamed = !b.text.empty();
    if (aNamed != bNamed) return aNamed;
    return aNamed ? a.text < b.text : a.number < b.number;
}

// With this order the maps iterate in the order each table must hold its entries, and namedCount
// tells how many named entries lead.
struct IdOrder {
    bool operator()(const ResourceId& a, const ResourceId& b) const { return idBefore(a, b); }
};

using LanguageMap = std::map<uint16_t, const Resource*>;
using NameMap = std::map<ResourceId, LanguageMap, IdOrder>;
using TypeMap = std::map<ResourceId, NameMap, IdOrder>;

// Lays out the section: all tables, then the names, the data entries and the
// data, each datum 8-byte aligned; `sectionRva` is where the section loads.
std::string buildSection(const TypeMap& types, uint32_t sectionRva) {
    const auto tableSize = [](size_t entries) { return kTableHeaderSize + kEntrySize * entries; };
    // A first pass sizes every table, so that names can go right after them. There is one root
    // table with an entry per type, one table per type with an entry per name, and one per name
    // with an entry per language. For one type with one name in one language, tablesEnd is 3 × 24
    // = 72.
    size_t tablesEnd = tableSize(types.size());
    size_t resourceCount = 0;
    for (const auto& [type, names] : types) {
        tablesEnd += tableSize(names.size());
        for (const auto& [name, languages] : names) {
            tablesEnd += tableSize(languages.size());
            resourceCount += languages.size();
        }
    }
    std::string names;
    std::map<std::u16string, uint32_t> nameOffsets;
    // Places each distinct text once, as its unit count followed by its units, and returns its
    // offset from the section start; a text seen again gets the first offset. The loop below
    // places every name before `names` is copied into the section, so the later calls from idWord
    // only look names up.
    const auto nameOffset = [&](const std::u16string& text) {
        auto [found, added] = nameOffsets.try_emplace(text, 0);
        if (added) {
            found->second = uint32_t(tablesEnd + names.size());
            append16(names, uint32_t(text.size()));
            for (const char16_t c : text) append16(names, c);
        }
        return found->second;
    };
    for (const auto& [type, typeNames] : types) {
        if (!type.text.empty()) nameOffset(type.text);
        for (const auto& [name, languages] : typeNames)
            if (!name.text.empty()) nameOffset(name.text);
    }
    // In the 72-byte example with no names, the data entries start at 72 and dataStart is 88.
    const size_t dataEntriesStart = alignUp(tablesEnd + names.size(), 8);
    size_t dataStart = dataEntriesStart + kDataEntrySize * resourceCount;

    std::string section(dataStart, '\0');
    section.replace(tablesEnd, names.size(), names);
    size_t nextTable = 0;
    size_t nextDataEntry = dataEntriesStart;
    // Reserves the next table: bytes 12 and 14 take the named and numbered counts, the rest of the
    // header stays zero, and the table's offset is returned.
    const auto writeTable = [&](size_t entries, size_t named) {
        const size_t at = nextTable;
        put16(section, at + 12, uint32_t(named));
        put16(section, at + 14, uint32_t(entries - named));
        nextTable += tableSize(entries);
        return at;
    };
    const auto idWord = [&](const ResourceId& id) {
        return id.text.empty() ? uint32_t(id.number) : (nameOffset(id.text) | kHighBit);
    };
    const auto namedCount = [](const auto& map) {
        return size_t(
            std::ranges::count_if(map, [](const auto& e) { return !e.first.text.empty(); }));
    };
    // Tables are written breadth-first: the root, then each type's, then
    // each name's, so every parent's entries can point at a known offset.
    const size_t root = writeTable(types.size(), namedCount(types));
    std::vector<std::pair<size_t, const NameMap*>> typeTables;
    size_t entry = root + kTableHeaderSize;
    for (const auto& [type, typeNames] : types) {
        put32(section, entry, idWord(type));
        typeTables.emplace_back(entry, &typeNames);
        entry += kEntrySize;
    }
    std::vector<std::pair<size_t, const LanguageMap*>> nameTables;
    for (const auto& [parentEntry, typeNames] : typeTables) {
        const size_t table = writeTable(typeNames->size(), namedCount(*typeNames));
        put32(section, parentEntry + 4, uint32_t(table) | kHighBit);
        size_t at = table + kTableHeaderSize;
        for (const auto& [name, languages] : *typeNames) {
            put32(section, at, idWord(name));
            nameTables.emplace_back(at, &languages);
            at += kEntrySize;
        }
    }
    for (const auto& [parentEntry, languages] : nameTables) {
        const size_t table = writeTable(languages->size(), 0);
        put32(section, parentEntry + 4, uint32_t(table) | kHighBit);
        size_t at = table + kTableHeaderSize;
        for (const auto& [language, resource] : *languages) {
            put32(section, at, language);
            // The language entry points at its data entry without the high bit, which marks it as
            // a leaf.
            put32(section, at + 4, uint32_t(nextDataEntry));
            dataStart = alignUp(section.size(), 8);
            section.resize(dataStart, '\0');
            section += resource->data;
            // Unlike table offsets, a data entry records the datum's RVA: where the section loads
            // plus the datum's offset within it. In the example the first datum lands at 88.
            put32(section, nextDataEntry, uint32_t(sectionRva + dataStart));
            put32(section, nextDataEntry + 4, uint32_t(resource->data.size()));
            nextDataEntry += kDataEntrySize;
            at += kEntrySize;
        }
    }
    return section;
}

}  // namespace

// Starts at the root table, offset 0 from the directory, with an empty path. An image without a
// resource directory gives an empty list.
std::vector<Resource> readResources(const PeImage& image) {
    std::vector<Resource> resources;
    const DataDirectory directory = image.directory(kResourceDirectory);
    if (directory.address == 0) return resources;
    DirectoryReader(image, directory).read(0, 0, {}, resources);
    return resources;
}

std::vector<Resource> replaceResourceTypes(std::vector<Resource> current,
                                           const std::vector<Resource>& replacements) {
    // Whole types are replaced: a replacement icon removes every resource of that type in
    // `current`, whatever its name or language. The kept resources stay in their order, and the
    // replacements follow them.
    std::set<ResourceId> replaced;
    for (const Resource& resource : replacements) replaced.insert(resource.type);
    std::erase_if(current, [&](const Resource& r) { return replaced.contains(r.type); });
    current.insert(current.end(), replacements.begin(), replacements.end());
    return current;
}

std::string withResources(const PeImage& image, const std::vector<Resource>& resources) {
    // A later resource with the same type, name and language replaces the earlier pointer. The
    // pointers refer into `resources`, which outlives buildSection.
    TypeMap types;
    for (const Resource& resource : resources)
        types[resource.type][resource.name][resource.language] = &resource;

    std::string bytes = image.bytes();
    const size_t optional = image.optionalHeaderOffset();
    const uint32_t sectionAlignment = image.u32(optional + kSectionAlignmentField);
    const uint32_t fileAlignment = image.u32(optional + kFileAlignmentField);
    const uint32_t headersSize = image.u32(optional + kHeadersSizeField);
    if (sectionAlignment == 0 || fileAlignment == 0)
        throw PeError(image.name() + " has no section alignment");

    // The signature covers the old bytes; it lies at the end of the file.
    const DataDirectory certificate = image.directory(kCertificateTable);
    // The certificate table's address is a file offset. Cutting the file there drops the signature
    // and anything after it, and its directory entry is then zeroed.
    if (certificate.size != 0 && certificate.address <= bytes.size()) {
        bytes.resize(certificate.address);
        put32(bytes, image.directoryOffset(kCertificateTable), 0);
        put32(bytes, image.directoryOffset(kCertificateTable) + 4, 0);
    }

    const std::vector<Section>& sections = image.sections();
    size_t firstData = headersSize;
    uint64_t imageEnd = headersSize;
    for (const Section& s : sections) {
        if (s.rawSize != 0) firstData = std::min<size_t>(firstData, s.rawOffset);
        imageEnd = std::max<uint64_t>(
            imageEnd, uint64_t(s.virtualAddress) + std::max(s.virtualSize, s.rawSize));
    }
    // The new header takes the slot right after the last one. It must end before both the headers'
    // end and the first section data, and the slot must hold zeros, because the fields it does not
    // write keep their bytes.
    const size_t newHeader = image.sectionTableOffset() + kSectionHeaderSize * sections.size();
    if (newHeader + kSectionHeaderSize > std::min<size_t>(headersSize, firstData))
        throw PeError(image.name() + " has no room for another section header");
    for (size_t i = 0; i < kSectionHeaderSize; ++i)
        if (bytes[newHeader + i] != '\0')
            throw PeError(image.name() + " has data after its section table");

    // The section goes in memory after every existing section and on file after the possibly
    // truncated end, each rounded to its own alignment. The raw data is padded with zeros to a
    // multiple of the file alignment.
    const uint32_t rva = alignUp(imageEnd, sectionAlignment);
    const std::string section = buildSection(types, rva);
    const uint32_t rawOffset = alignUp(bytes.size(), fileAlignment);
    const uint32_t rawSize = alignUp(section.size(), fileAlignment);
    bytes.resize(rawOffset, '\0');
    bytes += section;
    bytes.resize(size_t(rawOffset) + rawSize, '\0');

    // The old section keeps its bytes but is no longer the resource section.
    for (size_t i = 0; i < sections.size(); ++i)
        if (sections[i].name == ".rsrc")
            bytes.replace(image.sectionTableOffset() + kSectionHeaderSize * i, 8, ".rsrc0\0\0", 8);
    bytes.replace(newHeader, 8, ".rsrc\0\0\0", 8);
    put32(bytes, newHeader + 8, uint32_t(section.size()));
    put32(bytes, newHeader + 12, rva);
    put32(bytes, newHeader + 16, rawSize);
    put32(bytes, newHeader + 20, rawOffset);
    put32(bytes, newHeader + 36, kReadableData);
    // The COFF header is the 20 bytes before the optional header; its 16-bit word at offset 2
    // counts the sections.
    const size_t coff = image.optionalHeaderOffset() - 20;
    put16(bytes, coff + 2, uint32_t(sections.size() + 1));
    put32(bytes, optional + kImageSizeField,
          alignUp(uint64_t(rva) + section.size(), sectionAlignment));
    put32(bytes, image.directoryOffset(kResourceDirectory), rva);
    put32(bytes, image.directoryOffset(kResourceDirectory) + 4, uint32_t(section.size()));
    // The check sum is written last, once every other byte is final, since any later change would
    // make it wrong.
    put32(bytes, optional + kCheckSumField, 0);
    put32(bytes, optional + kCheckSumField, imageCheckSum(bytes, optional + kCheckSumField));
    return bytes;
}

}  // namespace kestrow::pe
