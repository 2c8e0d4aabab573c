/*
 * Checks how a capability's permission list turns into a table of allowed and denied commands, and
 * how a call is then judged against that table. Each test resolves the built-in manifests with the
 * main capability, either unchanged or with one permission appended, then reads the table, asks
 * check_command, or looks at the resolve error. No state is shared between the tests, so an
 * appended permission affects only the test that adds it.
 */
#include "config/permissions.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace kelm::config {
namespace {

PermissionTable table() {
  auto resolved = resolve_permissions(builtin_manifests(), main_capability());
  EXPECT_TRUE(resolved) << resolved.error().message;
  return *resolved;
}

TEST(Permissions, MainGrantResolvesToThe136AllowedCommands) {
  const PermissionTable t = table();
  EXPECT_EQ(t.allowed.size(), 136u);
  EXPECT_TRUE(t.denied.empty());
  std::map<std::string, int> per_plugin;
  for (const auto& [name, entry] : t.allowed) {
    // Names look like "plugin:fs|read_file". The prefix "plugin:" is 7 characters and the bar is
    // at 9 here, so substr(7, 2) gives "fs".
    const auto bar = name.find('|');
    ++per_plugin[name.substr(7, bar - 7)];
    EXPECT_EQ(entry.windows, std::vector<std::string>{"main"}) << name;
    EXPECT_TRUE(entry.local) << name;
  }
  // These counts add up to the 136 above, so a command that moves between plugins is noticed even
  // when the total stays the same.
  const std::map<std::string, int> expected = {
      {"app", 8},           {"event", 4},   {"fs", 9},        {"image", 5},  {"menu", 22},
      {"notification", 16}, {"path", 8},    {"resources", 1}, {"store", 14}, {"tray", 12},
      {"updater", 4},       {"webview", 4}, {"window", 29}};
  EXPECT_EQ(per_plugin, expected);
}

TEST(Permissions, CheckAllowsGrantedAndAppCommandsAndRefusesTheRest) {
  const PermissionTable t = table();
  struct Row {
    std::string name;
    std::string window;
    bool local;
    bool allowed;
  };
  // Plugin commands need a grant, the "main" window and a local origin together, and the plugin
  // name is case-sensitive. Names without the "plugin:" prefix pass from another window and from a
  // remote origin too.
  const Row rows[] = {
      {"plugin:store|set", "main", true, true},
      {"plugin:store|load", "main", true, true},
      {"plugin:event|listen", "main", true, true},
      {"plugin:path|resolve_directory", "main", true, true},
      {"plugin:updater|check", "main", true, true},
      {"plugin:updater|download_and_install", "main", true, true},
      {"plugin:window|start_dragging", "main", true, true},
      {"plugin:window|internal_toggle_maximize", "main", true, true},
      {"plugin:fs|read_file", "main", true, true},
      {"plugin:clipboard-manager|read_text", "main", true, false},
      {"plugin:global-shortcut|register", "main", true, false},
      {"plugin:fs|write_file", "main", true, false},
      {"plugin:window|close", "main", true, false},
      {"plugin:window|set_size", "main", true, false},
      {"plugin:store|set", "other", true, false},
      {"plugin:store|set", "main", false, false},
      {"plugin:Store|set", "main", true, false},
      {"list_sessions", "main", true, true},
      {"list_sessions", "other", false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name + " from " + row.window + (row.local ? " (local)" : " (remote)"));
    const Status status = check_command(t, row.name, row.window, row.local);
    EXPECT_EQ(static_cast<bool>(status), row.allowed);
    if (!status) {
      EXPECT_EQ(status.error().message, "Command " + row.name + " not allowed by ACL");
    }
  }
}

TEST(Permissions, UnknownPermissionInAGrantFailsTheBuild) {
  Capability grant = main_capability();
  grant.permissions.push_back("store:allow-everything");
  auto resolved = resolve_permissions(builtin_manifests(), grant);
  ASSERT_FALSE(resolved);
  EXPECT_EQ(resolved.error().message, "unknown permission store:allow-everything");
}

// The main grant already allows store set, so the appended deny has to override it. Reading with
// store get still works, which shows that a deny removes one command and not the whole plugin.
TEST(Permissions, DenyWinsOverAllow) {
  Capability grant = main_capability();
  grant.permissions.push_back("store:deny-set");
  auto resolved = resolve_permissions(builtin_manifests(), grant);
  ASSERT_TRUE(resolved);
  EXPECT_FALSE(check_command(*resolved, "plugin:store|set", "main", true));
  EXPECT_TRUE(check_command(*resolved, "plugin:store|get", "main", true));
}

}  // namespace
}  // namespace kelm::config
