#pragma once

#include <cstddef>
#include <functional>

#include "base/error.h"

// How a piece of shared work ended: the failure of the first item that failed (by its number),
// and which items were done or begun, each in full, when it stopped.
struct SharedWorkEnd {
  Result<void> result;
  std::size_t failedAt = 0;  // the first failed item's number; count when none failed
  std::size_t begun = 0;     // items from 0 that were begun: all of them before failedAt, maybe some after
};

// Does item(0) to item(count - 1) on a few threads (the caller's among them, no more than the
// processor has and at most 4), each taking the next item as it finishes one, so that work whose
// cost is the processor's (hashing, inflating) ends sooner. Once an item fails no further item
// is begun; the items begun end, and the threads with them, before the call returns. item must
// be safe to call from several threads for different numbers.
SharedWorkEnd doShared(std::size_t count, const std::function<Result<void>(std::size_t)>& item);
