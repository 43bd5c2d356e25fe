// The queue's record file "<folder>/<baseName>.xml": which parts passed their
// MD5 check and which archive entries were extracted, remembered across runs
// so that a restarted download skips work already done.
//
//   <data>
//     <download><item index="1" name="/dl/pkg.parts/1.part" md5="..." status="1"
//                     size="..." mtime="..."/></download>
//     (a part also checked against a SHA-256 carries it as sha256="...")
//     <unzip><item index="0" name="/dl/pkg/setup.exe" status="1" size="..." mtime="..."
//                  dev="..." ino="..." ctime="..."/></unzip>
//   </data>
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "archive/entry_record.h"
#include "files/file_stamp.h"
#include "norvcore/xml_document.h"

namespace norv::records {

// One item of the file: a verified part (index = the mission's number from 1)
// or an extracted entry (index 0, md5 empty). Status 1 means done.
struct RecordItem {
    int32_t index = 0;
    std::wstring name;
    std::wstring md5;
    int32_t status = 0;
    // The SHA-256 the part was checked against; empty when it was not.
    std::wstring sha256{};
    // The part file as it was hashed (its size and modification time), or
    // the entry's file as extraction wrote it (its whole stamp), so that the
    // record vouches for that file only; unknown in items of older files,
    // which then vouch for nothing.
    files::FileStamp stamp{};
};

// The lookups answer from the items read by the last Load: something recorded
// since is in the file only, and counts from the next Load on. Each recording
// is a whole load, change and save of the file, which is replaced through a
// temporary file, so a crash never leaves half of it; while an entry batch is
// open, entries are written in bunches instead (see EntryBatch). Every member
// may be called from any thread; calls are serialised.
class QueueRecord : public archive::EntryRecord {
  public:
    QueueRecord() = default;
    QueueRecord(const QueueRecord&) = delete;
    QueueRecord& operator=(const QueueRecord&) = delete;

    // Forgets the items and reads "<folder>/<baseName>.xml". A missing file is
    // created, with its folder tree, holding data with empty download and
    // unzip. A file that does not load as XML gives no items and is left as it
    // is. An item without a numeric index or status, or without a name, is
    // skipped; a missing md5 reads as empty.
    void Load(const std::wstring& folder, const std::wstring& baseName);

    // True when a part item has this index, a name equal to `path` and an md5
    // equal to `md5`, both without regard to case, and status 1; with a
    // `sha256`, its sha256 must equal that too (an item recorded without one,
    // as older files hold them, does not count then). The file at `path` must
    // still be the one that was hashed: of the recorded size and modification
    // time.
    bool IsPartVerified(int32_t index, const std::wstring& path, const std::wstring& md5,
                        const std::wstring& sha256 = L"") const;
    // Appends a part item with status 1 to the file, in place of an item of
    // the same index and exactly the same name, with the size and
    // modification time the file at `path` has now; a non-empty `sha256` is
    // recorded with it. Nothing happens when the file is missing, does not
    // load, or lacks data or download.
    void RecordPartVerified(int32_t index, const std::wstring& path, const std::wstring& md5,
                            const std::wstring& sha256 = L"");
    // Drops every part item named exactly `path`, from the file and from the
    // items read: the part file is being removed, and a file of that name
    // made later is another file.
    void ForgetPart(const std::wstring& path);
    // As ForgetPart for each of `paths`, in one write of the file: a package
    // of many small parts would otherwise spend more on its record than on
    // removing the parts.
    void ForgetParts(const std::vector<std::wstring>& paths);

    // True when an entry item has index 0, a name equal to `path` without
    // regard to case, and status 1, and the file at `path` is still the one
    // extraction wrote: of the recorded stamp (an item without one, as older
    // files hold them, vouches for nothing).
    bool IsEntryExtracted(const std::wstring& path) const override;
    // As RecordPartVerified, for the entry items under unzip (index 0, no md5).
    void RecordEntryExtracted(const std::wstring& path) override;

    // True when the record holds an extracted entry named exactly `path`
    // whose file, when extraction wrote it, had exactly `stamp` (device,
    // inode, size, modification and change time): the file with that stamp
    // is the one extraction wrote, unchanged. Read from the file as it is
    // now (a link there is not followed), entries recorded since Load
    // included.
    bool IsEntryFile(const std::wstring& path, const files::FileStamp& stamp) const;

    // The record file's path; empty before the first Load.
    std::wstring filePath() const;

    // While it lives, extracted entries are recorded in a document held in
    // memory and written at most kEntryWriteInterval or kEntryWriteCount
    // entries after the last write, and when it ends: an archive of many small
    // entries would otherwise spend far more time on its record than on its
    // files. What the file says stays true (an entry recorded is on disk); a
    // kill loses only the records since the last write, and those entries are
    // extracted again. One batch at a time per record.
    class EntryBatch {
      public:
        // `writeCount`: the most entries recorded between two writes.
        explicit EntryBatch(QueueRecord& record, int writeCount = kEntryWriteCount);
        ~EntryBatch();
        EntryBatch(const EntryBatch&) = delete;
        EntryBatch& operator=(const EntryBatch&) = delete;

      private:
        QueueRecord& record;
    };
    static constexpr std::chrono::milliseconds kEntryWriteInterval{300};
    static constexpr int kEntryWriteCount = 5000;

  private:
    enum class Kind { Part, Entry };
    void record(Kind kind, const RecordItem& item);
    void writeBatch();

    // The open batch: the file's document, its unzip list and the entry items
    // in it by exact name.
    struct Batch {
        XmlDocument document;
        XmlElement entries;
        std::map<std::wstring, XmlElement> byName;
        int writeCount = kEntryWriteCount;
        int unwritten = 0;
        std::chrono::steady_clock::time_point lastWrite;
    };

    mutable std::mutex lock;
    std::unique_ptr<Batch> batch;
    std::wstring path;
    std::vector<RecordItem> parts;
    std::vector<RecordItem> entries;
};

// The record store of the process: the one of the queue initialised last.
// Replacing it loads a new store for the folder and base name; whoever still
// holds the previous one keeps it alive until done. Any thread.
std::shared_ptr<QueueRecord> replaceQueueRecord(const std::wstring& folder,
                                                const std::wstring& baseName);
// Null before the first replacement.
std::shared_ptr<QueueRecord> currentQueueRecord();

}  // namespace norv::records
