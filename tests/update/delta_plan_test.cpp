// Which bytes of an archive an update fetches for the entries it lacks.
#include "update/delta_plan.h"

#include <gtest/gtest.h>

namespace {

IndexEntry entryAt(std::int64_t offset, std::int64_t compressed) {
  return {"f" + std::to_string(offset), 1, std::string(64, 'a'), offset, compressed, 0, 0};
}

}  // namespace

TEST(DeltaPlan, AnEntryReachesToTheNextLocalHeaderOrAsFarAsItsHeaderAndDataCan) {
  // Listed out of the archive's order, as a central directory may be.
  const ArchiveIndex index{
      1'000'000, std::string(64, 'b'), {entryAt(500, 50), entryAt(0, 400), entryAt(900, 10)}};
  EXPECT_EQ(entrySpans(index),
            (std::vector<ArchiveSpan>{{500, 900}, {0, 500}, {900, 900 + 30 + 0xffff + 0xffff + 10}}));
  // The last one never past the archive's end.
  const ArchiveIndex small{1000, std::string(64, 'b'), {entryAt(0, 400), entryAt(900, 10)}};
  EXPECT_EQ(entrySpans(small).back(), (ArchiveSpan{900, 1000}));
}

TEST(DeltaPlan, SpansThatTouchOrLieCloseGoInOneRequest) {
  const struct {
    const char* what;
    std::vector<ArchiveSpan> spans;
    std::vector<ArchiveSpan> requests;
  } cases[] = {
      {"none", {}, {}},
      {"touching, out of order", {{100, 200}, {0, 100}}, {{0, 200}}},
      {"a small gap", {{0, 100}, {100 + kJoinGap, 50'000}}, {{0, 50'000}}},
      {"a gap past the join", {{0, 100}, {101 + kJoinGap, 50'000}}, {{0, 100}, {101 + kJoinGap, 50'000}}},
      {"one within another", {{0, 1000}, {10, 20}}, {{0, 1000}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fetchRequests(c.spans), c.requests) << c.what;
  }
}

TEST(DeltaPlan, ManyScatteredSpansAreJoinedAcrossTheSmallestGapsFirst) {
  std::vector<ArchiveSpan> spans;
  std::int64_t at = 0;
  for (std::size_t i = 0; i < kMostRequests + 10; ++i) {
    // Every tenth gap is wide; the others are just past the join.
    const std::int64_t gap = i % 10 == 0 ? 10 * kJoinGap : kJoinGap + 1;
    spans.push_back({at, at + 10});
    at += 10 + gap;
  }
  const std::vector<ArchiveSpan> requests = fetchRequests(spans);
  EXPECT_EQ(requests.size(), kMostRequests);
  EXPECT_EQ(requests.front().from, 0);
  EXPECT_EQ(requests.back().to, spans.back().to);
  for (std::size_t i = 1; i < requests.size(); ++i) EXPECT_LT(requests[i - 1].to, requests[i].from);
  // Every span is in a request.
  for (const ArchiveSpan& s : spans) {
    EXPECT_TRUE(std::ranges::any_of(requests, [&](const ArchiveSpan& r) {
      return r.from <= s.from && s.to <= r.to;
    })) << s.from;
  }
  // The wide gaps stay gaps: only narrow ones were joined.
  std::int64_t wide = 0;
  for (std::size_t i = 1; i < requests.size(); ++i)
    wide += requests[i].from - requests[i - 1].to == 10 * kJoinGap;
  EXPECT_EQ(wide, 8);
}

TEST(DeltaPlan, FetchingPaysUpToHalfTheArchive) {
  EXPECT_EQ(spanBytes({{0, 10}, {20, 25}}), 15);
  EXPECT_TRUE(worthFetching(50, 100));
  EXPECT_FALSE(worthFetching(51, 100));
  EXPECT_TRUE(worthFetching(0, 0));
}
