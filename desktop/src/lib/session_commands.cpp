/*
 * Takes an entry key as belonging to an id when it equals it or continues it after a colon: id "a"
 * matches "a" and "a:b", not "ab".
 */
#include "lib/session_commands.h"

namespace kelm::desktop {

bool key_matches(std::string_view id, std::string_view entry_key) {
  if (entry_key == id) return true;
  return entry_key.size() > id.size() && entry_key.substr(0, id.size()) == id &&
         entry_key[id.size()] == ':';
}

void define_session_commands(Dispatcher&) {}

}  // namespace kelm::desktop
