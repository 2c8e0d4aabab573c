#include "workspace/workspace_walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "util/guarded_file.h"
#include "workspace/ignore_rules.h"

namespace kelm::desktop {
namespace {

constexpr std::array<std::string_view, 4> kSkipNames = {".git", "node_modules", "target", "dist"};

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

// An ignore file of the walked tree: a FIFO or a device of that name must not
// hang the walk (it runs on the GUI thread) nor fill its memory.
constexpr util::FileLimits kIgnoreFile{16u << 20, false};

std::optional<std::string> read_ignore_file(int dir_fd, const char* name) {
  auto text = util::read_guarded_file_at(dir_fd, name, kIgnoreFile);
  if (!text) return std::nullopt;
  return std::move(*text);
}

// The ignore files of one folder, with the folder's path below the root
// (empty for the root, else ending in "/").
struct Level {
  std::string base;
  IgnoreRules dot_ignore;
  IgnoreRules git_ignore;
  IgnoreRules git_exclude;  // only in a repository's top folder
  bool repository_top = false;
};

class Walker {
 public:
  Walker(const WalkOptions& options, const std::function<bool(const WalkedEntry&)>& visit)
      : options_(options), visit_(visit) {}

  void walk(const std::filesystem::path& root) {
    if (options_.now() >= options_.deadline) return;
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    walk_folder(fd, "", 1);
  }

 private:
  // Takes ownership of `fd`. Returns false once the visitor asked to stop.
  bool walk_folder(int fd, const std::string& base, std::size_t depth) {
    DirPtr dir(::fdopendir(fd));
    if (!dir) {
      ::close(fd);
      return true;
    }
    levels_.push_back(read_level(fd, base));
    const bool keep_going = walk_entries(dir.get(), fd, base, depth);
    levels_.pop_back();
    return keep_going;
  }

  // False once the entry or time budget is spent. The clock is read every
  // few entries only.
  bool within_budget() {
    ++read_;
    if (options_.max_entries != 0 && read_ > options_.max_entries) return false;
    if (read_ % kEntriesPerClockRead != 0) return true;
    return options_.now() < options_.deadline;
  }

  bool walk_entries(DIR* dir, int fd, const std::string& base, std::size_t depth) {
    while (const dirent* entry = ::readdir(dir)) {
      if (!within_budget()) return false;
      const std::string_view name = entry->d_name;
      if (name.empty() || name[0] == '.') continue;  // ".", ".." and hidden entries
      if (is_skip_name(name)) continue;
      std::optional<bool> is_dir = own_type_is_dir(fd, *entry);
      if (!is_dir) continue;
      WalkedEntry walked{std::string(name), base + std::string(name), *is_dir};
      if (ignored(walked.relative_path, walked.is_dir)) continue;
      if (!visit_(walked)) return false;
      if (walked.is_dir && (options_.max_depth == 0 || depth < options_.max_depth)) {
        const int child =
            ::openat(fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        if (child >= 0 && !walk_folder(child, walked.relative_path + "/", depth + 1)) return false;
      }
    }
    return true;
  }

  static bool is_skip_name(std::string_view name) {
    for (auto skip : kSkipNames) {
      if (name == skip) return true;
    }
    return false;
  }

  // The entry's own type (a symbolic link is not a folder); none when unreadable.
  static std::optional<bool> own_type_is_dir(int dir_fd, const dirent& entry) {
    if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_DIR;
    struct stat st {};
    if (::fstatat(dir_fd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return S_ISDIR(st.st_mode);
  }

  static Level read_level(int fd, const std::string& base) {
    Level level;
    level.base = base;
    if (auto text = read_ignore_file(fd, ".ignore")) level.dot_ignore = IgnoreRules::parse(*text);
    if (auto text = read_ignore_file(fd, ".gitignore"))
      level.git_ignore = IgnoreRules::parse(*text);
    struct stat st {};
    if (::fstatat(fd, ".git", &st, AT_SYMLINK_NOFOLLOW) == 0) {
      level.repository_top = true;
      if (S_ISDIR(st.st_mode)) {
        const int git = ::openat(fd, ".git/info", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        if (git >= 0) {
          if (auto text = read_ignore_file(git, "exclude")) {
            level.git_exclude = IgnoreRules::parse(*text);
          }
          ::close(git);
        }
      }
    }
    return level;
  }

  // .ignore files first, then .gitignore files, then the repository's
  // exclude file; within each kind the deepest folder speaks first. A
  // repository nested inside the walk does not see the git rules of the
  // folders above its top.
  bool ignored(const std::string& path, bool is_dir) const {
    const auto relative = [&](const Level& level) {
      return std::string_view(path).substr(level.base.size());
    };
    for (auto it = levels_.rbegin(); it != levels_.rend(); ++it) {
      IgnoreVerdict v = it->dot_ignore.match(relative(*it), is_dir);
      if (v != IgnoreVerdict::kNoMatch) return v == IgnoreVerdict::kIgnore;
    }
    for (auto it = levels_.rbegin(); it != levels_.rend(); ++it) {
      IgnoreVerdict v = it->git_ignore.match(relative(*it), is_dir);
      if (v != IgnoreVerdict::kNoMatch) return v == IgnoreVerdict::kIgnore;
      if (it->repository_top) break;
    }
    for (auto it = levels_.rbegin(); it != levels_.rend(); ++it) {
      if (!it->repository_top) continue;
      IgnoreVerdict v = it->git_exclude.match(relative(*it), is_dir);
      if (v != IgnoreVerdict::kNoMatch) return v == IgnoreVerdict::kIgnore;
      break;
    }
    return false;
  }

  static constexpr std::size_t kEntriesPerClockRead = 64;

  const WalkOptions& options_;
  const std::function<bool(const WalkedEntry&)>& visit_;
  std::vector<Level> levels_;
  std::size_t read_ = 0;  // folder entries read so far
};

}  // namespace

void walk_workspace(const std::filesystem::path& root, const WalkOptions& options,
                    const std::function<bool(const WalkedEntry&)>& visit) {
  Walker(options, visit).walk(root);
}

}  // namespace kelm::desktop
