/*
 * Writes test archives from ArchiveEntry lists in three formats: zip through libarchive's writer,
 * and RAR 4 and RAR 5 assembled byte by byte with every entry stored uncompressed. The entry
 * factories set only kind, name, content (a link's target) and mode, where mode 0 means each
 * writer's default. A file's zeroTail adds that many zero bytes after its content without holding
 * them. For those bytes, zip writes from a 1 MiB buffer, while the RAR writers seek past them and
 * get the CRC from zlib's combining calls.
 */
#include "testkit/archive_maker.h"

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <limits>
#include <memory>
#include <stdexcept>

#include "testkit/sandbox.h"

namespace testsupport {

ArchiveEntry fileEntry(std::string name, std::string content) {
    return {ArchiveEntry::Kind::File, std::move(name), std::move(content)};
}

ArchiveEntry programEntry(std::string name, std::string content) {
    ArchiveEntry entry = fileEntry(std::move(name), std::move(content));
    entry.mode = 0755;
    return entry;
}

ArchiveEntry folderEntry(std::string name) {
    return {ArchiveEntry::Kind::Folder, std::move(name), {}};
}

ArchiveEntry linkEntry(std::string name, std::string target) {
    return {ArchiveEntry::Kind::Link, std::move(name), std::move(target)};
}

ArchiveEntry hardLinkEntry(std::string name, std::string target) {
    return {ArchiveEntry::Kind::HardLink, std::move(name), std::move(target)};
}

// ---- zip, through libarchive's writer ----

namespace {

// By the system's path type: the _w call on Windows, where the narrow one
// would take the ANSI code page.
int openForWriting(::archive* writer, const char* file) {
    return archive_write_open_filename(writer, file);
}
int openForWriting(::archive* writer, const wchar_t* file) {
    return archive_write_open_filename_w(writer, file);
}

struct WriterFree {
    void operator()(archive* writer) const { archive_write_free(writer); }
};
struct EntryFree {
    void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};

// Only results below ARCHIVE_WARN, that is ARCHIVE_FAILED and ARCHIVE_FATAL, throw; a warning
// passes. The message carries the writer's own error text.
void check(int result, archive* writer, const char* what) {
    if (result < ARCHIVE_WARN)
        throw std::runtime_error(std::string(what) + ": " + archive_error_string(writer));
}

}  // namespace

void writeZip(const std::filesystem::path& file, const std::vector<ArchiveEntry>& entries) {
    for (const ArchiveEntry& item : entries)
        if (item.kind == ArchiveEntry::Kind::HardLink)
            throw std::runtime_error("a zip archive cannot hold a hard link");
    const std::unique_ptr<archive, WriterFree> writer(archive_write_new());
    archive* zip = writer.get();
    check(archive_write_set_format_zip(zip), zip, "zip format");
    // The encryption option belongs to the whole writer, not to one entry, and it is set before
    // the file is opened.
    const bool encrypted = std::any_of(entries.begin(), entries.end(),
                                       [](const ArchiveEntry& item) { return item.encrypted; });
    if (encrypted) {
        check(archive_write_set_format_option(zip, "zip", "encryption", "zipcrypt"), zip,
              "encryption");
        check(archive_write_set_passphrase(zip, "not known to the extraction"), zip, "passphrase");
    }
    check(openForWriting(zip, file.c_str()), zip, "open");
    for (const ArchiveEntry& item : entries) {
        const std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
        archive_entry_set_pathname_utf8(entry.get(), item.name.c_str());
        // A fixed time stamp, so every run writes the same entry times.
        archive_entry_set_mtime(entry.get(), 1577836800, 0);
        switch (item.kind) {
            case ArchiveEntry::Kind::File:
                archive_entry_set_filetype(entry.get(), AE_IFREG);
                archive_entry_set_perm(entry.get(), item.mode ? item.mode : 0644);
                // The declared size includes the zero tail, which the loop below writes after the
                // content.
                archive_entry_set_size(
                    entry.get(), static_cast<la_int64_t>(item.content.size() + item.zeroTail));
                break;
            case ArchiveEntry::Kind::Folder:
                archive_entry_set_filetype(entry.get(), AE_IFDIR);
                archive_entry_set_perm(entry.get(), 0755);
                break;
            case ArchiveEntry::Kind::Link:
                archive_entry_set_filetype(entry.get(), AE_IFLNK);
                archive_entry_set_perm(entry.get(), 0777);
                archive_entry_set_symlink_utf8(entry.get(), item.content.c_str());
                break;
            case ArchiveEntry::Kind::HardLink:  // refused above
                break;
        }
        check(archive_write_header(zip, entry.get()), zip, "entry header");
        // Only regular files carry data; a link's target travels in its header.
        if (item.kind != ArchiveEntry::Kind::File) continue;
        if (!item.content.empty() &&
            archive_write_data(zip, item.content.data(), item.content.size()) < 0)
            check(ARCHIVE_FATAL, zip, "entry data");
        // A single 1 MiB buffer is reused, so a tail of several GiB needs no more memory than
        // that.
        const std::string zeros(1 << 20, '\0');
        for (uint64_t left = item.zeroTail; left > 0;) {
            const size_t take = static_cast<size_t>(std::min<uint64_t>(left, zeros.size()));
            if (archive_write_data(zip, zeros.data(), take) < 0) check(ARCHIVE_FATAL, zip, "zeros");
            left -= take;
        }
    }
    check(archive_write_close(zip), zip, "close");
}

// ---- RAR 4, stored entries ----

namespace {

constexpr unsigned char kMarker[] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
constexpr uint8_t kArchiveHeader = 0x73;
constexpr uint8_t kFileHeader = 0x74;
constexpr uint8_t kEndOfArchive = 0x7B;
constexpr uint16_t kHasData = 0x8000;  // the block is followed by PACK_SIZE bytes
constexpr uint16_t kPassword = 0x0004;
constexpr uint16_t kFolder = 0x00E0;
constexpr uint16_t kLargeSizes = 0x0100;
constexpr uint16_t kUnicodeName = 0x0200;
constexpr uint8_t kHostWindows = 2;
constexpr uint8_t kHostUnix = 3;
constexpr uint8_t kMethodStore = 0x30;
constexpr uint8_t kVersion = 29;
constexpr uint32_t kWindowsArchiveAttribute = 0x20;
constexpr uint32_t kWindowsFolderAttribute = 0x10;
constexpr uint32_t kUnixLinkMode = 0120777;
constexpr uint32_t kUnixFileType = 0100000;
// 2020-01-01 00:00:00 as an MS-DOS date and time.
constexpr uint32_t kDosTime = ((2020 - 1980) << 25) | (1 << 21) | (1 << 16);

void put16(std::string& out, uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void put32(std::string& out, uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

uint32_t crc(const std::string& bytes) {
    return static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// zlib's combining calls take the second piece's length as z_off_t: 64 bits on
// 64-bit Linux, 32 on Windows, where no test makes an entry of 2 GiB or more.
uLong crcCombine(uLong first, uLong second, uint64_t secondLength) {
    // Throws instead of letting the length wrap when it is cast to z_off_t.
    if (secondLength > static_cast<uint64_t>(std::numeric_limits<z_off_t>::max()))
        throw std::length_error("archive maker: a zero tail too long for this system's zlib");
    return crc32_combine(first, second, static_cast<z_off_t>(secondLength));
}

// The CRC of `count` zero bytes, built by doubling instead of by reading them.
uint32_t crcOfZeros(uint64_t count) {
    const Bytef zero = 0;
    uLong total = crc32(0, nullptr, 0);
    uLong block = crc32(0, &zero, 1);
    uint64_t blockLength = 1;
    // Binary doubling. For 3 zeros: count 3 is odd, so total takes one zero and block doubles to
    // two. Count 1 then combines those two onto total, giving three, and the loop ends.
    for (; count > 0; count >>= 1) {
        if (count & 1) total = crcCombine(total, block, blockLength);
        if (count > 1) block = crcCombine(block, block, blockLength);
        blockLength *= 2;
    }
    return static_cast<uint32_t>(total);
}

// UTF-16 code units of a UTF-8 text (the tests pass only well-formed text).
std::u16string utf16Of(const std::string& utf8) {
    std::u16string units;
    for (size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The lead byte gives the sequence length; its data bits are masked and each continuation
        // byte adds six more. For C3 A9: length 2, 0xC3 & 0x1F = 3, then 3 << 6 | 0x29 = 0xE9.
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
        for (int k = 1; k < length; ++k) c = (c << 6) | (utf8[i + k] & 0x3F);
        i += length;
        // Code points above 0xFFFF become a surrogate pair: U+1F600 gives D83D DE00.
        if (c >= 0x10000) {
            units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            units += static_cast<char16_t>(c);
        }
    }
    return units;
}

// The CRC of a file entry's bytes: its content and its zero tail.
uint32_t dataCrc(const ArchiveEntry& item) {
    uint32_t value = crc(item.content);
    if (item.zeroTail > 0)
        value = static_cast<uint32_t>(crcCombine(value, crcOfZeros(item.zeroTail), item.zeroTail));
    return value;
}

// RAR's Unicode name field: an 8-bit name, a zero byte, then the UTF-16 name
// in RAR's packed form. Every unit is written in its plain two-byte mode
// (mode 2: low byte, high byte), with a flag byte ahead of each four units.
std::string unicodeNameField(const std::string& utf8) {
    std::string field;
    // Every non-ASCII byte becomes '_', so a two-byte character leaves two of them.
    for (char c : utf8) field += static_cast<unsigned char>(c) < 0x80 ? c : '_';
    field += '\0';
    field += '\0';  // the "high byte" of mode 1, unused here
    const std::u16string units = utf16Of(utf8);
    for (size_t i = 0; i < units.size(); ++i) {
        if (i % 4 == 0) {
            const size_t inGroup = std::min<size_t>(4, units.size() - i);
            unsigned flags = 0;
            // Two bits per unit, with the first unit in the top pair: a full group gives 0xAA and
            // a group of three gives 0xA8.
            for (size_t k = 0; k < inGroup; ++k) flags |= 2u << (6 - 2 * k);
            field += static_cast<char>(flags);
        }
        field += static_cast<char>(units[i] & 0xFF);
        field += static_cast<char>(units[i] >> 8);
    }
    return field;
}

bool isAscii(const std::string& text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// A block: CRC16 (the low half of the CRC32 of everything after it), then the rest.
std::string block(const std::string& afterCrc) {
    std::string out;
    put16(out, crc(afterCrc) & 0xFFFF);
    return out + afterCrc;
}

std::string fileHeader(const ArchiveEntry& item) {
    const bool folder = item.kind == ArchiveEntry::Kind::Folder;
    const bool link = item.kind == ArchiveEntry::Kind::Link;
    // A link's size is its target's length, because the target is stored as its data; a folder has
    // no data.
    const uint64_t size = folder ? 0 : item.content.size() + item.zeroTail;
    const bool unicode = !isAscii(item.name);
    // The packed Unicode form is used only for names that hold a non-ASCII byte.
    const std::string name = unicode ? unicodeNameField(item.name) : item.name;
    // Sizes above 32 bits put their high halves in two extra words at the header's end, which is
    // where the 8 extra header bytes come from.
    const bool large = size > 0xFFFFFFFFu;

    uint16_t flags = kHasData;
    if (item.encrypted) flags |= kPassword;
    if (folder) flags |= kFolder;
    if (large) flags |= kLargeSizes;
    if (unicode) flags |= kUnicodeName;
    const uint32_t fileCrc = folder ? 0 : dataCrc(item);
    const bool unixMode = link || item.mode != 0;
    // A link, or an entry with a mode, gets Unix attributes (type bits plus mode) and the Unix
    // host byte; any other entry gets Windows attribute bits.
    const uint32_t attributes = link             ? kUnixLinkMode
                                : item.mode != 0 ? kUnixFileType | item.mode
                                : folder         ? kWindowsFolderAttribute
                                                 : kWindowsArchiveAttribute;

    std::string header;
    header += static_cast<char>(kFileHeader);
    put16(header, flags);
    // 32 fixed bytes run from the CRC through the attributes, plus the optional high sizes and the
    // name.
    put16(header, static_cast<uint32_t>(32 + (large ? 8 : 0) + name.size()));
    put32(header, static_cast<uint32_t>(size));  // packed = unpacked: stored
    put32(header, static_cast<uint32_t>(size));
    header += static_cast<char>(unixMode ? kHostUnix : kHostWindows);
    put32(header, fileCrc);
    put32(header, kDosTime);
    header += static_cast<char>(kVersion);
    header += static_cast<char>(kMethodStore);
    put16(header, static_cast<uint32_t>(name.size()));
    put32(header, attributes);
    if (large) {
        put32(header, static_cast<uint32_t>(size >> 32));
        put32(header, static_cast<uint32_t>(size >> 32));
    }
    return block(header + name);
}

}  // namespace

void writeStoredRar(const std::filesystem::path& file, const std::vector<ArchiveEntry>& entries) {
    for (const ArchiveEntry& item : entries)
        if (item.kind == ArchiveEntry::Kind::HardLink)
            throw std::runtime_error("a RAR 4 archive cannot hold a hard link");
    // A failed open and a failed write both leave the stream in a failed state, which is checked
    // once at the end.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(kMarker), sizeof kMarker);

    std::string archiveHeader;
    archiveHeader += static_cast<char>(kArchiveHeader);
    put16(archiveHeader, 0);   // flags
    // 13 bytes: the CRC, type, flags and size words, and six reserved bytes.
    put16(archiveHeader, 13);  // header size
    put16(archiveHeader, 0);   // reserved
    put32(archiveHeader, 0);
    out << block(archiveHeader);

    for (const ArchiveEntry& item : entries) {
        out << fileHeader(item);
        if (item.kind == ArchiveEntry::Kind::Folder) continue;
        out << item.content;
        // Seeking past the tail leaves a gap that the next write turns into zero bytes; at the
        // latest, that write is the end block.
        if (item.zeroTail > 0) out.seekp(static_cast<std::streamoff>(item.zeroTail), std::ios::cur);
    }

    std::string end;
    end += static_cast<char>(kEndOfArchive);
    put16(end, 0x4000);
    // The end block is 7 bytes: CRC, type, flags and size.
    put16(end, 7);
    out << block(end);
    if (!out) throw std::runtime_error("cannot write " + testsupport::utf8Text(file));
}

// ---- RAR 5, stored entries ----

namespace {

constexpr unsigned char kMarker5[] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00};
constexpr uint64_t kMainHeader5 = 1;
constexpr uint64_t kFileHeader5 = 2;
constexpr uint64_t kEndHeader5 = 5;
constexpr uint64_t kHasExtra5 = 0x0001;
constexpr uint64_t kHasData5 = 0x0002;
constexpr uint64_t kFileIsFolder5 = 0x0001;
constexpr uint64_t kFileHasCrc5 = 0x0004;
constexpr uint64_t kHostUnix5 = 1;
constexpr uint64_t kRedirectionRecord5 = 0x05;
constexpr uint64_t kUnixSymlink5 = 0x0001;
constexpr uint64_t kHardLink5 = 0x0004;

// RAR 5's variable-length integer: seven bits a byte, lowest first.
std::string vint(uint64_t value) {
    std::string out;
    // 300 gives AC 02, and 0 still gives one byte because the loop body runs at least once.
    do {
        unsigned char byte = value & 0x7F;
        value >>= 7;
        if (value) byte |= 0x80;
        out += static_cast<char>(byte);
    } while (value);
    return out;
}

// A header: CRC32 and size ahead of the type, flags and fields.
std::string header5(uint64_t type, uint64_t flags, const std::string& fields) {
    // The size counts the type, flags and fields; the CRC32 covers that size and everything after
    // it.
    const std::string body = vint(type) + vint(flags) + fields;
    const std::string sized = vint(body.size()) + body;
    std::string out;
    put32(out, crc(sized));
    return out + sized;
}

std::string fileHeader5(const ArchiveEntry& item) {
    const bool folder = item.kind == ArchiveEntry::Kind::Folder;
    const bool file = item.kind == ArchiveEntry::Kind::File;
    const uint64_t size = file ? item.content.size() + item.zeroTail : 0;
    // Mode 0 becomes 0755 for a folder and 0644 otherwise, and the Unix file type bits are added
    // on top.
    uint32_t mode = item.mode ? item.mode : folder ? 0755 : 0644;
    mode |= folder ? 0040000 : item.kind == ArchiveEntry::Kind::Link ? 0120000 : 0100000;

    std::string extra;
    // Links of either kind carry their target in an extra-area redirection record: record type,
    // link kind, flags 0, then the target's length and bytes.
    if (!file && !folder) {
        const uint64_t kind =
            item.kind == ArchiveEntry::Kind::HardLink ? kHardLink5 : kUnixSymlink5;
        const std::string record = vint(kRedirectionRecord5) + vint(kind) + vint(0) +
                                   vint(item.content.size()) + item.content;
        extra = vint(record.size()) + record;
    }
    // Readers want the data size of every file header, also of an empty one.
    uint64_t flags = kHasData5;
    std::string fields;
    if (!extra.empty()) {
        flags |= kHasExtra5;
        fields += vint(extra.size());
    }
    // Data size, file flags, unpacked size and mode follow; only regular files have a nonzero size
    // and a CRC.
    fields += vint(size);
    fields += vint((folder ? kFileIsFolder5 : 0) | (file ? kFileHasCrc5 : 0));
    fields += vint(size);
    fields += vint(mode);
    if (file) put32(fields, dataCrc(item));
    fields += vint(0);  // compression: version 0, stored
    fields += vint(kHostUnix5);
    // The name goes in as its UTF-8 bytes, with no 8-bit fallback as in RAR 4.
    fields += vint(item.name.size()) + item.name;
    return header5(kFileHeader5, flags, fields + extra);
}

}  // namespace

// Unlike the RAR 4 writer, this one accepts hard links and writes them as redirection records; no
// link writes data.
void writeStoredRar5(const std::filesystem::path& file, const std::vector<ArchiveEntry>& entries) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(kMarker5), sizeof kMarker5);
    // A main header with archive flags 0; the end header below likewise carries end flags 0.
    out << header5(kMainHeader5, 0, vint(0));
    for (const ArchiveEntry& item : entries) {
        out << fileHeader5(item);
        if (item.kind != ArchiveEntry::Kind::File) continue;
        out << item.content;
        if (item.zeroTail > 0) out.seekp(static_cast<std::streamoff>(item.zeroTail), std::ios::cur);
    }
    out << header5(kEndHeader5, 0, vint(0));
    if (!out) throw std::runtime_error("cannot write " + testsupport::utf8Text(file));
}

}  // namespace testsupport
