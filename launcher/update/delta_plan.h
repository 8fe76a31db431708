#pragma once

#include <cstdint>
#include <vector>

#include "update/archive_index.h"

// A part of a release's archive: its bytes from `from` up to, not including, `to`.
struct ArchiveSpan {
  std::int64_t from = 0;
  std::int64_t to = 0;

  bool operator==(const ArchiveSpan&) const = default;
};

// Where each entry of the index lies in the archive, in the index's order: from its local header
// up to the next local header after it, or, for the last, as far as a local header (with the
// longest name and extra field) and the entry's data can reach, within the archive.
std::vector<ArchiveSpan> entrySpans(const ArchiveIndex& index);

// The requests that fetch the given spans: in the archive's order, spans that overlap, touch or
// lie no more than kJoinGap apart joined into one, and then the two nearest joined again and
// again while there are more than kMostRequests, so that a release that changed files all over
// the archive still takes few requests.
inline constexpr std::int64_t kJoinGap = 16 * 1024;
inline constexpr std::size_t kMostRequests = 64;
std::vector<ArchiveSpan> fetchRequests(std::vector<ArchiveSpan> spans);

// The bytes that the spans cover together.
std::int64_t spanBytes(const std::vector<ArchiveSpan>& spans);

// Whether fetching that many bytes of an archive of archiveSize is still worth it: no more than
// half of it. Above that, the whole archive in one request costs hardly more.
bool worthFetching(std::int64_t bytes, std::int64_t archiveSize);
