/*
 * Turns the text of an ignore file into a list of patterns and answers questions about one path at
 * a time. parse turns each line's markers into flags; match walks the list from its end and hands
 * glob_match either the whole path or just its last name. glob_match splits both sides at "/" and
 * compares them component by component, with match_segment working inside one component and
 * match_bracket on one "[...]". A malformed pattern found on the way travels up as kNever and ends
 * that comparison at once.
 */
#include "workspace/ignore_rules.h"

#include <optional>

namespace kelm::desktop {
namespace {

// Trailing blanks are dropped unless the last one is escaped by "\".
std::string_view trim_trailing_blanks(std::string_view line) {
  size_t end = line.size();
  while (end > 0 && line[end - 1] == ' ') {
    // An odd run of backslashes escapes the blank; an even run is only escaped backslashes. From
    // "a\" followed by two blanks, the last blank goes and the first stays.
    size_t backslashes = 0;
    for (size_t i = end - 1; i > 0 && line[i - 1] == '\\'; --i) ++backslashes;
    if (backslashes % 2 == 1) break;
    --end;
  }
  return line.substr(0, end);
}

// The byte is unsigned because the character functions are undefined for negative values other
// than EOF. An unknown name gives false, so match_bracket checks the name before it calls this.
bool is_class_member(const std::string& name, unsigned char c) {
  if (name == "alnum") return std::isalnum(c);
  if (name == "alpha") return std::isalpha(c);
  if (name == "blank") return c == ' ' || c == '\t';
  if (name == "cntrl") return std::iscntrl(c);
  if (name == "digit") return std::isdigit(c);
  if (name == "graph") return std::isgraph(c);
  if (name == "lower") return std::islower(c);
  if (name == "print") return std::isprint(c);
  if (name == "punct") return std::ispunct(c);
  if (name == "space") return std::isspace(c);
  if (name == "upper") return std::isupper(c);
  if (name == "xdigit") return std::isxdigit(c);
  return false;
}

// Matches the bracket expression starting at glob[pos] == '[' against `c`.
// Returns the position after the closing ']' and whether `c` is in the set;
// none when the expression is malformed (then the whole pattern never matches).
struct BracketResult {
  size_t end;
  bool matched;
};
std::optional<BracketResult> match_bracket(std::string_view glob, size_t pos, unsigned char c) {
  size_t i = pos + 1;
  bool negated = false;
  if (i < glob.size() && (glob[i] == '!' || glob[i] == '^')) {
    negated = true;
    ++i;
  }
  // A hit does not end the scan: the position of the closing "]" is still needed, and a later part
  // can still prove the expression malformed.
  bool matched = false;
  bool first = true;
  int previous = -1;  // the last single character, for ranges
  while (true) {
    if (i >= glob.size()) return std::nullopt;
    unsigned char ch = static_cast<unsigned char>(glob[i]);
    // A "]" in first place, also after "!" or "^", is an ordinary member: "[]a]" matches "]" and
    // "a".
    if (ch == ']' && !first) break;
    first = false;
    if (ch == '\\') {
      if (++i >= glob.size()) return std::nullopt;
      ch = static_cast<unsigned char>(glob[i]);
      if (ch == c) matched = true;
      previous = ch;
      ++i;
    } else if (ch == '-' && previous >= 0 && i + 1 < glob.size() && glob[i + 1] != ']') {
      ++i;
      unsigned char high = static_cast<unsigned char>(glob[i]);
      if (high == '\\') {
        if (++i >= glob.size()) return std::nullopt;
        high = static_cast<unsigned char>(glob[i]);
      }
      if (c >= previous && c <= high) matched = true;
      // The end of a range cannot start another one. In "[a-c-e]" the second "-" is literal, so
      // the set is a, b, c, "-" and e.
      previous = -1;
      ++i;
    } else if (ch == '[' && i + 1 < glob.size() && glob[i + 1] == ':') {
      const size_t close = glob.find(":]", i + 2);
      // Without a later ":]" the "[" is an ordinary member, and the scan goes on right behind it.
      if (close == std::string_view::npos) {
        if (c == '[') matched = true;
        previous = '[';
        ++i;
        continue;
      }
      const std::string name(glob.substr(i + 2, close - i - 2));
      static const char* const kClasses[] = {"alnum", "alpha", "blank", "cntrl", "digit", "graph",
                                             "lower", "print", "punct", "space", "upper", "xdigit"};
      bool known = false;
      for (const char* k : kClasses) known = known || name == k;
      // An unknown class spoils the whole expression, unlike a known class that merely does not
      // contain the byte.
      if (!known) return std::nullopt;
      if (is_class_member(name, c)) matched = true;
      previous = -1;
      i = close + 2;
    } else {
      if (ch == c) matched = true;
      previous = ch;
      ++i;
    }
  }
  return BracketResult{i + 1, matched != negated};
}

// kNever is kept apart from kNoMatch so that match_components stops trying further positions for
// "**" once the pattern is known to be malformed.
enum class Outcome { kMatch, kNoMatch, kNever };

// Matches one "/"-free stretch of glob (no "**" component) against one text
// stretch that may not contain "/" either.
Outcome match_segment(std::string_view glob, std::string_view text) {
  size_t g = 0;
  size_t t = 0;
  // Backtracking point of the last "*".
  std::optional<size_t> star_g;
  size_t star_t = 0;
  while (t < text.size() || g < glob.size()) {
    if (g < glob.size()) {
      const char gc = glob[g];
      if (gc == '*') {
        while (g < glob.size() && glob[g] == '*') ++g;
        // The star first takes nothing, and each later mismatch makes it take one byte more.
        // "*.log" on "a.log.log" reaches its end after the first ".log" with text left over, and
        // matches once the star has taken "a.log".
        star_g = g;
        star_t = t;
        continue;
      }
      if (t < text.size()) {
        if (gc == '?') {
          ++g;
          ++t;
          continue;
        }
        if (gc == '[') {
          auto bracket = match_bracket(glob, g, static_cast<unsigned char>(text[t]));
          if (!bracket) return Outcome::kNever;
          if (bracket->matched) {
            g = bracket->end;
            ++t;
            continue;
          }
        } else {
          char literal = gc;
          size_t next = g + 1;
          if (gc == '\\') {
            if (g + 1 >= glob.size()) return Outcome::kNever;
            literal = glob[g + 1];
            next = g + 2;
          }
          if (literal == text[t]) {
            g = next;
            ++t;
            continue;
          }
        }
      } else if (gc == '[') {
        // Nothing left to match the class against; a broken class never matches.
        if (!match_bracket(glob, g, 0)) return Outcome::kNever;
      }
    }
    // Once the star has taken all the text there is nothing left to retry, which bounds the loop.
    if (star_g && star_t < text.size()) {
      g = *star_g;
      t = ++star_t;
      continue;
    }
    return Outcome::kNoMatch;
  }
  return Outcome::kMatch;
}

// The parts are views into `text`, which must outlive them. Empty stretches are kept: an empty
// text gives one empty part and "a//b" gives three.
std::vector<std::string_view> split_slash(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t slash = text.find('/', start);
    if (slash == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, slash - start));
    start = slash + 1;
  }
}

// Component-wise match: a component that is exactly "**" stands for any
// number of folders; at the end of the pattern it needs at least one more
// component of the path.
Outcome match_components(const std::vector<std::string_view>& glob, size_t gi,
                         const std::vector<std::string_view>& text, size_t ti) {
  while (gi < glob.size()) {
    if (glob[gi] == "**") {
      if (gi + 1 == glob.size()) return ti < text.size() ? Outcome::kMatch : Outcome::kNoMatch;
      for (size_t skip = ti; skip <= text.size(); ++skip) {
        Outcome o = match_components(glob, gi + 1, text, skip);
        if (o != Outcome::kNoMatch) return o;
      }
      return Outcome::kNoMatch;
    }
    if (ti >= text.size()) return Outcome::kNoMatch;
    Outcome o = match_segment(glob[gi], text[ti]);
    if (o != Outcome::kMatch) return o;
    ++gi;
    ++ti;
  }
  return ti == text.size() ? Outcome::kMatch : Outcome::kNoMatch;
}

}  // namespace

bool glob_match(std::string_view glob, std::string_view text) {
  return match_components(split_slash(glob), 0, split_slash(text), 0) == Outcome::kMatch;
}

IgnoreRules IgnoreRules::parse(std::string_view text) {
  IgnoreRules rules;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  size_t start = 0;
  while (start <= text.size()) {
    size_t newline = text.find('\n', start);
    if (newline == std::string_view::npos) newline = text.size();
    std::string_view line = text.substr(start, newline - start);
    start = newline + 1;
    // Tested on the raw line, so "\#x" is no comment; its backslash stays in the glob and
    // match_segment reads a plain "#".
    if (line.empty() || line[0] == '#') continue;
    // Blanks go before the "/" test, so "build/" followed by blanks is still a folder pattern.
    line = trim_trailing_blanks(line);
    Pattern pattern;
    if (!line.empty() && line[0] == '!') {
      pattern.negated = true;
      line.remove_prefix(1);
    }
    if (line.ends_with('/')) {
      pattern.dir_only = true;
      line.remove_suffix(1);
    }
    if (line.empty()) continue;
    // Tested after the trailing "/" is gone but before the leading one goes: "build/" matches at
    // any depth, while "/build" and "a/build/" are anchored.
    pattern.anchored = line.find('/') != std::string_view::npos;
    if (line[0] == '/') line.remove_prefix(1);
    // Catches "//", which loses one slash as the folder mark and the other as the anchor.
    if (line.empty()) continue;
    pattern.glob = std::string(line);
    rules.patterns_.push_back(std::move(pattern));
  }
  return rules;
}

// The verdict is about the entry itself, not its parents: with the pattern "build/", the file
// "build/x.o" gives kNoMatch. A caller has to ask about the folder "build" to learn that its
// contents are ignored.
IgnoreVerdict IgnoreRules::match(std::string_view path, bool is_dir) const {
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // The last matching line of the file wins, so going backwards the first hit decides. With
  // "*.log" and then "!keep.log", the path "a/keep.log" gives kKeep.
  for (auto it = patterns_.rbegin(); it != patterns_.rend(); ++it) {
    if (it->dir_only && !is_dir) continue;
    const bool hit = it->anchored ? glob_match(it->glob, path) : glob_match(it->glob, name);
    if (hit) return it->negated ? IgnoreVerdict::kKeep : IgnoreVerdict::kIgnore;
  }
  return IgnoreVerdict::kNoMatch;
}

}  // namespace kelm::desktop
