// What the rar extraction needs of a record of extracted entries, so that an
// interrupted extraction resumes: whether an entry is done, and noting one
// that is. The queue's record file provides it.
#pragma once

#include <string>

namespace norv::archive {

class EntryRecord {
  public:
    virtual ~EntryRecord() = default;
    // True when the entry at this target path is recorded as extracted.
    virtual bool IsEntryExtracted(const std::wstring& path) const = 0;
    // Records the entry at this target path as extracted (it is on disk).
    virtual void RecordEntryExtracted(const std::wstring& path) = 0;
};

}  // namespace norv::archive
