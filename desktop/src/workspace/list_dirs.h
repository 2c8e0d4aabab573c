#pragma once
// Completion of a folder path while the operator types it: the folders whose
// names continue the typed prefix. Reads the disk on every call, keeps
// nothing, never fails. Any thread (the dispatcher calls it on the GUI thread).
#include <string>
#include <string_view>
#include <vector>

namespace kelm::desktop {

// "~" and a leading "~/" stand for `home`. Up to 50 paths in byte order, each
// the typed folder part followed by a folder name (symbolic links are not
// folders here); hidden folders only when the partial name begins with ".";
// names compared case-insensitively. Empty when the prefix holds no "/" or
// the folder cannot be listed.
std::vector<std::string> list_dirs(std::string_view prefix, std::string_view home);

// The command: HOME from the environment (empty when unset or not UTF-8).
std::vector<std::string> list_dirs(std::string_view prefix);

}  // namespace kelm::desktop
