#pragma once
// Taking the named arguments of a command call. The page sends one JSON object
// of camelCase members; each reader names the command and the key in its error,
// so the operator sees which call was malformed. Record readers (ImageInput,
// ViewDef, the sign-in request) also accept the array form, in field order
// (util/json_record.h).
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json_record.h"
#include "util/result.h"

namespace kelm::desktop {

// One command call's arguments; `command` is used in error texts only.
class CommandArgs {
 public:
  CommandArgs(std::string command, const nlohmann::json& args) : command_(std::move(command)), args_(args) {}

  const std::string& command() const { return command_; }
  const nlohmann::json& raw() const { return args_; }

  Result<std::string> text(std::string_view key) const;
  // Absent or null reads as none.
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  Result<uint32_t> u32(std::string_view key) const;
  Result<std::vector<std::string>> text_list(std::string_view key) const;
  // Any JSON value; absent or null reads as none.
  std::optional<nlohmann::json> optional_value(std::string_view key) const;
  // The member itself, for record readers; fails when absent.
  Result<const nlohmann::json*> member(std::string_view key) const;

  // Wraps a reader's own error text into the command's argument error.
  Error invalid(std::string_view key, std::string_view reader_error) const;

 private:
  std::string command_;
  const nlohmann::json& args_;
};

}  // namespace kelm::desktop
