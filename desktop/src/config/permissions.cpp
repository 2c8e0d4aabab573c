/*
 * Turns a list of manifests and one capability into two tables of commands, allowed and denied,
 * and decides from them whether a window may call a command. builtin_manifests() and
 * main_capability() supply the data. resolve_permissions() follows each granted name through sets
 * down to single permissions and files their commands in the tables, which are all that
 * check_command() reads. The parts are tied together by strings alone, so an id must be spelt the
 * same where it is defined and where it is named; a granted name that is not found fails the whole
 * resolve.
 */
#include "config/permissions.h"

#include <fnmatch.h>

#include <algorithm>
#include <set>
#include <utility>

namespace kelm::config {

namespace {

// Permission ids have dashes where commands have underscores: "read_text" is granted by
// "allow-read-text". Only the id is changed; the command keeps its underscores, because
// check_command() compares it as it is called.
std::string dashed(std::string command) {
  std::replace(command.begin(), command.end(), '_', '-');
  return command;
}

// A manifest with one allow- and one deny- permission per command and a
// default set of the allow- permissions of `defaults`.
Manifest plain_manifest(std::string name, const std::vector<std::string>& commands,
                        const std::vector<std::string>& defaults) {
  Manifest manifest{std::move(name), {}, {}};
  for (const std::string& command : commands) {
    // The fields are the id, the commands it allows and the commands it denies.
    manifest.permissions.push_back({"allow-" + dashed(command), {command}, {}});
    // Defining this blocks nothing. It takes effect only once the capability, or a set reached
    // from it, names the id.
    manifest.permissions.push_back({"deny-" + dashed(command), {}, {command}});
  }
  // The set is made even when `defaults` is empty, so "<name>:default" can be resolved and then
  // grants nothing.
  PermissionSet defaults_set{"default", {}};
  for (const std::string& command : defaults) {
    // The id is not checked here. A default that is missing from `commands` shows up only when the
    // set is expanded, as an unknown permission, so `defaults` must be a subset of `commands`.
    defaults_set.permissions.push_back("allow-" + dashed(command));
  }
  manifest.sets.push_back(std::move(defaults_set));
  return manifest;
}

// `a` is taken by value, because callers still need their own list unchanged as the default set.
std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Manifest fs_manifest() {
  const std::vector<std::string> commands = {"copy_file",
                                             "create",
                                             "exists",
                                             "fstat",
                                             "ftruncate",
                                             "lstat",
                                             "mkdir",
                                             "open",
                                             "read",
                                             "read_dir",
                                             "read_file",
                                             "read_text_file",
                                             "read_text_file_lines",
                                             "read_text_file_lines_next",
                                             "remove",
                                             "rename",
                                             "seek",
                                             "size",
                                             "stat",
                                             "truncate",
                                             "unwatch",
                                             "watch",
                                             "write",
                                             "write_file",
                                             "write_text_file"};
  Manifest manifest = plain_manifest("fs", commands, {});
  // Drops the empty default set that plain_manifest() made. Resolver takes the first set with a
  // matching id, so the empty one would hide the real default added at the end, and "fs:default"
  // would grant nothing.
  manifest.sets.clear();
  auto add = [&](std::string id, std::vector<std::string> allow) {
    manifest.permissions.push_back({std::move(id), std::move(allow), {}});
  };
  // One id for several commands. These are permissions and not sets, so they list commands with
  // underscores instead of "allow-" ids.
  add("read-all", {"read_dir", "read_file", "read", "open", "read_text_file",
                   "read_text_file_lines", "read_text_file_lines_next", "seek", "stat", "lstat",
                   "fstat", "exists", "watch", "unwatch"});
  add("write-all", {"mkdir", "create", "copy_file", "remove", "rename", "truncate", "ftruncate",
                    "write", "write_file", "write_text_file"});
  add("read-dirs", {"read_dir", "exists"});
  add("read-files", {"read_file", "read", "open", "read_text_file", "read_text_file_lines",
                     "read_text_file_lines_next", "seek", "stat", "lstat", "fstat", "exists"});
  add("read-meta", {"read_dir", "stat", "lstat", "fstat", "exists", "size"});
  // The scope permissions name the scope entries among their commands, as the
  // file plugin does; they carry no paths here.
  add("create-app-specific-dirs", {"mkdir", "scope-app-index"});
  add("read-app-specific-dirs-recursive",
      {"read_dir", "read_file", "read_text_file", "read_text_file_lines",
       "read_text_file_lines_next", "exists", "scope-app-recursive"});
  // Both ids have to exist because the deny-default set names them, and expansion fails on a name
  // it cannot find.
  add("deny-webview-data-linux", {});
  add("deny-webview-data-windows", {});
  manifest.sets.push_back(
      {"deny-default", {"deny-webview-data-linux", "deny-webview-data-windows"}});
  // The last member is itself a set, so expansion goes one level deeper there. The commands
  // reached are mkdir, read_dir, read_file, read_text_file, its two line-reading variants and
  // exists, beside the scope entries.
  manifest.sets.push_back(
      {"default",
       {"create-app-specific-dirs", "read-app-specific-dirs-recursive", "deny-default"}});
  return manifest;
}

}  // namespace

std::vector<Manifest> builtin_manifests() {
  // The order of the manifests is free, since they are looked up by name. A name must stay unique:
  // the first match is used and a second one would be ignored.
  std::vector<Manifest> manifests;
  // No defaults: the commands are known, but each must be granted through its own "allow-" id.
  manifests.push_back(plain_manifest(
      "clipboard-manager",
      {"clear", "read_image", "read_text", "write_html", "write_image", "write_text"}, {}));

  const std::vector<std::string> app = {
      "bundle_type",       "identifier",      "name",
      "register_listener", "remove_listener", "supports_multiple_windows",
      "version",           "shell_version"};
  // The short list is the default set. The joined commands are only defined, so app_hide, for
  // example, needs "core:app:allow-app-hide" in a grant.
  manifests.push_back(plain_manifest(
      "core:app", joined(app, {"app_hide", "app_show", "default_window_icon", "set_app_theme"}),
      app));
  const std::vector<std::string> event = {"emit", "emit_to", "listen", "unlisten"};
  // The same list twice puts the whole group into its default set.
  manifests.push_back(plain_manifest("core:event", event, event));
  const std::vector<std::string> image = {"from_bytes", "from_path", "new", "rgba", "size"};
  manifests.push_back(plain_manifest("core:image", image, image));
  const std::vector<std::string> menu = {"append",
                                         "create_default",
                                         "get",
                                         "insert",
                                         "is_checked",
                                         "is_enabled",
                                         "items",
                                         "new",
                                         "popup",
                                         "prepend",
                                         "remove",
                                         "remove_at",
                                         "set_accelerator",
                                         "set_as_app_menu",
                                         "set_as_help_menu_for_nsapp",
                                         "set_as_window_menu",
                                         "set_as_windows_menu_for_nsapp",
                                         "set_checked",
                                         "set_enabled",
                                         "set_icon",
                                         "set_text",
                                         "text"};
  manifests.push_back(plain_manifest("core:menu", menu, menu));
  const std::vector<std::string> path = {"basename", "dirname",   "extname", "is_absolute",
                                         "join",     "normalize", "resolve", "resolve_directory"};
  manifests.push_back(plain_manifest("core:path", path, path));
  manifests.push_back(plain_manifest("core:resources", {"close"}, {"close"}));
  const std::vector<std::string> tray = {"get_by_id",
                                         "new",
                                         "remove_by_id",
                                         "set_icon",
                                         "set_icon_as_template",
                                         "set_icon_with_as_template",
                                         "set_menu",
                                         "set_show_menu_on_left_click",
                                         "set_temp_dir_path",
                                         "set_title",
                                         "set_tooltip",
                                         "set_visible"};
  manifests.push_back(plain_manifest("core:tray", tray, tray));
  const std::vector<std::string> webview = {"get_all_webviews", "internal_toggle_devtools",
                                            "webview_position", "webview_size"};
  manifests.push_back(plain_manifest(
      "core:webview",
      joined(webview,
             {"create_webview", "create_webview_window", "print", "reparent", "set_webview_focus",
              "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close"}),
      webview));
  const std::vector<std::string> window = {
      "activity_name",      "available_monitors", "current_monitor", "cursor_position",
      "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
      "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
      "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
      "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
      "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
      "scale_factor",       "scene_identifier",   "theme",           "title"};
  // start_dragging is among the extra commands, outside the default set, which is why
  // main_capability() names it separately. Other extras such as close and set_size are not named
  // there, so they stay refused.
  manifests.push_back(plain_manifest(
      "core:window",
      joined(window, {"start_dragging", "close", "destroy", "hide", "show", "maximize", "minimize",
                      "unmaximize", "set_focus", "set_size", "set_position", "set_title",
                      "set_fullscreen", "set_decorations", "toggle_maximize"}),
      window));
  // Has no permissions of its own, only a set that reaches into other manifests. Its members are
  // full names with a colon, so "core" is not put in front of them.
  manifests.push_back(
      Manifest{"core",
               {},
               {{"default",
                 {"core:path:default", "core:event:default", "core:window:default",
                  "core:webview:default", "core:app:default", "core:image:default",
                  "core:resources:default", "core:menu:default", "core:tray:default"}}}});
  manifests.push_back(fs_manifest());
  manifests.push_back(plain_manifest(
      "global-shortcut",
      {"is_registered", "register", "register_all", "unregister", "unregister_all"}, {}));
  const std::vector<std::string> notification = {"batch",
                                                 "cancel",
                                                 "check_permissions",
                                                 "create_channel",
                                                 "delete_channel",
                                                 "get_active",
                                                 "get_pending",
                                                 "is_permission_granted",
                                                 "list_channels",
                                                 "notify",
                                                 "permission_state",
                                                 "register_action_types",
                                                 "register_listener",
                                                 "remove_active",
                                                 "request_permission",
                                                 "show"};
  manifests.push_back(plain_manifest("notification", notification, notification));
  const std::vector<std::string> store = {"clear", "delete", "entries", "get",   "get_store",
                                          "has",   "keys",   "length",  "load",  "reload",
                                          "reset", "save",   "set",     "values"};
  manifests.push_back(plain_manifest("store", store, store));
  const std::vector<std::string> updater = {"check", "download", "download_and_install", "install"};
  manifests.push_back(plain_manifest("updater", updater, updater));
  return manifests;
}

Capability main_capability() {
  // Granted to the window "main" and, through the flag, to local pages only. The clipboard-manager
  // and global-shortcut manifests are not named, so their commands are refused although they are
  // defined.
  return Capability{"main-capability",
                    {"main"},
                    true,
                    {"core:default", "core:window:allow-start-dragging", "fs:default",
                     "notification:default", "store:default", "updater:default"}};
}

namespace {

// "core:window" lists its commands as "plugin:window|..."; plugins under their name.
std::string plugin_of(const std::string& manifest) {
  // "core:window" becomes "window"; "fs" has no prefix and stays as it is.
  return manifest.starts_with("core:") ? manifest.substr(5) : manifest;
}

// Remembers expanded names across calls, so one resolver serves one table and one entry: a name
// seen before is skipped and would be missing from a second table. It refers to the manifests
// without copying them, so the list must outlive it and stay in place.
class Resolver {
 public:
  explicit Resolver(const std::vector<Manifest>& manifests) : manifests_(manifests) {}

  // Expands "<manifest>:<id>" into permissions, following sets of any manifest.
  Status expand(const std::string& qualified, const AclEntry& entry, PermissionTable& table) {
    // Recorded before its members are followed, so sets that name each other end here instead of
    // recursing forever. Skipping loses nothing, because the entry is the same for the whole
    // resolve.
    if (!seen_.insert(qualified).second) return ok();
    // The last colon, because a manifest name may hold one itself: "core:window:allow-close"
    // splits into "core:window" and "allow-close". A name without a colon leaves the manifest null
    // and is refused.
    const std::size_t colon = qualified.rfind(':');
    const Manifest* manifest = nullptr;
    std::string id;
    if (colon != std::string::npos) manifest = find(qualified.substr(0, colon));
    if (manifest == nullptr) return fail("unknown permission " + qualified);
    id = qualified.substr(colon + 1);
    // Sets are searched before permissions, so a set would win over a permission with the same id.
    for (const PermissionSet& set : manifest->sets) {
      if (set.id != id) continue;
      for (const std::string& member : set.permissions) {
        // A bare member belongs to the same manifest: "deny-default" within fs becomes
        // "fs:deny-default".
        const std::string next =
            member.find(':') != std::string::npos ? member : manifest->name + ":" + member;
        if (auto status = expand(next, entry, table); !status) return status;
      }
      return ok();
    }
    for (const Permission& permission : manifest->permissions) {
      if (permission.id != id) continue;
      const std::string plugin = plugin_of(manifest->name);
      for (const std::string& command : permission.allow) {
        // The key is the full name that check_command() looks up, such as "plugin:fs|read_dir". A
        // command allowed by two permissions just gets the same entry again.
        table.allowed["plugin:" + plugin + "|" + command] = entry;
      }
      for (const std::string& command : permission.deny) {
        table.denied["plugin:" + plugin + "|" + command] = entry;
      }
      return ok();
    }
    return fail("unknown permission " + qualified);
  }

 private:
  const Manifest* find(const std::string& name) const {
    for (const Manifest& manifest : manifests_) {
      if (manifest.name == name) return &manifest;
    }
    return nullptr;
  }

  const std::vector<Manifest>& manifests_;
  std::set<std::string> seen_;
};

}  // namespace

Result<PermissionTable> resolve_permissions(std::vector<Manifest> manifests, Capability grant) {
  PermissionTable table;
  // Both arguments are moved into the table before anything refers to them; from here on the
  // parameters are spent, and the resolver and the loop read the table's own copies.
  table.manifests = std::move(manifests);
  table.main_capability = std::move(grant);
  const AclEntry entry{table.main_capability.windows, table.main_capability.local};
  Resolver resolver(table.manifests);
  for (const std::string& permission : table.main_capability.permissions) {
    // The half-filled table is dropped with the error, so a caller does not see part of a grant.
    if (auto status = resolver.expand(permission, entry, table); !status) {
      return tl::unexpected(status.error());
    }
  }
  return table;
}

Status check_command(const PermissionTable& table, std::string_view name,
                     std::string_view window_label, bool local_page) {
  // The tables hold only keys with this prefix, so they have no say over other names.
  if (!name.starts_with("plugin:")) return ok();
  // fnmatch() needs a closing NUL, hence the copy.
  const std::string label(window_label);
  auto matches = [&](const AclEntry& entry) {
    // An entry marked local fits local pages only; without the mark it fits both kinds.
    if (entry.local && !local_page) return false;
    // The windows are shell patterns: "main" fits just that label, while "main-*" would fit
    // "main-2". An empty list fits no window.
    return std::any_of(entry.windows.begin(), entry.windows.end(), [&](const std::string& p) {
      return fnmatch(p.c_str(), label.c_str(), 0) == 0;
    });
  };
  const auto denied = table.denied.find(name);
  const bool is_denied = denied != table.denied.end() && matches(denied->second);
  const auto allowed = table.allowed.find(name);
  // A denial beats an allowance, but only if it fits this window and page. A command in neither
  // table is refused: "plugin:window|title" passes for the main window by its default set,
  // "plugin:window|close" does not.
  if (!is_denied && allowed != table.allowed.end() && matches(allowed->second)) return ok();
  return fail("Command " + std::string(name) + " not allowed by ACL");
}

}  // namespace kelm::config
