/*
 * Builds process entries from the text files under /proc. Each entry combines the stat line, which
 * is required, with the command line, which may be missing. Start times are given in ticks after
 * boot and are turned into unix seconds with the boot time and tick rate, which a table reading
 * fetches once and passes to every entry. The raw ticks are kept as well, because together with
 * the pid they identify a process.
 */
#include "bgproc/process_table.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>

#include "util/unique_fd.h"
#include "util/utf8.h"

namespace kelm::bgproc {
namespace {

// Plain reads: a process can end between the open and the read, and /proc
// then answers ESRCH, which a file stream would turn into an exception.
std::optional<std::string> read_file(const std::filesystem::path& path) {
  // O_CLOEXEC keeps the descriptor from being inherited by programs that other threads may launch
  // meanwhile.
  util::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  std::string text;
  char chunk[4096];
  // Files in /proc report no useful size, so reading goes on until read returns 0.
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return text;
    text.append(chunk, static_cast<std::size_t>(n));
  }
}

// Succeeds only when the entire text is a number that fits T: "12a", " 12" and an empty text all
// fail.
template <typename T>
bool parse_number(std::string_view text, T& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// Seconds since the epoch at which the machine booted ("btime" of /proc/stat).
std::uint64_t boot_time(const std::filesystem::path& proc) {
  auto stat = read_file(proc / "stat");
  // With a boot time of 0, start_time counts seconds since boot; start_ticks does not depend on
  // it.
  if (!stat) return 0;
  std::istringstream lines(*stat);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.starts_with("btime ")) {
      std::uint64_t value = 0;
      if (parse_number(std::string_view(line).substr(6), value)) return value;
    }
  }
  return 0;
}

std::uint64_t ticks_per_second() {
  long ticks = ::sysconf(_SC_CLK_TCK);
  // The fallback also keeps the divisor in read_entry above zero.
  return ticks > 0 ? static_cast<std::uint64_t>(ticks) : 100;
}

std::optional<ProcessEntry> read_entry(std::uint32_t pid, const std::filesystem::path& proc,
                                       std::uint64_t boot, std::uint64_t hz) {
  const auto dir = proc / std::to_string(pid);
  auto stat = read_file(dir / "stat");
  if (!stat) return std::nullopt;
  // "pid (comm) state ppid ..."; comm may hold blanks and parentheses, so it
  // ends at the last ')'.
  const size_t open = stat->find('(');
  const size_t close = stat->rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  ProcessEntry entry;
  entry.pid = pid;
  // For "42 (a) b) S 1" the name is "a) b", and the fields begin with S.
  entry.name = util::utf8_lossy(std::string_view(*stat).substr(open + 1, close - open - 1));
  std::vector<std::string_view> fields;  // fields[0] is the state (field 3)
  std::string_view rest = std::string_view(*stat).substr(close + 1);
  size_t pos = 0;
  while (pos < rest.size()) {
    while (pos < rest.size() && rest[pos] == ' ') ++pos;
    size_t end = rest.find(' ', pos);
    if (end == std::string_view::npos) end = rest.size();
    if (end > pos) fields.push_back(rest.substr(pos, end - pos));
    pos = end;
  }
  // state (3), ppid (4), starttime (22)
  if (fields.size() < 20 || fields[0].empty()) return std::nullopt;
  entry.state = fields[0][0];
  if (!parse_number(fields[1], entry.ppid)) return std::nullopt;
  // Field n of the line is fields[n - 3], so field 22 is fields[19] and at least 20 entries are
  // needed.
  if (!parse_number(fields[19], entry.start_ticks)) return std::nullopt;
  // Integer division drops the fraction: boot 1700000000 plus 12345 ticks at 100 per second gives
  // 1700000123.
  entry.start_time = boot + entry.start_ticks / hz;

  // A failed read leaves cmd empty but keeps the entry, so the process still counts in the parent
  // links.
  if (auto cmdline = read_file(dir / "cmdline")) {
    std::string_view args = *cmdline;
    while (!args.empty()) {
      // Each argument ends with a NUL: "sh\0-c\0" gives "sh" and "-c". Text without a final NUL
      // yields its remainder as the last argument.
      size_t nul = args.find('\0');
      entry.cmd.push_back(util::utf8_lossy(args.substr(0, nul)));
      if (nul == std::string_view::npos) break;
      args.remove_prefix(nul + 1);
    }
  }
  return entry;
}

}  // namespace

ProcessSnapshot read_process_table(const std::filesystem::path& proc) {
  ProcessSnapshot out;
  const std::uint64_t boot = boot_time(proc);
  const std::uint64_t hz = ticks_per_second();
  std::error_code ec;
  // The error_code forms do not throw on a failed directory read; the loop stops and the entries
  // gathered so far are returned.
  for (std::filesystem::directory_iterator it(proc, ec), end; !ec && it != end; it.increment(ec)) {
    std::uint32_t pid = 0;
    // Only all-digit names are processes; others such as "self" or "meminfo" fail to parse.
    if (!parse_number(it->path().filename().native(), pid) || pid == 0) continue;
    if (auto entry = read_entry(pid, proc, boot, hz)) out.push_back(std::move(*entry));
  }
  return out;
}

std::optional<ProcessEntry> read_process(std::uint32_t pid, const std::filesystem::path& proc) {
  return read_entry(pid, proc, boot_time(proc), ticks_per_second());
}

// State is not checked, so a zombie also yields a root; live_root turns it down later through
// exited().
std::optional<ProcessRoot> process_root(std::uint32_t pid) {
  auto entry = read_process(pid);
  if (!entry) return std::nullopt;
  return ProcessRoot{entry->pid, entry->start_ticks};
}

}  // namespace kelm::bgproc
