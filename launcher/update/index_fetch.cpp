/*
 * Fetches an archive's index and hands it on only once it has passed each check in turn: announced
 * size, HTTP status, length and digest, parsing, and agreement with the offer. The body is parsed
 * only after its digest matched the list's.
 */
#include "update/index_fetch.h"

#include "base/sha256.h"
#include "base/text_case.h"
#include "base/text_format.h"
#include "platform/http_client.h"

Result<ArchiveIndex> fetchArchiveIndex(const FixedValues& fixed, const IndexReference& reference,
                                       const ArchiveOffer& offer) {
  // Comes before the request because the announced size also sets how many bytes are read into
  // memory.
  if (reference.size > fixed.indexLimit) return fail(Error{"Index zu groß"});
  std::string body;
  // One byte past the announced length tells a longer index from one of the right length.
  Result<int> status = httpGet(reference.url, fixed.downloadTimeout,
                               firstBytesInto(body, static_cast<std::size_t>(reference.size) + 1),
                               [](const AnswerHead& head) { return head.status == 200; });
  if (!status) return fail(status.error());
  if (*status != 200) return fail(Error{formatText("Index HTTP %d", *status)});
  if (static_cast<std::int64_t>(body.size()) != reference.size ||
      !equalFold(sha256Text(body), reference.sha256))
    return fail(Error{"Index-Prüfsumme falsch"});
  Result<ArchiveIndex> index = readArchiveIndex(body);
  if (!index) return fail(index.error());
  // An offer size below 1 means the length is unknown; the digest alone then ties the index to the
  // archive.
  if ((offer.size >= 1 && index->archiveSize != offer.size) || !equalFold(index->archiveSha256, offer.sha256))
    return fail(Error{"Index passt nicht zum ZIP"});
  return index;
}
