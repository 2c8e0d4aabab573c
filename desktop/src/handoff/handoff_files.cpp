/*
 * Writes notes by way of a temporary file and lists them back with a short brief. Writing works
 * relative to one open folder descriptor, so creating, renaming and removing hit the same folder
 * even if its path changes meanwhile. The names of the temporaries do not end in ".md", so the
 * listing passes over one that was left behind.
 */
#include "handoff/handoff_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <system_error>

#include "handoff/handoff_note.h"
#include "util/guarded_file.h"
#include "util/unique_fd.h"
#include "util/utf8.h"

namespace kelm::desktop {

namespace fs = std::filesystem;

namespace {

Error os_error(std::string_view prefix, int error_number) {
  return Error(std::string(prefix) + util::os_error_text(error_number));
}

// An empty result means the stem is accepted. The empty check has to stay first, as front() needs
// a character; a NUL would cut the name short where it is passed as a C string.
std::string refused_stem_reason(std::string_view stem) {
  if (stem.empty()) return "empty note name";
  if (stem.find('/') != std::string_view::npos) return "note name holds \"/\"";
  if (stem.find('\0') != std::string_view::npos) return "note name holds NUL";
  if (stem.front() == '.') return "note name begins with \".\"";
  return std::string();
}

// write may take only part of the text, so the rest is offered again until nothing is left; a call
// interrupted by a signal is repeated.
Status write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(os_error("handoff write: ", errno));
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return ok();
}

// A fresh name per write, so two saves of one note never share a temporary.
std::string temp_name(std::string_view file_name) {
  std::random_device random;
  // Two 32-bit draws form one 64-bit number: 1 and 2 give 4294967298.
  const unsigned long long suffix = (static_cast<unsigned long long>(random()) << 32) | random();
  return "." + std::string(file_name) + ".tmp-" + std::to_string(suffix);
}

// Creates a new temporary file in the folder; its name goes to `name`.
util::UniqueFd create_temp(int dir, std::string_view file_name, std::string& name) {
  // Only a name already taken is worth another try. Other failures return at once, and the caller
  // reads errno for the reason.
  for (int attempt = 0; attempt < 8; ++attempt) {
    name = temp_name(file_name);
    util::UniqueFd file(
        ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (file.valid() || errno != EEXIST) return file;
  }
  return util::UniqueFd();
}

// The first kBriefChars characters of a regular file of at most kNoteReadCap
// bytes that is valid UTF-8 as a whole; "" otherwise (a FIFO, a device or a
// link included).
std::string read_brief(const fs::path& path) {
  auto bytes = util::read_guarded_file(path, util::FileLimits{kNoteReadCap, false});
  if (!bytes || !util::is_valid_utf8(*bytes)) return std::string();
  return std::string(util::first_code_points(*bytes, kBriefChars));
}

// Takes the time of the entry itself, not of a link's target. A failed lstat or a time before 1970
// gives 0, which sorts behind every later time.
std::int64_t modified_seconds(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec);
}

// The text after the last "." of the name; a name whose only "." leads has none.
bool has_md_ending(const std::string& name) {
  // "a.b.md" passes, while ".md", "md" and "a.MD" do not.
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  return name.compare(dot + 1, std::string::npos, "md") == 0;
}

}  // namespace

Result<fs::path> write_note_file(const fs::path& folder, std::string_view stem,
                                 std::string_view text) {
  if (auto reason = refused_stem_reason(stem); !reason.empty()) {
    return fail("handoff write: " + reason);
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail("handoff dir: " + ec.message());
  util::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.valid()) return tl::unexpected(os_error("handoff dir: ", errno));

  const std::string file_name = std::string(stem) + ".md";
  std::string temp;
  util::UniqueFd file = create_temp(dir.get(), file_name, temp);
  if (!file.valid()) return tl::unexpected(os_error("handoff write: ", errno));
  auto written = write_all(file.get(), text);
  // The text is flushed before the rename, so that a crash does not leave the note's name on
  // unwritten data. Each step runs only while written holds no error, so the first failure is the
  // one reported.
  if (written && ::fsync(file.get()) != 0) {
    written = tl::unexpected(os_error("handoff write: ", errno));
  }
  // release gives up the descriptor so that it is closed only once; close can itself report a late
  // write error.
  if (written && ::close(file.release()) != 0) {
    written = tl::unexpected(os_error("handoff write: ", errno));
  }
  // rename replaces a link of that name itself; it never writes through it.
  if (written && ::renameat(dir.get(), temp.c_str(), dir.get(), file_name.c_str()) != 0) {
    written = tl::unexpected(os_error("handoff write: ", errno));
  }
  if (!written) {
    (void)::unlinkat(dir.get(), temp.c_str(), 0);
    return tl::unexpected(written.error());
  }
  return folder / file_name;
}

nlohmann::ordered_json to_json(const HandoffEntry& entry) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["repo"] = entry.repo;
  out["issue"] = entry.issue;
  out["path"] = entry.path;
  out["modified"] = entry.modified;
  out["brief"] = entry.brief;
  return out;
}

std::vector<HandoffEntry> list_handoff_notes(const fs::path& base) {
  std::vector<HandoffEntry> entries;
  std::error_code ec;
  fs::directory_iterator repos(base, ec);
  if (ec) return entries;
  for (auto repo = fs::begin(repos); repo != fs::end(repos); repo.increment(ec)) {
    if (ec) break;
    const std::string repo_name = repo->path().filename().string();
    const fs::path handoff = repo->path() / ".handoff";
    std::error_code list_ec;
    // An entry that is a plain file or has no .handoff folder fails here and is skipped. The
    // separate error code keeps that from ending the outer loop.
    fs::directory_iterator notes(handoff, list_ec);
    if (list_ec) continue;
    for (auto note = fs::begin(notes); note != fs::end(notes); note.increment(list_ec)) {
      if (list_ec) break;
      const std::string name = note->path().filename().string();
      if (!has_md_ending(name)) continue;
      HandoffEntry entry;
      entry.repo = util::utf8_lossy(repo_name);
      entry.issue = util::utf8_lossy(name.substr(0, name.rfind('.')));
      // Built from the raw names, because the lossy form of a name that is not UTF-8 would not
      // find the file.
      const fs::path path = base / repo_name / ".handoff" / name;
      entry.path = util::utf8_lossy(path.string());
      entry.modified = modified_seconds(path);
      entry.brief = read_brief(path);
      entries.push_back(std::move(entry));
    }
  }
  std::stable_sort(
      entries.begin(), entries.end(),
      [](const HandoffEntry& a, const HandoffEntry& b) { return a.modified > b.modified; });
  return entries;
}

}  // namespace kelm::desktop
