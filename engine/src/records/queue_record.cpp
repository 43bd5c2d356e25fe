/*
 * Keeps the queue's record file together with an in-memory copy of its part and entry items, and
 * answers whether a part or an extracted entry can be skipped. Load reads the file into parts and
 * entries. IsPartVerified and IsEntryExtracted check those copies against the file's current
 * stamp. IsEntryFile, every recording and every forgetting work on the file itself, or on an open
 * batch's document. A recording loads the file, replaces or appends one item through putItem and
 * saves it; while an EntryBatch lives, entries gather in its document and writeBatch saves them in
 * bunches. Every member takes the one mutex, and the process's current store is swapped under a
 * second one.
 */
#include "records/queue_record.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <optional>

#include "files/file_replace.h"
#include "files/file_stamp.h"
#include "files/folder_tree.h"
#include "files/native_path.h"
#include "files/path_separator.h"
#include "norvcore/xml_document.h"
#include "text/case_insensitive.h"
#include "text/utf8.h"

namespace norv::records {

namespace {

// Element and attribute names of the file; kDone is the status of a finished item, the only status
// the lookups accept.
constexpr const wchar_t* kData = L"data";
constexpr const wchar_t* kDownload = L"download";
constexpr const wchar_t* kUnzip = L"unzip";
constexpr const wchar_t* kItem = L"item";
constexpr const wchar_t* kIndex = L"index";
constexpr const wchar_t* kName = L"name";
constexpr const wchar_t* kMd5 = L"md5";
constexpr const wchar_t* kSha256 = L"sha256";
constexpr const wchar_t* kStatus = L"status";
constexpr const wchar_t* kSize = L"size";
constexpr const wchar_t* kModified = L"mtime";
constexpr int32_t kDone = 1;

constexpr const wchar_t* kDevice = L"dev";
constexpr const wchar_t* kInode = L"ino";
constexpr const wchar_t* kChanged = L"ctime";

files::FileStamp fileStamp(const std::wstring& path) {
    return files::stampAt(files::nativePath(path));
}

// Gives a non-negative 64-bit number, or -1 for unknown. A missing attribute reads as empty text,
// which from_chars refuses; text such as "12x", with anything after the digits, gives -1, and so
// does a negative value. putItem writes a stamp field only when it is not negative, so -1 is read
// back as an absent attribute.
int64_t numberAttribute(const XmlElement& element, const wchar_t* name) {
    const std::string text = text::toUtf8(element.attribute(name).value_or(L""));
    int64_t number = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc() && end == text.data() + text.size() && number >= 0 ? number : -1;
}

// A folder already ending in a separator is joined as it is, and an empty folder gives the bare
// name.
std::wstring joinPath(const std::wstring& folder, const std::wstring& name) {
    if (folder.empty() || files::isPathSeparator(folder.back())) return folder + name;
    return folder + files::kPathSeparator + name;
}

// Index, name and status are required, so an item lacking any of them yields nothing. md5 and
// sha256 fall back to empty and each stamp field to -1. The stamp is filled in the order size,
// mtime, dev, ino, ctime, which must follow the order FileStamp takes them in.
std::optional<RecordItem> readItem(const XmlElement& element) {
    const std::optional<int> index = element.integerAttribute(kIndex);
    const std::optional<std::wstring> name = element.attribute(kName);
    const std::optional<int> status = element.integerAttribute(kStatus);
    if (!index || !name || !status) return std::nullopt;
    return RecordItem{*index,
                      *name,
                      element.attribute(kMd5).value_or(L""),
                      *status,
                      element.attribute(kSha256).value_or(L""),
                      {numberAttribute(element, kSize), numberAttribute(element, kModified),
                       numberAttribute(element, kDevice), numberAttribute(element, kInode),
                       numberAttribute(element, kChanged)}};
}

// Keeps the children's order and silently drops each child that readItem refuses.
std::vector<RecordItem> readItems(const XmlElement& list) {
    std::vector<RecordItem> items;
    for (const XmlElement& child : list.children())
        if (std::optional<RecordItem> item = readItem(child)) items.push_back(std::move(*item));
    return items;
}

// The name is compared without regard to case, unlike the exact match used by ForgetParts,
// IsEntryFile and exactItem.
bool matchesDone(const RecordItem& item, int32_t index, const std::wstring& path) {
    return item.index == index && item.status == kDone && text::equalsIgnoringCase(item.name, path);
}

// The folder tree comes first so that save has a place to write; the result is false when either
// step fails, though Load ignores it.
bool createEmptyFile(const std::wstring& folder, const std::wstring& path) {
    if (!files::createFolderTree(folder)) return false;
    XmlDocument document;
    XmlElement data = document.appendElement(kData);
    data.appendElement(kDownload);
    data.appendElement(kUnzip);
    return document.save(path);
}

}  // namespace

void QueueRecord::Load(const std::wstring& folder, const std::wstring& baseName) {
    const std::lock_guard guard(lock);
    // The items are cleared before anything can fail, so a file that does not load leaves both
    // lists empty rather than stale; path is set even then, and later recordings aim at it.
    parts.clear();
    entries.clear();
    path = joinPath(folder, baseName + L".xml");
    // A process killed while it recorded left its temporary file beside the
    // record; the record itself holds the old or the new content.
    files::removeAbandonedTemporaries(files::nativePath(path));

    // The error_code form keeps a failing existence check from throwing out of Load.
    std::error_code error;
    if (!std::filesystem::exists(files::nativePath(path), error)) {
        createEmptyFile(folder, path);
        return;
    }
    XmlDocument document;
    if (!document.loadWithoutLink(path)) return;
    const XmlElement data = document.firstChild(kData);
    if (!data) return;
    // A missing download or unzip element leaves only that list empty.
    if (const XmlElement download = data.firstChild(kDownload)) parts = readItems(download);
    if (const XmlElement unzip = data.firstChild(kUnzip)) entries = readItems(unzip);
}

bool QueueRecord::IsPartVerified(int32_t index, const std::wstring& partPath,
                                 const std::wstring& md5, const std::wstring& sha256) const {
    const std::lock_guard guard(lock);
    // A record of another MD5 verified another part: the package changed on
    // the server since, and a part of the old one often has the same size.
    // A SHA-256 that was not checked when the part was recorded still has to
    // be. And the record vouches only for the very file it hashed: a part
    // file deleted since and fetched again is bytes it never saw.
    const files::FileStamp now = fileStamp(partPath);
    // A part fetched again at the same size, 1048576 bytes say, still fails once its mtime has
    // moved. An empty sha256 argument skips that comparison.
    for (const RecordItem& item : parts)
        if (matchesDone(item, index, partPath) && text::equalsIgnoringCase(item.md5, md5) &&
            (sha256.empty() || text::equalsIgnoringCase(item.sha256, sha256)) && now.known() &&
            item.stamp.size == now.size && item.stamp.modified == now.modified)
            return true;
    return false;
}

void QueueRecord::RecordPartVerified(int32_t index, const std::wstring& partPath,
                                     const std::wstring& md5, const std::wstring& sha256) {
    // The stamp is taken before record locks, and only its size and modification time go into the
    // item, the two fields IsPartVerified compares.
    const files::FileStamp now = fileStamp(partPath);
    record(Kind::Part, RecordItem{index, partPath, md5, kDone, sha256, {now.size, now.modified}});
}

void QueueRecord::ForgetPart(const std::wstring& partPath) { ForgetParts({partPath}); }

// Names are matched exactly through std::find. The in-memory parts are pruned first, so
// IsPartVerified stops vouching even when the file cannot be rewritten. With a batch open, its
// document is edited instead of a fresh load, so that the batch's next write does not bring the
// forgotten items back.
void QueueRecord::ForgetParts(const std::vector<std::wstring>& partPaths) {
    const std::lock_guard guard(lock);
    const auto named = [&partPaths](const std::wstring& name) {
        return std::find(partPaths.begin(), partPaths.end(), name) != partPaths.end();
    };
    std::erase_if(parts, [&](const RecordItem& item) { return named(item.name); });
    XmlDocument loaded;
    XmlDocument* document = batch ? &batch->document : &loaded;
    if (!batch && !document->loadWithoutLink(path)) return;
    XmlElement list = document->firstChild(kData).firstChild(kDownload);
    if (!list) return;
    bool removed = false;
    for (const XmlElement& child : list.children())
        if (const auto name = child.attribute(kName); name && named(*name))
            removed = list.removeChild(child) || removed;
    // Nothing is saved when no item matched, which spares a write for parts never recorded.
    if (!removed) return;
    // Under a batch, writeBatch also resets the unwritten-entry count, since those entries go out
    // in the same save.
    if (batch)
        writeBatch();
    else
        document->save(path);
}

bool QueueRecord::IsEntryExtracted(const std::wstring& entryPath) const {
    const std::lock_guard guard(lock);
    // As for parts, the record vouches only for the file it saw written: an
    // entry file replaced since, or one recorded by an older build without its
    // stamp, is extracted again, so that a setup program refused as changed is
    // made anew by the next Start instead of being skipped for ever.
    const files::FileStamp now = fileStamp(entryPath);
    // A stamp that is not known answers false before any item is looked at.
    if (!now.known()) return false;
    // device >= 0 rules out items read without dev, ino and ctime, which readItem leaves at -1.
    for (const RecordItem& item : entries)
        if (matchesDone(item, 0, entryPath) && item.stamp.device >= 0 && item.stamp == now)
            return true;
    return false;
}

void QueueRecord::RecordEntryExtracted(const std::wstring& entryPath) {
    // Unlike a part, the whole stamp is recorded, dev, ino and ctime included, which
    // IsEntryExtracted and IsEntryFile require.
    record(Kind::Entry, RecordItem{0, entryPath, L"", kDone, L"", fileStamp(entryPath)});
}

bool QueueRecord::IsEntryFile(const std::wstring& entryPath, const files::FileStamp& stamp) const {
    const std::lock_guard guard(lock);
    // A caller's stamp without a device never matches, as entries count only with one.
    if (!stamp.known() || stamp.device < 0) return false;
    XmlDocument loaded;
    // With a batch open, its document is read, so an entry recorded but not yet written by the
    // batch is found too.
    const XmlDocument* document = batch ? &batch->document : &loaded;
    if (!batch && !loaded.loadWithoutLink(path)) return false;
    const XmlElement list = document->firstChild(kData).firstChild(kUnzip);
    if (!list) return false;
    for (const XmlElement& child : list.children()) {
        const std::optional<RecordItem> item = readItem(child);
        // The name must match exactly, the same test as exactItem and the batch's byName, unlike
        // IsEntryExtracted.
        if (item && item->index == 0 && item->status == kDone && item->name == entryPath &&
            item->stamp == stamp)
            return true;
    }
    return false;
}

// Read under the lock because Load may be setting path on another thread.
std::wstring QueueRecord::filePath() const {
    const std::lock_guard guard(lock);
    return path;
}

namespace {

// Replaces the item of the same index and exactly the same name, or appends
// one: a name differing in case gets an item of its own, although lookups
// would treat both alike.
XmlElement putItem(XmlElement list, const XmlElement& existing, const RecordItem& item,
                   bool withMd5) {
    // Removing and then appending moves a replaced item to the end of the list; existing must come
    // from the same list.
    if (existing) list.removeChild(existing);
    XmlElement added = list.appendElement(kItem);
    added.setAttribute(kIndex, item.index);
    added.setAttribute(kName, item.name);
    // Only parts carry md5; readItem reads entries back with an empty md5.
    if (withMd5) added.setAttribute(kMd5, item.md5);
    added.setAttribute(kStatus, item.status);
    if (!item.sha256.empty()) added.setAttribute(kSha256, item.sha256);
    // Size and mtime are written only for a known size, and dev, ino and ctime only for a known
    // device.
    if (item.stamp.size >= 0) {
        added.setAttribute(kSize, std::to_wstring(item.stamp.size));
        added.setAttribute(kModified, std::to_wstring(item.stamp.modified));
    }
    if (item.stamp.device >= 0) {
        added.setAttribute(kDevice, std::to_wstring(item.stamp.device));
        added.setAttribute(kInode, std::to_wstring(item.stamp.inode));
        added.setAttribute(kChanged, std::to_wstring(item.stamp.changed));
    }
    // The new element is returned so that the batch can point byName at it.
    return added;
}

// Index and name must match exactly, and a missing attribute never matches; an empty element comes
// back when nothing matches, and putItem then only appends.
XmlElement exactItem(const XmlElement& list, const RecordItem& item) {
    for (const XmlElement& child : list.children())
        if (child.integerAttribute(kIndex) == item.index && child.attribute(kName) == item.name)
            return child;
    return {};
}

}  // namespace

void QueueRecord::record(Kind kind, const RecordItem& item) {
    const std::lock_guard guard(lock);
    // An entry under a batch skips the load and the scan of the list: byName finds its previous
    // item by exact name.
    if (batch && kind == Kind::Entry) {
        // With no unzip list in the batch's document, as when the file did not load, the entry is
        // not recorded and will be extracted again.
        if (!batch->entries) return;
        const auto found = batch->byName.find(item.name);
        const XmlElement existing = found != batch->byName.end() ? found->second : XmlElement();
        batch->byName[item.name] = putItem(batch->entries, existing, item, false);
        ++batch->unwritten;
        // The interval is checked only when an entry is recorded, and no timer runs, so after the
        // last entry the write waits for the destructor. With writeCount 5000, the 5000th
        // unwritten entry saves, and so does any entry recorded 300 ms or more after the last
        // save.
        if (batch->unwritten >= batch->writeCount ||
            std::chrono::steady_clock::now() - batch->lastWrite >= kEntryWriteInterval)
            writeBatch();
        return;
    }
    // A part verified during a batch goes into its document, written at once.
    XmlDocument loaded;
    XmlDocument* document = &loaded;
    if (batch) {
        document = &batch->document;
    } else if (!document->loadWithoutLink(path)) {
        return;  // a missing file only comes back with the next Load
    }
    XmlElement list =
        document->firstChild(kData).firstChild(kind == Kind::Part ? kDownload : kUnzip);
    if (!list) return;
    putItem(list, exactItem(list, item), item, kind == Kind::Part);
    // A part recorded under a batch still saves at once, and that save carries the batch's
    // unwritten entries with it.
    if (batch)
        writeBatch();
    else
        document->save(path);
}

// Callers hold the lock and have a batch open. The count and time restart whatever save returns,
// so a failed save is not retried before the next threshold.
void QueueRecord::writeBatch() {
    batch->document.save(path);
    batch->unwritten = 0;
    batch->lastWrite = std::chrono::steady_clock::now();
}

// The record's lock covers building and installing the batch, so no recording sees the batch half
// set up.
QueueRecord::EntryBatch::EntryBatch(QueueRecord& record, int writeCount) : record(record) {
    const std::lock_guard guard(record.lock);
    auto opened = std::make_unique<Batch>();
    opened->writeCount = writeCount;
    // The interval counts from the batch's opening, not from the last save before it.
    opened->lastWrite = std::chrono::steady_clock::now();
    if (opened->document.loadWithoutLink(record.path)) {
        opened->entries = opened->document.firstChild(kData).firstChild(kUnzip);
        if (opened->entries)
            for (const XmlElement& child : opened->entries.children())
                if (child.integerAttribute(kIndex) == 0)
                    if (auto name = child.attribute(kName)) opened->byName[*name] = child;
    }
    record.batch = std::move(opened);
}

QueueRecord::EntryBatch::~EntryBatch() {
    const std::lock_guard guard(record.lock);
    // Entries recorded since the last write are saved before the batch ends; after the reset, each
    // recording is again a load, change and save.
    if (record.batch->unwritten > 0) record.writeBatch();
    record.batch.reset();
}

namespace {

// The process-wide store, guarded by its own mutex, apart from each record's lock.
std::mutex currentLock;
std::shared_ptr<QueueRecord> current;

}  // namespace

std::shared_ptr<QueueRecord> replaceQueueRecord(const std::wstring& folder,
                                                const std::wstring& baseName) {
    // Load runs before currentLock is taken, so readers of the current store never wait on file
    // I/O, and the new store is published only once it is loaded.
    auto store = std::make_shared<QueueRecord>();
    store->Load(folder, baseName);
    const std::lock_guard guard(currentLock);
    current = store;
    return store;
}

std::shared_ptr<QueueRecord> currentQueueRecord() {
    const std::lock_guard guard(currentLock);
    // A copy of the pointer, which keeps the store alive even if it is replaced meanwhile.
    return current;
}

}  // namespace norv::records
