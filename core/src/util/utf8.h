#pragma once
// Lossy UTF-8 decoding for bytes from outside (child output, files): valid
// sequences pass unchanged, every maximal invalid subpart becomes one U+FFFD
// (the replacement practice of the Unicode standard). Pure functions; any thread.
#include <string>
#include <string_view>

namespace kelm::util {

// "\xEF\xBF\xBD", U+FFFD REPLACEMENT CHARACTER in UTF-8.
inline constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";

std::string utf8_lossy(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

}  // namespace kelm::util
