#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Version lists as the publisher makes them, signed with a key of the test's own.
struct TestPublisher {
  TestPublisher();

  std::string privateKey;       // the 32-byte seed
  std::string publicKeyBase64;  // the launcher's setting for it

  // The envelope {"Payload": ..., "Sig": ...} around these manifest bytes, signed by this publisher.
  std::string sign(const std::string& manifestBytes) const;
};

// The SHA-256 of bytes in lower-case hexadecimal, as a manifest names an archive's.
std::string sha256Hex(const std::string& bytes);

// A manifest's JSON text for the agent product.
std::string manifestText(const std::string& version, const std::string& zip, const std::string& sha256,
                         std::int64_t size, const std::string& product = "agent-windows");

// A manifest's JSON text with the members of another JSON object's text put in (Serial,
// Expires, RevokedKeys ...), replacing those of the same name.
std::string withMembers(const std::string& manifest, const std::string& members);

// An envelope around manifest bytes whose Sig is by sigBy (none without it) and whose Sigs hold an
// entry {Key, Sig} for each of alsoBy.
std::string signedBy(const std::string& manifestBytes, const TestPublisher* sigBy,
                     const std::vector<const TestPublisher*>& alsoBy);

// The envelope's JSON text around a payload and a signature, both given as raw bytes.
std::string envelopeText(const std::string& payload, const std::string& signature);

// Puts bytes on the test server under a name no other test uses; gives their https address.
std::string publishOnTestServer(const std::string& name, const std::string& bytes);

// The address of bytes that publishOnTestServer put there, on the server's route that resumes
// (/resumable/<mode>/...).
std::string resumableAddress(const std::string& mode, const std::string& published);

// The bytes of body that the test server has sent for an address of its own; -1 when it cannot
// be asked.
std::int64_t bytesSentFor(const std::string& address);
