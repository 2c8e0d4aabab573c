#pragma once
// Named secrets in the desktop's secret store (the freedesktop Secret Service
// over D-Bus, through libsecret): service "kelm", user name exactly the name
// the caller gives. Each call opens its own entry and keeps nothing.
//
// Every function blocks on D-Bus and must run on a thread of the blocking
// pool; calls may overlap. Secret values are never logged. The callers turn a
// failure of the pool task itself into "secret_get join: <e>" and so on.
#include <optional>
#include <string>

#include "util/result.h"

namespace kelm::selvo {

// The entry that a name stands for.
struct SecretEntry {
  std::string service;   // always "kelm"
  std::string username;  // the name, verbatim
};

// Fails with "keychain entry '<name>': <e>" when the name cannot be an entry.
Result<SecretEntry> secret_entry(const std::string& name);

// The stored text, or none when there is no such entry. Failure:
// "keychain get '<name>': <e>".
Result<std::optional<std::string>> secret_get_blocking(const std::string& name);

// Creates the entry or replaces its secret. Failure: "keychain set '<name>': <e>".
Status secret_set_blocking(const std::string& name, const std::string& value);

// Deletes the entry; a missing entry is success too. Failure:
// "keychain delete '<name>': <e>".
Status secret_delete_blocking(const std::string& name);

// The command bodies (arguments already taken): secret_get answers the text
// or none (written with optional_text_json), the other two answer null.
Result<std::optional<std::string>> secret_get(const std::string& name);
Status secret_set(const std::string& name, const std::string& value);
Status secret_delete(const std::string& name);

}  // namespace kelm::selvo
