#pragma once
// The permission set of the page: the manifests of the shell's core parts and
// plugins, the main window's grant (MainCapability), and the flat list of
// allowed plugin commands the grant resolves into. Built once, then read-only;
// any thread may read it.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace kelm::config {

// One permission of a manifest: the commands it allows and denies.
struct Permission {
  std::string id;
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

// A named list of permission ids; "<manifest>:<id>" names one of another manifest.
struct PermissionSet {
  std::string id;
  std::vector<std::string> permissions;
};

struct Manifest {
  std::string name;  // "fs", "store", "core:window", ...
  std::vector<Permission> permissions;
  std::vector<PermissionSet> sets;
};

// The grant of one window.
struct Capability {
  std::string identifier;
  std::vector<std::string> windows;  // wildcard patterns on the window label
  bool local = true;                 // only pages of the embedded files
  std::vector<std::string> permissions;
};

// One allowed command of the resolved list.
struct AclEntry {
  std::vector<std::string> windows;
  bool local = true;
};

struct PermissionTable {
  std::vector<Manifest> manifests;
  Capability main_capability;
  // Keyed by "plugin:<plugin>|<command>".
  std::map<std::string, AclEntry, std::less<>> allowed;
  std::map<std::string, AclEntry, std::less<>> denied;
};

std::vector<Manifest> builtin_manifests();
Capability main_capability();

// Expands the grant through the manifests. Fails on a permission id that no
// manifest defines.
Result<PermissionTable> resolve_permissions(std::vector<Manifest> manifests, Capability grant);

// The decision for one page call. Names without "plugin:" are application
// commands and always pass. Failure text: "Command <name> not allowed by ACL".
Status check_command(const PermissionTable& table, std::string_view name,
                     std::string_view window_label, bool local_page);

}  // namespace kelm::config
