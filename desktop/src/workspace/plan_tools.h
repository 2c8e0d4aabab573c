#pragma once
// The allowed-tool list handed to the agent sessions the system starts.
// Each call reads the environment and the files afresh, keeps nothing and
// never fails: unreadable or malformed input contributes nothing. Any thread
// may call these.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "util/env.h"

namespace kelm::desktop {

// The items of a comma-separated setting: each piece trimmed of Unicode white
// space, empty pieces skipped, order and repeats kept.
std::vector<std::string> split_list_setting(std::string_view value);

// True for a non-empty MCP server name made only of ASCII letters, digits,
// "_", "." and "-". Server names come from files in cloned repositories; any
// other character (a comma above all) could smuggle extra entries into the
// agent's comma-joined allowed-tool list.
bool is_safe_mcp_server_name(std::string_view name);

// "mcp__<server>" for every member name of the top-level "mcpServers" object
// of a JSON file, in byte order. A missing, unreadable, non-UTF-8 or
// malformed file, or one without an "mcpServers" object, gives none. Names
// that are not safe are skipped with a warning in the log. Only a regular
// file of bounded size is read (a FIFO or a device gives none at once); a
// repository's file (the work folder's .mcp.json) also only when it is no
// symbolic link.
std::vector<std::string> mcp_server_tools(const std::filesystem::path& file,
                                          bool repository_file = true);

// KELM_PLAN_ALLOWED_TOOLS split by split_list_setting when set (even empty:
// then nothing else is read); else the MCP servers of HOME/.claude.json (when
// HOME is set) and workdir/.mcp.json, sorted by byte order without repeats.
std::vector<std::string> plan_allowed_tools(const std::filesystem::path& workdir,
                                            const util::EnvLookup& env = util::process_env());

}  // namespace kelm::desktop
