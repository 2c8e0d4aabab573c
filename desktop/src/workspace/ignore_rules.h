#pragma once
// The patterns of one ignore file (.gitignore, .ignore, .git/info/exclude)
// with git's rules: "#" comments, "!" to re-include, a trailing "/" for
// folders only, a "/" at the start or inside anchoring the pattern to the
// file's folder (else it matches the name at any depth), "*", "?", "[...]",
// "**" across folders, "\" escapes, trailing blanks dropped unless escaped.
// Patterns are case-sensitive. Immutable after parsing; any thread.
#include <string>
#include <string_view>
#include <vector>

namespace kelm::desktop {

enum class IgnoreVerdict {
  kNoMatch,  // no pattern of the file speaks about the path
  kIgnore,   // the last matching pattern ignores it
  kKeep,     // the last matching pattern is a "!" pattern
};

class IgnoreRules {
 public:
  IgnoreRules() = default;
  // Lines that are no valid pattern never match; nothing fails.
  static IgnoreRules parse(std::string_view text);

  bool empty() const { return patterns_.empty(); }

  // `path` is relative to the ignore file's folder, "/"-separated, without a
  // leading "/"; `is_dir` tells whether the entry itself is a folder.
  IgnoreVerdict match(std::string_view path, bool is_dir) const;

 private:
  struct Pattern {
    std::string glob;  // without "!", leading "/" and trailing "/"
    bool negated = false;
    bool dir_only = false;
    bool anchored = false;  // matched against the whole path, else the name
  };
  std::vector<Pattern> patterns_;
};

// Whether `glob` matches `text` with the pattern rules above ("*" and "?"
// never match "/"; "**" between slashes matches any number of folders).
bool glob_match(std::string_view glob, std::string_view text);

}  // namespace kelm::desktop
