#include "agent/install_record.h"

#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "platform/native_paths.h"

[[nodiscard]] Result<void> writeInstallRecord(const std::string& folder, const std::string& version,
                                              const std::string& sha256, const BuiltFromChanges* changes) {
  const std::string path = joinPath({folder, kInstallRecord});
  nlohmann::json record{{"version", version}, {"sha256", sha256}};
  if (changes) {
    record["builtFrom"] = changes->versions;
    record["index"] = changes->indexSha256;
  }
  const std::string text = record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  if (Result<void> written = writeFileFlushed(path, text); !written) return written;
  return flushFolder(folder);
}
