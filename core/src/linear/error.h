#pragma once
// LinearError: the error value of every Linear operation, with the texts the
// operator sees. Plain value type; any thread.
#include <string>
#include <tl/expected.hpp>
#include <utility>

#include "util/result.h"

namespace kelm::linear {

class LinearError {
 public:
  enum class Kind { NoApiKey, Unauthorized, RateLimited, NotFound, Api, Transport };

  static LinearError no_api_key() { return LinearError(Kind::NoApiKey, {}); }
  static LinearError unauthorized() { return LinearError(Kind::Unauthorized, {}); }
  static LinearError rate_limited() { return LinearError(Kind::RateLimited, {}); }
  static LinearError not_found(std::string what) { return {Kind::NotFound, std::move(what)}; }
  static LinearError api(std::string message) { return {Kind::Api, std::move(message)}; }
  // text is the HTTP client's own error text; it must never hold the API key.
  static LinearError transport(std::string text) { return {Kind::Transport, std::move(text)}; }

  Kind kind() const { return kind_; }
  // What was not found, the API message or the transport text; empty otherwise.
  const std::string& detail() const { return detail_; }

  // The display text, e.g. "linear: not found: ABC-1".
  std::string text() const;
  // The same text as a kelm::Error for command borders.
  Error to_error() const { return Error(text()); }

  bool operator==(const LinearError&) const = default;

 private:
  LinearError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  Kind kind_;
  std::string detail_;
};

template <typename T>
using LinearResult = tl::expected<T, LinearError>;

using kelm::fail;
inline tl::unexpected<LinearError> fail(LinearError error) {
  return tl::unexpected<LinearError>(std::move(error));
}

}  // namespace kelm::linear
