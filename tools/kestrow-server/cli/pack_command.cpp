/*
 * Turns a product folder or a .zip or .rar archive into a package folder. parsePackOptions checks
 * the command line; pack then validates the product, picks the archive name and builds a function
 * that produces the archive bytes, all before the output folder is touched. Those bytes flow once
 * through a PartWriter and, when --chunks is set, a ChunkIndexWriter. Only after both finish is
 * package.json written, signed when a key was given; any failure on the way removes this run's
 * parts and chunk index. packSummary formats the closing line.
 */
#include "cli/pack_command.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "chunks/chunk_index.h"
#include "command/byte_count.h"
#include "command/command_error.h"
#include "command/command_options.h"
#include "digest/sha256_digest.h"
#include "files/file_replace.h"
#include "pack/folder_zip.h"
#include "pack/part_writer.h"
#include "pack/product_archive.h"
#include "pack/product_folder.h"
#include "package/package_names.h"
#include "sign/package_signing.h"

namespace kestrow::server {

namespace fs = std::filesystem;

namespace {

// True when `inner` is `outer` or lies below it, links resolved.
bool liesWithin(const fs::path& inner, const fs::path& outer) {
    // Separate error codes let either path's failure be seen, and any failure to resolve makes the
    // answer false.
    std::error_code innerError, outerError;
    const fs::path a = fs::weakly_canonical(inner, innerError);
    const fs::path b = fs::weakly_canonical(outer, outerError);
    if (innerError || outerError) return false;
    // Compares whole path elements, not characters: /a/bc does not lie within /a/b, because
    // element bc differs from b. Inner lies within outer when every element of outer is a prefix
    // of inner's elements.
    return std::mismatch(b.begin(), b.end(), a.begin(), a.end()).first == b.end();
}

// Removes the package that an earlier `pack` left in the folder: its
// description first, so that no description ever names missing parts.
void removePreviousPackage(const fs::path& out) {
    const fs::path description = out / kDescriptionFileName;
    // Without a description, nothing from an earlier pack is known by name, so nothing is removed.
    if (!fs::exists(description)) return;
    std::vector<PackagePart> parts;
    std::string chunksFile;
    // The part and chunk file names are read before the description is deleted, since afterwards
    // nothing names them.
    try {
        const PackageDescription previous = readDescription(out);
        parts = previous.parts;
        chunksFile = previous.chunks.file;
    } catch (const CommandError&) {
        // A damaged description names no parts that could safely be removed.
    }
    std::error_code error;
    // Only this removal throws on failure; it must succeed, or a description would remain naming
    // parts deleted just after.
    fs::remove(description, error);
    if (error)
        throw CommandError("cannot replace " + description.string() + ": " + error.message());
    // The same error code is reused and not checked, so a part that cannot be removed stays
    // without stopping the pack.
    for (const PackagePart& part : parts) fs::remove(out / part.file, error);
    if (!chunksFile.empty()) fs::remove(out / chunksFile, error);
}

// The archive name for the product, checked against what the product is.
std::string chooseArchiveName(const PackOptions& options, bool productIsFolder,
                              ArchiveKind productKind) {
    std::string name = options.archiveName;
    if (name.empty() && productIsFolder) {
        // lexically_normal keeps a trailing slash, leaving an empty filename. For product
        // /data/Game/ the parent path /data/Game gives Game, so the name is Game.zip; for / both
        // are empty and the pid is used.
        const fs::path folder = fs::absolute(options.product).lexically_normal();
        const fs::path folderName =
            folder.has_filename() ? folder.filename() : folder.parent_path().filename();
        name = (folderName.empty() ? options.pid : folderName.string()) + ".zip";
    } else if (name.empty()) {
        // A non-folder product keeps its own file name, such as game.rar.
        name = options.product.filename().string();
    }
    // Also rejects an --archive-name whose extension disagrees with the product, such as x.rar for
    // a folder that will be zipped.
    if (!isPlainName(name) || archiveKindOf(name) != productKind)
        throw CommandError("the archive name " + name + " must be a file name ending in " +
                           (productKind == ArchiveKind::Zip ? ".zip" : ".rar") +
                           " for this product");
    return name;
}

// Only the whole text as a decimal count from 1 to kMaxValidDays passes; 30x, 0, -5, +5 and the
// empty text all give nullopt.
std::optional<int64_t> parseDays(const std::string& text) {
    int64_t days = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), days);
    if (error != std::errc() || end != text.data() + text.size() || days < 1 ||
        days > kMaxValidDays)
        return std::nullopt;
    return days;
}

// Min and max sizes a quarter and four times the average: FastCDC's usual
// spread, which bounds a chunk's range request and the index's length alike.
norv::chunks::ChunkParameters chunkParametersFor(uint32_t average) {
    // For --chunks 64K this gives 16384, 65536 and 262144. The caller bounds the average to 4 MiB
    // before calling, so average * 4 is at most 16 MiB and fits uint32_t.
    return {average / 4, average, average * 4};
}

// Cuts the archive's bytes into chunks as they pass and writes the index.
class ChunkIndexWriter {
  public:
    // The hasher's callback appends each chunk it reports to index.chunks, and captures this, so
    // the writer must stay where it was built, as std::optional::emplace does in pack.
    explicit ChunkIndexWriter(uint32_t average)
        : index{chunkParametersFor(average), 0, {}},
          hasher(index.parameters,
                 [this](const norv::chunks::Chunk& chunk) { index.chunks.push_back(chunk); }) {}

    // The size is counted here so archiveSize matches every byte fed; a false return from feed is
    // reported as a missing digest.
    void write(const char* data, size_t size) {
        if (!hasher.feed(data, size)) throw CommandError("the SHA-256 digest is not available");
        index.archiveSize += size;
    }

    // Writes "<folder>/<archive name>.chunks" and returns what names it.
    ChunkIndexFile finish(const fs::path& folder, const std::string& archiveName) {
        // Called once, after the last write; the index is encoded only after the hasher has
        // finished.
        if (!hasher.finish()) throw CommandError("the SHA-256 digest is not available");
        const std::string bytes = norv::chunks::encodeChunkIndex(index);
        // The entry holds the file name (game.zip gives game.zip.chunks), the hex SHA-256 of the
        // encoded index and its length; an empty digest string signals failure.
        ChunkIndexFile file{archiveName + ".chunks", norv::digest::sha256Hex(bytes), bytes.size()};
        if (file.sha256.empty()) throw CommandError("the SHA-256 digest is not available");
        if (!norv::files::replaceFileContent(folder / file.file, bytes))
            throw CommandError("cannot write " + (folder / file.file).string());
        return file;
    }

  private:
    // Declared before hasher on purpose: members are built in declaration order, and hasher's
    // constructor reads index.parameters.
    norv::chunks::ChunkIndex index;
    norv::chunks::ChunkHasher hasher;
};

void prepareOutput(const fs::path& out) {
    std::error_code error;
    // create_directories succeeds quietly when the folder exists, so is_directory separately
    // rejects a path that exists as a file.
    fs::create_directories(out, error);
    if (error || !fs::is_directory(out))
        throw CommandError("cannot write to " + out.string() + ": " +
                           (error ? error.message() : "not a folder"));
    // The earlier package is removed only once the folder is known to be usable.
    removePreviousPackage(out);
}

}  // namespace

PackOptions parsePackOptions(const std::vector<std::string>& args) {
    // mirror appears again in the last list; it is the one option read below through values().
    const CommandOptions given(args,
                               {"product", "out", "pid", "name", "part-size", "archive-name",
                                "sign-key", "valid-days", "mirror", "chunks"},
                               {"mirror"});
    PackOptions options;
    options.product = given.required("product");
    options.out = given.required("out");
    options.pid = given.required("pid");
    options.name = given.required("name");
    // The pid must be a plain name under the same isPlainName rule applied to archive names.
    if (!isPlainName(options.pid))
        throw UsageError("--pid must be UTF-8 without \"/\" or control characters");
    if (options.name.empty() || !isCleanText(options.name))
        throw UsageError("--name must be a non-empty UTF-8 text without control characters");
    if (const std::optional<std::string> size = given.value("part-size")) {
        const std::optional<uint64_t> bytes = parseByteCount(*size);
        if (!bytes)
            throw UsageError(
                "--part-size must be a whole number of bytes above 0 (K, M, G allowed)");
        options.partSize = *bytes;
    }
    options.archiveName = given.value("archive-name").value_or("");
    if (!options.archiveName.empty() && !isPlainName(options.archiveName))
        throw UsageError("--archive-name must be a file name");
    options.signKey = given.value("sign-key").value_or("");
    if (const std::optional<std::string> days = given.value("valid-days")) {
        // The key check runs before the number is parsed, so --valid-days abc without --sign-key
        // reports the missing key.
        if (options.signKey.empty()) throw UsageError("--valid-days goes with --sign-key");
        const std::optional<int64_t> count = parseDays(*days);
        if (!count)
            throw UsageError("--valid-days must be a whole number of days from 1 to " +
                             std::to_string(kMaxValidDays));
        options.validDays = *count;
    }
    if (const std::optional<std::string> average = given.value("chunks")) {
        const std::optional<uint64_t> bytes = parseByteCount(*average);
        // The range checks precede the cast, so a value above 4 MiB cannot be truncated into a
        // small uint32_t; valid() on the derived parameters rejects the rest, which the message
        // describes as a power of two.
        if (!bytes || *bytes < 256 || *bytes > 4 * 1024 * 1024 ||
            !chunkParametersFor(static_cast<uint32_t>(*bytes)).valid())
            throw UsageError(
                "--chunks must be an average chunk size that is a power of two from 256 bytes to "
                "4M (K, M allowed), e.g. 64K");
        options.chunkAverage = static_cast<uint32_t>(*bytes);
    }
    // Each mirror is normalised by httpBaseUrl before the duplicate check, so two spellings that
    // normalise alike are kept once, in first-seen order.
    for (const std::string& mirror : given.values("mirror")) {
        const std::optional<std::string> base = httpBaseUrl(mirror);
        if (!base) throw UsageError("--mirror must be an http:// or https:// URL: " + mirror);
        if (std::ranges::find(options.mirrors, *base) == options.mirrors.end())
            options.mirrors.push_back(*base);
    }
    return options;
}

PackageDescription pack(const PackOptions& options) {
    std::error_code error;
    // The error code keeps status from throwing; a missing or unreachable product yields a status
    // for which exists is false.
    const fs::file_status product = fs::status(options.product, error);
    if (!fs::exists(product))
        throw CommandError("the product " + options.product.string() + " does not exist");

    // The key is read before any work, so that a wrong one costs nothing.
    const std::string signingKey =
        options.signKey.empty() ? std::string() : readPrivateKey(options.signKey);
    PackageDescription description;
    description.pid = options.pid;
    description.pname = options.name;
    description.mirrors = options.mirrors;
    // Holds the way to produce the archive bytes, chosen below, so both kinds of product are fully
    // checked before any output is written.
    std::function<void(const ByteSink&)> makeArchive;
    if (fs::is_directory(product)) {
        std::vector<ProductEntry> entries = listProductFolder(options.product);
        if (!holdsFile(entries))
            throw CommandError("the product folder " + options.product.string() + " holds no file");
        // The folder is zipped while parts are written into out; an output folder inside the
        // product folder is refused.
        if (liesWithin(options.out, options.product))
            throw CommandError("the output folder must lie outside the product folder");
        description.fname = chooseArchiveName(options, true, ArchiveKind::Zip);
        // entries moves into the function; options and the rest are captured by reference, which
        // is sound because makeArchive runs only within this call.
        makeArchive = [&, entries = std::move(entries)](const ByteSink& sink) {
            writeFolderZip(options.product, entries, sink);
        };
    } else {
        const std::optional<ArchiveKind> kind = archiveKindOf(options.product.filename().string());
        if (!fs::is_regular_file(product) || !kind)
            throw CommandError("the product " + options.product.string() +
                               " must be a folder, a .zip or a .rar archive");
        // The file's own signature is checked, not only its extension.
        if (!hasArchiveSignature(options.product, *kind))
            throw CommandError(options.product.string() + " is no " +
                               (*kind == ArchiveKind::Zip ? "zip" : "rar") + " archive");
        description.fname = chooseArchiveName(options, false, *kind);
        makeArchive = [&](const ByteSink& sink) { copyArchive(options.product, sink); };
    }

    // The earlier package is removed only here, after every input check that can fail, so a
    // rejected command leaves the old package as it was.
    prepareOutput(options.out);
    PartWriter parts(options.out, description.fname, options.partSize);
    std::optional<ChunkIndexWriter> chunks;
    // chunkAverage 0 means no index; the optional keeps the writer in place for its callback that
    // captures this.
    if (options.chunkAverage > 0) chunks.emplace(options.chunkAverage);
    try {
        // One pass: each block from the archive source goes to the part files and, when enabled,
        // to the chunk hasher, so the archive is never held whole.
        makeArchive([&](const char* data, size_t size) {
            parts.write(data, size);
            if (chunks) chunks->write(data, size);
        });
        description.parts = parts.finish();
        if (chunks) description.chunks = chunks->finish(options.out, description.fname);
        // Signing runs after parts and chunks are set in the description, so both are in what
        // signDescription receives; the archive hash is set only for signed packages. With
        // validDays 30 the expiry is now plus 2,592,000 seconds.
        if (!signingKey.empty()) {
            description.archiveSha256 = parts.archiveSha256();
            const int64_t now = secondsSince1970();
            signDescription(description, signingKey, now, now + options.validDays * 24 * 60 * 60);
        }
        // package.json is written last; while anything above can still throw, no new description
        // exists.
        if (!norv::files::replaceFileContent(options.out / kDescriptionFileName,
                                             descriptionJson(description)))
            throw CommandError("cannot write " + (options.out / kDescriptionFileName).string());
    } catch (...) {
        // Any exception, a failed description write included, removes this run's parts and chunk
        // index before rethrowing; the earlier package was already removed by prepareOutput.
        parts.discard();
        std::error_code ignored;
        if (chunks) fs::remove(options.out / (description.fname + ".chunks"), ignored);
        throw;
    }
    return description;
}

std::string packSummary(const PackageDescription& description, const fs::path& out) {
    // Yields text such as "packed demo: Game.zip, 4096 bytes in 1 part in out"; the plural s is
    // dropped only for exactly one part, and the expiry clause appears only for signed
    // descriptions.
    return "packed " + description.pid + ": " + description.fname + ", " +
           std::to_string(description.archiveSize()) + " bytes in " +
           std::to_string(description.parts.size()) + " part" +
           (description.parts.size() == 1 ? "" : "s") + " in " + out.string() +
           (description.isSigned() ? ", signed until " + utcTimeText(description.expires) : "");
}

}  // namespace kestrow::server
