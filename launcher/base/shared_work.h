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

// How many threads share count items: the caller's and helpers, no more than the processor has,
// at most 4 and never more than there are items; at least 1.
std::size_t sharedWorkers(std::size_t count);

// Does item(0, w) to item(count - 1, w) on sharedWorkers(count) threads (the caller's among
// them), each taking the next item as it finishes one, so that work whose cost is the
// processor's (hashing, inflating) ends sooner. w, from 0 to sharedWorkers(count) - 1, names the
// thread that does the item, so that each thread can use scratch space of the caller's of its
// own: a thread_local with a destructor is no place for it, as the Windows build's runtime can
// free its storage before its destructor runs when a thread ends, which corrupts the heap. Once
// an item fails no further item is begun; the items begun end, and the threads with them, before
// the call returns. item must be safe to call from several threads for different numbers.
SharedWorkEnd doShared(std::size_t count,
                       const std::function<Result<void>(std::size_t item, std::size_t worker)>& item);
