#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "update/version_list.h"

// The manifest's JSON text in one line, members in the order Product, Version, Zip, Sha256,
// Size, Index ({"Url", "Size", "Sha256"}) when it names one, Serial, Expires, RevokedKeys when it
// has any, and Rollout when it is below 100. Texts that are not UTF-8 cannot be written.
[[nodiscard]] Result<std::string> manifestText(const Manifest& m);

// A list's payload signed again: Serial, Expires and RevokedKeys replaced, and Rollout when one is
// given (members of those names in any letter case go), every other member kept as it was. An
// error when the payload is not a JSON object.
[[nodiscard]] Result<std::string> renewedPayload(std::string_view payload, std::int64_t serial,
                                                 const std::string& expires,
                                                 const std::vector<std::string>& revokedKeys,
                                                 std::optional<std::int64_t> rollout);

// The version list, ending in a line break: the payload in standard Base64, Sig by the first of
// the signatures (key and signature in standard Base64), and when there are more, Sigs with an
// entry for each.
std::string signedListText(std::string_view payload, const std::vector<KeySignature>& signatures);
