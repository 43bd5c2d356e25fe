/*
 * Gives the queue its public face by handing each call to a QueueBody it owns, which holds the
 * missions, the stage threads and the status. Only the reused-bytes sum and the check of extracted
 * files are worked out here. start() sets the status to WAITING with a fresh mirror book and
 * connection pool and starts the supervisor, stop() cancels unfinished missions while downloading,
 * and destroy() joins the threads and drops the missions.
 */
#include "norvcore/norv_queue.h"

#include "files/file_stamp.h"
#include "files/native_path.h"
#include "queue/queue_body.h"
#include "records/queue_record.h"
#include "text/utf8.h"

NorvQueue::NorvQueue() : body(std::make_unique<norv::queue::QueueBody>(*this)) { Hook(); }

NorvQueue::~NorvQueue() {
    // The owner is going away: nothing the threads still raise may reach it.
    RemoveAllListeners();
    // destroy() waits out listener calls under way and joins the supervisor and stage threads, so
    // no body thread runs past this line.
    body->destroy();
    __RemoveAllEventHandlers(this);
}

void NorvQueue::init(std::wstring folder, std::wstring name) {
    body->init(std::move(folder), std::move(name));
}

void NorvQueue::add(std::wstring url, std::wstring path, std::wstring md5, bool isMain,
                    std::wstring sha256, int64_t size, std::vector<std::wstring> mirrors) {
    body->add(std::move(url), std::move(path), std::move(md5), isMain, std::move(sha256), size,
              std::move(mirrors));
}

void NorvQueue::setArchive(int64_t size, std::wstring sha256) {
    body->setArchive(size, std::move(sha256));
}

void NorvQueue::setBaseArchive(std::wstring path) { body->setBaseArchive(std::move(path)); }

// An empty or destroyed queue sums to 0, since destroy() clears the missions.
int64_t NorvQueue::bytesReused() const {
    int64_t sum = 0;
    for (int i = 0; i < count(); ++i) sum += item(i)->getReusedBytes();
    return sum;
}

void NorvQueue::setChunkIndex(std::wstring url, int64_t size, std::wstring sha256, bool vouched) {
    body->setChunkIndex(std::move(url), size, std::move(sha256), vouched);
}

void NorvQueue::setSpeedLimits(const NorvSpeedLimits& limits) { body->setSpeedLimits(limits); }

void NorvQueue::start() { body->start(); }
void NorvQueue::stop() { body->stop(); }
void NorvQueue::go() { body->go(); }
int NorvQueue::count() const { return body->count(); }
NorvMission* NorvQueue::item(int index) const { return body->item(index); }
std::wstring NorvQueue::unzipDir() const { return body->unzipDir(); }

// Without a current queue record this gives -1; otherwise the file opens only if the record
// accepts this path with the file's stamp.
int NorvQueue::openExtractedFile(const std::wstring& path) const {
    const std::shared_ptr<norv::records::QueueRecord> records = norv::records::currentQueueRecord();
    if (!records) return -1;
    return norv::files::openAccepted(
        norv::files::nativePath(path),
        [&](const norv::files::FileStamp& stamp) { return records->IsEntryFile(path, stamp); });
}

// Re-inits the record for the new folder; each part keeps its path below the old folder, else it
// moves to its base name.
void NorvQueue::changeFolder(std::wstring folder) { body->changeFolder(std::move(folder)); }
void NorvQueue::destroy() { body->destroy(); }
NorvMissionStatus NorvQueue::getStatus() const { return body->getStatus(); }
