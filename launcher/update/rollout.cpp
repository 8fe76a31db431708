#include "update/rollout.h"

#include <algorithm>
#include <array>
#include <random>

#include "base/sha256.h"
#include "base/text_case.h"
#include "platform/files.h"
#include "platform/native_paths.h"

namespace {

constexpr std::size_t kIdDigits = 32;
constexpr int kPlaces = 10'000;

bool validId(std::string_view text) {
  return text.size() == kIdDigits &&
         std::ranges::all_of(text, [](char c) { return isDigit(c) || (c >= 'a' && c <= 'f'); });
}

std::string drawId() {
  std::random_device source;
  std::array<std::uint8_t, kIdDigits / 2> bytes{};
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(source() & 0xff);
  return hexText(bytes.data(), bytes.size());
}

}  // namespace

InstallationId installationId(const std::string& dataDir) {
  const std::string path = joinPath({dataDir, "installation-id"});
  if (Result<std::string> kept = readFile(path); kept) {
    std::string_view text = *kept;
    while (text.ends_with('\n') || text.ends_with('\r')) text.remove_suffix(1);
    if (validId(text)) return {std::string(text), {}};
  }
  InstallationId drawn{drawId(), {}};
  const std::string temporary = path + ".tmp";
  drawn.kept = writeFileFlushed(temporary, drawn.id + "\n");
  if (drawn.kept) drawn.kept = renameReplacing(temporary, path);
  if (!drawn.kept) ignoreError(removeFile(temporary));
  return drawn;
}

int rolloutPlace(std::string_view id, std::string_view version) {
  Sha256 hash;
  hash.add(id);
  hash.add(":");
  hash.add(version);
  const std::array<std::uint8_t, 32> digest = hash.digest();
  std::uint64_t number = 0;
  for (std::size_t i = 0; i < 8; ++i) number = number << 8 | digest[i];
  return static_cast<int>(number % kPlaces);
}

bool inRollout(std::string_view id, std::string_view version, std::int64_t rollout) {
  return rolloutPlace(id, version) < rollout * (kPlaces / 100);
}
