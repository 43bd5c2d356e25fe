/*
 * Fuzz entry that writes the input as records.xml in its own scratch folder and loads it into a
 * QueueRecord named records. It then asks about a verified part and an extracted entry, and
 * records one of each.
 */
#include "fuzz_entries.h"
#include "records/queue_record.h"
#include "scratch/scratch_folder.h"
#include "text/utf8.h"

namespace kestrow::fuzz {

int loadRecordFile(const uint8_t* data, size_t size) {
    const std::filesystem::path folder = scratchFolder("record_file");
    writeScratchFile(folder / "records.xml", data, size);
    // The folder path is converted to wide text once, and every part and entry path below is built
    // from it.
    const std::wstring wideFolder = norv::text::fromUtf8(folder.string());

    norv::records::QueueRecord records;
    records.Load(wideFolder, L"records");
    records.IsPartVerified(1, wideFolder + L"/pkg.zip.part1", L"");
    records.IsEntryExtracted(wideFolder + L"/pkg/setup.exe");
    // A recording loads, changes and saves whatever the input was.
    records.RecordPartVerified(2, wideFolder + L"/pkg.zip.part2", L"0123");
    records.RecordEntryExtracted(wideFolder + L"/pkg/readme.txt");
    return 0;
}

}  // namespace kestrow::fuzz
