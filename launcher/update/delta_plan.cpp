/*
 * Turns an archive index into the byte ranges worth requesting. entrySpans gives each entry its
 * range, fetchRequests merges chosen ranges into a bounded list, and spanBytes and worthFetching
 * put a size on such a list and judge it. Nothing here does any I/O or keeps state between calls.
 */
#include "update/delta_plan.h"

#include <algorithm>
#include <numeric>

namespace {

// A local header's fixed part, and the longest name and extra field that it can announce.
constexpr std::int64_t kLongestLocalHeader = 30 + 0xffff + 0xffff;

}  // namespace

std::vector<ArchiveSpan> entrySpans(const ArchiveIndex& index) {
  std::vector<std::int64_t> starts;
  starts.reserve(index.entries.size());
  for (const IndexEntry& e : index.entries) starts.push_back(e.offset);
  std::ranges::sort(starts);
  std::vector<ArchiveSpan> spans;
  spans.reserve(index.entries.size());
  for (const IndexEntry& e : index.entries) {
    std::int64_t to = std::min(index.archiveSize, e.offset + kLongestLocalHeader + e.compressedSize);
    // Strictly greater, so entries that share an offset don't cut each other down to an empty
    // span.
    const auto next = std::ranges::upper_bound(starts, e.offset);
    if (next != starts.end()) to = std::min(to, *next);
    spans.push_back({e.offset, to});
  }
  return spans;
}

std::vector<ArchiveSpan> fetchRequests(std::vector<ArchiveSpan> spans) {
  std::ranges::sort(spans, {}, &ArchiveSpan::from);
  std::vector<ArchiveSpan> requests;
  for (const ArchiveSpan& s : spans) {
    // A span ending at 100 takes in one that starts at 16484 (100 + 16384), but not one at 16485;
    // the gap's bytes are then requested too.
    if (!requests.empty() && s.from <= requests.back().to + kJoinGap)
      requests.back().to = std::max(requests.back().to, s.to);
    else
      requests.push_back(s);
  }
  while (requests.size() > kMostRequests) {
    std::size_t nearest = 1;
    for (std::size_t i = 2; i < requests.size(); ++i) {
      if (requests[i].from - requests[i - 1].to < requests[nearest].from - requests[nearest - 1].to)
        nearest = i;
    }
    // No max is needed: after the first pass the requests are sorted and disjoint, so the later
    // one ends further on.
    requests[nearest - 1].to = requests[nearest].to;
    requests.erase(requests.begin() + static_cast<std::ptrdiff_t>(nearest));
  }
  return requests;
}

std::int64_t spanBytes(const std::vector<ArchiveSpan>& spans) {
  return std::accumulate(spans.begin(), spans.end(), std::int64_t{0},
                         [](std::int64_t sum, const ArchiveSpan& s) { return sum + (s.to - s.from); });
}

bool worthFetching(std::int64_t bytes, std::int64_t archiveSize) { return bytes * 2 <= archiveSize; }
