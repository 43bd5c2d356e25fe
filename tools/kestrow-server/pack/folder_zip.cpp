/*
 * Streams a zip of a product folder to a caller's sink through libarchive. ZipMaker opens a zip
 * writer whose write callback passes each block to the sink, add() writes one header per listed
 * entry and copies a regular file's bytes after it, and close() ends the archive. Because
 * libarchive calls the sink through C, a sink exception is parked in SinkCall and rethrown by
 * check() once the libarchive call returns. When close() was not reached, the destructor closes
 * the archive so libarchive frees its per-entry state.
 */
#include "pack/folder_zip.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <fstream>
#include <memory>
#include <string>

#include "command/command_error.h"
#include "files/file_descriptor.h"

namespace kestrow::server {

namespace {

// Each regular file is copied through one buffer of 1 MiB.
constexpr size_t kReadBlock = 1 << 20;

struct WriterFree {
    void operator()(archive* writer) const { archive_write_free(writer); }
};
struct EntryFree {
    void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};

// libarchive calls back through C: what the sink throws is kept here and
// thrown again once libarchive has returned.
struct SinkCall {
    const ByteSink* sink;
    std::exception_ptr failure;
};

// Once a sink call has failed, later blocks are dropped without calling the sink again, so only
// the first failure is kept.
la_ssize_t writeToSink(archive*, void* client, const void* data, size_t size) {
    auto& call = *static_cast<SinkCall*>(client);
    if (!call.failure) {
        try {
            (*call.sink)(static_cast<const char*>(data), size);
        } catch (...) {
            call.failure = std::current_exception();
        }
    }
    // Reported as written even after a failure: an archive that libarchive
    // has marked as failed can no longer end its entry, and its zip writer
    // frees an entry's compressor only there.
    return static_cast<la_ssize_t>(size);
}

class ZipMaker {
  public:
    ZipMaker(const std::filesystem::path& folder, const ByteSink& sink)
        : folder(folder), call{&sink, nullptr}, zip(archive_write_new()) {
        if (!zip) throw CommandError("cannot make a zip archive: out of memory");
        check(archive_write_set_format_zip(zip.get()));
        // UTF-8 names in the headers match the _utf8 setters used in add().
        check(archive_write_set_options(zip.get(), "zip:hdrcharset=UTF-8"));
        // No padding of the last block: the archive ends where its data ends.
        check(archive_write_set_bytes_in_last_block(zip.get(), 1));
        check(archive_write_open2(zip.get(), &call, nullptr, writeToSink, nullptr, nullptr));
    }

    void add(const ProductEntry& item) {
        const std::filesystem::path path = folder / item.name;
        // lstat rather than stat, so a link's own time and mode are stored and not its target's.
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) fail("cannot read " + path.string(), errno);

        const std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
        archive_entry_set_pathname_utf8(entry.get(), item.name.c_str());
        archive_entry_set_mtime(entry.get(), info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
        // The mask keeps the permission, setuid, setgid and sticky bits and drops the file-type
        // bits.
        archive_entry_set_perm(entry.get(), info.st_mode & 07777);
        switch (item.type) {
            case std::filesystem::file_type::directory:
                archive_entry_set_filetype(entry.get(), AE_IFDIR);
                check(archive_write_header(zip.get(), entry.get()));
                break;
            case std::filesystem::file_type::symlink:
                archive_entry_set_filetype(entry.get(), AE_IFLNK);
                archive_entry_set_symlink_utf8(entry.get(), linkTarget(path).c_str());
                check(archive_write_header(zip.get(), entry.get()));
                break;
            default:
                archive_entry_set_filetype(entry.get(), AE_IFREG);
                archive_entry_set_size(entry.get(), info.st_size);
                addFile(path, entry.get());
        }
    }

    // Ends the entry that a failure interrupted, so that libarchive frees
    // its compressor; what is still written goes nowhere.
    ~ZipMaker() {
        if (!closed) archive_write_close(zip.get());
    }
    ZipMaker(const ZipMaker&) = delete;
    ZipMaker& operator=(const ZipMaker&) = delete;

    void close() {
        // Set before the close is tried, so a close that throws is not tried again by the
        // destructor.
        closed = true;
        check(archive_write_close(zip.get()));
    }

  private:
    void addFile(const std::filesystem::path& path, archive_entry* entry) {
        // The file is opened before its header is written, so an unreadable file fails before an
        // entry is started.
        const norv::files::FileDescriptor file(path.string(), O_RDONLY);
        if (!file.valid()) fail("cannot read " + path.string(), errno);
        check(archive_write_header(zip.get(), entry));
        std::string block(kReadBlock, '\0');
        int64_t left = archive_entry_size(entry);
        while (left > 0) {
            const ssize_t got = ::read(file.get(), block.data(), block.size());
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) fail("cannot read " + path.string(), errno);
            // A file that shrank while being packed would leave the entry
            // short of the size its header announces.
            if (got == 0) throw CommandError(path.string() + " changed while it was packed");
            const la_ssize_t written =
                archive_write_data(zip.get(), block.data(), static_cast<size_t>(got));
            // A negative count becomes ARCHIVE_FATAL, so check() reports libarchive's own error
            // text, or the sink's exception first.
            check(written < 0 ? ARCHIVE_FATAL : ARCHIVE_OK);
            left -= got;
        }
    }

    std::string linkTarget(const std::filesystem::path& path) const {
        std::error_code error;
        const std::filesystem::path target = std::filesystem::read_symlink(path, error);
        if (error) throw CommandError("cannot read link " + path.string() + ": " + error.message());
        return target.string();
    }

    [[noreturn]] static void fail(const std::string& what, int error) {
        throw CommandError(what + ": " + std::strerror(error));
    }

    void check(int result) {
        // writeToSink reports success even when the sink threw, so the stored exception is tested
        // before libarchive's result.
        if (call.failure) std::rethrow_exception(call.failure);
        // ARCHIVE_OK and ARCHIVE_WARN pass; only the results below a warning, failed or fatal,
        // throw.
        if (result < ARCHIVE_WARN) {
            const char* reason = archive_error_string(zip.get());
            throw CommandError(std::string("cannot make the zip archive: ") +
                               (reason ? reason : "libarchive failed"));
        }
    }

    // A reference: the caller's path must outlive the maker, as it does in writeFolderZip.
    const std::filesystem::path& folder;
    SinkCall call;
    std::unique_ptr<archive, WriterFree> zip;
    bool closed = false;
};

}  // namespace

void writeFolderZip(const std::filesystem::path& folder, const std::vector<ProductEntry>& entries,
                    const ByteSink& sink) {
    ZipMaker zip(folder, sink);
    for (const ProductEntry& entry : entries) zip.add(entry);
    zip.close();
}

void writeFolderZipFile(const std::filesystem::path& folder, const std::filesystem::path& archive) {
    // An open failure is not tested here: the stream is then failed, so the first write through
    // the sink throws.
    std::ofstream file(archive, std::ios::binary);
    writeFolderZip(folder, listProductFolder(folder), [&](const char* data, size_t size) {
        if (!file.write(data, std::streamsize(size)))
            throw CommandError("cannot write " + archive.string());
    });
    // Closing flushes what the stream still buffers; the test after it catches a failed flush.
    file.close();
    if (!file) throw CommandError("cannot write " + archive.string());
}

}  // namespace kestrow::server
