#pragma once
// Reads files whose kind and size someone else decides (a repository's
// .mcp.json and ignore files, its handoff notes) so that they can neither hang
// the reader nor exhaust its memory: only a regular file is read (a FIFO or a
// device is refused without blocking: the open is non-blocking and the kind
// is checked on the open file), at most `cap` bytes (a larger file, or one
// that grows past the cap while it is read, is refused), and a symbolic link
// is refused unless the caller follows links. Any thread.
#include <cstddef>
#include <filesystem>
#include <string>

#include "util/result.h"

namespace kelm::util {

struct FileLimits {
  std::size_t cap = 0;        // the most bytes read
  bool follow_links = false;  // false: a symbolic link is refused
};

// The whole file. Errors: the OS text of a failed open or read, "not a
// regular file", "larger than {cap} bytes".
Result<std::string> read_guarded_file(const std::filesystem::path& path, const FileLimits& limits);
// The same for `name` in the open folder `dir_fd`.
Result<std::string> read_guarded_file_at(int dir_fd, const char* name, const FileLimits& limits);

}  // namespace kelm::util
