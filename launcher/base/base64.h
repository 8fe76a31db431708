#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

// Standard Base64 (the alphabet A-Z a-z 0-9 + / with '=' padding), as the version list and the
// build's public key hold their bytes.

// The padded Base64 text of bytes, in one line.
std::string base64Encode(std::string_view bytes);

// The bytes of Base64 text. CR and LF are skipped wherever they stand, so that wrapped text reads
// as one line; anything else outside the alphabet is an error, and so are padding that is missing
// or stands elsewhere than at the end of the last group of four, and text after that padding.
// Bits left over in the last character before the padding need not be zero. The error names the
// offset of the first byte that cannot be read, or the text's length when the text ends inside a
// group: "illegal base64 data at input byte N".
[[nodiscard]] Result<std::string> base64Decode(std::string_view text);
