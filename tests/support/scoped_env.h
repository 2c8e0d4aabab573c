#pragma once
// Environment variables set for one test: the destructor puts every variable
// it touched back as it was (or unset). Not thread-safe, as setenv is not:
// use it on the test's own thread before anything reads the environment.
#include <map>
#include <optional>
#include <string>

namespace kelm::testing {

class ScopedEnv {
 public:
  ScopedEnv() = default;
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  // Sets `name` to `value`, or unsets it when `value` is empty.
  void set(const std::string& name, const std::optional<std::string>& value);

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace kelm::testing
