/*
 * Keeps one JSON file per working folder and session id under the home directory. The constructor
 * fixes the path once from HOME, the current folder and the id; load and save only use that path,
 * and both do nothing when it is empty. A later change of folder therefore does not move an
 * existing store.
 */
#include "session_store.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace fake_claude {
namespace {

namespace fs = std::filesystem;

// The id becomes part of a file name, so characters such as "/" and "." are refused, as are empty
// ids and those over 128 bytes.
bool plain_name(const std::string& id) {
  if (id.empty() || id.size() > 128) return false;
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// The working folder as one name, "/" turned into "-" (as the real agent
// names its project folders).
std::string folder_name() {
  std::vector<char> cwd(4096);
  std::string name = getcwd(cwd.data(), cwd.size()) ? cwd.data() : "";
  for (char& c : name) {
    // Dots are replaced as well: "/home/me/my.app" becomes "-home-me-my-app".
    if (c == '/' || c == '.') c = '-';
  }
  return name;
}

}  // namespace

SessionStore::SessionStore(const std::string& session_id) {
  const char* home = std::getenv("HOME");
  if (!home || !*home || !plain_name(session_id)) return;
  path_ = (fs::path(home) / ".fake-claude" / "projects" / folder_name() / (session_id + ".json"))
              .string();
}

std::optional<SavedSession> SessionStore::load() const {
  if (path_.empty()) return std::nullopt;
  std::ifstream file(path_, std::ios::binary);
  if (!file) return std::nullopt;
  std::stringstream text;
  text << file.rdbuf();
  const auto saved = nlohmann::json::parse(text.str(), nullptr, false);
  // Unparsable text gives a discarded value, so a damaged file reads as no saved session.
  if (!saved.is_object()) return std::nullopt;
  SavedSession session;
  session.permission_mode = saved.value("permission_mode", "default");
  if (saved.contains("messages") && saved["messages"].is_array())
    session.messages = saved["messages"];
  return session;
}

void SessionStore::save(const SavedSession& session) const {
  if (path_.empty()) return;
  std::error_code error;
  fs::create_directories(fs::path(path_).parent_path(), error);
  // The temporary file sits in the target's own folder, so the rename stays within one directory;
  // the process id keeps concurrent savers from sharing it.
  const std::string temporary = path_ + ".tmp" + std::to_string(getpid());
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << nlohmann::json{{"permission_mode", session.permission_mode},
                           {"messages", session.messages}}
                .dump();
    if (!file) return;
  }
  fs::rename(temporary, path_, error);
}

}  // namespace fake_claude
