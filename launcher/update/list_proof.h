#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "core/lifecycle_record.h"
#include "update/version_list.h"

// A version list that proved itself: signed by a trusted key that no list revoked, an offer the
// launcher can act on, and not older than what the launcher accepted before nor expired.
struct ProvenList {
  Manifest offer;
  std::string signedBy;  // the public key whose signature proved it, in standard Base64
};

// The update keys that the build trusts, as 32-byte public keys: its setting holds one or more in
// standard Base64, separated by commas (blanks around each allowed). "kein Update-Schlüssel"
// unless there is one and each is a key.
[[nodiscard]] Result<std::vector<std::string>> trustedKeys(std::string_view setting);

// The trusted keys, in standard Base64, whose signatures of payload in the envelope verify: Sig
// under any of them, an entry of Sigs under the trusted key it names.
std::vector<std::string> provingKeys(const SignedList& list, const std::string& payload,
                                     const std::vector<std::string>& trusted);

// Proves the list in an answer's body, in this order: the envelope ("Signatur der Versionsliste
// ungültig" unless a signature by a trusted key verifies: Sig under any of them, or an entry of
// Sigs under the trusted key it names, a key that known or the list itself revokes not counting),
// the offer ("Versionsliste unbrauchbar"), the serial ("Versionsliste veraltet (Serial <n>,
// bekannt <m>)" below the known one; a list without one counts as 0) and the expiry
// ("Versionsliste abgelaufen seit <time>" once now has reached it).
[[nodiscard]] Result<ProvenList> proveList(std::string_view body, const std::vector<std::string>& trusted,
                                           const ListTrust& known, std::chrono::system_clock::time_point now);
