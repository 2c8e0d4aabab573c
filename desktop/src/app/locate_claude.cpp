#include "app/locate_claude.h"

#include <sys/stat.h>

#include <filesystem>

namespace kelm::desktop {

std::string locate_claude(const std::optional<std::string>& path_value) {
  if (!path_value) return "claude";
  std::string_view rest = *path_value;
  for (;;) {
    size_t colon = rest.find(':');
    std::string_view entry = rest.substr(0, colon);
    std::string candidate = (std::filesystem::path(std::string(entry)) / "claude").string();
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) {
      // An empty or relative entry is relative to the working folder now; pin
      // it, so the agent never resolves against a session's work folder.
      std::error_code ec;
      auto absolute = std::filesystem::absolute(candidate, ec);
      return ec ? candidate : absolute.lexically_normal().string();
    }
    if (colon == std::string_view::npos) break;
    rest = rest.substr(colon + 1);
  }
  return "claude";
}

}  // namespace kelm::desktop
