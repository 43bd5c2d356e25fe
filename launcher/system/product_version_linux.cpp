/*
 * Reads the product version from an ELF note of the running program. dl_iterate_phdr hands the
 * first loaded object to the callback, which scans that object's PT_NOTE segments in memory;
 * versionInSegment walks the notes and accepts one whose name, type and sizes match, printing its
 * four 32-bit parts with dots between them. The version stays empty when no such note is found.
 */
#include <elf.h>
#include <link.h>

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <optional>

#include "system/machine_identity.h"

namespace {

// The note written by product_version_note.cpp.in.
constexpr char kNoteName[] = "Kestrow";
constexpr ElfW(Word) kNoteType = 1;
constexpr ElfW(Word) kVersionBytes = 4 * sizeof(uint32_t);

// Rounds up to a multiple: alignedUp(5, 4) = 8 and alignedUp(8, 4) = 8.
size_t alignedUp(size_t size, size_t alignment) {
    return (size + alignment - 1) / alignment * alignment;
}

// Searches the notes of one loaded note segment.
std::optional<std::wstring> versionInSegment(const unsigned char* notes, size_t size,
                                             size_t alignment) {
    size_t at = 0;
    while (at + sizeof(ElfW(Nhdr)) <= size) {
        ElfW(Nhdr) header;
        std::memcpy(&header, notes + at, sizeof header);
        const size_t name = at + sizeof header;
        // Name and descriptor are each padded to the alignment: with alignment 4, a 12-byte header
        // and an 8-byte name put the descriptor 20 bytes after the note's start.
        const size_t desc = name + alignedUp(header.n_namesz, alignment);
        const size_t next = desc + alignedUp(header.n_descsz, alignment);
        // A note that would run past the segment ends the walk.
        if (next > size) break;
        if (header.n_type == kNoteType && header.n_namesz == sizeof kNoteName &&
            header.n_descsz == kVersionBytes &&
            std::memcmp(notes + name, kNoteName, sizeof kNoteName) == 0) {
            uint32_t part[4];
            std::memcpy(part, notes + desc, sizeof part);
            wchar_t text[48];
            // Four parts of at most ten digits each plus three dots take 43 characters, which fit
            // in 48.
            std::swprintf(text, std::size(text), L"%u.%u.%u.%u", part[0], part[1], part[2],
                          part[3]);
            return text;
        }
        at = next;
    }
    return std::nullopt;
}

// dl_iterate_phdr reports the main program first; only its notes count.
int searchMainProgram(dl_phdr_info* info, size_t, void* result) {
    auto& version = *static_cast<std::wstring*>(result);
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_NOTE) continue;
        const auto* notes =
            reinterpret_cast<const unsigned char*>(info->dlpi_addr + segment.p_vaddr);
        // Note segments are aligned to 4 or 8; any other value is treated as 4.
        const size_t alignment = segment.p_align == 8 ? 8 : 4;
        if (auto found = versionInSegment(notes, segment.p_memsz, alignment)) {
            version = *found;
            break;
        }
    }
    // Returning nonzero stops dl_iterate_phdr after this first object.
    return 1;
}

}  // namespace

std::wstring GetProductVersion() {
    std::wstring version;
    dl_iterate_phdr(searchMainProgram, &version);
    return version;
}
