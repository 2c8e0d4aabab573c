#include "workspace/plan_tools.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "util/guarded_file.h"
#include "util/text.h"
#include "util/utf8.h"

namespace kelm::desktop {

namespace {

// The MCP configuration files: the work folder's .mcp.json belongs to the
// repository and is read as such (no link followed); the home folder's
// .claude.json is the operator's own and may be a link, but is still read
// only as a regular file of bounded size. It keeps the agent's history and
// can grow to tens of mebibytes.
constexpr util::FileLimits kRepositoryConfig{16u << 20, false};
constexpr util::FileLimits kHomeConfig{128u << 20, true};

void sort_unique(std::vector<std::string>& names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
}

}  // namespace

std::vector<std::string> split_list_setting(std::string_view value) {
  std::vector<std::string> items;
  while (true) {
    size_t comma = value.find(',');
    std::string_view piece = util::trim(value.substr(0, comma));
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

std::vector<std::string> mcp_server_tools(const std::filesystem::path& file, bool repository_file) {
  auto text = util::read_guarded_file(file, repository_file ? kRepositoryConfig : kHomeConfig);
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
                                            const util::EnvLookup& env) {
  if (auto setting = env("KELM_PLAN_ALLOWED_TOOLS")) return split_list_setting(*setting);
  std::vector<std::string> tools;
  if (auto home = env("HOME")) {
    auto from_home = mcp_server_tools(std::filesystem::path(*home) / ".claude.json", false);
    tools.insert(tools.end(), from_home.begin(), from_home.end());
  }
  auto from_workdir = mcp_server_tools(workdir / ".mcp.json", true);
  tools.insert(tools.end(), from_workdir.begin(), from_workdir.end());
  if (tools.size() >= 2) sort_unique(tools);
  return tools;
}

}  // namespace kelm::desktop
