/*
 * Answers the page's plugin commands, named "plugin:<plugin>|<command>". handle checks the
 * permission, splits the name and passes the arguments to the handler of that plugin, whose result
 * it sends back through the reply. The updater is the exception: it takes the reply over and
 * answers from a worker thread, because checking and downloading take long. Open stores and
 * offered updates are known to the page by numbers from one shared counter, which it passes back
 * in later calls. workers_mu_ guards the worker list and the offered updates.
 */
#include "plugins/plugin_host.h"

#include <spdlog/spdlog.h>

#include <utility>

namespace kelm::plugins {

using nlohmann::json;
using shell::CommandResult;

namespace {

// handle compares error messages with this exact wording to log unknown commands, so the two texts
// have to change together.
CommandResult not_available(const std::string& name) {
  return fail("command " + name + " is not available");
}

// A missing argument and one of another type give the same error; an empty string is accepted.
Result<std::string> text_arg(const json& args, const char* key) {
  const auto it = args.find(key);
  if (it == args.end() || !it->is_string()) {
    return fail(std::string("missing or invalid argument ") + key);
  }
  return it->get<std::string>();
}

// Takes JSON integers only: 3 passes, while 3.0 and "3" are refused.
Result<long long> rid_arg(const json& args) {
  const auto it = args.find("rid");
  if (it == args.end() || !it->is_number_integer()) return fail("missing or invalid argument rid");
  return it->get<long long>();
}

// Success without a value reaches the page as null.
CommandResult from_status(const Status& status) {
  if (!status) return tl::unexpected(status.error());
  return json(nullptr);
}

}  // namespace

PluginHost::PluginHost(PluginHostDeps deps) : deps_(std::move(deps)) {}

// The threads are moved out under the lock but joined after it is released. A worker that stores
// an update takes the same lock, so joining while holding it would deadlock. The local vector goes
// before the members do, which keeps the host pointer held by a worker valid until that worker
// ends.
PluginHost::~PluginHost() {
  std::vector<std::jthread> workers;
  {
    std::lock_guard lock(workers_mu_);
    workers.swap(workers_);
  }
  // jthread joins on destruction.
}

void PluginHost::spawn(std::function<void()> work) {
  std::lock_guard lock(workers_mu_);
  workers_.emplace_back([work = std::move(work)] {
    // An exception that left the thread function would terminate the process, so it is logged
    // here.
    try {
      work();
    } catch (const std::exception& error) {
      spdlog::error("plugin worker failed: {}", error.what());
    }
  });
}

void PluginHost::handle(const std::string& name, const json& raw_args,
                        std::string_view window_label, bool local_page, shell::CommandReply reply) {
  // The permission comes first, so a refused caller does not learn whether the command exists.
  if (auto allowed =
          config::check_command(deps_.context->permissions, name, window_label, local_page);
      !allowed) {
    reply(tl::unexpected(allowed.error()));
    return;
  }
  // Arguments that are not an object become an empty one, so the handlers can look up names
  // without checking the type again.
  const json args = raw_args.is_object() ? raw_args : json::object();
  const std::size_t bar = name.find('|');
  if (!name.starts_with("plugin:") || bar == std::string::npos) {
    reply(not_available(name));
    return;
  }
  // For "plugin:store|get" the bar is at 12, so five characters from position 7 give "store" and
  // the rest gives "get". The prefix holds no bar, so the length cannot go below zero.
  const std::string plugin = name.substr(7, bar - 7);
  const std::string command = name.substr(bar + 1);
  try {
    if (plugin == "updater") {
      updater_command(command, args, std::move(reply));
      return;
    }
    // Stays the answer for an unknown plugin and for any resources command other than close.
    CommandResult result = not_available(name);
    if (plugin == "store") {
      result = store_command(command, args);
    } else if (plugin == "resources" && command == "close") {
      auto rid = rid_arg(args);
      if (!rid) {
        result = tl::unexpected(rid.error());
      } else {
        // The number may belong to a store or to an update; the shared counter keeps the two from
        // overlapping. The path entry goes first, since its key is read from the store. Closing an
        // unknown number succeeds.
        if (auto it = stores_.find(*rid); it != stores_.end()) {
          store_ids_.erase(it->second->path());
          stores_.erase(it);
        }
        std::lock_guard lock(workers_mu_);
        updates_.erase(*rid);
        result = json(nullptr);
      }
    } else if (plugin == "event") {
      result = event_command(command, args);
    } else if (plugin == "path") {
      result = path_command(command, args);
    } else if (plugin == "app") {
      result = app_command(command);
    } else if (plugin == "notification") {
      result = notification_command(command, args);
    } else if (plugin == "window") {
      result = window_command(command);
    } else if (plugin == "fs") {
      // The file plugin's scope grants no path at all.
      const auto path = args.find("path");
      result = fail("forbidden path: " +
                    (path != args.end() && path->is_string() ? path->get<std::string>() : ""));
    }
    // The page gets the error either way; this only leaves a trace for commands nobody handles.
    if (!result && result.error().message == "command " + name + " is not available") {
      spdlog::debug("plugin command {} is not implemented", name);
    }
    reply(std::move(result));
  } catch (const std::exception& error) {
    reply(fail(name + ": " + error.what()));
  }
}

// load and get_store take a file name and give back a resource number; all other commands need
// that number as rid.
CommandResult PluginHost::store_command(const std::string& command, const json& args) {
  if (command == "load" || command == "get_store") {
    auto name = text_arg(args, "path");
    if (!name) return tl::unexpected(name.error());
    auto folder = deps_.store_folder();
    if (!folder) return tl::unexpected(folder.error());
    auto path = confined_store_path(*folder, *name);
    if (!path) return tl::unexpected(path.error());
    // A file that is already open keeps its number, so all callers work on one copy in memory
    // instead of overwriting each other's changes. It also means that one close ends it for all of
    // them.
    if (auto it = store_ids_.find(*path); it != store_ids_.end()) return json(it->second);
    // get_store only looks up: a store that is not open gives null and no file is read.
    if (command == "get_store") return json(nullptr);
    auto store = KvStore::open(*path);
    if (!store) return tl::unexpected(store.error());
    const long long rid = next_resource_++;
    // Both maps are filled only after the file has opened, so a failed load leaves no trace. They
    // have to stay in step, because close finds the path entry through the store.
    store_ids_[*path] = rid;
    stores_[rid] = std::move(*store);
    return json(rid);
  }
  auto rid = rid_arg(args);
  if (!rid) return tl::unexpected(rid.error());
  const auto it = stores_.find(*rid);
  if (it == stores_.end()) return fail("store resource " + std::to_string(*rid) + " is not open");
  KvStore& store = *it->second;
  if (command == "get") {
    auto key = text_arg(args, "key");
    if (!key) return tl::unexpected(key.error());
    auto value = store.get(*key);
    // The second element tells a stored null, [null, true], from a missing key, [null, false].
    return value ? json::array({*value, true}) : json::array({nullptr, false});
  }
  if (command == "set") {
    auto key = text_arg(args, "key");
    if (!key) return tl::unexpected(key.error());
    const auto value = args.find("value");
    return from_status(store.set(*key, value == args.end() ? json(nullptr) : *value));
  }
  if (command == "has") {
    auto key = text_arg(args, "key");
    if (!key) return tl::unexpected(key.error());
    return json(store.get(*key).has_value());
  }
  if (command == "delete") {
    auto key = text_arg(args, "key");
    if (!key) return tl::unexpected(key.error());
    auto erased = store.erase(*key);
    if (!erased) return tl::unexpected(erased.error());
    return json(*erased);
  }
  // No default values are kept here, so reset does the same as clear.
  if (command == "clear" || command == "reset") return from_status(store.clear());
  if (command == "reload") return from_status(store.reload());
  if (command == "save") return from_status(store.save());
  if (command == "length") return json(store.data().size());
  // One loop serves three commands in the same key order, so the first of keys belongs to the
  // first of values. An unknown command also gets here, leaves the list empty and is refused
  // below.
  json list = json::array();
  for (const auto& [key, value] : store.data().items()) {
    if (command == "keys") list.push_back(key);
    if (command == "values") list.push_back(value);
    if (command == "entries") list.push_back(json::array({key, value}));
  }
  if (command == "keys" || command == "values" || command == "entries") return list;
  return not_available("plugin:store|" + command);
}

CommandResult PluginHost::event_command(const std::string& command, const json& args) {
  if (command == "listen") {
    // The page keeps its own listener table; every event is delivered to it.
    auto event = text_arg(args, "event");
    if (!event) return tl::unexpected(event.error());
    // The number is new for each call and is not stored, which is why unlisten has nothing to
    // remove.
    return json(next_listener_++);
  }
  if (command == "unlisten") return json(nullptr);
  if (command == "emit" || command == "emit_to") {
    auto event = text_arg(args, "event");
    if (!event) return tl::unexpected(event.error());
    const auto payload = args.find("payload");
    // emit_to is handled like emit: a target in the arguments is not read. A missing payload is
    // sent as null.
    return from_status(
        deps_.events->emit(*event, payload == args.end() ? json(nullptr) : *payload));
  }
  return not_available("plugin:event|" + command);
}

CommandResult PluginHost::path_command(const std::string& command, const json& args) {
  if (command != "resolve_directory") return not_available("plugin:path|" + command);
  const auto directory = args.find("directory");
  // The home folder is the only directory resolved, asked for by name or as the number 21.
  // Anything else is quoted in the error.
  const bool home = directory != args.end() &&
                    ((directory->is_string() && (*directory == "home" || *directory == "Home")) ||
                     (directory->is_number_integer() && *directory == 21));
  if (!home) return fail("unknown directory " + (directory == args.end() ? "" : directory->dump()));
  if (deps_.home.empty()) return fail("unknown path: home folder");
  return json(deps_.home.string());
}

CommandResult PluginHost::app_command(const std::string& command) {
  const config::AppContext& context = *deps_.context;
  if (command == "version") return json(context.version);
  if (command == "name") return json(context.product_name);
  if (command == "identifier") return json(context.identifier);
  if (command == "shell_version") return json(context.version);
  if (command == "supports_multiple_windows") return json(false);
  return not_available("plugin:app|" + command);
}

CommandResult PluginHost::notification_command(const std::string& command, const json& args) {
  if (command == "is_permission_granted") return json(true);
  if (command == "request_permission" || command == "permission_state") return json("granted");
  if (command == "notify" || command == "show") {
    // Accepts both {"options": {"title": "A"}} and {"title": "A"}. Missing texts become empty; a
    // title that is not a string throws, and handle turns that into an error reply.
    const json& options = args.contains("options") ? args["options"] : args;
    const std::string title = options.value("title", "");
    const std::string body = options.value("body", "");
    return from_status(deps_.notifier->notify(title, body));
  }
  return not_available("plugin:notification|" + command);
}

CommandResult PluginHost::window_command(const std::string& command) {
  if (command == "start_dragging") return from_status(deps_.window->start_dragging());
  if (command == "internal_toggle_maximize") return from_status(deps_.window->toggle_maximize());
  if (command == "is_maximized") return json(deps_.window->is_maximized());
  return not_available("plugin:window|" + command);
}

void PluginHost::updater_command(const std::string& command, const json& args,
                                 shell::CommandReply reply) {
  if (!deps_.updater) {
    reply(fail("updater is not configured"));
    return;
  }
  if (command == "check") {
    // The offered update is kept under a resource id on the GUI thread, so the
    // worker hands its result to a continuation posted back through reply.
    auto updater = deps_.updater;
    auto* self = this;
    // The reply is shared because the work is stored as a copyable function. It is called on the
    // worker thread, so it has to allow that.
    auto finish = std::make_shared<shell::CommandReply>(std::move(reply));
    spawn([updater, self, finish] {
      auto found = updater->check();
      if (!found) {
        (*finish)(tl::unexpected(found.error()));
        return;
      }
      // No newer version is a success with null, distinct from a failed check.
      if (!*found) {
        (*finish)(json(nullptr));
        return;
      }
      const UpdateManifest& update = **found;
      long long rid = 0;
      {
        // The number and its entry are set before the page hears of them, so a download request
        // that follows finds the update.
        std::lock_guard lock(self->workers_mu_);
        rid = self->next_resource_++;
        self->updates_[rid] = update;
      }
      json info = {{"rid", rid},
                   {"currentVersion", updater->current_version()},
                   {"version", update.version},
                   {"date", update.date},
                   {"rawJson", update.raw}};
      // Without notes the field is left out rather than sent empty.
      if (update.has_notes) info["body"] = update.notes;
      (*finish)(std::move(info));
    });
    return;
  }
  if (command == "download_and_install") {
    auto rid = rid_arg(args);
    if (!rid) {
      reply(tl::unexpected(rid.error()));
      return;
    }
    // Copied under the lock, so the download keeps its data even if the page closes the resource
    // meanwhile.
    UpdateManifest update;
    {
      std::lock_guard lock(workers_mu_);
      const auto it = updates_.find(*rid);
      if (it == updates_.end()) {
        reply(fail("update resource " + std::to_string(*rid) + " is not open"));
        return;
      }
      update = it->second;
    }
    std::string channel;
    if (const auto on_event = args.find("onEvent"); on_event != args.end()) {
      // A channel given as the number 7 becomes the text "7". Without onEvent the name stays empty
      // and no progress is sent.
      channel = on_event->is_string() ? on_event->get<std::string>() : on_event->dump();
    }
    auto updater = deps_.updater;
    auto* events = deps_.events;
    auto finish = std::make_shared<shell::CommandReply>(std::move(reply));
    spawn([updater, events, update, channel, finish] {
      auto status = updater->download_and_install(update, [&](json message) {
        // A progress event that cannot be sent is ignored and does not stop the installation.
        if (!channel.empty()) (void)events->emit("kelm://channel/" + channel, message);
      });
      // The answer goes its own way to the page; it waits for the progress
      // events sent before it, so the page never sees "installed" and then
      // the download still running.
      auto result =
          status ? CommandResult(json(nullptr)) : CommandResult(tl::unexpected(status.error()));
      if (events == nullptr) {
        (*finish)(std::move(result));
        return;
      }
      events->after_sent([finish, result = std::move(result)] { (*finish)(result); });
    });
    return;
  }
  reply(not_available("plugin:updater|" + command));
}

}  // namespace kelm::plugins
