// Takes the reports that the server's request threads accept and writes
// them to the store in batches, on a thread of its own, so that a slow or
// unreachable database does not hold up the answers to launchers.
//
// A request thread hands its report over and waits for the batch that
// carries it, at most kReportAnswerWait: with a healthy database every
// answered report is committed. While the database fails, nobody waits: a
// report is answered as soon as it is queued, and the writer keeps trying
// (reconnecting, with growing pauses up to kWriteRetryPauseLimit) until the
// database takes the queue again. Nothing accepted is dropped: the queue is
// bounded (kReportQueueLimit reports, kReportQueueByteLimit bytes in memory,
// kReportQueueDumpByteLimit bytes of dumps spooled to disk), and a
// report that does not fit is refused, so that its sender sees the failure.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>

#include "store/report_store.h"

namespace kestrow::server {

inline constexpr size_t kReportQueueLimit = 100000;
inline constexpr uint64_t kReportQueueByteLimit = 256ull << 20;
inline constexpr uint64_t kReportQueueDumpByteLimit = 4ull << 30;
inline constexpr std::chrono::milliseconds kReportAnswerWait{200};
inline constexpr std::chrono::milliseconds kWriteRetryPauseLimit{2000};
// The largest batch, in reports and in bytes (a batch of dumps stays small
// enough to be sent and committed in seconds).
inline constexpr size_t kBatchReportLimit = 1000;
inline constexpr uint64_t kBatchByteLimit = 32ull << 20;

class ReportWriter {
  public:
    struct Limits {
        size_t queuedReports = kReportQueueLimit;
        uint64_t queuedBytes = kReportQueueByteLimit;
        std::chrono::milliseconds answerWait = kReportAnswerWait;
        uint64_t queuedDumpBytes = kReportQueueDumpByteLimit;
    };

    enum class Outcome {
        Written,  // committed before the answer
        Queued,   // accepted; written once the database takes it
        Refused,  // the queue is full (or the writer stopped): not recorded
    };

    // Takes over the store, opened for recording, which only the writer's
    // thread uses from now on. `notice` receives one line when writing
    // starts to fail, when it works again, and while a stop waits for an
    // unreachable database; it is called on the writer's thread.
    ReportWriter(std::unique_ptr<ReportStore> store, Limits limits,
                 std::function<void(const std::string&)> notice);
    // Stops as stop() does.
    ~ReportWriter();
    ReportWriter(const ReportWriter&) = delete;
    ReportWriter& operator=(const ReportWriter&) = delete;

    // Gives the report its key and time of arrival and queues it, then waits
    // for its batch (at most Limits::answerWait). Any thread.
    Outcome record(EventReport report);
    Outcome record(CrashUpload upload);

    // What submit() gives: Refused, or Queued with the report's sequence
    // number, which the write listener names once the report is written.
    struct Receipt {
        Outcome outcome = Outcome::Refused;
        uint64_t sequence = 0;
        // False while writing fails: then nobody should wait for the write.
        bool worthWaiting = false;
    };
    // Queues the report as record() does, without waiting. Any thread.
    Receipt submit(EventReport report);
    Receipt submit(CrashUpload upload);

    // `listener` is called on the writer's thread after each written batch
    // with the sequence number written through (every report up to it is
    // written), and with `failing` true when writing starts to fail. Setting
    // another one, or none (an empty function), returns once a call under way
    // has ended. Any thread but the writer's.
    using WriteListener = std::function<void(uint64_t writtenThrough, bool failing)>;
    void setWriteListener(WriteListener listener);

    // Returns once every report accepted before the call is written. Any
    // thread but the writer's.
    void flush();

    // Writes everything queued, however long the database takes, and ends
    // the writer's thread; records are refused from then on. Idempotent.
    void stop();

    // Reports accepted and refused so far.
    uint64_t accepted() const;
    uint64_t refused() const;

  private:
    using Queued = std::variant<EventReport, CrashUpload>;
    struct Entry {
        uint64_t sequence;
        uint64_t bytes;      // for the batch: with the dump's size
        uint64_t dumpBytes;  // of that, the spooled dump's
        Queued report;
    };

    struct Batch {
        ReportBatch reports;
        uint64_t lastSequence = 0;
        uint64_t bytes = 0;
        uint64_t dumpBytes = 0;
        size_t count = 0;
    };

    Receipt enqueue(Queued report, uint64_t bytes, uint64_t dumpBytes);
    Outcome waitFor(const Receipt& receipt);
    static uint64_t bytesOf(const EventReport& report);
    static uint64_t bytesOf(const CrashUpload& upload);
    void tellListener(uint64_t writtenThrough, bool failing);
    void run();
    // Takes the next batch off the front of the queue; the lock is held.
    Batch takeBatch();
    // Writes the batch, again and again until the store takes it.
    void writePatiently(const Batch& batch, std::unique_lock<std::mutex>& guard);

    const std::unique_ptr<ReportStore> store;
    const Limits limits;
    const std::function<void(const std::string&)> notice;
    const std::string keyPrefix;  // this writer's part of every key

    mutable std::mutex lock;
    std::condition_variable workArrived;
    std::condition_variable batchWritten;
    std::deque<Entry> queue;
    uint64_t nextSequence = 1;
    uint64_t writtenThrough = 0;  // every sequence up to this one is written
    // Accepted and not yet written: queued, or taken off the queue into the
    // batch being written, which still holds them in memory.
    size_t pendingReports = 0;
    uint64_t pendingBytes = 0;
    uint64_t pendingDumpBytes = 0;
    bool failing = false;
    bool stopping = false;
    uint64_t acceptedCount = 0, refusedCount = 0;
    std::mutex listenerLock;  // held while the listener runs
    WriteListener listener;
    std::thread writer;
};

}  // namespace kestrow::server
