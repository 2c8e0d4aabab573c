#include "util/utf8.h"

#include <cstddef>
#include <cstdint>

namespace kelm::util {
namespace {

// Length of the valid sequence starting at `pos`, or 0 when the bytes there
// are invalid; `*bad_len` then gets the length of the maximal invalid subpart.
std::size_t valid_sequence(std::string_view s, std::size_t pos, std::size_t* bad_len) {
  const auto b0 = static_cast<std::uint8_t>(s[pos]);
  if (b0 < 0x80) return 1;
  std::size_t need = 0;
  std::uint8_t lo = 0x80, hi = 0xBF;  // range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 == 0xE0) {
    need = 2, lo = 0xA0;
  } else if ((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF) {
    need = 2;
  } else if (b0 == 0xED) {
    need = 2, hi = 0x9F;
  } else if (b0 == 0xF0) {
    need = 3, lo = 0x90;
  } else if (b0 >= 0xF1 && b0 <= 0xF3) {
    need = 3;
  } else if (b0 == 0xF4) {
    need = 3, hi = 0x8F;
  } else {
    *bad_len = 1;
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (pos + k >= s.size()) {
      *bad_len = k;
      return 0;
    }
    const auto b = static_cast<std::uint8_t>(s[pos + k]);
    const std::uint8_t min = k == 1 ? lo : 0x80;
    const std::uint8_t max = k == 1 ? hi : 0xBF;
    if (b < min || b > max) {
      *bad_len = k;
      return 0;
    }
  }
  return need + 1;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  std::size_t clean_from = 0;  // start of the pending run of valid bytes
  while (pos < bytes.size()) {
    if (static_cast<std::uint8_t>(bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    std::size_t bad = 0;
    const std::size_t len = valid_sequence(bytes, pos, &bad);
    if (len != 0) {
      pos += len;
      continue;
    }
    out.append(bytes.substr(clean_from, pos - clean_from));
    out.append(kReplacementChar);
    pos += bad;
    clean_from = pos;
  }
  out.append(bytes.substr(clean_from));
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    if (static_cast<std::uint8_t>(bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    std::size_t bad = 0;
    const std::size_t len = valid_sequence(bytes, pos, &bad);
    if (len == 0) return false;
    pos += len;
  }
  return true;
}

}  // namespace kelm::util
