#include "store/report_writer.h"

#include <cstdio>
#include <random>

#include "store/utc_timestamp.h"

namespace kestrow::server {

namespace {

constexpr std::chrono::milliseconds kFirstRetryPause{50};
// What a report costs in memory beyond its fields.
constexpr uint64_t kReportOverhead = 160;

// 64 random bits: servers that share a database give keys that differ.
std::string randomKeyPrefix() {
    std::random_device device;
    const uint64_t bits = (uint64_t{device()} << 32) | device();
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
    return text;
}

uint64_t sizeOf(const ReportField& field) { return field ? field->size() : 0; }

}  // namespace

ReportWriter::ReportWriter(std::unique_ptr<ReportStore> store, Limits limits,
                           std::function<void(const std::string&)> notice)
    : store(std::move(store)),
      limits(limits),
      notice(std::move(notice)),
      keyPrefix(randomKeyPrefix()) {
    writer = std::thread([this] { run(); });
}

ReportWriter::~ReportWriter() { stop(); }

uint64_t ReportWriter::bytesOf(const EventReport& report) {
    return kReportOverhead + report.peer.size() + sizeOf(report.pid) + sizeOf(report.version) +
           sizeOf(report.param) + sizeOf(report.param2) + sizeOf(report.logid) + sizeOf(report.pc) +
           sizeOf(report.mac) + sizeOf(report.debug) + sizeOf(report.msg);
}

uint64_t ReportWriter::bytesOf(const CrashUpload& upload) {
    const CrashReport& report = upload.report;
    // A spooled dump counts with its size here, for the batch; the queue
    // counts it against its limit of dump bytes (on disk), not of memory.
    return kReportOverhead + report.peer.size() + sizeOf(report.pid) + sizeOf(report.mac) +
           sizeOf(report.version) + sizeOf(report.pc) + sizeOf(report.dumpName) +
           (upload.dump ? upload.dump->size() : 0);
}

ReportWriter::Outcome ReportWriter::record(EventReport report) {
    const uint64_t bytes = bytesOf(report);
    return waitFor(enqueue(std::move(report), bytes, 0));
}

ReportWriter::Outcome ReportWriter::record(CrashUpload upload) {
    return waitFor(submit(std::move(upload)));
}

ReportWriter::Receipt ReportWriter::submit(EventReport report) {
    const uint64_t bytes = bytesOf(report);
    return enqueue(std::move(report), bytes, 0);
}

ReportWriter::Receipt ReportWriter::submit(CrashUpload upload) {
    const uint64_t bytes = bytesOf(upload);
    const uint64_t dumpBytes = upload.dump ? upload.dump->size() : 0;
    return enqueue(std::move(upload), bytes, dumpBytes);
}

void ReportWriter::setWriteListener(WriteListener replacement) {
    std::lock_guard guard(listenerLock);
    listener = std::move(replacement);
}

void ReportWriter::tellListener(uint64_t through, bool failingNow) {
    std::lock_guard guard(listenerLock);
    if (listener) listener(through, failingNow);
}

ReportWriter::Receipt ReportWriter::enqueue(Queued report, uint64_t bytes, uint64_t dumpBytes) {
    std::lock_guard guard(lock);
    // One report always fits, however large: an empty queue takes it.
    const bool full =
        pendingReports > 0 &&
        (pendingReports >= limits.queuedReports ||
         (pendingBytes - pendingDumpBytes) + (bytes - dumpBytes) > limits.queuedBytes ||
         pendingDumpBytes + dumpBytes > limits.queuedDumpBytes);
    if (stopping || full) {
        ++refusedCount;
        return {};
    }
    const uint64_t sequence = nextSequence++;
    ReportArrival& arrival = std::visit(
        [](auto& queued) -> ReportArrival& {
            if constexpr (std::is_same_v<std::decay_t<decltype(queued)>, CrashUpload>)
                return queued.report;
            else
                return queued;
        },
        report);
    arrival.key = keyPrefix + "-" + std::to_string(sequence);
    // Taken under the lock: arrival order and time order agree.
    arrival.receivedAt = utcTimestamp(std::chrono::system_clock::now());
    queue.push_back({sequence, bytes, dumpBytes, std::move(report)});
    ++pendingReports;
    pendingBytes += bytes;
    pendingDumpBytes += dumpBytes;
    ++acceptedCount;
    workArrived.notify_one();
    return {Outcome::Queued, sequence, !failing};
}

ReportWriter::Outcome ReportWriter::waitFor(const Receipt& receipt) {
    if (!receipt.worthWaiting) return receipt.outcome;
    std::unique_lock guard(lock);
    batchWritten.wait_for(guard, limits.answerWait,
                          [&] { return writtenThrough >= receipt.sequence || failing; });
    return writtenThrough >= receipt.sequence ? Outcome::Written : Outcome::Queued;
}

ReportWriter::Batch ReportWriter::takeBatch() {
    Batch batch;
    while (!queue.empty() && batch.count < kBatchReportLimit &&
           (batch.count == 0 || batch.bytes + queue.front().bytes <= kBatchByteLimit)) {
        Entry& entry = queue.front();
        if (auto* event = std::get_if<EventReport>(&entry.report))
            batch.reports.events.push_back(std::move(*event));
        else
            batch.reports.crashes.push_back(std::move(std::get<CrashUpload>(entry.report)));
        batch.lastSequence = entry.sequence;
        batch.bytes += entry.bytes;
        batch.dumpBytes += entry.dumpBytes;
        ++batch.count;
        queue.pop_front();
    }
    return batch;
}

void ReportWriter::writePatiently(const Batch& batch, std::unique_lock<std::mutex>& guard) {
    auto pause = kFirstRetryPause;
    const auto failedSince = std::chrono::steady_clock::now();
    bool toldStopWaits = false;
    for (;;) {
        guard.unlock();
        std::string failure;
        try {
            store->write(batch.reports);
        } catch (const std::exception& error) {
            failure = error.what();
        }
        guard.lock();
        if (failure.empty()) break;
        std::string line;
        if (!failing) {
            failing = true;
            // Waiting request threads answer at once from now on.
            batchWritten.notify_all();
            guard.unlock();
            tellListener(writtenThrough, true);
            guard.lock();
            line = "cannot write " + std::to_string(pendingReports) + " reports: " + failure +
                   "; they stay queued, and writing is tried again";
        } else if (stopping && !toldStopWaits) {
            toldStopWaits = true;
            line = "stopping waits for the report database to take " +
                   std::to_string(pendingReports) + " reports";
        }
        guard.unlock();
        if (!line.empty()) notice(line);
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, kWriteRetryPauseLimit);
        guard.lock();
    }
    if (failing) {
        failing = false;
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::steady_clock::now() - failedSince);
        guard.unlock();
        notice("the report database takes reports again, after " + std::to_string(seconds.count()) +
               " s");
        guard.lock();
    }
}

void ReportWriter::run() {
    std::unique_lock guard(lock);
    for (;;) {
        workArrived.wait(guard, [&] { return !queue.empty() || stopping; });
        if (queue.empty()) return;
        const Batch batch = takeBatch();
        writePatiently(batch, guard);
        writtenThrough = batch.lastSequence;
        pendingReports -= batch.count;
        pendingBytes -= batch.bytes;
        pendingDumpBytes -= batch.dumpBytes;
        batchWritten.notify_all();
        guard.unlock();
        tellListener(batch.lastSequence, false);
        guard.lock();
    }
}

void ReportWriter::flush() {
    std::unique_lock guard(lock);
    const uint64_t target = nextSequence - 1;
    batchWritten.wait(guard, [&] { return writtenThrough >= target; });
}

void ReportWriter::stop() {
    {
        std::lock_guard guard(lock);
        stopping = true;
    }
    workArrived.notify_all();
    if (writer.joinable()) writer.join();
}

uint64_t ReportWriter::accepted() const {
    std::lock_guard guard(lock);
    return acceptedCount;
}

uint64_t ReportWriter::refused() const {
    std::lock_guard guard(lock);
    return refusedCount;
}

}  // namespace kestrow::server
