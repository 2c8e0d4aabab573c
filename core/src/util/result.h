#pragma once
// Errors as values at module borders: a Result carries either the value or an
// Error whose message is the exact text the operator or the caller sees.
#include <string>
#include <utility>

#include <tl/expected.hpp>

namespace kelm {

struct Error {
  std::string message;

  explicit Error(std::string text) : message(std::move(text)) {}
  bool operator==(const Error&) const = default;
};

template <typename T>
using Result = tl::expected<T, Error>;

using Status = tl::expected<void, Error>;

inline tl::unexpected<Error> fail(std::string message) {
  return tl::unexpected<Error>(Error(std::move(message)));
}

// The canonical success value of a Status.
inline Status ok() { return {}; }

}  // namespace kelm
