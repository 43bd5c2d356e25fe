/*
 * NorvMission is a handle that keeps a mission's launch settings under commandLock and passes
 * commands on to a NorvMissionBody, which does the work. start() makes a fresh body when there is
 * none or the handle's status is NONE or CANCELED, hooks the handle to it as adapter once, copies
 * the settings in and launches. Readers take only bodyLock and answer a default when no body
 * exists. dropBody() unhooks the body and destroys it outside bodyLock, so status reads do not
 * wait on the body's threads.
 */
#include "norvcore/norv_mission.h"

#include <algorithm>
#include <vector>

#include "files/path_separator.h"
#include "mission/norv_mission_body.h"
#include "norvcore/norv_api.h"
#include "transfer/mirror_book.h"

using norv::mission::NorvMissionBody;

NorvMission::NorvMission(int id, const wchar_t* url, const wchar_t* filename, const wchar_t* hash,
                         bool main)
    : id(id),
      main(main),
      url(url ? url : L""),
      hash(hash ? hash : L""),
      body(std::make_unique<NorvMissionBody>(id)) {
    setFilename(filename ? filename : L"");
}

// destroy() comes first so that the body's threads, which may still raise events to this handle,
// are joined before its listeners go.
NorvMission::~NorvMission() {
    destroy();
    RemoveAllListeners();
}

int NorvMission::start() {
    std::lock_guard command(commandLock);
    // A PAUSED body is kept, so the launch resumes it, since the body's own launch check accepts
    // PAUSED as well as NONE.
    if (handleStatus == NONE || handleStatus == CANCELED || !body) {
        dropBody();
        auto fresh = std::make_unique<NorvMissionBody>(id);
        std::lock_guard guard(bodyLock);
        body = std::move(fresh);
    }
    handleStatus = WAITING;
    // bodyHooked stops a kept body from being hooked twice; dropBody() clears it so a fresh body
    // is hooked again.
    if (!bodyHooked) {
        body->HookAdapter(this);
        bodyHooked = true;
    }
    body->AddEventListener(MISSION_CANCEL, [this](void* sender, NorvEventParams params) {
        OnMissionCancel(sender, params);
    });
    body->setSpeedLimits(limits);
    // The book is made on first need, so the body always receives one even when setMirrorBook()
    // was never called.
    if (!mirrorBook) mirrorBook = std::make_shared<norv::transfer::MirrorBook>();
    body->setMirrors(mirrors, mirrorBook);
    body->shareConnections(connectionPool);
    body->setChunks(chunks);
    body->setSeed(seedFile, seed);
    return body->launch(url, filename, hash, sha256, size);
}

void NorvMission::setMirrorBook(std::shared_ptr<norv::transfer::MirrorBook> book) {
    std::lock_guard command(commandLock);
    mirrorBook = std::move(book);
}

void NorvMission::setChunks(std::shared_ptr<const std::vector<norv::chunks::Chunk>> partChunks) {
    std::lock_guard command(commandLock);
    chunks = std::move(partChunks);
}

void NorvMission::setSeed(std::wstring file,
                          std::shared_ptr<const std::vector<norv::chunks::SeedChunk>> seedChunks) {
    std::lock_guard command(commandLock);
    seedFile = std::move(file);
    seed = std::move(seedChunks);
}

int64_t NorvMission::getReusedBytes() const {
    std::lock_guard guard(bodyLock);
    return body ? body->bytesReused() : 0;
}

void NorvMission::setConnectionPool(std::shared_ptr<norv::transfer::ConnectionPool> pool) {
    std::lock_guard command(commandLock);
    connectionPool = std::move(pool);
}

int NorvMission::pause() {
    std::lock_guard command(commandLock);
    // The body's pause() gives 0 unless it was DOWNLOADING, and handleStatus then stays as it was.
    if (!body || body->pause() == 0) return 0;
    handleStatus = PAUSED;
    return 1;
}

int NorvMission::cancel() {
    std::lock_guard command(commandLock);
    handleStatus = CANCELED;
    if (body) body->cancel();
    return 1;
}

int NorvMission::unzip() {
    std::lock_guard command(commandLock);
    if (body) {
        handleStatus = UNZIPPING;
        body->beginUnzip();
    }
    return 1;
}

int NorvMission::install() {
    std::lock_guard command(commandLock);
    handleStatus = INSTALLING;
    if (body) body->beginInstall();
    return 1;
}

// After destroy(), or before the first body, this is NONE.
NorvMissionStatus NorvMission::getStatus() const {
    std::lock_guard guard(bodyLock);
    return body ? body->getStatus() : NONE;
}

std::wstring NorvMission::getSpeed() const {
    std::lock_guard guard(bodyLock);
    return body ? body->speedText() : L"0 KB/s";
}

bool NorvMission::isWorking() const {
    std::lock_guard guard(bodyLock);
    return body && body->isWorking();
}

std::wstring NorvMission::getUnzipDir() const {
    std::lock_guard guard(bodyLock);
    return body ? body->getUnzipDir() : L"";
}

void NorvMission::setFilename(const std::wstring& newFilename) {
    std::wstring name = newFilename;
    while (!name.empty() && norv::files::isPathSeparator(name.back())) name.pop_back();
    // For "dir/sub/file.zip/" the trailing separator is stripped first, so the search finds the
    // '/' before "file.zip".
    const auto last = std::find_if(name.rbegin(), name.rend(), norv::files::isPathSeparator);
    // rend() - last is the index just past that separator (8 here), so basename is "file.zip";
    // with no separator last equals rend(), the index is 0 and the whole name is kept.
    basename = name.substr(static_cast<size_t>(name.rend() - last));
    // filename keeps the text as given, trailing separators included.
    filename = newFilename;
}

void NorvMission::destroy() {
    std::lock_guard command(commandLock);
    dropBody();
}

// Callers hold commandLock; bodyLock is held only for the move, so readers see no body (NONE)
// while the old body is being destroyed.
void NorvMission::dropBody() {
    if (!body) return;
    body->RemoveEventListener(MISSION_CANCEL);
    body->__RemoveAllEventHandlers(this);
    bodyHooked = false;
    std::unique_ptr<NorvMissionBody> dropped;
    {
        std::lock_guard guard(bodyLock);
        dropped = std::move(body);
    }
    // Waits for the body's threads, outside the lock, so that their listeners
    // can still read the handle's status meanwhile (they see NONE).
    dropped.reset();
}

// The body's own table hears MISSION_CANCEL only if something hooks the body's
// dispatcher; the relay keeps the handle's contract all the same.
void NorvMission::OnMissionCancel(void*, NorvEventParams params) { NorvEvent(params); }
