/*
 * Reads, writes and deletes named secrets through libsecret's synchronous calls. Each operation
 * first passes its name through secret_entry, then gives the resulting service and username to
 * libsecret as the attributes that identify the item. Errors and values that libsecret allocates
 * go into owning pointers, and a failure becomes one text that names the step and the entry.
 * Nothing is kept between calls except the constant schema.
 */
#include "selvo/secret_store.h"

#include <libsecret/secret.h>

#include <memory>

#include "util/utf8.h"

namespace kelm::selvo {
namespace {

constexpr const char* kService = "kelm";

// Items are found by these two attributes alone, whatever schema name another
// program stored them under.
const SecretSchema* schema() {
  // Static, so the pointer handed to libsecret stays valid for the whole process. The attribute
  // with a null name ends the list; the values after it fill reserved fields.
  static const SecretSchema kSchema = {"org.freedesktop.Secret.Generic",
                                       SECRET_SCHEMA_DONT_MATCH_NAME,
                                       {
                                           {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       },
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
  return &kSchema;
}

// A GError set by libsecret belongs to the caller. g_error_free does not accept null, and
// unique_ptr skips its deleter for a null pointer, so a call without an error is fine.
struct GErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct SecretValueDeleter {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ValuePtr = std::unique_ptr<SecretValue, SecretValueDeleter>;

// Accepts null because secret_set_blocking also gets here when the store call returns FALSE
// without setting an error.
std::string describe(const GError* error) {
  return error != nullptr && error->message != nullptr ? error->message : "unknown error";
}

// For example, step "get", name "token" and what "locked" give "keychain get 'token': locked".
std::string failure(const char* step, const std::string& name, const std::string& what) {
  return std::string("keychain ") + step + " '" + name + "': " + what;
}

}  // namespace

// Runs before any c_str() call on the name: "a", NUL, "b" would otherwise reach libsecret as plain
// "a".
Result<SecretEntry> secret_entry(const std::string& name) {
  // D-Bus attribute values are NUL-terminated UTF-8: a name that is not would
  // silently stand for another entry.
  if (name.find('\0') != std::string::npos) {
    return fail(failure("entry", name, "the name contains a NUL character"));
  }
  if (!util::is_valid_utf8(name)) {
    return fail(failure("entry", name, "the name is not valid UTF-8"));
  }
  return SecretEntry{kService, name};
}

Result<std::optional<std::string>> secret_get_blocking(const std::string& name) {
  auto entry = secret_entry(name);
  if (!entry) return tl::unexpected(entry.error());
  GError* raw_error = nullptr;
  // The attributes are a variadic list of name and value pairs, and the last nullptr ends it. The
  // nullptr after the schema means that the call has no cancellable.
  ValuePtr value(secret_password_lookup_binary_sync(schema(), nullptr, &raw_error, "service",
                                                    entry->service.c_str(), "username",
                                                    entry->username.c_str(), nullptr));
  ErrorPtr error(raw_error);
  // Tested before the value, since a failed lookup also returns null; only null without an error
  // means that there is no such entry.
  if (error) return fail(failure("get", name, describe(error.get())));
  if (!value) return std::optional<std::string>();
  gsize length = 0;
  // The bytes belong to the SecretValue, so they are copied before it is released. Using the
  // length keeps NUL bytes inside the secret.
  const gchar* bytes = secret_value_get(value.get(), &length);
  return std::optional<std::string>(std::string(bytes, length));
}

Status secret_set_blocking(const std::string& name, const std::string& value) {
  auto entry = secret_entry(name);
  if (!entry) return tl::unexpected(entry.error());
  // The explicit length stores NUL bytes too, and libsecret makes its own copy of the data.
  ValuePtr secret(secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain"));
  // The label is only for people to read in a keyring tool; lookups go by the attributes.
  const std::string label = std::string(kService) + ": " + name;
  GError* raw_error = nullptr;
  gboolean stored = secret_password_store_binary_sync(
      schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.get(), nullptr, &raw_error,
      "service", entry->service.c_str(), "username", entry->username.c_str(), nullptr);
  ErrorPtr error(raw_error);
  if (error || !stored) return fail(failure("set", name, describe(error.get())));
  return ok();
}

Status secret_delete_blocking(const std::string& name) {
  auto entry = secret_entry(name);
  if (!entry) return tl::unexpected(entry.error());
  GError* raw_error = nullptr;
  // FALSE without an error means there was nothing to delete: also success.
  (void)secret_password_clear_sync(schema(), nullptr, &raw_error, "service", entry->service.c_str(),
                                   "username", entry->username.c_str(), nullptr);
  ErrorPtr error(raw_error);
  if (error) return fail(failure("delete", name, describe(error.get())));
  return ok();
}

Result<std::optional<std::string>> secret_get(const std::string& name) {
  return secret_get_blocking(name);
}
Status secret_set(const std::string& name, const std::string& value) {
  return secret_set_blocking(name, value);
}
Status secret_delete(const std::string& name) { return secret_delete_blocking(name); }

}  // namespace kelm::selvo
