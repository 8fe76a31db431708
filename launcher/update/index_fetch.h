#pragma once

#include "base/error.h"
#include "core/fixed_values.h"
#include "update/archive_download.h"
#include "update/archive_index.h"
#include "update/version_list.h"

// The index that the signed list names for the offered archive, fetched and proven with the care
// of a list: no more than its announced length is read (and never more than indexLimit), within
// downloadTimeout; its SHA-256 must be the list's, and it must describe the offered archive by
// its length and digest. Errors: "Index HTTP <status>", "Index zu groß", "Index-Prüfsumme
// falsch", "Index passt nicht zum ZIP", the reader's "Index unbrauchbar: <why>", or the request's.
[[nodiscard]] Result<ArchiveIndex> fetchArchiveIndex(const FixedValues& fixed,
                                                     const IndexReference& reference,
                                                     const ArchiveOffer& offer);
