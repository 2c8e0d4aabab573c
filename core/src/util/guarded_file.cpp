/*
 * Two entry points open a file, by path or relative to a folder, and hand the descriptor to one
 * shared reader. It checks kind and size on that descriptor before reading, and its UniqueFd
 * parameter closes it on every return.
 */
#include "util/guarded_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "util/unique_fd.h"

namespace kelm::util {
namespace {

Result<std::string> read_open_file(UniqueFd fd, const FileLimits& limits) {
  // No system call runs between the open and this test, so errno still belongs to the open.
  if (!fd.valid()) return fail(os_error_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  const std::string too_large = "larger than " + std::to_string(limits.cap) + " bytes";
  if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > limits.cap) return fail(too_large);
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (n == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
    // The size check saw only one moment; this one limits the text held to the cap plus one
    // 16384-byte buffer.
    if (bytes.size() > limits.cap) return fail(too_large);  // grew while read
  }
}

int open_flags(const FileLimits& limits) {
  return O_RDONLY | O_NONBLOCK | O_CLOEXEC | (limits.follow_links ? 0 : O_NOFOLLOW);
}

}  // namespace

Result<std::string> read_guarded_file(const std::filesystem::path& path, const FileLimits& limits) {
  return read_open_file(UniqueFd(::open(path.c_str(), open_flags(limits))), limits);
}

Result<std::string> read_guarded_file_at(int dir_fd, const char* name, const FileLimits& limits) {
  return read_open_file(UniqueFd(::openat(dir_fd, name, open_flags(limits))), limits);
}

}  // namespace kelm::util
