/*
 * Parses minisign public keys and signatures from text and checks data against them with
 * libsodium. Both parsers first peel off an optional outer base64 layer, then cut the text into
 * lines and decode fixed-size records: two algorithm bytes, eight key id bytes, then the key or
 * signature itself. The text overload of minisign_verify runs both parsers and hands their results
 * to the other overload, which checks the key id, the data signature and the global signature in
 * that order. No state is kept between calls.
 */
#include "plugins/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace kelm::plugins {

namespace {

// Four characters give at most three bytes, so a buffer as long as the text is large enough; it is
// cut to the decoded length afterwards.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  std::vector<std::uint8_t> out(text.size());
  std::size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium stops at the first character it cannot use and still reports
  // success, so the end must also be compared with the end of the text to refuse trailing junk.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// The result is a view into the caller's buffer and must not outlive it.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) {
    text.remove_suffix(1);
  }
  while (!text.empty() && (text.front() == ' ' || text.front() == '\n')) text.remove_prefix(1);
  return text;
}

// A final newline adds no empty last line ("a\nb\n" gives two entries), but blank lines in between
// are kept, so the parsers can rely on positions.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// Text that is itself base64 of a minisign file becomes that file's text.
std::string unwrap(std::string_view text) {
  text = trim(text);
  if (text.starts_with(kUntrusted)) return std::string(text);
  // A bare key line is valid base64 too, so decoding alone proves nothing: only decoded text that
  // starts with the comment marker counts as wrapped. Otherwise the text is returned undecoded for
  // the parser to handle.
  if (auto decoded = base64_decode(text); decoded && !decoded->empty()) {
    std::string inner(decoded->begin(), decoded->end());
    if (trim(inner).starts_with(kUntrusted)) return inner;
  }
  return std::string(text);
}

std::string hex(const std::array<std::uint8_t, 8>& id) {
  // minisign prints the key id as the little-endian number.
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // Id bytes 01 02 03 04 05 06 07 08 come out as "0807060504030201".
  for (int i = 7; i >= 0; --i) {
    out.push_back(digits[id[i] >> 4]);
    out.push_back(digits[id[i] & 15]);
  }
  return out;
}

}  // namespace

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
  // This string owns the characters that the views below point into, so it has to stay alive until
  // parsing ends.
  const std::string file = unwrap(text);
  std::string_view key_line = trim(file);
  if (key_line.starts_with(kUntrusted)) {
    const auto parts = lines(key_line);
    if (parts.size() < 2) return fail("minisign public key: missing key line");
    key_line = trim(parts[1]);
  }
  auto bytes = base64_decode(key_line);
  // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key.
  if (!bytes || bytes->size() != 42) return fail("minisign public key: malformed key");
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
    return fail("minisign public key: unsupported algorithm");
  }
  MinisignPublicKey key;
  std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
  std::copy_n(bytes->begin() + 10, 32, key.key.begin());
  return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
  const std::string file = unwrap(text);
  const auto parts = lines(trim(file));
  if (parts.size() < 4 || !parts[0].starts_with(kUntrusted) || !parts[2].starts_with(kTrusted)) {
    return fail("minisign signature: malformed signature file");
  }
  auto sig = base64_decode(trim(parts[1]));
  // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature.
  if (!sig || sig->size() != 74) return fail("minisign signature: malformed signature");
  MinisignSignature out;
  if ((*sig)[0] == 'E' && (*sig)[1] == 'd') {
    out.prehashed = false;
  } else if ((*sig)[0] == 'E' && (*sig)[1] == 'D') {
    out.prehashed = true;
  } else {
    return fail("minisign signature: unsupported algorithm");
  }
  std::copy_n(sig->begin() + 2, 8, out.key_id.begin());
  std::copy_n(sig->begin() + 10, 64, out.signature.begin());
  // Not trimmed, because the global signature covers the exact bytes of the comment.
  out.trusted_comment = std::string(parts[2].substr(kTrusted.size()));
  auto global = base64_decode(trim(parts[3]));
  if (!global || global->size() != 64)
    return fail("minisign signature: malformed global signature");
  std::copy_n(global->begin(), 64, out.global_signature.begin());
  return out;
}

Status minisign_verify(std::string_view data, const MinisignSignature& signature,
                       const MinisignPublicKey& key) {
  // A repeated call returns 1, not an error, so initialising on each verification is fine.
  if (sodium_init() < 0) return fail("minisign: libsodium could not start");
  if (signature.key_id != key.key_id) {
    return fail("minisign: signature key id " + hex(signature.key_id) + " is not the key's " +
                hex(key.key_id));
  }
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest;
  const unsigned char* message = reinterpret_cast<const unsigned char*>(data.data());
  std::size_t message_size = data.size();
  // In the prehashed form the signature covers the 64-byte unkeyed BLAKE2b digest instead of the
  // data.
  if (signature.prehashed) {
    crypto_generichash(digest.data(), digest.size(), message, message_size, nullptr, 0);
    message = digest.data();
    message_size = digest.size();
  }
  if (crypto_sign_verify_detached(signature.signature.data(), message, message_size,
                                  key.key.data()) != 0) {
    return fail("minisign: signature does not match the file");
  }
  // The global signature covers the 64 signature bytes followed by the comment without its
  // "trusted comment: " prefix; a 10-byte comment makes a 74-byte message.
  std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(),
                                  key.key.data()) != 0) {
    return fail("minisign: trusted comment does not match its signature");
  }
  return ok();
}

Status minisign_verify(std::string_view data, std::string_view signature_text,
                       std::string_view public_key_text) {
  auto key = parse_minisign_public_key(public_key_text);
  if (!key) return tl::unexpected(key.error());
  auto signature = parse_minisign_signature(signature_text);
  if (!signature) return tl::unexpected(signature.error());
  return minisign_verify(data, *signature, *key);
}

}  // namespace kelm::plugins
