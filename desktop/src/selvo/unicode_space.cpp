/*
 * Cuts UTF-8 text into words in one forward pass; the words are views into the caller's buffer,
 * which must outlive them.
 */
#include "selvo/unicode_space.h"

#include "util/text.h"
#include "util/utf8.h"

namespace kelm::selvo {

std::vector<std::string_view> split_space(std::string_view text) {
  std::vector<std::string_view> words;
  size_t pos = 0;
  size_t word_start = 0;
  while (pos < text.size()) {
    const util::Utf8Char c = util::decode_utf8(text, pos);
    if (!c.valid || !util::is_unicode_space(c.code)) {
      pos += c.length;
      continue;
    }
    // A second space in a row finds pos equal to word_start, so no empty word is added.
    if (pos > word_start) words.push_back(text.substr(word_start, pos - word_start));
    pos += c.length;
    word_start = pos;
  }
  if (pos > word_start) words.push_back(text.substr(word_start, pos - word_start));
  return words;
}

}  // namespace kelm::selvo
