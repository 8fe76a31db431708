/*
 * Stores a key as Base64 with a closing newline and reads it back. The length of 32 bytes is
 * checked on reading, while writing encodes whatever it is given.
 */
#include "private_key_file.h"

#include "base/base64.h"
#include "owner_only_file.h"
#include "platform/files.h"

[[nodiscard]] Result<void> writePrivateKeyFile(const std::string& path, std::string_view privateKey) {
  std::string text = base64Encode(privateKey);
  text.push_back('\n');
  return createOwnerOnlyFile(path, text);
}

[[nodiscard]] Result<std::string> readPrivateKeyFile(const std::string& path) {
  Result<std::string> text = readFile(path);
  if (!text) return fail(text.error());
  Result<std::string> key = base64Decode(*text);
  if (!key || key->size() != 32) {
    // The message is built from the path alone and leaves out the decoder's error, so nothing of
    // the key's text can reach the output.
    std::string error = path;
    error.append(": not a private key of klv-release (one line of Base64 of 32 bytes)");
    return fail(error);
  }
  return key;
}
