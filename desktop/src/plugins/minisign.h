#pragma once
// Verification of minisign signatures with libsodium: the plain ("Ed") and the
// prehashed ("ED", BLAKE2b-512) forms, the key id, and the global signature
// over the signature and its trusted comment. Pure functions; any thread.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.h"

namespace kelm::plugins {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id;
  std::array<std::uint8_t, 32> key;
};

struct MinisignSignature {
  bool prehashed = false;  // "ED"
  std::array<std::uint8_t, 8> key_id;
  std::array<std::uint8_t, 64> signature;
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature;
};

// Reads a public key given as the key line alone, as the whole key file
// ("untrusted comment: ..." then the key line), or as base64 of that file.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text);

// Reads a signature file (four lines), or base64 of it.
Result<MinisignSignature> parse_minisign_signature(std::string_view text);

// Checks `data` against the signature; fails with a clear text on a key id
// that is not the key's, a bad signature, or an altered trusted comment.
Status minisign_verify(std::string_view data, const MinisignSignature& signature,
                       const MinisignPublicKey& key);

// Parses both and verifies.
Status minisign_verify(std::string_view data, std::string_view signature_text,
                       std::string_view public_key_text);

}  // namespace kelm::plugins
