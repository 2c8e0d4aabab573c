/*
 * Locks a folder's file with flock and keeps the open descriptor in the returned object, so the
 * lock lasts as long as that descriptor. The process id is written only after the lock is won, so
 * a refused start never overwrites the holder's id.
 */
#include "shell_api/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string_view>
#include <system_error>

namespace kelm::shell {
namespace {

std::optional<pid_t> read_holder(int fd) {
  char text[32] = {};
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return std::nullopt;
  std::string_view digits(text, static_cast<std::size_t>(n));
  while (!digits.empty() && (digits.back() == '\n' || digits.back() == ' '))
    digits.remove_suffix(1);
  pid_t pid = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  // The whole text must be one positive number: "4711\n" gives 4711, while "47x", "0" or an
  // overflowing number gives none.
  if (ec != std::errc() || end != digits.data() + digits.size() || pid <= 0) return std::nullopt;
  return pid;
}

}  // namespace

tl::expected<InstanceLock, InstanceLockError> InstanceLock::acquire(
    const std::filesystem::path& data_dir) {
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  if (ec) return tl::unexpected(InstanceLockError{false, std::nullopt, ec.message()});
  const auto file = data_dir / kFileName;
  util::UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!fd.valid()) {
    return tl::unexpected(InstanceLockError{false, std::nullopt, util::os_error_text(errno)});
  }
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    // Only EWOULDBLOCK means that the lock is held elsewhere. The id can still be missing, for
    // example when the holder has not written it yet.
    if (error == EWOULDBLOCK) return tl::unexpected(InstanceLockError{true, read_holder(fd.get())});
    return tl::unexpected(InstanceLockError{false, std::nullopt, util::os_error_text(error)});
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  // Emptied first, since "99\n" written over "12345\n" would leave "99\n45\n". The id only serves
  // the message, so a failed write does not fail the lock.
  if (::ftruncate(fd.get(), 0) == 0) (void)::pwrite(fd.get(), pid.data(), pid.size(), 0);
  return InstanceLock(std::move(fd));
}

}  // namespace kelm::shell
