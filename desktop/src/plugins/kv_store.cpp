/*
 * Keeps a JSON object in memory and mirrors it to one file. Each change builds a new object, swaps
 * it into data_, and has save() write the whole text through a temporary file and a rename; if
 * that fails, the old object is swapped back, so a caller that gets an error still sees the
 * earlier values. The path helper keeps a store name inside its folder.
 */
#include "plugins/kv_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

namespace kelm::plugins {

namespace fs = std::filesystem;

Result<fs::path> confined_store_path(const fs::path& folder, const std::string& name) {
  const fs::path relative(name);
  if (name.empty() || relative.is_absolute()) return fail("store path not allowed: " + name);
  for (const fs::path& part : relative) {
    // Refuses ".." even where the result would stay inside, as in "a/../b". A trailing slash
    // yields an empty last part and is refused too.
    if (part == ".." || part.empty()) return fail("store path not allowed: " + name);
  }
  std::error_code error;
  const fs::path base = fs::weakly_canonical(folder, error);
  if (error) return fail("store folder " + folder.string() + ": " + error.message());
  // Resolves symlinks in the part that exists, so a link leading out of the folder fails the
  // prefix check below.
  const fs::path target = fs::weakly_canonical(base / relative, error);
  if (error) return fail("store path " + name + ": " + error.message());
  // Compares whole path components: with base /data/p, /data/p/a passes but /data/p2 does not.
  const auto [base_end, target_it] =
      std::mismatch(base.begin(), base.end(), target.begin(), target.end());
  if (base_end != base.end() || target == base) return fail("store path not allowed: " + name);
  return target;
}

Status write_file_atomically(const fs::path& path, const std::string& text, unsigned mode) {
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  if (error) return fail(path.parent_path().string() + ": " + error.message());
  // The temporary file sits beside the target because rename replaces atomically only within one
  // file system.
  std::string temp = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return fail(path.string() + ": " + std::strerror(errno));
  std::size_t written = 0;
  // Holds the first error. Later steps are then skipped, except close, which must run in either
  // case.
  int saved_errno = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      saved_errno = errno;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  if (saved_errno == 0 && ::fchmod(fd, static_cast<mode_t>(mode)) != 0) saved_errno = errno;
  // Flushed before the rename, so the final name does not come to point at data still unwritten.
  if (saved_errno == 0 && ::fsync(fd) != 0) saved_errno = errno;
  if (::close(fd) != 0 && saved_errno == 0) saved_errno = errno;
  if (saved_errno == 0 && ::rename(temp.c_str(), path.c_str()) != 0) saved_errno = errno;
  if (saved_errno != 0) {
    ::unlink(temp.c_str());
    return fail(path.string() + ": " + std::strerror(saved_errno));
  }
  return ok();
}

namespace {

// A missing or empty file counts as an empty object. Unreadable or malformed content is an error,
// so a store is not opened on it and later saved over it.
Result<nlohmann::json> read_object(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::error_code error;
    if (!fs::exists(path, error)) return nlohmann::json::object();
    return fail(path.string() + ": cannot be read");
  }
  std::stringstream text;
  text << file.rdbuf();
  if (text.str().empty()) return nlohmann::json::object();
  nlohmann::json data = nlohmann::json::parse(text.str(), nullptr, false);
  if (data.is_discarded() || !data.is_object()) {
    return fail(path.string() + ": not a JSON object");
  }
  return data;
}

}  // namespace

Result<std::unique_ptr<KvStore>> KvStore::open(fs::path path) {
  auto data = read_object(path);
  if (!data) return tl::unexpected(data.error());
  std::unique_ptr<KvStore> store(new KvStore(std::move(path)));
  store->data_ = std::move(*data);
  return store;
}

// Returns a copy. A stored JSON null comes back as a value, distinct from an absent key.
std::optional<nlohmann::json> KvStore::get(const std::string& key) const {
  const auto it = data_.find(key);
  if (it == data_.end()) return std::nullopt;
  return *it;
}

Status KvStore::set(const std::string& key, nlohmann::json value) {
  nlohmann::json next = data_;
  next[key] = std::move(value);
  // save() writes data_, so the new object goes in first; next then holds the old one for the swap
  // back.
  std::swap(data_, next);
  if (auto status = save(); !status) {
    std::swap(data_, next);
    return status;
  }
  return ok();
}

Result<bool> KvStore::erase(const std::string& key) {
  // An absent key gives false without touching the file.
  if (!data_.contains(key)) return false;
  nlohmann::json next = data_;
  next.erase(key);
  std::swap(data_, next);
  if (auto status = save(); !status) {
    std::swap(data_, next);
    return tl::unexpected(status.error());
  }
  return true;
}

Status KvStore::clear() {
  nlohmann::json next = nlohmann::json::object();
  std::swap(data_, next);
  if (auto status = save(); !status) {
    std::swap(data_, next);
    return status;
  }
  return ok();
}

// data_ is replaced only after a successful read, so a failure leaves the current values in place.
Status KvStore::reload() {
  auto data = read_object(path_);
  if (!data) return tl::unexpected(data.error());
  data_ = std::move(*data);
  return ok();
}

// Invalid UTF-8 is written as the replacement character instead of throwing; memory keeps the
// original bytes until a reload.
Status KvStore::save() const {
  return write_file_atomically(
      path_, data_.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

}  // namespace kelm::plugins
