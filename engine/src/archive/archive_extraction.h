// Extracting the joined archive into its folder through libarchive: a zip
// archive as a whole, a rar archive entry by entry with the skip and record
// rules that let an interrupted extraction resume. No entry is ever written
// outside the target folder.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "archive/entry_record.h"

namespace norv::archive {

// Told, as an entry's data is written: the entry's path inside the archive,
// its bytes written so far, and its size.
using RarProgress = std::function<void(const std::wstring& entryName, int64_t done, int64_t size)>;

// Asked between entries and between an entry's blocks: true ends the
// extraction there, false, with the entry under way removed, so that nothing
// half-written stays looking whole. Empty: never stopped.
using StopCheck = std::function<bool()>;

// Extracts every entry of the zip archive below `folder`, creating the folder
// when missing and writing over files already there. True when the archive
// opened and every entry was written. An entry that would reach outside the
// folder (an absolute path, a ".." component, a link leading out), an
// encrypted entry (no password is known) or a damaged one makes the result
// false; the entries before it stay written, and extraction goes on with the
// next entry as long as the archive can still be read. An entry that holds
// more than it claims fails too, and so does one that cannot be written (a
// full disk). The file of an entry that broke off is removed, so that none
// stays looking whole. Extraction stops at once, false, when the archive
// would unpack to more than UnpackBudget allows it (a zip bomb, or more than
// the disk has free), or when `stopped`. Every entry written is recorded in
// `written` when given (never read: a zip is always extracted whole), so
// that its file can be told from one put in its place later. Runs on the
// calling thread.
bool extractZip(const std::wstring& archivePath, const std::wstring& folder,
                const StopCheck& stopped = {}, EntryRecord* written = nullptr);

// As extractZip, for rar archives (versions 4 and 5), with these rules per
// entry, whose target is "<folder>/<entry path>": when the target exists and
// the entry is empty, or the target exists and `records` lists it as
// extracted, the entry is skipped; otherwise it is extracted over whatever is
// there and, once written, recorded in `records`. `progress` (may be empty) is
// called on the calling thread as data is written.
bool extractRar(const std::wstring& archivePath, const std::wstring& folder,
                const RarProgress& progress, EntryRecord& records, const StopCheck& stopped = {});

}  // namespace norv::archive
