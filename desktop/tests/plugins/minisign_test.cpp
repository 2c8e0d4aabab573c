/*
 * Checks the parsing and verification of minisign signatures with keys from the signing fixture.
 * Good signatures must pass in both algorithms, as plain text and as base64; then one input at a
 * time is altered, and each refusal must name its own reason.
 */
#include "plugins/minisign.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <vector>

#include "signing_fixture.h"

namespace kelm::plugins {
namespace {

std::string base64(const std::string& text) {
  // The length macro counts the closing NUL, so the buffer can be returned as a C string. Base64
  // text holds no NUL, whatever bytes went in.
  std::vector<char> out(sodium_base64_ENCODED_LEN(text.size(), sodium_base64_VARIANT_ORIGINAL));
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()),
                    text.size(), sodium_base64_VARIANT_ORIGINAL);
  return out.data();
}

// Replaces line `index` (0-based) of a signature file.
std::string with_line(const std::string& file, int index, const std::string& line) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // A final newline adds no empty line, and a last line without one is still taken. `index` must
  // name a line that exists.
  while (start < file.size()) {
    const std::size_t end = file.find('\n', start);
    lines.push_back(file.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  lines[index] = line;
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// The space after \x02 ends the escape: without it the "b" of "bytes" would be read as another hex
// digit.
const std::string kFile = "the new program\x01\x02 bytes";

TEST(Minisign, AcceptsGoodPrehashedAndPlainSignatures) {
  const kelm::testing::MinisignKeys keys;
  struct Row {
    const char* name;
    bool legacy;
  };
  // "ED" marks a signature over a hash of the file, "Ed" the legacy form over the file itself,
  // hence `prehashed` is the opposite of `legacy`.
  for (const Row row : {Row{"ED", false}, Row{"Ed", true}}) {
    SCOPED_TRACE(row.name);
    const std::string signature = keys.sign(kFile, "version:0.10.2", row.legacy);
    auto parsed = parse_minisign_signature(signature);
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_EQ(parsed->prehashed, !row.legacy);
    EXPECT_EQ(parsed->trusted_comment, "version:0.10.2");
    EXPECT_TRUE(minisign_verify(kFile, signature, keys.public_key()));
    // The base64 forms of the files, as update manifests carry them, work too.
    EXPECT_TRUE(minisign_verify(kFile, base64(signature), base64(keys.public_key())));
  }
}

TEST(Minisign, RefusesTamperedFilesKeysAndComments) {
  const kelm::testing::MinisignKeys keys;
  const kelm::testing::MinisignKeys other_keys;
  const std::string signature = keys.sign(kFile, "version:0.10.2");
  std::string flipped = kFile;
  // Flips one bit and keeps the length: the space at index 3 (0x20) becomes "!" (0x21).
  flipped[3] ^= 0x01;

  // Same key bytes, another key id: the id check alone must refuse it.
  auto key = parse_minisign_public_key(keys.public_key());
  ASSERT_TRUE(key);
  auto parsed = parse_minisign_signature(signature);
  ASSERT_TRUE(parsed);
  MinisignSignature wrong_id = *parsed;
  wrong_id.key_id[0] ^= 0xff;

  struct Row {
    const char* name;
    Status status;
    std::string error_part;
  };
  const Row rows[] = {
      {"flipped byte", minisign_verify(flipped, signature, keys.public_key()), "does not match"},
      {"wrong key id", minisign_verify(kFile, wrong_id, *key), "key id"},
      {"another key", minisign_verify(kFile, signature, other_keys.public_key()), "key id"},
      {"altered trusted comment",
       minisign_verify(kFile, with_line(signature, 2, "trusted comment: version:9.9.9"),
                       keys.public_key()),
       "trusted comment"},
      {"garbage signature", minisign_verify(kFile, "not a signature", keys.public_key()),
       "malformed"},
      {"garbage key", minisign_verify(kFile, signature, "untrusted comment: x\nAAAA\n"),
       "malformed"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_FALSE(row.status);
    EXPECT_NE(row.status.error().message.find(row.error_part), std::string::npos)
        << row.status.error().message;
  }
}

}  // namespace
}  // namespace kelm::plugins
