// What a launcher remembers of the signed replies it has accepted: per
// publisher key and product, the newest signing time. A reply signed earlier
// than that is an older version served again (by a mirror that was not
// updated, or by someone who wants users held on a version with a known
// hole), and is refused although its signature holds and it has not expired.
#pragma once

#include <cstdint>
#include <string>

#include "norvcore/export.h"
#include "norvcore/norv_package_reply.h"
#include "norvcore/norv_package_signature.h"

// The state lives in one text file, a line per key and product:
//   <SHA-256 of the 32 key bytes, hex> <signing time, decimal> <pid, UTF-8>
// Each change is a read and an atomic replacement of the file under an
// exclusive lock (flock on "<file>.lock"), so two launchers never lose each
// other's lines. Any thread.
class NORVCORE_API NorvSigningState {
  public:
    explicit NorvSigningState(std::wstring file) : file(std::move(file)) {}

    // "signing-times" in the launcher's state folder,
    // "$XDG_STATE_HOME/<product id>" (NorvUserPlaces::StateFolder); empty
    // when neither XDG_STATE_HOME nor HOME is set.
    static std::wstring DefaultFile();

    // For a reply that NorvPackageSignature::Check found Valid: Superseded
    // when it was signed before the newest time recorded for its key and
    // product; otherwise Valid, and its time is recorded when newer. No file
    // counts as no record (a first run, or one after the user removed it).
    //
    // Fails closed with StateUnusable, `problem` (where given) naming the
    // file and why, when the file is there but cannot be read or is damaged
    // (a line that does not read, a last line cut short, an empty file), or
    // when the lock cannot be taken: another process holds it for the whole
    // wait (10 s), or the file system refuses it. Nothing is written then.
    //
    // When the time cannot be recorded (no folder and none can be made, a
    // full disk), the verdict stands and `problem` says why; the next reply
    // is then judged against what the file still holds. Blocks the calling
    // thread for the lock's wait at most.
    NorvSignatureVerdict Admit(const std::wstring& publicKey, const NorvPackageReply& reply,
                               std::string* problem = nullptr) const;

    const std::wstring& path() const { return file; }

  private:
    std::wstring file;
};
