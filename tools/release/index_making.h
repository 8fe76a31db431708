#pragma once

#include <string>

#include "archive_facts.h"
#include "base/error.h"
#include "update/archive_index.h"

// The index of the archive at path, whose facts are given: its central directory's entries, each
// file's content hashed as an extraction reads it (its CRC-32 and sizes checked on the way).
[[nodiscard]] Result<ArchiveIndex> indexArchive(const std::string& path, const ArchiveFacts& facts);
