#pragma once
// What the fake agent keeps of a conversation between runs, like the real
// agent's transcripts: under $HOME, one file per working folder and session
// id, holding the permission mode the conversation was last in and, in model
// mode, its messages. A resumed run restores both.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace fake_claude {

struct SavedSession {
  std::string permission_mode = "default";
  nlohmann::json messages = nlohmann::json::array();
};

class SessionStore {
 public:
  // Nothing is kept without HOME, or for an id that is not a plain name.
  explicit SessionStore(const std::string& session_id);

  std::optional<SavedSession> load() const;
  // Written whole through a temporary file, so a kill never leaves half a file.
  void save(const SavedSession& session) const;

 private:
  std::string path_;  // empty: nothing is kept
};

}  // namespace fake_claude
