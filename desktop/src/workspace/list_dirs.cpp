/*
 * Suggests folders that complete a partly typed path. The text is split at its last "/": the part
 * before it is the folder to read, the part after it a case-insensitive prefix for the names. Text
 * without a "/" and folders that cannot be opened give an empty list.
 */
#include "workspace/list_dirs.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "util/text.h"
#include "util/utf8.h"

namespace kelm::desktop {
namespace {

constexpr size_t kMaxPaths = 50;

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

bool is_real_folder(const std::string& folder, const dirent& entry) {
  if (entry.d_type == DT_DIR) return true;
  // Some file systems do not report a type, and only then is lstat needed. It does not follow
  // links, so a link to a folder is left out on both ways.
  if (entry.d_type != DT_UNKNOWN) return false;
  struct stat st {};
  const std::string path = (folder.empty() ? std::string(".") : folder) + "/" + entry.d_name;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::vector<std::string> list_dirs(std::string_view prefix, std::string_view home) {
  std::string expanded;
  // A lone "~" becomes the home folder without a closing "/": "/home/u" reads "/home/" and offers
  // names starting with "u".
  if (prefix == "~") {
    expanded = home;
  } else if (prefix.starts_with("~/")) {
    expanded = std::string(home) + "/" + std::string(prefix.substr(2));
  } else {
    expanded = prefix;
  }
  const size_t slash = expanded.rfind('/');
  if (slash == std::string::npos) return {};
  const std::string folder = expanded.substr(0, slash + 1);
  const std::string partial = expanded.substr(slash + 1);
  const std::string partial_lower = util::unicode_lower(partial);
  const bool wants_hidden = !partial.empty() && partial[0] == '.';

  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) return {};
  std::vector<std::string> paths;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (!is_real_folder(folder, *entry)) continue;
    // Checked before the name is lowered and compared, so unicode_lower gets no broken text from
    // the disk.
    if (!util::is_valid_utf8(name)) continue;
    if (name[0] == '.' && !wants_hidden) continue;
    if (!util::unicode_lower(name).starts_with(partial_lower)) continue;
    paths.push_back(folder + std::string(name));
  }
  // readdir gives no fixed order, so sorting has to come before the cut for the same 50 paths to
  // be kept. The order is by bytes: "Zed" comes before "alpha".
  std::sort(paths.begin(), paths.end());
  if (paths.size() > kMaxPaths) paths.resize(kMaxPaths);
  return paths;
}

std::vector<std::string> list_dirs(std::string_view prefix) {
  const char* home = std::getenv("HOME");
  // A string_view must not be built from a null pointer, so a missing HOME becomes empty text, as
  // does one that is not valid UTF-8.
  const std::string_view text = home != nullptr ? home : "";
  return list_dirs(prefix, util::is_valid_utf8(text) ? text : "");
}

}  // namespace kelm::desktop
