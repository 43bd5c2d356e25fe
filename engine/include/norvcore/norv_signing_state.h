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
    // product; otherwise Valid, and its time is recorded when newer. A
    // missing or unreadable file, and lines that do not read, count as no
    // record. When the time cannot be recorded (no folder, a full disk),
    // the verdict stands and `saveError` (where given) says why; the next
    // reply is then judged against what the file still holds.
    NorvSignatureVerdict Admit(const std::wstring& publicKey, const NorvPackageReply& reply,
                               std::string* saveError = nullptr) const;

    const std::wstring& path() const { return file; }

  private:
    std::wstring file;
};
