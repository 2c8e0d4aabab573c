/*
 * Compiles the pattern into a heap-allocated RE2, a new one on each call, and reports a failure to
 * the log and to stderr before aborting.
 */
#include "util/fixed_regex.h"

#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>

namespace kelm::util {

const re2::RE2& fixed_regex(std::string_view pattern, const char* what) {
  // Leaked on purpose: see the header.
  const auto* regex = new re2::RE2(re2::StringPiece(pattern.data(), pattern.size()));
  if (!regex->ok()) {
    spdlog::critical("{}: {}", what, regex->error());
    std::fprintf(stderr, "%s: %s\n", what, regex->error().c_str());
    std::abort();
  }
  return *regex;
}

}  // namespace kelm::util
