#include "lib/plan_tools.h"

#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "util/utf8.h"

namespace kelm::desktop {

namespace {

// Code points with the Unicode White_Space property.
bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Length in bytes of the UTF-8 sequence that a lead byte starts.
size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

constexpr char32_t kNotACodePoint = 0xFFFD;

// The code point of one whole sequence; anything malformed reads as U+FFFD,
// which is not white space, so trimming stops there.
char32_t decode(std::string_view seq) {
  auto b = [&](size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(seq[i])); };
  const unsigned char lead = static_cast<unsigned char>(seq[0]);
  if ((lead & 0xC0) == 0x80 || sequence_length(lead) != seq.size()) return kNotACodePoint;
  switch (seq.size()) {
    case 1:
      return b(0);
    case 2:
      return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3:
      return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default:
      return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

std::string_view trim_unicode_space(std::string_view text) {
  while (!text.empty()) {
    size_t length = std::min(sequence_length(static_cast<unsigned char>(text[0])), text.size());
    if (!is_unicode_space(decode(text.substr(0, length)))) break;
    text.remove_prefix(length);
  }
  while (!text.empty()) {
    // Step back over at most three continuation bytes to the last lead byte.
    size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    if (!is_unicode_space(decode(text.substr(start)))) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

// The whole file, or none when it cannot be opened or read (a folder
// included). Plain system calls: stream reads throw on some of these errors.
std::optional<std::string> read_file(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::unique_ptr<int, void (*)(int*)> closer(&fd, [](int* f) { ::close(*f); });
  std::string text;
  char buffer[8192];
  while (true) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return text;
    text.append(buffer, static_cast<size_t>(got));
  }
}

void sort_unique(std::vector<std::string>& names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
}

}  // namespace

std::vector<std::string> split_list_setting(std::string_view value) {
  std::vector<std::string> items;
  while (true) {
    size_t comma = value.find(',');
    std::string_view piece = trim_unicode_space(value.substr(0, comma));
    if (!piece.empty()) items.emplace_back(piece);
    if (comma == std::string_view::npos) return items;
    value.remove_prefix(comma + 1);
  }
}

bool is_safe_mcp_server_name(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '-';
  });
}

std::vector<std::string> mcp_server_tools(const std::filesystem::path& file) {
  std::optional<std::string> text = read_file(file);
  if (!text || !util::is_valid_utf8(*text)) return {};
  // The parser would skip a byte-order mark, but it is no part of a JSON text.
  if (text->starts_with("\xEF\xBB\xBF")) return {};
  nlohmann::json document = nlohmann::json::parse(*text, nullptr, false);
  if (document.is_discarded() || !document.is_object()) return {};
  auto servers = document.find("mcpServers");
  if (servers == document.end() || !servers->is_object()) return {};
  std::vector<std::string> tools;
  // nlohmann::json keeps object members in byte order of their names.
  for (const auto& [name, value] : servers->items()) {
    if (!is_safe_mcp_server_name(name)) {
      spdlog::warn(
          "{}: skipping MCP server {}: a name may hold only letters, digits, '_', '.' "
          "and '-'",
          file.string(),
          nlohmann::json(name).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace));
      continue;
    }
    tools.push_back("mcp__" + name);
  }
  return tools;
}

std::vector<std::string> plan_allowed_tools(const std::filesystem::path& workdir,
                                            const EnvLookup& env) {
  if (auto setting = env("KELM_PLAN_ALLOWED_TOOLS")) return split_list_setting(*setting);
  std::vector<std::string> tools;
  if (auto home = env("HOME")) {
    auto from_home = mcp_server_tools(std::filesystem::path(*home) / ".claude.json");
    tools.insert(tools.end(), from_home.begin(), from_home.end());
  }
  auto from_workdir = mcp_server_tools(workdir / ".mcp.json");
  tools.insert(tools.end(), from_workdir.begin(), from_workdir.end());
  if (tools.size() >= 2) sort_unique(tools);
  return tools;
}

}  // namespace kelm::desktop
