/*
 * Lets a second start on the same data folder find the first over D-Bus. The folder's path is
 * hashed into an application id, registering that id settles the role, and a second process then
 * calls Activate on the first, whose "activate" signal runs the stored callback. That callback
 * needs a running main loop in the first process.
 */
#include "shell/single_instance.h"

#include <spdlog/spdlog.h>

#include <cstdint>
#include <cstdio>

namespace kelm::shell {
namespace {

constexpr int kActivateTimeoutMs = 5000;

// FNV-1a: stable across runs and builds (std::hash is not promised to be).
std::uint64_t fnv1a(const std::string& text) {
  // The xor comes before the multiplication, which is what sets FNV-1a apart from FNV-1. Overflow
  // is intended: unsigned arithmetic wraps modulo 2^64.
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

// The object path GApplication exports an application id at.
std::string object_path_of(const std::string& id) {
  // Must give the same path as GApplication, or the call in activate_first() finds no object:
  // "org.demo.my-app" becomes "/org/demo/my_app".
  std::string path = "/" + id;
  for (char& c : path) {
    if (c == '.') c = '/';
    if (c == '-') c = '_';
  }
  return path;
}

}  // namespace

std::string instance_id(const std::string& base_id, const std::filesystem::path& data_dir) {
  std::error_code ec;
  // Resolves symlinks and also accepts a folder that does not exist yet, so different spellings of
  // one folder share an id.
  std::filesystem::path absolute = std::filesystem::weakly_canonical(data_dir, ec);
  if (ec) absolute = std::filesystem::absolute(data_dir, ec);
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx",
                static_cast<unsigned long long>(fnv1a(absolute.lexically_normal().string())));
  // The "d" keeps the last element from starting with a digit, which application ids forbid.
  return base_id + ".d" + hex;
}

SingleInstance::SingleInstance(const std::string& base_id, const std::filesystem::path& data_dir)
    : id_(instance_id(base_id, data_dir)) {
  if (!g_application_id_is_valid(id_.c_str())) {
    spdlog::warn("single instance: {} is no application id", id_);
    return;
  }
  app_ = g_application_new(id_.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  // Connected before registration, so no activation can arrive without a handler. The early
  // returns below leave role_ at kNoBus.
  g_signal_connect(app_, "activate", G_CALLBACK(activated), this);
  GError* error = nullptr;
  if (!g_application_register(app_, nullptr, &error)) {
    spdlog::warn("single instance: not registered on the session bus: {}",
                 error != nullptr ? error->message : "unknown error");
    if (error != nullptr) g_error_free(error);
    return;
  }
  if (g_application_get_is_remote(app_)) {
    role_ = Role::kSecond;
  } else if (g_application_get_dbus_connection(app_) != nullptr) {
    role_ = Role::kFirst;
  }
}

SingleInstance::~SingleInstance() {
  if (app_ == nullptr) return;
  g_signal_handlers_disconnect_by_data(app_, this);
  g_object_unref(app_);
}

bool SingleInstance::activate_first() {
  if (role_ != Role::kSecond) return false;
  GDBusConnection* bus = g_application_get_dbus_connection(app_);
  GDBusConnection* own = nullptr;
  // `own` is set only when the connection was obtained here, so only that reference is released
  // after the call.
  if (bus == nullptr) bus = own = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return false;
  GVariantBuilder platform;
  g_variant_builder_init(&platform, G_VARIANT_TYPE("a{sv}"));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, id_.c_str(), object_path_of(id_).c_str(), "org.freedesktop.Application", "Activate",
      g_variant_new("(a{sv})", &platform), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
      kActivateTimeoutMs, nullptr, &error);
  if (own != nullptr) g_object_unref(own);
  if (reply == nullptr) {
    spdlog::warn("single instance: the first instance did not answer: {}",
                 error != nullptr ? error->message : "unknown error");
    if (error != nullptr) g_error_free(error);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

void SingleInstance::on_activate(std::function<void()> show) { show_ = std::move(show); }

void SingleInstance::activated(GApplication*, gpointer self) {
  auto* instance = static_cast<SingleInstance*>(self);
  if (instance->show_) instance->show_();
}

}  // namespace kelm::shell
